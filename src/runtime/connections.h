// The connection table of a run: one record per connected file, in the order
// the connections were made (the input listing is connection 1, the decoded
// table connection 2). The operations here end the run on failure.
#ifndef MSGDECODE_RUNTIME_CONNECTIONS_H_
#define MSGDECODE_RUNTIME_CONNECTIONS_H_

#include <cstdint>

#include "runtime/run.h"
#include "runtime/stream.h"

namespace msgdecode {

// Connects connection `number` to the file `name` (length bytes, blanks
// around it dropped unless the run takes names as given): the listing
// (connection 1) is opened or created for reading only, any other file opened
// to read and write (to read only if writing is refused) or created; a named
// pipe opens the one way its connection uses; /dev/stdout, /dev/fd/N ... are
// that descriptor, duplicated. Gives the record (or the one already under
// that number); a failure ends the run ("OPEN(UNIT=number,...").
Connection* connect_stream(Run& run, std::int32_t number, const char* name,
                           std::int32_t length);

// Connects connection `number`, for reading only, to the caller's source:
// `read` with `context` (ReadFunction), read as a pipe is, with its last
// kPipeHistory bytes kept; a step back beyond them fails as on a pipe, or with
// `seek` (SeekFunction) seeks the source and reads on, as a disk file does.
// `name` names it in diagnostics; no file is opened. Gives the record (or the
// one already under that number); `context` must outlive the run's reading.
Connection* connect_supplied_stream(Run& run, std::int32_t number,
                                    const char* name, std::int32_t length,
                                    ReadFunction read, void* context,
                                    SeekFunction seek = nullptr);

// Makes a stream connected for reading, nothing read through its window yet,
// a supplied one: its bytes are now `read`'s (with `context`, which may read
// the record's handle or its old read function; it must outlive the reading),
// read as a pipe is with `history_bytes` kept. The handle stays the record's.
void supply_connected_stream(Connection* stream, ReadFunction read,
                             void* context, std::int32_t history_bytes);

// The first bytes of a stream just connected for reading into `first` (room
// for kBlockSize): at least `wanted` (at most kBlockSize) unless the data
// ends, then stepped back over. A disk file is read and seeks back; a pipe or
// supplied source is read as its window would, its history giving them again;
// a terminal or device keeps none: 0, not read. A failure ends the run.
//   look_at_start(listing, first, 6) -> 6, "Platfo" for the example listing
std::int32_t look_at_start(Connection* stream, unsigned char* first,
                           std::int32_t wanted);

// The record of connection `number`, or nullptr when it is not connected.
Connection* find_stream(Run& run, std::int32_t number);

// The size of the connection's file when it is a disk file, -1 for a pipe,
// terminal or device, or when the system does not tell it.
std::int64_t disk_file_size(const Connection* stream);

// Writes the block buffer's held bytes (write_held_bytes); a failure ends
// the run with its system diagnostic.
void write_block_buffer(Connection* stream);

}  // namespace msgdecode

#endif  // MSGDECODE_RUNTIME_CONNECTIONS_H_
