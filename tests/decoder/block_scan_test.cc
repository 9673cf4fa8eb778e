// The block reader's one pass against its statements: over the same listing
// each call must give the same result, leave the same record and leave the
// stream at the same place, and a run that ends must end with the same
// diagnostic at the same call.
#include "decoder/block_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "decoder/block_reader.h"
#include "e2e/regression_listings.h"
#include "runtime/run.h"
#include "textio/listing_file.h"

namespace msgdecode {
namespace {

using testing::ListingFile;
using testing::ListingRandom;

void capture(void* context, const char* bytes, std::size_t length) {
  static_cast<std::string*>(context)->append(bytes, length);
}

// Everything one call leaves behind, as text, one call a line.
std::string describe(const BlockResult& r, const MessageRecord& record,
                     const TextStream* s) {
  char text[256];
  std::snprintf(
      text, sizeof text, "%d %d %lld-%lld [%.8s] L%lld E%d B%lld P%d/%d O%d ",
      static_cast<int>(r.outcome), static_cast<int>(r.reason),
      static_cast<long long>(r.first_line), static_cast<long long>(r.last_line),
      r.cells, static_cast<long long>(s->line_count),
      static_cast<int>(s->end_of_input),
      static_cast<long long>(s->window_offset), s->read_position,
      s->block_bytes, static_cast<int>(s->run->operation));
  std::string line = text;
  std::snprintf(text, sizeof text, "I%lld U%lld-%lld C%d-%d Y%lld ",
                static_cast<long long>(r.identifier_line),
                static_cast<long long>(r.unchecked_first),
                static_cast<long long>(r.unchecked_last), r.first_column,
                r.last_column, static_cast<long long>(r.bytes_consumed));
  line += text;
  unsigned char bytes[sizeof record];
  std::memcpy(bytes, &record, sizeof record);
  for (unsigned char b : bytes) {
    std::snprintf(text, sizeof text, "%02x", b);
    line += text;
  }
  return line + "\n";
}

struct Pass {
  std::string calls;    // describe() of every call
  std::string err;      // the diagnostic, if the run ended with one
  long long taken = 0;  // calls the one pass took
};

// Reads the whole listing by the statements alone, or with the one pass
// first and the statements where it declines.
Pass read_all(const std::string& listing, std::int32_t tab_width, bool one_pass,
              bool disk, std::int32_t window) {
  Pass pass;
  ListingFile file(listing, tab_width, disk, window);
  Run& run = file.run();
  run.diagnostics = capture;
  run.diagnostics_context = &pass.err;
  TextStream* input = file.stream();
  ListingLayouts layouts;
  MessageRecord record;
  try {
    for (;;) {
      BlockResult result;
      if (one_pass && scan_block(input, layouts, &record, &result)) {
        ++pass.taken;
      } else {
        result = read_block_by_statements(input, layouts, &record);
      }
      pass.calls += describe(result, record, input);
      if (result.outcome == BlockOutcome::kEndOfInput) break;
    }
  } catch (const RunEnded&) {
  }
  return pass;
}

// A window that reads and keeps 4096 bytes (see ListingFile): it moves on
// at 8192 bytes and every 4096 after, so that short listings reach its edges.
constexpr std::int32_t kSmallWindow = 4096;

void expect_same(const std::string& listing, std::int32_t tab_width,
                 bool disk = true, long long* taken = nullptr,
                 std::int32_t window = kSmallWindow) {
  const Pass plain = read_all(listing, tab_width, false, disk, window);
  const Pass fast = read_all(listing, tab_width, true, disk, window);
  if (fast.calls != plain.calls) {
    // The first call that differs, not the whole listing's.
    std::size_t at = 0;
    while (at < fast.calls.size() && at < plain.calls.size() &&
           fast.calls[at] == plain.calls[at]) {
      ++at;
    }
    const std::size_t line = plain.calls.rfind('\n', at) + 1;
    ADD_FAILURE() << "call "
                  << std::count(plain.calls.begin(),
                                plain.calls.begin() +
                                    static_cast<std::ptrdiff_t>(line),
                                '\n') +
                         1
                  << "\n  one pass:   "
                  << fast.calls.substr(line, fast.calls.find('\n', line) - line)
                  << "\n  statements: "
                  << plain.calls.substr(line,
                                        plain.calls.find('\n', line) - line);
  }
  EXPECT_EQ(fast.err, plain.err);
  if (taken != nullptr) *taken += fast.taken;
}

std::string words(int first) {
  char text[64];
  std::snprintf(text, sizeof text, "%11d  %11d  %11d  %11d", first, first + 1,
                first + 2, first + 3);
  return text;
}

// The five lines of a well-formed block, without their line ends.
std::vector<std::string> block_lines(int n) {
  char day[4];
  std::snprintf(day, sizeof day, "%2d", n % 100);
  return {"01463 " + std::to_string(100000 + n),
          "      2020 04 30 12 34 56 " + std::string(day) + words(n),
          std::string(28, ' ') + words(n + 4),
          std::string(28, ' ') + words(2019),
          std::string(28, ' ') + words(n + 12)};
}

std::string joined(const std::vector<std::string>& lines,
                   const char* end = "\n") {
  std::string out;
  for (const std::string& line : lines) out += line + end;
  return out;
}

// Texts that make a line of the block fail a check, take another way
// through the statements, or end the run, set into the block line by line.
struct Variant {
  int line;  // 0-4
  std::string text;
};
const Variant kVariants[] = {
    // Header lines.
    {0, "remark"},
    {0, " 01463 5"},
    {0, "O1463 5"},
    {0, "01463"},
    {0, "01463 "},
    {0, "01463\t77"},
    {0, "01463  ,,"},
    {0, "01463 / 9"},
    {0, "01463 2*5"},
    {0, "01463 12,13"},
    {0, "01463 99999999999"},
    {0, "01463 12 xyz"},
    {0, "01463 12abc"},
    {0, "01463 +12"},
    {0, "01463 12/"},
    {0, "01463 \r12"},
    {0, "01463 +4845771"},
    {0, "01463 -12"},
    {0, "01463 0004845771"},
    {0, "01463 -2147483649"},
    {0, "01463 4294967297 x"},
    {0, "01463 + 5"},
    {0, "01463 +"},
    {0, "01463 ,12"},
    {0, "01463 12*"},
    {0, "01463 12\tnote"},
    {0, "01463 12\r3"},
    {0, "01463 \t12"},
    {0, "01463 1-2"},
    {0, "01463 12\t\r"},
    // Date lines.
    {1, "x     2020 04 30"},
    {1, "     x2020"},
    {1, ""},
    {1, "      1999 04 30 12 34 56  7"},
    {1, "      2"},
    {1, "      20"},
    {1, "      2020"},
    {1, "      2020,04,30 12 34 56  7          1"},
    {1, "      2020 -4 +3 1  2  3  4      2019      2019"},
    {1, "      2020 04 30 12 34 56  7       1.5e3    N/A    -7"},
    {1, "      2020 04 30 12 34 56  7        abc"},
    {1, "      2020 0x 30 12 34 56  7"},
    {1, "\t2020 04 30"},
    {1, "      2020 04 30 12 34 56  7     12\t345"},
    {1, "      2020 04 30 12 34 56  7" + std::string(50, '1') + "\tnote"},
    {1, "      2020 04 30 12 34 56  7" + std::string(49, '1') + "\tnote"},
    {1, "      2020 04 30 12 34 56  7" + std::string(50, '2') + "\r\tx"},
    {1, "      2020\t04 30"},
    {1, "      2020 04 30 12 34 56 7" + words(3)},
    {1, "      20\r20 04 30"},
    // Continuation lines.
    {2, "x"},
    {2, "     "},
    {2, ""},
    {2, "                                 12,34"},
    {2, "                                 12 34"},
    {2, "                                 ?"},
    {3, "   x"},
    {3, "01463 5"},
    {3, "                                  1\r5"},
    {4, "01463 6"},
    {4, ""},
    {4, "                            -1.5"},
    {4, "                            INF        NAN"},
    {4, "                             1 2 3"},
    {2, "                            " + std::string(50, '3') + "\t"},
    {3, "       \t"},
    {3, "      \t"},
    {4, "                            " + std::string(50, '4') + "\tnote\r"},
    {4, "                            " + std::string(49, '4') + "\t"},
};

// Every variant of every line of a block, between well-formed blocks, each
// listing read to its end.
TEST(ScanBlock, EveryVariantOfEveryLine) {
  long long taken = 0;
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(std::to_string(v.line) + ": " + v.text);
    std::vector<std::string> lines = block_lines(7);
    lines[static_cast<std::size_t>(v.line)] = v.text;
    const std::string listing =
        joined(block_lines(1)) + joined(block_lines(2)) + joined(lines) +
        joined(block_lines(3)) + "remark\n" + joined(block_lines(4));
    for (std::int32_t tab_width : {8, 0}) {
      expect_same(listing, tab_width, true, &taken);
      expect_same(joined(block_lines(1)) + joined(lines, "\r\n") +
                      joined(block_lines(5), "\r\n"),
                  tab_width, true, &taken);
    }
  }
  EXPECT_GT(taken, 300);
}

// The bytes that end a line or change its columns, and a low control byte
// that does neither, at every column of each line after the header line and
// of the bytes after column 78 where the line feed is looked for: a line
// feed (the line ends there), a carriage return, a tab, a NUL and a
// vertical tab; and the line feed at each of the 16 places after column
// 78, after a note.
TEST(ScanBlock, LineEndsAndControlsAtEveryColumn) {
  long long taken = 0;
  for (std::size_t line = 1; line <= 4; ++line) {
    for (std::size_t column = 0; column < 96; ++column) {
      SCOPED_TRACE(std::to_string(line) + ": " + std::to_string(column));
      for (const char byte : {'\n', '\r', '\t', '\0', '\x0b'}) {
        std::vector<std::string> lines = block_lines(7);
        std::string& text = lines[line];
        text += "  note " + std::string(20, 'x');
        text[column] = byte;
        const std::string listing =
            joined(block_lines(1)) + joined(lines) + joined(block_lines(3));
        expect_same(listing, 8, true, &taken);
        if (byte == '\t') expect_same(listing, 0, true, &taken);
      }
      std::vector<std::string> lines = block_lines(7);
      if (column >= 78) {
        lines[line] += std::string(column - 78, 'x');
        expect_same(joined(block_lines(1)) + joined(lines), 8, true, &taken);
        expect_same(joined(block_lines(1)) + joined(lines, "\r\n"), 8, true,
                    &taken);
      }
    }
  }
  EXPECT_GT(taken, 3000);
}

// The date line's columns 9 to 28 (the year's units, the six two-column
// fields and the columns between them) each replaced by a blank, a sign, a
// letter, a comma, a point or a digit, alone and beside a blank.
TEST(ScanBlock, DateFieldsOfEveryForm) {
  long long taken = 0;
  for (std::size_t column = 8; column < 28; ++column) {
    for (const char byte : {' ', '-', '+', 'x', ',', '.', '0', '9'}) {
      SCOPED_TRACE(std::to_string(column) + ": " + byte);
      std::vector<std::string> lines = block_lines(7);
      lines[1][column] = byte;
      std::string listing = joined(lines);
      lines[1][column ^ 1] = ' ';
      listing += joined(block_lines(2)) + joined(lines);
      expect_same(listing, 8, true, &taken);
    }
  }
  EXPECT_GT(taken, 150);
}

// Header identifiers of one to eleven digits, bare, signed, zero-padded and
// after several blanks, with either line end, and with a byte after them.
TEST(ScanBlock, HeaderIdentifiersOfEveryLength) {
  long long taken = 0;
  for (std::size_t digits = 0; digits <= 11; ++digits) {
    const std::string number = std::string("98765432109").substr(0, digits);
    for (const std::string& form :
         {number, "+" + number, "-" + number, "000" + number, "   " + number,
          "-0" + number, number + " ", number + "x", number + "\t",
          "+-" + number}) {
      SCOPED_TRACE("[" + form + "]");
      std::vector<std::string> lines = block_lines(7);
      lines[0] = "01463 " + form;
      expect_same(
          joined(block_lines(1)) + joined(lines) + joined(block_lines(2)), 8,
          true, &taken);
      expect_same(joined(block_lines(1)) + joined(lines, "\r\n"), 8, true,
                  &taken);
    }
  }
  EXPECT_GT(taken, 250);
}

// A block whose first byte stands at every place of the last 420 bytes
// before the small window moves on, so that the window's end falls in each
// of its five lines, at each column, and just after it: from disk and from
// a pipe.
TEST(ScanBlock, WindowEndInEveryLineOfABlock) {
  long long taken = 0;
  const std::string blocks = joined(block_lines(1)) + joined(block_lines(2));
  for (std::size_t before = 2 * kSmallWindow - 420; before <= 2 * kSmallWindow;
       ++before) {
    SCOPED_TRACE(before);
    const std::string listing = std::string(before - 1, '=') + "\n" + blocks;
    expect_same(listing, 8, true, &taken);
    expect_same(listing, 8, false, &taken);
  }
  EXPECT_GT(taken, 500);
}

// The listing cut after every byte of its last block: end of input at
// every place in it, with and without the line feed a disk file supplies.
TEST(ScanBlock, EndOfInputEverywhere) {
  const std::string before = joined(block_lines(1)) + joined(block_lines(2));
  const std::string last = joined(block_lines(3)) + "01463 4\n";
  for (std::size_t cut = 0; cut <= last.size(); ++cut) {
    SCOPED_TRACE(cut);
    const std::string listing = before + last.substr(0, cut);
    expect_same(listing, 8, true);
    expect_same(listing, 8, false);
  }
}

// A line of the varied kinds the block reader meets, random but seeded.
std::string random_line(ListingRandom& random, int n) {
  const std::vector<std::string> lines = block_lines(n);
  std::string line = lines[random.below(5)];
  switch (random.below(8)) {
    case 0:  // a variant
      return kVariants[random.below(sizeof kVariants / sizeof kVariants[0])]
          .text;
    case 1:  // cut short
      return line.substr(
          0, random.below(static_cast<std::uint32_t>(line.size() + 1)));
    case 2: {  // one byte changed
      const char bytes[] = " ,\t\r0x-+.*/";
      if (!line.empty()) {
        line[random.below(static_cast<std::uint32_t>(line.size()))] =
            bytes[random.below(sizeof bytes - 1)];
      }
      return line;
    }
    default:
      return line;
  }
}

// Random listings rich in near-misses: blocks whose lines are now and then
// cut short, changed in one byte or replaced by a variant, remark lines,
// and lines around the window's sizes, so that blocks lie across its edges
// at every offset.
TEST(ScanBlock, RandomNearMisses) {
  ListingRandom random(1463);
  long long taken = 0;
  for (int round = 0; round < 300; ++round) {
    std::string listing;
    const int blocks = 20 + static_cast<int>(random.below(40));
    for (int b = 0; b < blocks; ++b) {
      if (random.below(6) == 0) {
        listing += std::string(random.below(200), '=') + "\n";
      }
      if (random.below(25) == 0) {
        // A line ending near the end of the block buffer.
        const std::size_t edge = (listing.size() / kBlockSize + 1) * kBlockSize;
        const std::size_t length =
            edge - listing.size() + random.below(400) - 200;
        if (length < 100000) listing += std::string(length, '-') + "\n";
      }
      if (random.below(40) == 0) {
        // Lines around what the window keeps and what it holds.
        const std::uint32_t size =
            random.below(2) == 0 ? kSmallWindow : 2 * kSmallWindow;
        listing += std::string(size - 2 + random.below(5), '~') + "\n";
      }
      const std::vector<std::string> lines = block_lines(b);
      const char* end = random.below(4) == 0 ? "\r\n" : "\n";
      for (std::size_t k = 0; k < lines.size(); ++k) {
        listing += (random.below(12) == 0 ? random_line(random, b) : lines[k]);
        listing += end;
      }
    }
    if (random.below(3) == 0) {
      listing.resize(listing.size() - random.below(300));
    }
    SCOPED_TRACE(round);
    expect_same(listing, round % 3 == 0 ? 0 : 8, round % 5 != 0, &taken);
  }
  EXPECT_GT(taken, 3000);
}

// The listings of the regression runs, through the window of a disk
// listing (they cross its edges many times) and through the small one.
TEST(ScanBlock, RegressionListings) {
  long long taken = 0;
  const std::string standard = testing::standard_listing(20000);
  expect_same(standard, 8, true, &taken, 0);
  EXPECT_GT(taken, 19900);
  expect_same(standard, 8, true, &taken);
  // The shapes the one pass takes beside the plain listing.
  for (const listing::Shape shape :
       {listing::Shape{.tab_after_78 = true},
        listing::Shape{.signed_identifier = true}}) {
    long long shaped = 0;
    const std::string listing =
        testing::standard_listing(20000, listing::kDefaultSeed, shape);
    expect_same(listing, 8, true, &shaped, 0);
    expect_same(listing, 4, true, &shaped);
    EXPECT_GT(shaped, 2 * 19900);
  }
  const std::string varied = testing::varied_listing(20000, 1);
  for (std::int32_t tab_width : {8, 4, 0}) {
    SCOPED_TRACE(tab_width);
    expect_same(varied, tab_width, true, &taken, 0);
    expect_same(varied, tab_width, true, &taken);
  }
}

}  // namespace
}  // namespace msgdecode
