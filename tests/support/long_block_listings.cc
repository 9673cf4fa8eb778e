#include "support/long_block_listings.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "support/listing_lines.h"

namespace msgdecode::testing {
namespace {

constexpr std::size_t kLongComment = 16000;

// The five lines of a message block with header identifier `id`, each with
// its line feed; `extra[i]` bytes of comment after column 78 of line i + 1
// (the header line gets them after its identifier).
std::string block(int id, const std::size_t (&extra)[5] = {0, 0, 0, 0, 0}) {
  const int base = id * 16 % 8000;
  char date[64];
  std::snprintf(date, sizeof date, "      2020-04-30 12:34:56 %2d", id % 100);
  const std::string continuation(28, ' ');
  std::string lines[5] = {"01463 " + std::to_string(id),
                          date + sensor_words(base),
                          continuation + sensor_words(base + 4),
                          continuation + sensor_words(base + 8),
                          continuation + sensor_words(base + 12)};
  std::string text;
  for (int i = 0; i < 5; ++i) {
    if (extra[i] > 0) {
      lines[i] += ' ';
      lines[i].append(extra[i] - 1, 'z');
    }
    text += lines[i] + "\n";
  }
  return text;
}

// The bytes of a block's header line and the three lines after it.
std::size_t first_four_lines(const std::string& text) {
  std::size_t end = 0;
  for (int line = 0; line < 4; ++line) end = text.find('\n', end) + 1;
  return end;
}

// A block whose first four lines come to `bytes`, the rest of them on its
// date line as a comment.
std::string block_of_four_lines(int id, std::size_t bytes) {
  const std::size_t plain = first_four_lines(block(id));
  return block(id, {0, bytes - plain, 0, 0, 0});
}

// The long block and what stands right before it.
struct Shape {
  std::string what;
  std::string before;
  std::string block;
  PipedReach reach;
  std::size_t blocks_in_before;
};

// Where the long block stands: its first byte at `at`, or the line feed of
// its fourth line at byte `at` (counting from 0).
struct Place {
  bool fourth_line_end;
  std::size_t at;
};

// Ordinary blocks from identifier 1 on, then one remark line that brings
// the listing to exactly `bytes` (at least 100); `blocks` counts them.
std::string filler(std::size_t bytes, std::size_t* blocks) {
  std::string text;
  int id = 1;
  for (;;) {
    const std::string next = block(id);
    if (text.size() + next.size() + 100 > bytes) break;
    text += next;
    ++id;
  }
  *blocks = static_cast<std::size_t>(id - 1);
  const std::size_t rest = bytes - text.size();
  return text + "remark " + std::string(rest - 8, '-') + "\n";
}

LongBlockListing place_shape(const Shape& shape, const Place& place) {
  const std::size_t start = place.fourth_line_end
                                ? place.at + 1 - first_four_lines(shape.block)
                                : place.at;
  LongBlockListing row;
  row.what = shape.what +
             (place.fourth_line_end ? ", fourth line ending at "
                                    : ", first byte at ") +
             std::to_string(place.at);
  row.reach = shape.reach;
  std::size_t filler_blocks = 0;
  row.listing = filler(start - shape.before.size(), &filler_blocks) +
                shape.before + shape.block;
  row.blocks_before = filler_blocks + shape.blocks_in_before;
  for (int id = 100; id < 140; ++id) row.listing += block(id);
  return row;
}

}  // namespace

std::vector<LongBlockListing> long_block_listings() {
  std::vector<Shape> short_shapes;
  for (int line = 1; line <= 5; ++line) {
    std::size_t extra[5] = {0, 0, 0, 0, 0};
    extra[line - 1] = kLongComment;
    short_shapes.push_back({"comment on line " + std::to_string(line) + " of " +
                                std::to_string(kLongComment) + " bytes",
                            "", block(99, extra), PipedReach::kReadsAsTheFile,
                            0});
  }
  const std::string plain = block(99);
  short_shapes.push_back({"header line of 16000 bytes", "",
                          "01463 99" + std::string(16000 - 9, ' ') + "\n" +
                              plain.substr(plain.find('\n') + 1),
                          PipedReach::kReadsAsTheFile, 0});
  // A block with a long fifth line, which is never stepped back over, and a
  // long remark line right before an ordinary block.
  short_shapes.push_back(
      {"fifth line of 16000 bytes and a remark of 20000 bytes before",
       block(98, {0, 0, 0, 0, kLongComment}) + "remark " +
           std::string(20000 - 8, '-') + "\n",
       plain, PipedReach::kReadsAsTheFile, 1});

  const std::vector<Shape> edge_shapes = {
      {"first four lines of 57344 bytes", "", block_of_four_lines(99, 57344),
       PipedReach::kReadsAsTheFile, 0},
      {"first four lines of 57345 bytes", "", block_of_four_lines(99, 57345),
       PipedReach::kEither, 0},
      {"first four lines of 65537 bytes", "", block_of_four_lines(99, 65537),
       PipedReach::kStops, 0},
  };

  // Around the first read of a pipe (16,384 bytes, of which the last 8192
  // are kept when the window moves on), around the 64 KiB kept, and with
  // the fourth line ending on either side of the first byte of a read.
  const std::vector<Place> short_places = {
      {false, 8191}, {false, 16384}, {false, 65536}, {true, 131072}};
  const std::vector<Place> edge_places = {{false, 65535}, {false, 65536},
                                          {false, 65537}, {true, 131071},
                                          {true, 131072}, {true, 131073}};

  std::vector<LongBlockListing> rows;
  for (const Shape& shape : short_shapes) {
    for (const Place& place : short_places) {
      if (place.fourth_line_end || place.at >= shape.before.size() + 100) {
        rows.push_back(place_shape(shape, place));
      }
    }
  }
  for (const Shape& shape : edge_shapes) {
    for (const Place& place : edge_places) {
      rows.push_back(place_shape(shape, place));
    }
  }
  return rows;
}

WriterChunks writer_chunks(std::size_t row) {
  static constexpr std::size_t kChunks[4] = {0, 1, 4095, 8193};
  return {kChunks[row % 4], kChunks[(row + 2) % 4]};
}

void expect_piped_run(const LongBlockListing& row, const RunResult& disk,
                      const std::string& disk_table, const RunResult& piped,
                      const std::string& piped_table,
                      const std::string& stop_message, const std::string& how) {
  ASSERT_EQ(disk.status, 0) << row.what;
  ASSERT_EQ(disk.err, "") << row.what;
  const bool as_the_file = piped.status == disk.status &&
                           piped.err == disk.err && piped_table == disk_table;
  // The decoded lines of the blocks before the long one.
  std::size_t end = 0;
  for (std::size_t line = 0; line < row.blocks_before; ++line) {
    end = disk_table.find('\n', end) + 1;
  }
  const bool stopped =
      piped.status == 255 &&
      piped.err == system_error_text(stop_message, "BACKSPACE(UNIT=1") &&
      piped_table == disk_table.substr(0, end);
  const bool allowed = row.reach == PipedReach::kReadsAsTheFile ? as_the_file
                       : row.reach == PipedReach::kStops
                           ? stopped
                           : as_the_file || stopped;
  EXPECT_TRUE(allowed) << row.what << ", " << how << ": status " << piped.status
                       << ", " << piped_table.size()
                       << " bytes of table (the file gives "
                       << disk_table.size() << ", " << end
                       << " of them before the block), diagnostic \""
                       << piped.err << "\"";
}

}  // namespace msgdecode::testing
