#include "textio/line_input.h"

#include <cstddef>
#include <cstring>

#include "runtime/run.h"
#include "textio/byte_scan.h"

namespace msgdecode {
namespace {

// Makes room for `needed` characters in the run's gathering buffer: it
// holds a line that had to be gathered (one with a carriage return inside it
// or a tab to expand, or one that crosses a block boundary). It grows in
// multiples of the block size and is reused for every such line; a line
// that lies whole inside the block buffer is read in place instead. Lines
// have no length limit but memory (and the 32-bit column numbers).
void reserve_line(Run& run, std::size_t needed) {
  GatheredLine& line = run.gathered;
  if (needed <= line.capacity) return;
  if (needed > static_cast<std::size_t>(INT32_MAX)) {
    fatal_diagnostic(run, kBufferAllocationFailed);
  }
  const std::size_t block = static_cast<std::size_t>(kBlockSize);
  const std::size_t exact = (needed + block - 1) / block * block;
  // Doubling keeps a very long line from costing one copy per block; when
  // memory is short the exact size is tried before giving up.
  std::size_t capacity = line.capacity * 2;
  if (capacity < exact) capacity = exact;
  void* grown = reallocate_memory(line.text, capacity);
  if (grown == nullptr && capacity != exact) {
    capacity = exact;
    grown = reallocate_memory(line.text, capacity);
  }
  if (grown == nullptr) fatal_diagnostic(run, kBufferAllocationFailed);
  line.text = static_cast<char*>(grown);
  line.capacity = capacity;
}

constexpr int slot_of(std::int32_t position) {
  return (position >> 3) & (kLineSlots - 1);
}

// The block buffer holds new bytes.
void note_load(Connection* stream, std::int32_t file_bytes) {
  ++stream->cache.load;
  stream->cache.file_bytes = file_bytes;
}

// A line that lies whole in the block buffer and needs no gathering.
void remember_line(Connection* stream, std::int32_t start, std::int32_t next,
                   std::int32_t length) {
  LineCache& cache = stream->cache;
  const LineSlot slot{cache.load, start, next, length};
  cache.by_start[slot_of(start)] = slot;
  cache.by_end[slot_of(next)] = slot;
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

// A stream that is not a disk file (a pipe, a device) tells where its data
// ends only when a read comes back short of a whole block, `got` bytes. Its
// last line is then delivered as from a disk file: when the last byte it
// gave is not a line feed, the final line feed flag is set here, and the
// line feed is supplied from now on as for a disk file. With no byte in this
// read, the last byte is the last of the whole block before, still in the
// buffer.
void note_end_of_data(Connection* stream, std::int32_t got) {
  if (stream->final_line_feed) return;
  if (got > 0) {
    stream->final_line_feed = stream->block[got - 1] != '\n';
  } else if (stream->block_count > 0) {
    stream->final_line_feed = stream->block[kBlockSize - 1] != '\n';
  }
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
  LineCache& cache = stream->cache;
  if (cache.kept_number == stream->block_count) {
    // The block left by the last step back: its bytes are taken back, and
    // the file is positioned after them as if they had been read again.
    const std::int64_t end =
        cache.kept_number * kBlockSize + cache.kept_file_bytes;
    if (SystemCode code = seek_stream(stream, end)) {
      system_failure(stream, code);
    }
    std::memcpy(stream->block, cache.kept,
                static_cast<std::size_t>(cache.kept_bytes));
    stream->block_bytes = cache.kept_bytes;
    stream->read_position = 0;
    ++stream->block_count;
    cache.kept_number = -1;
    note_load(stream, cache.kept_file_bytes);
    return true;
  }
  std::int32_t got = 0;
  if (SystemCode code = read_stream(stream, stream->block, kBlockSize, &got)) {
    system_failure(stream, code);
  }
  const std::int32_t file_bytes = got;
  if (got < kBlockSize && !stream->disk_file) note_end_of_data(stream, got);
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
  note_load(stream, file_bytes);
  return true;
}

// Reads block `number` (counting from 0) again while stepping back. The
// block it replaces in the buffer is kept when it is the next one.
void read_block_again(Connection* stream, std::int64_t number) {
  LineCache& cache = stream->cache;
  if (number == stream->block_count - 2) {
    std::memcpy(cache.kept, stream->block,
                static_cast<std::size_t>(stream->block_bytes));
    cache.kept_number = stream->block_count - 1;
    cache.kept_bytes = stream->block_bytes;
    cache.kept_file_bytes = cache.file_bytes;
  }
  std::int32_t got = 0;
  SystemCode code = seek_stream(stream, number * kBlockSize);
  if (code == kSuccess) {
    code = read_stream(stream, stream->block, kBlockSize, &got);
  }
  if (code != kSuccess) system_failure(stream, code);
  stream->block_bytes = with_final_line_feed(stream, got);
  stream->read_position = 0;
  note_load(stream, got);
}

// Appends bytes [p, end) of the block to the gathered line at *length:
// carriage returns are dropped, and tabs expanded when the tab width is not
// 0. The runs between them are copied whole.
void append_segment(Run& run, const unsigned char* p, const unsigned char* end,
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
    const std::size_t count = static_cast<std::size_t>(stop - p);
    if (count > 0) {
      reserve_line(run, *length + count);
      std::memcpy(run.gathered.text + *length, p, count);
      *length += count;
    }
    if (stop == end) return;
    p = stop + 1;
    if (stop == next_return) {
      next_return = find(p, '\r');
    } else {
      // After 0 to 7 characters a tab of width 8 brings the line to 8. A
      // stop beyond the exact tab columns is brought back to the last of
      // them, or to one blank more where the line already reaches it.
      const auto width = static_cast<std::uint64_t>(tab_width);
      const std::uint64_t tab_stop = (*length / width + 1) * width;
      constexpr auto kExact = static_cast<std::size_t>(kExactTabColumns);
      std::size_t target = *length < kExact ? kExact : *length + 1;
      if (tab_stop < target) target = static_cast<std::size_t>(tab_stop);
      reserve_line(run, target);
      std::memset(run.gathered.text + *length, ' ', target - *length);
      *length = target;
      next_tab = find(p, '\t');
    }
  }
}

// Gathers a line into the line buffer, across block boundaries.
[[gnu::noinline]] bool gather_line(InputLine* line) {
  Connection* stream = line->stream;
  std::size_t length = 0;
  for (;;) {
    if (stream->read_position == stream->block_bytes &&
        !read_next_block(stream)) {
      stream->end_of_input = true;
      line->text = "";
      line->length = 0;
      return false;
    }
    const unsigned char* p = stream->block + stream->read_position;
    const unsigned char* end = stream->block + stream->block_bytes;
    const void* found = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    const unsigned char* stop =
        found != nullptr ? static_cast<const unsigned char*>(found) : end;
    append_segment(*stream->run, p, stop, stream->tab_width, &length);
    if (found != nullptr) {
      stream->read_position =
          static_cast<std::int32_t>(stop + 1 - stream->block);
      break;
    }
    stream->read_position = stream->block_bytes;
  }
  line->text = length > 0 ? stream->run->gathered.text : "";
  line->length = static_cast<std::int32_t>(length);
  return true;
}

// Fetches the line at the read position when it is not remembered: read in
// place when it can be, otherwise gathered.
[[gnu::noinline]] bool scan_and_fetch_line(InputLine* line) {
  Connection* stream = line->stream;
  const std::int32_t start = stream->read_position;
  const unsigned char* p = stream->block + start;
  const unsigned char* feed = nullptr;
  if (scan_line(p, stream->block + stream->block_bytes, stream->tab_width,
                &feed) == LineScan::kClean) {
    std::int32_t size = static_cast<std::int32_t>(feed - p);
    const std::int32_t next = start + size + 1;
    if (size > 0 && feed[-1] == '\r') --size;
    line->text = reinterpret_cast<const char*>(p);
    line->length = size;
    stream->read_position = next;
    remember_line(stream, start, next, size);
    return true;
  }
  return gather_line(line);
}

// Steps back by searching the block's bytes backwards for the line feed
// before the line most recently read, reading earlier blocks again where the
// search crosses a block boundary.
[[gnu::noinline]] void search_back_one_line(Connection* stream) {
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

}  // namespace

bool fetch_line(InputLine* line) {
  Connection* stream = line->stream;
  ++stream->line_count;
  line->column = 0;
  if (stream->end_of_input || (stream->read_position == stream->block_bytes &&
                               !read_next_block(stream))) {
    stream->end_of_input = true;
    line->text = "";
    line->length = 0;
    return false;
  }

  // Most lines lie whole inside the block buffer and hold no tab and no
  // carriage return but the one before their line feed: such a line is
  // read in place, with no copy. One fetched before from the same bytes of
  // the buffer is known by where it starts.
  const std::int32_t start = stream->read_position;
  const unsigned char* p = stream->block + start;
  const LineSlot& slot = stream->cache.by_start[slot_of(start)];
  if (slot.load == stream->cache.load && slot.start == start) {
    line->text = reinterpret_cast<const char*>(p);
    line->length = slot.length;
    stream->read_position = slot.next;
    return true;
  }
  return scan_and_fetch_line(line);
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

  // A line fetched from the buffer as it now is, ending at the read
  // position, starts where the search below would end: after the line feed
  // before it, or at the start of the file.
  std::int32_t position = stream->read_position;
  const LineSlot& slot = stream->cache.by_end[slot_of(position)];
  if (slot.load == stream->cache.load && slot.next == position &&
      (slot.start > 0 || stream->block_count <= 1)) {
    stream->read_position = slot.start;
    --stream->line_count;
    return;
  }

  // The byte before the read position is the line feed that ended the line
  // most recently read; the search for the line feed before that one starts
  // from the byte before it.
  search_back_one_line(stream);
}

}  // namespace msgdecode
