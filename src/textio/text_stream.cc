/*
 * Sets up a stream over a connection by copying the settings its statements use, lets it start
 * again at another offset, and frees its two line buffers when it ends.
 */
#include "textio/text_stream.h"

#include <algorithm>

namespace msgdecode {

// For a disk buffer of 100000 bytes, window_read is 100000 - 65536 = 34464, so a read placed after
// the kept bytes still fits.
TextStream::TextStream(Connection* record)
    : connection(record),
      source(source_of(*record)),
      run(record->run),
      number(record->number),
      block(record->block),
      block_capacity(record->block_capacity),
      tab_width(record->tab_width),
      disk_file(record->disk_file),
      final_line_feed(record->final_line_feed),
      window_read(
          record->disk_file
              ? std::min(kWindowRead, record->block_capacity - kWindowKeep)
              : record->block_capacity - kBlockSize),
      window_keep(record->disk_file ? kWindowKeep : kBlockSize) {}

SystemCode TextStream::restart_at(std::int64_t offset) {
  if (SystemCode code = source->seek(connection, offset)) return code;
  window_offset = offset;
  block_bytes = 0;
  read_position = 0;
  window_at_end = false;
  early_failure = kSuccess;
  end_of_input = false;
  line_count = 0;
  return kSuccess;
}

TextStream::~TextStream() {
  release_memory(gathered.text);
  release_memory(output.text);
}

}  // namespace msgdecode
