// A connected input stream on a temporary file: a connection record filled
// in the way connect_stream fills it but outside the connection table, in a
// run of its own, and the text stream over it, so that each test starts
// from a fresh stream.
#ifndef MSGDECODE_TESTS_TEXTIO_LISTING_FILE_H_
#define MSGDECODE_TESTS_TEXTIO_LISTING_FILE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/connections.h"
#include "runtime/platform.h"
#include "support/run_program.h"
#include "textio/line_input.h"
#include "textio/line_layout.h"
#include "textio/text_stream.h"

namespace msgdecode::testing {

class ListingFile {
 public:
  // disk: a disk file gets the final line feed flag when it is not empty
  // and its last byte is not a line feed.
  // window: 0 for the window connect_stream gives the stream, otherwise a
  // window that reads and keeps that many bytes, to reach its edges with
  // small files.
  explicit ListingFile(const std::string& bytes, std::int32_t tab_width = 8,
                       bool disk = true, std::int32_t window = 0) {
    dir_.write("listing.txt", bytes);
    connection_.run = &run_;
    connection_.number = 1;
    connection_.readable = true;
    connection_.disk_file = disk;
    connection_.final_line_feed =
        disk && !bytes.empty() && bytes.back() != '\n';
    connection_.tab_width = tab_width;
    EXPECT_EQ(open_existing_file(dir_.file("listing.txt").c_str(),
                                 Access::kRead, &connection_.handle),
              kSuccess);
    size_block_buffer(&connection_, disk, false);
    if (window > 0) connection_.block_capacity = 2 * window;
    connection_.block = static_cast<unsigned char*>(
        allocate_memory(static_cast<std::size_t>(connection_.block_capacity)));
    stream_.emplace(&connection_);
    if (window > 0) {
      stream_->window_read = window;
      stream_->window_keep = window;
    }
  }
  ~ListingFile() {
    stream_.reset();
    close_file(connection_.handle);
    release_memory(connection_.block);
  }
  ListingFile(const ListingFile&) = delete;
  ListingFile& operator=(const ListingFile&) = delete;

  TextStream* stream() { return &*stream_; }
  Connection* connection() { return &connection_; }
  // The run of the stream: a failure ends it, and the stream with it.
  Run& run() { return run_; }

 private:
  TempDir dir_;
  Run run_;
  Connection connection_;
  std::optional<TextStream> stream_;
};

// A layout translated for one test, in a run of its own; its field list is
// released at the end.
class TranslatedLayout {
 public:
  explicit TranslatedLayout(const char* text)
      : list_(translate_layout(run_, text)) {}
  ~TranslatedLayout() { release_memory(list_); }
  TranslatedLayout(const TranslatedLayout&) = delete;
  TranslatedLayout& operator=(const TranslatedLayout&) = delete;

  const FieldList& list() const { return *list_; }

 private:
  Run run_;
  FieldList* list_;
};

// The field list of a layout text, translated once for the whole test
// program.
inline const FieldList& layout_of(const char* text) {
  static std::map<std::string, std::unique_ptr<TranslatedLayout>> kept;
  std::unique_ptr<TranslatedLayout>& layout = kept[text];
  if (layout == nullptr) layout = std::make_unique<TranslatedLayout>(text);
  return layout->list();
}

// The next line of the stream, or nothing at end of input.
inline std::optional<std::string> next_line(TextStream* stream) {
  InputLine line;
  line.stream = stream;
  if (!fetch_line(&line)) return std::nullopt;
  return std::string(line.text, static_cast<std::size_t>(line.length));
}

// Every line up to end of input.
inline std::vector<std::string> all_lines(TextStream* stream) {
  std::vector<std::string> lines;
  while (std::optional<std::string> line = next_line(stream)) {
    lines.push_back(*line);
  }
  return lines;
}

}  // namespace msgdecode::testing

#endif  // MSGDECODE_TESTS_TEXTIO_LISTING_FILE_H_
