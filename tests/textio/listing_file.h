// A connected input stream on a temporary file, filled in the way
// connect_stream fills it but without the connection table, so that each
// test (and each forked child) starts from a fresh stream.
#ifndef MSGDECODE_TESTS_TEXTIO_LISTING_FILE_H_
#define MSGDECODE_TESTS_TEXTIO_LISTING_FILE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/connections.h"
#include "runtime/platform.h"
#include "support/run_program.h"
#include "textio/line_input.h"
#include "textio/line_layout.h"

namespace msgdecode::testing {

class ListingFile {
 public:
  // disk: a disk file gets the final line feed flag when it is not empty
  // and its last byte is not a line feed.
  explicit ListingFile(const std::string& bytes, std::int32_t tab_width = 8,
                       bool disk = true) {
    dir_.write("listing.txt", bytes);
    connection_.number = 1;
    connection_.readable = true;
    connection_.disk_file = disk;
    connection_.final_line_feed =
        disk && !bytes.empty() && bytes.back() != '\n';
    connection_.tab_width = tab_width;
    EXPECT_TRUE(open_existing_file(dir_.file("listing.txt").c_str(), false,
                                   &connection_.handle));
    connection_.block =
        static_cast<unsigned char*>(allocate_memory(kBlockSize));
  }
  ~ListingFile() {
    close_file(connection_.handle);
    release_memory(connection_.block);
  }
  ListingFile(const ListingFile&) = delete;
  ListingFile& operator=(const ListingFile&) = delete;

  Connection* stream() { return &connection_; }

 private:
  TempDir dir_;
  Connection connection_;
};

// A layout translated for one test; its field list is released at the end,
// since only the program's own layouts live for the whole run.
class TranslatedLayout {
 public:
  explicit TranslatedLayout(const char* text) : list_(translate_layout(text)) {}
  ~TranslatedLayout() { release_memory(list_.entries); }
  TranslatedLayout(const TranslatedLayout&) = delete;
  TranslatedLayout& operator=(const TranslatedLayout&) = delete;

  const FieldList& list() const { return list_; }

 private:
  FieldList list_;
};

// The next line of the stream, or nothing at end of input.
inline std::optional<std::string> next_line(Connection* stream) {
  InputLine line;
  line.stream = stream;
  if (!fetch_line(&line)) return std::nullopt;
  return std::string(line.text, static_cast<std::size_t>(line.length));
}

// Every line up to end of input.
inline std::vector<std::string> all_lines(Connection* stream) {
  std::vector<std::string> lines;
  while (std::optional<std::string> line = next_line(stream)) {
    lines.push_back(*line);
  }
  return lines;
}

// The diagnostic of a run-time failure met during an operation on unit 1.
inline std::string runtime_diagnostic(const std::string& message,
                                      const std::string& operation) {
  std::string text = "? msgdecode Runtime Error:\r\n? " + message + "\r\n";
  if (!operation.empty()) text += "? " + operation + "(UNIT=1,...\n";
  return text;
}

}  // namespace msgdecode::testing

#endif  // MSGDECODE_TESTS_TEXTIO_LISTING_FILE_H_
