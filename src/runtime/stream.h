// A connected stream: the record of one connection, what it keeps for
// reading its file, and the file calls on it that report a failure by its
// system code. Nothing here ends the run: connections.h and run.h do that.
#ifndef MSGDECODE_RUNTIME_STREAM_H_
#define MSGDECODE_RUNTIME_STREAM_H_

#include <cstdint>

#include "runtime/platform.h"

namespace msgdecode {

struct Run;

// Bytes moved between a pipe or device and its lines in one system read or
// write.
inline constexpr std::int32_t kBlockSize = 8192;

// The window of an input stream: the block buffer holds a stretch of the
// file, read forward window_read bytes at a time; when it moves on, the
// last window_keep bytes it held stay in front of the new ones, so that
// stepping back over the lines just read costs no system call. Only a step
// back beyond the window's first byte reads the file again. A disk listing
// is read 256 KiB at a time with 64 KiB kept (kWindowRead, kWindowKeep);
// a pipe or device kBlockSize at a time with kBlockSize kept, well within
// the bytes a pipe keeps (kPipeHistory), so that a step back on a pipe
// succeeds or fails as it would with no window.
inline constexpr std::int32_t kWindowRead = 262144;
inline constexpr std::int32_t kWindowKeep = 65536;

// A table on disk is written in blocks of at least kOutputBlockSize bytes
// that end at a line end: the block buffer of a disk file written to holds
// twice that, and goes out once a line has brought it to kOutputBlockSize
// bytes, or before a line that would not fit is stored. Only a line longer
// than the buffer is split across writes. A run stopped between two writes
// so leaves whole lines in the file, and the file sees few calls.
inline constexpr std::int32_t kOutputBlockSize = 65536;
inline constexpr std::int32_t kOutputBufferSize = 2 * kOutputBlockSize;

// A line that lies whole in the block buffer: where it starts, where the
// byte after its line feed is, and its length without its line end.
struct LineSlot {
  std::uint64_t load = 0;  // the load of the block buffer it was found in
  std::int32_t start = 0;
  std::int32_t next = 0;
  std::int32_t length = 0;
};

inline constexpr int kLineSlots = 64;

// Where the lines fetched from the window start and end (filled and used by
// textio/line_input), so that fetching a line again, and stepping back over
// it, need no search of its bytes; a slot belongs to one load of the
// window. The slots only ever repeat what the file gave for this stream.
struct LineCache {
  std::uint64_t load = 0;  // counts every load of the window
  // Lines by start (for fetching) and by end (for stepping back).
  LineSlot by_start[kLineSlots] = {};
  LineSlot by_end[kLineSlots] = {};
};

// A pipe carries its bytes once. A pipe opened for reading keeps the last
// kPipeHistory bytes taken from it, in a ring, so that stepping back over
// lines can go back into them; a seek further back fails with
// illegal_seek_code(). `received` counts every byte taken from the pipe and
// `position` is where the next read starts, at most kPipeHistory before it.
// With the window's pieces of kBlockSize, a step back over lines of up to
// kPipeHistory - kBlockSize bytes in all (57,344) always finds them kept;
// one over more than kPipeHistory bytes never does.
inline constexpr std::int32_t kPipeHistory = 65536;

struct PipeHistory {
  std::int64_t received = 0;
  std::int64_t position = 0;
  unsigned char bytes[kPipeHistory];
};

// One connection. Its file handle, file name, block buffer (and a pipe's
// history) are owned by the record; the record is owned by its run's
// connection table from connect_stream until close_all_streams.
struct Connection {
  Run* run = nullptr;  // the run whose table holds it
  std::int32_t number = 0;
  char* file_name = nullptr;  // trimmed name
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
  unsigned char* block = nullptr;  // block_capacity bytes
  std::int32_t block_capacity = kBlockSize;
  SystemCode last_error = kSuccess;

  // Input side: the block buffer is the window (see kWindowRead). It holds
  // block_bytes bytes of the file from file offset window_offset on (and the
  // line feed supplied after a last line that lacks one, where it stands);
  // read_position is the next byte. window_at_end: the window reaches the
  // end of the file.
  std::int32_t window_read = kBlockSize;
  std::int32_t window_keep = kBlockSize;
  std::int32_t block_bytes = 0;
  std::int32_t read_position = 0;
  std::int64_t window_offset = 0;
  bool window_at_end = false;
  std::int64_t line_count = 0;
  bool end_of_input = false;
  LineCache cache;
  // A pipe opened for reading: its history, in the allocation of `block`
  // after the block_capacity bytes of the buffer; nullptr otherwise.
  PipeHistory* pipe_history = nullptr;
  // A worker's reader of a disk listing (decoder/parallel_decode): read by
  // position with read_file_at from read_offset on, never through the
  // handle's file position, which the worker shares with others.
  // short_read is set when a read of it comes back short: the reader has
  // then met the end of the file as it was at that moment.
  bool read_by_position = false;
  bool short_read = false;
  std::int64_t read_offset = 0;

  // Output side: held bytes not yet written, the count of block buffers
  // written so far and the bytes they held.
  std::int32_t held_bytes = 0;
  std::int64_t blocks_written = 0;
  std::int64_t bytes_written = 0;
  std::int64_t start_offset = 0;
};

// Sizes the block buffer of a stream (block_capacity, window_read and
// window_keep) by what the stream is: a disk listing read, a disk table
// written, or a pipe or device.
void size_block_buffer(Connection* stream, bool disk, bool output);

// Reads up to count bytes of the stream's file as read_file does; a pipe
// with a history gives back the kept bytes from its position first.
SystemCode read_stream(Connection* stream, void* buffer, std::int32_t count,
                       std::int32_t* got);

// Positions the stream's file at an absolute byte offset; a pipe with a
// history only within the bytes it kept.
SystemCode seek_stream(Connection* stream, std::int64_t offset);

// Writes the block buffer's held bytes with one system write, performing
// the pending first-write cut of a disk file. The bytes leave the buffer
// whatever the outcome: failed bytes are never written again.
SystemCode write_held_bytes(Connection* stream);

// Releases the record and everything it owns but its file handle.
void release_connection(Connection* stream);

}  // namespace msgdecode

#endif  // MSGDECODE_RUNTIME_STREAM_H_
