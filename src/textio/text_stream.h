// A text stream: what textio keeps for one connection while it reads lines
// from it or writes lines to it. It holds the runtime's connection record
// (the file, its buffer and what the run closes), not the other way round:
// the window over the buffer, the line count, and the line buffers of its
// statements are textio's own and are owned here.
//
// A program makes one per connection it reads or writes, after connecting
// it: TextStream input(connect_stream(run, 1, name, length)). The record
// stays the run's: the run closes the file (end_run, or a stop), and the
// stream is not used after that; its own buffers go with it.
#ifndef MSGDECODE_TEXTIO_TEXT_STREAM_H_
#define MSGDECODE_TEXTIO_TEXT_STREAM_H_

#include <cstddef>
#include <cstdint>

#include "runtime/run.h"
#include "runtime/stream.h"

namespace msgdecode {

// The window of an input stream: the connection's buffer holds a stretch of
// the file, read forward window_read bytes at a time; when it moves on, the
// last window_keep bytes it held stay in front of the new ones, so that
// stepping back over the lines just read costs no system call. Only a step
// back beyond the window's first byte reads the file again. A disk listing
// is read 256 KiB at a time with 64 KiB kept (its buffer is
// kListingBufferSize bytes); a pipe or device at most kBlockSize at a time,
// or what has arrived, each read ending at most at the next multiple of
// kBlockSize, with kBlockSize kept when the window moves on, well within
// the bytes a pipe keeps (kPipeHistory), so that a step back on a pipe
// succeeds or fails as it would with no window.
inline constexpr std::int32_t kWindowKeep = 65536;
inline constexpr std::int32_t kWindowRead = kListingBufferSize - kWindowKeep;

// The line an input statement gathers when it cannot read it in place in
// the window (line_input): grown in multiples of the block size and kept
// from line to line.
struct GatheredLine {
  char* text = nullptr;
  std::size_t capacity = 0;
  // The most room asked of it since a caller last set this to 0: a worker
  // of a threaded decoding tells by it whether a search needs more room
  // than the committer's buffer has (decoder/parallel_decode).
  std::size_t largest_request = 0;
};

// The line of the write statement in progress (line_output): kept from line
// to line and grown when a line needs more room.
struct OutputLine {
  char* text = nullptr;
  std::int32_t capacity = 0;
  std::int32_t column = 0;  // where the next field text goes
  std::int32_t length = 0;  // one past the rightmost written column
};

struct TextStream {
  // A stream over `connection`, connected in its run: its window empty,
  // before the first line.
  explicit TextStream(Connection* connection);
  // Releases the line buffers; the connection is the run's.
  ~TextStream();
  TextStream(const TextStream&) = delete;
  TextStream& operator=(const TextStream&) = delete;

  Connection* const connection;
  // What the statements use of the connection at every line, kept here:
  // none of it changes once the file is connected.
  Run* const run;
  const std::int32_t number;
  unsigned char* const block;  // the connection's buffer
  const std::int32_t block_capacity;
  const std::int32_t tab_width;
  const bool disk_file;

  // A line feed is supplied after the last byte, which is not one: set at
  // connection for a disk file, at the end of the data for any other stream.
  bool final_line_feed;

  // The window (see kWindowRead). The buffer holds block_bytes bytes of the
  // file from file offset window_offset on (and the line feed supplied after
  // a last line that lacks one, where it stands); read_position is the next
  // byte. window_at_end: the window reaches the end of the file.
  std::int32_t window_read;
  std::int32_t window_keep;
  std::int32_t block_bytes = 0;
  std::int32_t read_position = 0;
  std::int64_t window_offset = 0;
  bool window_at_end = false;
  std::int64_t line_count = 0;
  bool end_of_input = false;

  GatheredLine gathered;
  OutputLine output;
};

}  // namespace msgdecode

#endif  // MSGDECODE_TEXTIO_TEXT_STREAM_H_
