/*
 * Copies a connection's settled facts into a stream and, at its end, releases just the line
 * buffers.
 */
#include "textio/text_stream.h"

namespace msgdecode {

// Kept bytes plus one full read exactly fill the buffer: 320 KiB gives 64 kept and 256 read.
TextStream::TextStream(Connection* record)
    : connection(record),
      run(record->run),
      number(record->number),
      block(record->block),
      block_capacity(record->block_capacity),
      tab_width(record->tab_width),
      disk_file(record->disk_file),
      final_line_feed(record->final_line_feed),
      window_read(record->block_capacity -
                  (record->disk_file ? kWindowKeep : kBlockSize)),
      window_keep(record->disk_file ? kWindowKeep : kBlockSize) {}

TextStream::~TextStream() {
  // Either pointer is still null if its buffer was never needed.
  release_memory(gathered.text);
  release_memory(output.text);
}

}  // namespace msgdecode
