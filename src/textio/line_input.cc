#include "textio/line_input.h"

#include <cstddef>
#include <cstring>

#include "runtime/run.h"
#include "runtime/stream.h"
#include "textio/byte_scan.h"

namespace msgdecode {
namespace {

// Makes room for `needed` characters in the stream's gathering buffer: it
// holds a line that had to be gathered (one with a carriage return inside it
// or a tab to expand, or one that crosses the end of the window). It grows in
// multiples of the block size and is reused for every such line; a line
// that lies whole inside the window is read in place instead. Lines
// have no length limit but memory (and the 32-bit column numbers).
void reserve_line(TextStream& stream, std::size_t needed) {
  Run& run = *stream.run;
  GatheredLine& line = stream.gathered;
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

// The window holds new bytes.
void note_load(TextStream* stream) { ++stream->cache.load; }

// A line that lies whole in the window and needs no gathering.
void remember_line(TextStream* stream, std::int32_t start, std::int32_t next,
                   std::int32_t length) {
  LineCache& cache = stream->cache;
  const LineSlot slot{cache.load, start, next, length};
  cache.by_start[slot_of(start)] = slot;
  cache.by_end[slot_of(next)] = slot;
}

// Reads the file from its position into the window from byte `at` on,
// asking for the rest of the buffer; the window then ends where the read
// does. A read that comes back short met the end of the file: the window
// then reaches it. The line feed supplied after the last line of a file
// that does not end with one is treated as a byte standing right after the
// file's last byte: every window that reaches the end of the file gets it,
// also when the window is read again after stepping back. So the last line
// ends at the same place every time it is read: when it has been stepped
// back over and is read again, it is delivered again rather than dropped
// with the end of the file. A pipe or device tells where its data ends only
// here: when the last byte it gave is not a line feed (`last` is the byte
// before this read, or -1), its final line feed flag is set now, and its
// last line is delivered as from a disk file.
void read_into_window(TextStream* stream, std::int32_t at, int last) {
  const std::int32_t request = stream->block_capacity - at;
  std::int32_t got = 0;
  if (SystemCode code =
          read_stream(stream->connection, stream->block + at, request, &got)) {
    system_failure(stream->connection, code);
  }
  stream->block_bytes = at + got;
  stream->window_at_end = got < request;
  if (stream->window_at_end) {
    if (!stream->disk_file && !stream->final_line_feed) {
      if (got > 0) last = stream->block[at + got - 1];
      stream->final_line_feed = last != -1 && last != '\n';
    }
    if (stream->final_line_feed) stream->block[stream->block_bytes++] = '\n';
  }
  note_load(stream);
}

// Moves the window on past its end: its last window_keep bytes stay in
// front, and the file's next bytes follow them. False at the end of the
// data, with the read position at the end of the window.
bool read_next_block(TextStream* stream) {
  if (stream->window_at_end) return false;
  const std::int32_t bytes = stream->block_bytes;
  const int last = bytes > 0 ? stream->block[bytes - 1] : -1;
  const std::int32_t keep =
      stream->window_keep < bytes ? stream->window_keep : bytes;
  std::memmove(stream->block, stream->block + bytes - keep,
               static_cast<std::size_t>(keep));
  stream->window_offset += bytes - keep;
  stream->read_position = keep;
  read_into_window(stream, keep, last);
  return stream->block_bytes > keep;
}

// Steps back beyond the window's first byte: the window_read bytes of the
// file before it (fewer at the start of the file) are read into it again,
// and the search goes on from their end. A forward read from there goes on
// after them.
void read_window_before(TextStream* stream) {
  const std::int64_t end = stream->window_offset;
  const std::int64_t start =
      end > stream->window_read ? end - stream->window_read : 0;
  if (SystemCode code = seek_stream(stream->connection, start)) {
    system_failure(stream->connection, code);
  }
  stream->window_offset = start;
  std::int32_t got = 0;
  const auto count = static_cast<std::int32_t>(end - start);
  if (SystemCode code =
          read_stream(stream->connection, stream->block, count, &got)) {
    system_failure(stream->connection, code);
  }
  stream->block_bytes = got;
  // Short only when the file shrank meanwhile: it then ends here.
  stream->window_at_end = got < count;
  if (stream->window_at_end && stream->final_line_feed) {
    stream->block[stream->block_bytes++] = '\n';
  }
  note_load(stream);
}

// Appends bytes [p, end) of the block to the gathered line at *length:
// carriage returns are dropped, and tabs expanded when the tab width is not
// 0. The runs between them are copied whole.
void append_segment(TextStream& stream, const unsigned char* p,
                    const unsigned char* end, std::size_t* length) {
  const std::int32_t tab_width = stream.tab_width;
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
      reserve_line(stream, *length + count);
      std::memcpy(stream.gathered.text + *length, p, count);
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
      reserve_line(stream, target);
      std::memset(stream.gathered.text + *length, ' ', target - *length);
      *length = target;
      next_tab = find(p, '\t');
    }
  }
}

// Gathers a line into the line buffer, across the end of the window.
[[gnu::noinline]] bool gather_line(InputLine* line) {
  TextStream* stream = line->stream;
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
    append_segment(*stream, p, stop, &length);
    if (found != nullptr) {
      stream->read_position =
          static_cast<std::int32_t>(stop + 1 - stream->block);
      break;
    }
    stream->read_position = stream->block_bytes;
  }
  line->text = length > 0 ? stream->gathered.text : "";
  line->length = static_cast<std::int32_t>(length);
  return true;
}

// Fetches the line at the read position when it is not remembered: read in
// place when it can be, otherwise gathered.
[[gnu::noinline]] bool scan_and_fetch_line(InputLine* line) {
  TextStream* stream = line->stream;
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

// Steps back by searching the window's bytes backwards for the line feed
// before the line most recently read, reading the file before the window
// again where the search reaches the window's start.
[[gnu::noinline]] void search_back_one_line(TextStream* stream) {
  std::int32_t position = stream->read_position;
  bool pass_over = true;
  for (;;) {
    if (position == 0) {
      if (stream->window_offset == 0) break;  // the start of the file
      read_window_before(stream);
      position = stream->block_bytes;
      continue;
    }
    if (pass_over) {
      --position;
      pass_over = false;
      continue;
    }
    const unsigned char* found =
        find_last_byte(stream->block, static_cast<std::size_t>(position), '\n');
    if (found != nullptr) {
      position = static_cast<std::int32_t>(found + 1 - stream->block);
      break;
    }
    position = 0;
  }
  stream->read_position = position;
  --stream->line_count;
}

}  // namespace

bool fetch_line(InputLine* line) {
  TextStream* stream = line->stream;
  ++stream->line_count;
  line->column = 0;
  if (stream->end_of_input || (stream->read_position == stream->block_bytes &&
                               !read_next_block(stream))) {
    stream->end_of_input = true;
    line->text = "";
    line->length = 0;
    return false;
  }

  // Most lines lie whole inside the window and hold no tab and no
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

void move_back_one_line(TextStream* stream) {
  if (stream->line_count == 0) {
    stream->end_of_input = false;
    return;
  }
  if (stream->end_of_input) {
    // The window still holds the end of the file; the next fetch meets end
    // of input again from its end.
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
      (slot.start > 0 || stream->window_offset == 0)) {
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
