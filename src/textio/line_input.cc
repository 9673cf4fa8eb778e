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
  if (needed > line.largest_request) line.largest_request = needed;
  if (needed <= line.capacity) return;
  if (needed > static_cast<std::size_t>(INT32_MAX) || needed > line.limit) {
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

// Reads `request` bytes (a pipe: what has arrived, up to the next multiple
// of kBlockSize of the file) into the window at byte `at`; the window then
// ends where the read does. A short disk read, or a pipe's read of nothing,
// is the end of the file, where the line feed a last line lacks is supplied
// (`last`: the byte before this read, or -1).
SystemCode read_window_bytes(TextStream* stream, std::int32_t at,
                             std::int32_t request, int last) {
  std::int32_t got = 0;
  if (SystemCode code = stream->source->read(
          stream->connection, stream->block + at, request, &got)) {
    return code;
  }
  stream->block_bytes = at + got;
  stream->window_at_end = stream->disk_file ? got < request : got == 0;
  if (stream->window_at_end) {
    if (!stream->disk_file && !stream->final_line_feed) {
      if (at > 0) last = stream->block[at - 1];
      stream->final_line_feed = last != -1 && last != '\n';
    }
    if (stream->final_line_feed) stream->block[stream->block_bytes++] = '\n';
  }
  return kSuccess;
}

void read_into_window(TextStream* stream, std::int32_t at, std::int32_t request,
                      int last) {
  // A run asked to stop reads no more: a window's read is a few
  // milliseconds of work at most.
  check_stop(*stream->run);
  if (stream->early_failure != kSuccess) {
    restore_system_error(stream->early_system_error);
    system_failure(stream->connection, stream->early_failure);
  }
  if (!stream->disk_file) {
    const auto into =
        static_cast<std::int32_t>((stream->window_offset + at) % kBlockSize);
    if (request > kBlockSize - into) request = kBlockSize - into;
  }
  if (SystemCode code = read_window_bytes(stream, at, request, last)) {
    system_failure(stream->connection, code);
  }
}

// Where a disk file's next read goes: after the window's bytes, or, when
// it would not fit, after its last window_keep bytes moved to the front.
// The read asks for what fills window_keep + window_read after the kept
// bytes. Gives the byte the read goes to and sets *request.
std::int32_t place_disk_read(TextStream* stream, std::int32_t* request) {
  const std::int32_t bytes = stream->block_bytes;
  const std::int32_t keep =
      stream->window_keep < bytes ? stream->window_keep : bytes;
  *request = stream->window_read + stream->window_keep - keep;
  if (bytes + *request <= stream->block_capacity) return bytes;
  std::memmove(stream->block, stream->block + bytes - keep,
               static_cast<std::size_t>(keep));
  stream->window_offset += bytes - keep;
  stream->read_position -= bytes - keep;
  stream->block_bytes = keep;
  return keep;
}

// Moves the window on past its end: the file's next bytes follow its last
// window_keep bytes, moved to the front first unless the buffer has room
// for them after all its bytes. A disk file is asked for the bytes that
// fill window_keep + window_read after the kept ones, wherever they go.
// False at the end of the data, with the read position at the window's end.
bool read_next_block(TextStream* stream) {
  if (stream->window_at_end) return false;
  const std::int32_t bytes = stream->block_bytes;
  const int last = bytes > 0 ? stream->block[bytes - 1] : -1;
  const std::int32_t capacity = stream->block_capacity;
  // A pipe's window that is not full yet takes what arrives next after its
  // bytes, where it stands: its start stays on the grid of kBlockSize.
  if (!stream->disk_file && bytes < capacity) {
    read_into_window(stream, bytes, capacity - bytes, last);
    return stream->block_bytes > bytes;
  }
  std::int32_t request = 0;
  std::int32_t at = 0;
  if (stream->disk_file) {
    at = place_disk_read(stream, &request);
  } else {
    const std::int32_t keep =
        stream->window_keep < bytes ? stream->window_keep : bytes;
    std::memmove(stream->block, stream->block + bytes - keep,
                 static_cast<std::size_t>(keep));
    stream->window_offset += bytes - keep;
    at = keep;
    request = capacity - keep;
  }
  stream->read_position = at;
  read_into_window(stream, at, request, last);
  return stream->block_bytes > at;
}

// Steps back beyond the window's first byte: the window_read bytes of the
// file before it (fewer at the start of the file) are read into it again,
// and the search goes on from their end. A forward read from there goes on
// after them.
void read_window_before(TextStream* stream) {
  check_stop(*stream->run);
  const std::int64_t end = stream->window_offset;
  const std::int64_t start =
      end > stream->window_read ? end - stream->window_read : 0;
  if (SystemCode code = stream->source->seek(stream->connection, start)) {
    system_failure(stream->connection, code);
  }
  stream->window_offset = start;
  std::int32_t got = 0;
  const auto count = static_cast<std::int32_t>(end - start);
  if (SystemCode code = stream->source->read(stream->connection, stream->block,
                                             count, &got)) {
    system_failure(stream->connection, code);
  }
  // A supplied source that sought back beyond its history may give them in
  // pieces, as its reads come: they are read whole.
  while (!stream->disk_file && got > 0 && got < count) {
    std::int32_t more = 0;
    if (SystemCode code = stream->source->read(
            stream->connection, stream->block + got, count - got, &more)) {
      system_failure(stream->connection, code);
    }
    if (more == 0) break;
    got += more;
  }
  stream->block_bytes = got;
  // The bytes before the window were read before: a disk file gives them
  // all unless it shrank meanwhile (it then ends here), a pipe from its
  // history, all at once.
  stream->window_at_end = got < count;
  if (stream->window_at_end && stream->final_line_feed) {
    stream->block[stream->block_bytes++] = '\n';
  }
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
bool gather_line(InputLine* line) {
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

// Steps back by searching the window's bytes backwards for the line feed
// before the line most recently read, reading the file before the window
// again where the search reaches the window's start.
void search_back_one_line(TextStream* stream) {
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
    const unsigned char* found = kernels::find_last_byte(
        stream->block, static_cast<std::size_t>(position), '\n');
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

bool read_on_early(TextStream* stream) {
  if (!stream->reads_early || !stream->disk_file || stream->window_at_end ||
      stream->end_of_input || stream->early_failure != kSuccess) {
    return false;
  }
  const std::int32_t bytes = stream->block_bytes;
  const std::int32_t left = bytes - stream->read_position;
  if (left > kEarlyReadRoom || left > stream->window_keep || bytes == 0) {
    return false;
  }
  const int last = stream->block[bytes - 1];
  std::int32_t request = 0;
  const std::int32_t at = place_disk_read(stream, &request);
  if (SystemCode code = read_window_bytes(stream, at, request, last)) {
    stream->early_failure = code;
    stream->early_system_error = last_system_error();
    return false;
  }
  return true;
}

std::int32_t unchanged_prefix(const TextStream& stream, const char* text,
                              std::int32_t length) {
  auto size = static_cast<std::size_t>(length);
  const void* found = std::memchr(text, '\r', size);
  if (found != nullptr)
    size = static_cast<std::size_t>(static_cast<const char*>(found) - text);
  if (stream.tab_width != 0) {
    found = std::memchr(text, '\t', size);
    if (found != nullptr)
      size = static_cast<std::size_t>(static_cast<const char*>(found) - text);
  }
  return static_cast<std::int32_t>(size);
}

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
  // A line that lies whole in the window is read in place, with no copy.
  LineInPlace in_place;
  if (line_in_place(*stream, stream->read_position, &in_place) &&
      in_place.whole) {
    line->text = in_place.text;
    line->length = in_place.length;
    stream->read_position = in_place.next;
    return true;
  }
  return gather_line(line);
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
  search_back_one_line(stream);
}

}  // namespace msgdecode
