#include "textio/line_input.h"

#include <cstddef>
#include <cstring>

#include "runtime/diagnostics.h"
#include "runtime/platform.h"

namespace msgdecode {
namespace {

// The line buffer shared by every read statement: it holds a line that had
// to be gathered (one with a carriage return inside it or a tab to expand,
// or one that crosses a block boundary). It grows in multiples of the block
// size and is reused for every such line; a line that lies whole inside the
// block buffer is read in place instead.
char* g_line_buffer = nullptr;
std::size_t g_line_capacity = 0;

void release_line_buffer() {
  release_memory(g_line_buffer);
  g_line_buffer = nullptr;
  g_line_capacity = 0;
}

// Makes room for `needed` characters in the line buffer. Lines have no
// length limit but memory (and the 32-bit column numbers).
void reserve_line(std::size_t needed) {
  if (needed <= g_line_capacity) return;
  if (needed > static_cast<std::size_t>(INT32_MAX)) {
    fatal_diagnostic(kBufferAllocationFailed);
  }
  const std::size_t block = static_cast<std::size_t>(kBlockSize);
  const std::size_t exact = (needed + block - 1) / block * block;
  // Doubling keeps a very long line from costing one copy per block; when
  // memory is short the exact size is tried before giving up.
  std::size_t capacity = g_line_capacity * 2;
  if (capacity < exact) capacity = exact;
  void* grown = reallocate_memory(g_line_buffer, capacity);
  if (grown == nullptr && capacity != exact) {
    capacity = exact;
    grown = reallocate_memory(g_line_buffer, capacity);
  }
  if (grown == nullptr) fatal_diagnostic(kBufferAllocationFailed);
  if (g_line_buffer == nullptr) add_shared_buffer_release(release_line_buffer);
  g_line_buffer = static_cast<char*>(grown);
  g_line_capacity = capacity;
}

[[noreturn]] void system_failure(Connection* stream) {
  stream->last_error = last_system_error();
  fatal_diagnostic(stream->last_error);
}

// The line feed supplied after the last line of a disk file that does not
// end with one is treated as a byte standing right after the file's last
// byte: every read of the block that holds the end of the file (a read that
// comes back short of a whole block) gets it appended, also when that block
// is read again after stepping back. So the last line ends at the same place
// every time it is read: when it has been stepped back over and is read
// again, it is delivered again rather than dropped with the end of the file,
// and a step back over the supplied line feed searches the last real block
// like a step back over any line feed, never going back to the start of the
// file. A file whose size is a multiple of the block size gets a block that
// holds only the supplied line feed.
std::int32_t with_final_line_feed(Connection* stream, std::int32_t got) {
  if (got < kBlockSize && stream->final_line_feed) {
    stream->block[got++] = '\n';
  }
  return got;
}

// Reads the block after the one in the block buffer. False at the end of the
// data: the buffer then keeps the last block, so that a step back after end
// of input needs no read.
bool read_next_block(Connection* stream) {
  // A block short of the block size is the last one; a further read would
  // only find the end of the file again.
  if (stream->block_count > 0 && stream->block_bytes < kBlockSize) {
    return false;
  }
  std::int32_t got = 0;
  if (!read_file(stream->handle, stream->block, kBlockSize, &got)) {
    system_failure(stream);
  }
  // A whole block ending in a line feed followed by nothing: with the final
  // line feed flag set the file's own last byte is not a line feed, so that
  // line feed was the supplied one, already delivered (file size one less
  // than a multiple of the block size).
  const bool supplied_already = got == 0 && stream->block_count > 0 &&
                                stream->block[kBlockSize - 1] == '\n';
  if (!supplied_already) got = with_final_line_feed(stream, got);
  if (got == 0) return false;
  stream->block_bytes = got;
  stream->read_position = 0;
  ++stream->block_count;
  return true;
}

// Reads block `number` (counting from 0) again while stepping back.
void read_block_again(Connection* stream, std::int64_t number) {
  std::int32_t got = 0;
  if (!seek_file(stream->handle, number * kBlockSize) ||
      !read_file(stream->handle, stream->block, kBlockSize, &got)) {
    system_failure(stream);
  }
  stream->block_bytes = with_final_line_feed(stream, got);
  stream->read_position = 0;
}

// Appends bytes [p, end) of the block to the gathered line at *length:
// carriage returns are dropped, and tabs expanded when the tab width is not
// 0. The runs between them are copied whole.
void append_segment(const unsigned char* p, const unsigned char* end,
                    std::int32_t tab_width, std::size_t* length) {
  auto find = [end](const unsigned char* from, int byte) {
    const void* found =
        std::memchr(from, byte, static_cast<std::size_t>(end - from));
    return found != nullptr ? static_cast<const unsigned char*>(found) : end;
  };
  const unsigned char* next_return = find(p, '\r');
  const unsigned char* next_tab = tab_width != 0 ? find(p, '\t') : end;
  for (;;) {
    const unsigned char* stop = next_return < next_tab ? next_return : next_tab;
    const std::size_t run = static_cast<std::size_t>(stop - p);
    if (run > 0) {
      reserve_line(*length + run);
      std::memcpy(g_line_buffer + *length, p, run);
      *length += run;
    }
    if (stop == end) return;
    p = stop + 1;
    if (stop == next_return) {
      next_return = find(p, '\r');
    } else {
      // After 0 to 7 characters a tab of width 8 brings the line to 8.
      const std::size_t width = static_cast<std::size_t>(tab_width);
      const std::size_t target = (*length / width + 1) * width;
      reserve_line(target);
      std::memset(g_line_buffer + *length, ' ', target - *length);
      *length = target;
      next_tab = find(p, '\t');
    }
  }
}

// Gathers a line into the line buffer, across block boundaries.
bool gather_line(InputLine* line) {
  Connection* stream = line->stream;
  std::size_t length = 0;
  for (;;) {
    if (stream->read_position == stream->block_bytes &&
        !read_next_block(stream)) {
      stream->end_of_input = true;
      return false;
    }
    const unsigned char* p = stream->block + stream->read_position;
    const unsigned char* end = stream->block + stream->block_bytes;
    const void* found = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    const unsigned char* stop =
        found != nullptr ? static_cast<const unsigned char*>(found) : end;
    append_segment(p, stop, stream->tab_width, &length);
    if (found != nullptr) {
      stream->read_position =
          static_cast<std::int32_t>(stop + 1 - stream->block);
      break;
    }
    stream->read_position = stream->block_bytes;
  }
  line->text = length > 0 ? g_line_buffer : "";
  line->length = static_cast<std::int32_t>(length);
  return true;
}

}  // namespace

bool fetch_line(InputLine* line) {
  Connection* stream = line->stream;
  ++stream->line_count;
  line->text = "";
  line->length = 0;
  line->column = 0;
  if (stream->end_of_input) return false;
  if (stream->read_position == stream->block_bytes &&
      !read_next_block(stream)) {
    stream->end_of_input = true;
    return false;
  }

  // Most lines lie whole inside the block buffer and hold no tab and no
  // carriage return but the one before their line feed: such a line is
  // read in place, with no copy.
  const unsigned char* p = stream->block + stream->read_position;
  const std::size_t available =
      static_cast<std::size_t>(stream->block_bytes - stream->read_position);
  const void* found = std::memchr(p, '\n', available);
  if (found != nullptr) {
    const unsigned char* feed = static_cast<const unsigned char*>(found);
    std::size_t size = static_cast<std::size_t>(feed - p);
    const std::size_t consumed = size + 1;
    if (size > 0 && feed[-1] == '\r') --size;
    if (std::memchr(p, '\r', size) == nullptr &&
        (stream->tab_width == 0 || std::memchr(p, '\t', size) == nullptr)) {
      line->text = reinterpret_cast<const char*>(p);
      line->length = static_cast<std::int32_t>(size);
      stream->read_position += static_cast<std::int32_t>(consumed);
      return true;
    }
  }
  return gather_line(line);
}

void move_back_one_line(Connection* stream) {
  if (stream->line_count == 0) {
    stream->end_of_input = false;
    return;
  }
  if (stream->end_of_input) {
    // The block buffer still holds the last block of the file; the next
    // fetch meets end of input again from its end.
    stream->end_of_input = false;
    stream->read_position = stream->block_bytes;
    return;
  }

  // The byte before the read position is the line feed that ended the line
  // most recently read; the search for the line feed before that one starts
  // from the byte before it.
  std::int32_t position = stream->read_position;
  bool pass_over = true;
  for (;;) {
    if (position == 0) {
      if (stream->block_count <= 1) break;  // the start of the file
      read_block_again(stream, stream->block_count - 2);
      --stream->block_count;
      position = stream->block_bytes;
      continue;
    }
    if (pass_over) {
      --position;
      pass_over = false;
      continue;
    }
    const void* found =
        memrchr(stream->block, '\n', static_cast<std::size_t>(position));
    if (found != nullptr) {
      position = static_cast<std::int32_t>(
          static_cast<const unsigned char*>(found) + 1 - stream->block);
      break;
    }
    position = 0;
  }
  stream->read_position = position;
  --stream->line_count;
}

}  // namespace msgdecode
