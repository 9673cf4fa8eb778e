// The connection table of a run: one record per connected file, in the order
// the connections were made (the input listing is connection 1, the decoded
// table connection 2). The operations here end the run on failure.
#ifndef MSGDECODE_RUNTIME_CONNECTIONS_H_
#define MSGDECODE_RUNTIME_CONNECTIONS_H_

#include <cstdint>

#include "runtime/run.h"
#include "runtime/stream.h"

namespace msgdecode {

// Connects connection `number` of the run to the file named by `name`
// (length bytes, leading and trailing blanks dropped unless the run takes
// names as given): an existing file is
// opened for reading and writing (for reading only if writing is refused), a
// missing one is created empty, and a named pipe is opened in the one
// direction its connection uses (connection 1 reads, every other one
// writes); the listing (connection 1) is opened or created for reading only.
// A table named after one of the process's own descriptors (/dev/stdout,
// /dev/fd/N, ...) is that descriptor, duplicated. Returns the record, or the
// one already connected under that number; every failure ends the run with a
// diagnostic whose operation line is "OPEN(UNIT=number,...".
Connection* connect_stream(Run& run, std::int32_t number, const char* name,
                           std::int32_t length);

// Connects connection `number` of the run, for reading only, to a source
// the caller supplies: `read` with `context` gives its bytes (stream.h's
// ReadFunction), and it is read as a pipe is, each read taking what the
// function gives, the last kPipeHistory bytes kept for stepping back. A
// step back beyond them fails as on a pipe, or, with a `seek` function
// (stream.h's SeekFunction), seeks the source there and reads on from it,
// as a disk file steps back. `name` (length bytes, taken as the run takes
// names) names it in diagnostics; no file is opened. Returns the record, or
// the one already connected under that number; `context` must outlive the
// run's reading.
Connection* connect_supplied_stream(Run& run, std::int32_t number,
                                    const char* name, std::int32_t length,
                                    ReadFunction read, void* context,
                                    SeekFunction seek = nullptr);

// Turns a stream connected for reading (by connect_stream, or a supplied
// one) into a supplied one: from now on its bytes are those `read` gives
// (with `context`, which may read the stream's own handle or call its old
// read function, and must outlive the run's reading), read as a pipe is,
// the last `history_bytes` kept for stepping back, no seek beyond them. The
// handle stays the record's and is closed with it. Nothing may have been
// read through the stream's window yet.
void supply_connected_stream(Connection* stream, ReadFunction read,
                             void* context, std::int32_t history_bytes);

// The first bytes of a stream just connected for reading, into `first`
// (room for kBlockSize bytes), then stepped back over, so that its reading
// starts at its first byte as if nobody had looked: at least `wanted` bytes
// (at most kBlockSize) unless the data ends first. A disk file reads
// `wanted` bytes and seeks back; a pipe or supplied source is read as its
// window would read it from the start, and what was taken is given again
// from its history; a terminal or device, which keeps none, gives 0 bytes
// and is not read. A failure ends the run.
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
