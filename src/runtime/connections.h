// The connection table: one record per connected file, in the order the
// connections were made (the input listing is connection 1, the decoded
// table connection 2). Each record owns its file handle, its file name and
// its 8192-byte block buffer from connect_stream until close_all_streams.
#ifndef MSGDECODE_RUNTIME_CONNECTIONS_H_
#define MSGDECODE_RUNTIME_CONNECTIONS_H_

#include <cstdint>

#include "runtime/platform.h"

namespace msgdecode {

// Bytes moved between a file and its lines in one system read or write.
inline constexpr std::int32_t kBlockSize = 8192;

struct Connection {
  std::int32_t number = 0;
  char* file_name = nullptr;  // trimmed name, owned by the record
  FileHandle handle = kNoFile;
  bool readable = false;
  bool writable = false;
  bool disk_file = false;
  bool pass_through = false;  // write the block buffer after every line
  bool cut_pending = false;   // cut a longer disk file at the first write
  // The handle duplicates a descriptor the process was given (the table
  // named /dev/stdout, say): it is written where that descriptor stands and
  // in its append mode, never repositioned and never cut.
  bool own_descriptor = false;
  // A line feed is supplied after the last byte, which is not one: set at
  // connection for a disk file, at the end of the data for any other stream.
  bool final_line_feed = false;
  std::int32_t tab_width = 8;
  unsigned char* block = nullptr;  // kBlockSize bytes, owned by the record
  std::int32_t last_error = 0;

  // Input side: the block buffer holds block number block_count - 1 of the
  // file; block_bytes of it are valid and read_position is the next byte.
  std::int32_t block_bytes = 0;
  std::int32_t read_position = 0;
  std::int64_t block_count = 0;
  std::int64_t line_count = 0;
  bool end_of_input = false;

  // Output side: held bytes not yet written, and the count of block buffers
  // written so far.
  std::int32_t held_bytes = 0;
  std::int64_t blocks_written = 0;
  std::int64_t start_offset = 0;
};

// Connects connection `number` to the file named by `name` (length bytes,
// leading and trailing blanks dropped): an existing file is opened for
// reading and writing (for reading only if writing is refused), a missing one
// is created empty; the listing (connection 1) is opened or created for
// reading only. A table named after one of the process's own descriptors
// (/dev/stdout, /dev/fd/N, ...) is that descriptor, duplicated. Returns only on
// success; every failure ends the run with a diagnostic whose operation line is
// "OPEN(UNIT=number,...".
Connection* connect_stream(std::int32_t number, const char* name,
                           std::int32_t length);

// The record of connection `number`, or nullptr when it is not connected.
Connection* find_stream(std::int32_t number);

// Writes the block buffer's held bytes with one system write, performing the
// pending first-write cut of a disk file. A failure ends the run with a
// system diagnostic; the failed bytes are dropped and never written again.
void write_block_buffer(Connection* stream);

// Closes every connection in connection order, writing each output block
// buffer's held bytes first, and empties the table. Sets the closing flag.
void close_all_streams();

// True once close_all_streams has begun.
bool closing_streams();

// Registers a routine that close_all_streams calls after the connections
// are closed, to release a buffer shared by the statements (a line buffer).
// At most four routines can be registered; registering one twice is a no-op.
void add_shared_buffer_release(void (*release)());

// The tab width of input lines: TABSIZE when it is a non-empty string of the
// digits 0 to 9, otherwise 8. Read once per run.
std::int32_t tab_width_setting();

}  // namespace msgdecode

#endif  // MSGDECODE_RUNTIME_CONNECTIONS_H_
