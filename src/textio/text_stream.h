// A text stream: what textio keeps for one connection it reads or writes
// lines through (the window, the line count, the statements' line buffers),
// over the run's connection record, which the run closes.
//   TextStream input(connect_stream(run, 1, name, length));
#ifndef MSGDECODE_TEXTIO_TEXT_STREAM_H_
#define MSGDECODE_TEXTIO_TEXT_STREAM_H_

#include <cstddef>
#include <cstdint>

#include "runtime/run.h"
#include "runtime/stream.h"

namespace msgdecode {

// The window of an input stream: a stretch of the file in the connection's
// buffer, read window_read bytes at a time after window_keep bytes kept, so
// that a step back over lines just read reads nothing; only one beyond its
// first byte reads the file again. A disk listing: 320 KiB, then 256 KiB at
// a time; a pipe: up to kBlockSize a read, on a grid of kBlockSize.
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
  // The longest line it gathers: a longer one stops the run as memory
  // refused does. No bound but for a threaded decoding's workers, which
  // leave a line longer than theirs to the committer.
  std::size_t limit = SIZE_MAX;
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

  // The position of the next byte in the listing (its file offset), the
  // lines fetched so far, whether the last fetch met end of input: what a
  // reader outside textio asks of the window, which stays textio's own.
  //   after fetching "01463 12\r\n" from a disk file: position() 10,
  //   lines_read() 1
  std::int64_t position() const { return window_offset + read_position; }
  std::int64_t lines_read() const { return line_count; }
  bool at_end_of_input() const { return end_of_input; }
  // The listing bytes consumed up to `consumed`, a count of the bytes read
  // up to a position of this stream (a reader's result): the line feed
  // supplied after a last line that lacks one is no byte of the listing.
  //   "01463 1\n...\n   1" read to its end: `consumed` less one.
  std::int64_t listing_bytes(std::int64_t consumed) const {
    const bool supplied =
        window_at_end && final_line_feed && read_position == block_bytes;
    return supplied ? consumed - 1 : consumed;
  }
  // The listing bytes consumed so far: listing_bytes(position()).
  std::int64_t bytes_consumed() const { return listing_bytes(position()); }

  // The window's bytes from the next one on: the first is window_next(),
  // window_end() is one past the last. A search in place looks at them
  // through line_in_place; the file offset of window byte `at` is
  // offset_of(at).
  std::int32_t window_next() const { return read_position; }
  std::int32_t window_end() const { return block_bytes; }
  std::int64_t offset_of(std::int32_t at) const { return window_offset + at; }

  // A reader that starts at a line of the listing found by other means (a
  // chunk edge of a threaded decoding, a position kept from an earlier
  // reading): the window emptied, the source moved to `offset`, the line
  // count 0, before the first line from there. A source that cannot go
  // there (a pipe's history no longer holding it) gives its system code
  // and leaves the stream as it was.
  SystemCode restart_at(std::int64_t offset);

  // The stream reads its bytes through `kind` from now on, a source that
  // gives the same bytes at the same offsets as the one before it (a
  // threaded decoding's ring over the listing, runtime/listing_ring.h, and
  // back): the window and the line count stay as they are.
  void read_through(const ByteSource* kind) { source = kind; }

  Connection* const connection;
  // The interface the window reads its bytes through (runtime/stream.h):
  // it never asks which kind of source is behind it, only how much to read
  // and where the window stands.
  const ByteSource* source;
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

  // The window (see kWindowRead): textio's own, read and moved only by
  // line_input and the functions above. The buffer holds block_bytes bytes of
  // the file from file offset window_offset on (and the line feed supplied
  // after a last line that lacks one, where it stands); read_position is the
  // next byte. window_at_end: the window reaches the end of the file.
  std::int32_t window_read;
  std::int32_t window_keep;
  std::int32_t block_bytes = 0;
  std::int32_t read_position = 0;
  std::int64_t window_offset = 0;
  bool window_at_end = false;
  // The window may read on before its end is reached (read_on_early): set
  // by decode_listing, for the listing of msgdecode and of the library's
  // decoding to a table file. A failure of such a read waits in
  // early_failure, with the system's error number, until the window would
  // have made that read itself.
  bool reads_early = false;
  SystemCode early_failure = kSuccess;
  std::int32_t early_system_error = 0;
  std::int64_t line_count = 0;
  bool end_of_input = false;

  GatheredLine gathered;
  OutputLine output;
};

}  // namespace msgdecode

#endif  // MSGDECODE_TEXTIO_TEXT_STREAM_H_
