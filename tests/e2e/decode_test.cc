// Whole listings decoded by the built program: which blocks are accepted,
// what their decoded lines hold, and how the run ends.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace msgdecode {
namespace {

using testing::in_directory;
using testing::run_msgdecode;
using testing::RunResult;
using testing::TempDir;

using Words = std::array<std::string, 4>;

// The first 28 columns hold the date and field7, and the four words follow right-justified in
// columns 29-39, 42-52, 55-65 and 68-78. Tests that need an odd date type those 28 columns
// themselves and append date_line(...).substr(28), so a change of the widths here must be carried
// over there. Words longer than 11 characters would push the later ones out of their columns.
std::string date_line(int year, int field7, const Words& words,
                      const char* end = "\n") {
  char line[128];
  std::snprintf(line, sizeof line,
                "      %4d-04-30 12:34:56 %2d%11s  %11s  %11s  %11s%s", year,
                field7, words[0].c_str(), words[1].c_str(), words[2].c_str(),
                words[3].c_str(), end);
  return line;
}

// The 28 blanks stand where date_line puts its date, so both kinds of line carry their words in
// the same columns.
std::string continuation_line(const Words& words, const char* end = "\n") {
  // A line takes 78 characters plus `end`; the longest `end` used, the trailing remark with its
  // line feed, makes 101. snprintf would cut a longer one without notice and lose the line feed.
  char line[128];
  std::snprintf(line, sizeof line, "%28s%11s  %11s  %11s  %11s%s", "",
                words[0].c_str(), words[1].c_str(), words[2].c_str(),
                words[3].c_str(), end);
  return line;
}

Words words(int first) {
  return {std::to_string(first), std::to_string(first + 1),
          std::to_string(first + 2), std::to_string(first + 3)};
}

// A well-formed block whose sensor words are base, base + 1, ... base + 15;
// below 8192 each word decodes to itself.
std::string block(const std::string& header_identifier, int base,
                  int field7 = 1) {
  // The identifier text goes in as given, so callers can also pass ",,7" or "/" to test what the
  // header line's read makes of them.
  return "01463 " + header_identifier + "\n" +
         date_line(2020, field7, words(base)) +
         continuation_line(words(base + 4)) +
         continuation_line(words(base + 8)) +
         continuation_line(words(base + 12));
}

// The decoded line of a block dated 2020-04-30 12:34:56 whose decoded values
// are whole numbers: F8.0 writes them as digits and a point, F10.3 with
// ".000", right-justified.
std::string decoded_line(int header_identifier, const std::array<int, 16>& v,
                         int field7 = 1, int year = 2020) {
  char line[256];
  // These eight fields take 30 characters. Two words of 8 and fourteen of 10 bring the line to
  // 186, and CR LF to 188.
  int used = std::snprintf(line, sizeof line, "%4d %2d %2d %2d %2d %2d %2d %7d",
                           year, 4, 30, 12, 34, 56, field7, header_identifier);
  for (int i = 0; i < 16; ++i) {
    // Each call writes over the terminating null of the one before, so `used` has to grow by
    // exactly what was written. The first two words have the F8.0 form, the other fourteen F10.3.
    used +=
        std::snprintf(line + used, sizeof line - static_cast<size_t>(used),
                      i < 2 ? "%7d." : "%6d.000", v[static_cast<size_t>(i)]);
  }
  return std::string(line) + "\r\n";
}

// Pairs with block() of the same base only while base + 15 is at most 8191 and base + 1 is not
// 2019; the table shows a second word of 2019 as 2020 (see YearRule).
std::string decoded_block(int header_identifier, int base, int field7 = 1) {
  std::array<int, 16> values;
  for (int i = 0; i < 16; ++i) values[static_cast<size_t>(i)] = base + i;
  return decoded_line(header_identifier, values, field7);
}

struct Decoded {
  RunResult run;
  std::string table;
};

// No out.txt is written beforehand, so what is read back comes from this run alone. Tests that
// need an older table in place call run_msgdecode themselves.
Decoded decode(const std::string& listing) {
  TempDir dir;
  dir.write("in.txt", listing);
  Decoded result;
  result.run = run_msgdecode({"in.txt", "out.txt"}, in_directory(dir.path()));
  result.table = dir.read("out.txt");
  return result;
}

// Compared with the whole of standard error; the text is the same whether the header identifier,
// the date or a sensor word was at fault.
const std::string kIllegalCharacter = testing::runtime_error_text(
    "Illegal character in numeric input", "READ(UNIT=1");

TEST(Decode, TheWorkedExampleBlock) {
  // The words cover the four divisors with both signs. The top bit is the sign, the next two
  // choose 1, 10, 100 or 1000, and the low 13 are the magnitude. 12345 is 0 01 and 4153, so 415.3,
  // which F8.0 writes as 415.; 17618 is 0 10 and 1234, so 12.34; 57345 is 1 11 and 1, so -0.001;
  // 32775 is 1 00 and 7, so -7.
  const std::string listing =
      "01463 123456\n"
      "      2020-04-30 12:34:56  1      12345           40        45131"
      "         8191\n"
      "                                      0        57345        17618"
      "        30254\n"
      "                                  41210            1        65535"
      "          100\n"
      "                                   8197        16434        49155"
      "        32775\n";
  Decoded d = decode(listing);
  EXPECT_EQ(d.run.status, 0);
  EXPECT_EQ(d.run.err, "");
  EXPECT_EQ(d.run.out, "");
  EXPECT_EQ(d.table,
            "2020  4 30 12 34 56  1  123456    415.     40.  -417.100  "
            "8191.000     0.000    -0.001    12.340     5.678   -25.000     "
            "1.000    -8.191   100.000     0.500     0.500    -0.030    "
            "-7.000\r\n");
}

struct ListingCase {
  const char* name;
  std::string listing;
  std::string table;
};

// Listings that end normally, with the decoded table they give.
TEST(Decode, BlocksAcceptedAndRejected) {
  const std::string b1 = block("11", 100);
  const std::string b2 = block("22", 200);
  // Taken together, the cases show that a header line has 01463 in its first five columns, that a
  // block needs all its lines, and that a rejected block uses up the lines already read for it, so
  // a good block right behind it can be lost too.
  const ListingCase cases[] = {
      {"empty listing", "", ""},
      {"no header line", "remark\n\n  01463 5\nO1463 5\n", ""},
      {"one block", b1, decoded_block(11, 100)},
      {"three blocks, another line, two blocks",
       b1 + b2 + block("33", 300) + "remark\n" + block("44", 400) +
           block("55", 500),
       decoded_block(11, 100) + decoded_block(22, 200) +
           decoded_block(33, 300) + decoded_block(44, 400) +
           decoded_block(55, 500)},
      {"block cut off after its date line",
       b1 + "01463 22\n" + date_line(2020, 1, words(200)),
       decoded_block(11, 100)},
      {"block cut off after its second continuation line",
       b1 + "01463 22\n" + date_line(2020, 1, words(200)) +
           continuation_line(words(204)) + continuation_line(words(208)),
       decoded_block(11, 100)},
      // The second header line fails the first block's blank lead-in check
      // and is consumed with it; its date line is then no header line.
      {"header directly followed by a header", "01463 1\n" + b2, ""},
      // The next block's header line is read as the third continuation line:
      // it ends before column 29, so words 13 to 16 are 0.
      {"block with two continuation lines, then the next block",
       "01463 11\n" + date_line(2020, 1, words(100)) +
           continuation_line(words(104)) + continuation_line(words(108)) + b2,
       decoded_line(11, {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110,
                         111, 0, 0, 0, 0})},
      {"empty line between header and date line",
       "01463 11\n\n" + date_line(2020, 1, words(100)) +
           continuation_line(words(104)) + continuation_line(words(108)) +
           continuation_line(words(112)),
       ""},
      {"year 1999",
       "01463 11\n" + date_line(1999, 1, words(100)) +
           continuation_line(words(104)) + continuation_line(words(108)) +
           continuation_line(words(112)),
       ""},
      {"date line beginning with a tab",
       "01463 11\n\t2020-04-30 12:34:56  1" +
           date_line(2020, 1, words(100)).substr(28) +
           continuation_line(words(104)) + continuation_line(words(108)) +
           continuation_line(words(112)),
       ""},
      {"header tag followed by a tab",
       "01463\t42\n" + date_line(2020, 1, words(100)) +
           continuation_line(words(104)) + continuation_line(words(108)) +
           continuation_line(words(112)),
       decoded_block(42, 100)},
      {"header tag behind a blank or with the letter O",
       " " + b1 + "O" + b2.substr(1), ""},
      // The identifier comes from the date line's first item, and the first
      // continuation line then fails the year prefix check.
      {"tag alone, then a date line beginning with a number",
       "01463\n      2020 04 30 12 34 56  1" +
           date_line(2020, 1, words(100)).substr(28) +
           continuation_line(words(104)) + continuation_line(words(108)) +
           continuation_line(words(112)),
       ""},
      {"CR LF line ends and a last line without a line feed",
       "01463 11\r\n" + date_line(2020, 1, words(100), "\r\n") +
           continuation_line(words(104), "\r\n") +
           continuation_line(words(108), "\r\n") +
           continuation_line(words(112), ""),
       decoded_block(11, 100)},
      {"blank sensor fields and a long continuation line",
       "01463 11\n" + date_line(2020, 1, {"", "2", "", "4"}) +
           continuation_line(words(104)) + continuation_line(words(108)) +
           continuation_line(words(112), " trailing remark 99999\n"),
       decoded_line(11, {0, 2, 0, 4, 104, 105, 106, 107, 108, 109, 110, 111,
                         112, 113, 114, 115})},
  };
  // Rejecting a block is no error: the run ends with status 0 and prints nothing, so only the
  // table tells accepted blocks from rejected ones.
  for (const ListingCase& c : cases) {
    Decoded d = decode(c.listing);
    EXPECT_EQ(d.run.status, 0) << c.name;
    EXPECT_EQ(d.run.err, "") << c.name;
    EXPECT_EQ(d.run.out, "") << c.name;
    EXPECT_EQ(d.table, c.table) << c.name;
  }
}

// When the second word plus one equals the date line's year, here 2020, the table shows that year
// in its place. The comparison uses the word as read: 2019.5 decodes to 2019, and comparing after
// decoding would wrongly turn it into 2020.
TEST(Decode, YearRule) {
  auto listing = [](const std::string& word2) {
    return "01463 9\n" + date_line(2020, 1, {"1", word2, "3", "4"}) +
           continuation_line(words(5)) + continuation_line(words(9)) +
           continuation_line(words(13));
  };
  auto expected = [](int value2) {
    return decoded_line(
        9, {1, value2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
  };
  EXPECT_EQ(decode(listing("2019")).table, expected(2020));
  // 2019.5 + 1 is not 2020; the fraction is lost when the word is decoded.
  EXPECT_EQ(decode(listing("2019.5")).table, expected(2019));
  EXPECT_EQ(decode(listing("2018")).table, expected(2018));
  EXPECT_EQ(decode(listing("2020")).table, expected(2020));
  EXPECT_EQ(decode(listing("2021")).table, expected(2021));
}

// Both texts are accepted in a sensor column, while ABC ends the run with a diagnostic. A NaN
// fails every `>=` comparison with a power of two, so no bit is set and the value is 0.
TEST(Decode, NotANumberSensorWordDecodesToZero) {
  Decoded d =
      decode("01463 9\n" + date_line(2020, 1, {"N/A", "2", "nan", "4"}) +
             continuation_line(words(5)) + continuation_line(words(9)) +
             continuation_line(words(13)));
  EXPECT_EQ(d.run.status, 0);
  EXPECT_EQ(d.table, decoded_line(9, {0, 2, 0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13,
                                      14, 15, 16}));
}

TEST(Decode, HeaderIdentifierKeptWhenTheHeaderLineGivesNone) {
  // ",," gives a null value: the identifier keeps the last one read, also
  // from a block that was rejected later.
  const std::string rejected_after_its_header =
      "01463 66\n" + date_line(1999, 1, words(1)) +
      continuation_line(words(5)) + continuation_line(words(9)) +
      continuation_line(words(13));
  // The 7 behind ",," is not taken as the identifier, and "/" supplies no value either, so both
  // blocks get 66 from the rejected 1999 block, not 55 from the last accepted one.
  const std::string listing = block("55", 100) + rejected_after_its_header +
                              block(",,7", 200) + block("/", 300);
  Decoded d = decode(listing);
  EXPECT_EQ(d.run.status, 0);
  EXPECT_EQ(d.table, decoded_block(55, 100) + decoded_block(66, 200) +
                         decoded_block(66, 300));
  // Before any header line supplied one, the identifier is 0.
  EXPECT_EQ(decode(block(",,", 100)).table, decoded_block(0, 100));
}

// The table must hold both good blocks in full although the run ends with status 255, so decoded
// lines not yet written have to reach the file before the program exits.
TEST(Decode, FatalDiagnosticsKeepTheLinesDecodedBefore) {
  const std::string good = block("1", 100) + block("2", 200);
  const std::string before = decoded_block(1, 100) + decoded_block(2, 200);
  struct FatalCase {
    const char* name;
    std::string listing;
    std::string err;
  };
  // In the third case the identifier's read goes on to the next line and meets 2020-04-30, which
  // is no number. With blanks between the date's parts the same read takes 2020, and the block is
  // merely rejected, as in BlocksAcceptedAndRejected.
  const FatalCase cases[] = {
      {"text in a sensor column",
       good + "01463 3\n" + date_line(2020, 1, {"1", "ABC", "3", "4"}) +
           continuation_line(words(5)) + continuation_line(words(9)) +
           continuation_line(words(13)),
       kIllegalCharacter},
      {"a letter in a date field",
       good + "01463 3\n      2020-0A-30 12:34:56  1" +
           date_line(2020, 1, words(1)).substr(28) +
           continuation_line(words(5)) + continuation_line(words(9)) +
           continuation_line(words(13)),
       kIllegalCharacter},
      {"tag alone, then a date written as a date",
       good + "01463\n" + date_line(2020, 1, words(1)) +
           continuation_line(words(5)) + continuation_line(words(9)) +
           continuation_line(words(13)),
       kIllegalCharacter},
      {"header identifier that is not a number",
       good + "01463 ABC\n" + date_line(2020, 1, words(1)) +
           continuation_line(words(5)) + continuation_line(words(9)) +
           continuation_line(words(13)),
       kIllegalCharacter},
  };
  for (const FatalCase& c : cases) {
    Decoded d = decode(c.listing);
    EXPECT_EQ(d.run.status, 255) << c.name;
    EXPECT_EQ(d.run.err, c.err) << c.name;
    EXPECT_EQ(d.run.out, "") << c.name;
    EXPECT_EQ(d.table, before) << c.name;
  }
}

TEST(Decode, ExistingTableUntouchedWithoutAcceptedBlocks) {
  TempDir dir;
  // The header line is valid, but the listing ends before its block is complete. The old table
  // survives only if nothing empties it before there is a line to write.
  dir.write("in.txt", "remark\n01463 1\n");
  dir.write("out.txt", "old table\r\nsecond line\r\n");
  RunResult run =
      run_msgdecode({"in.txt", "out.txt"}, in_directory(dir.path()));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(dir.read("out.txt"), "old table\r\nsecond line\r\n");
}

TEST(Decode, ExistingLongerTableCutToTheNewContent) {
  TempDir dir;
  dir.write("in.txt", block("1", 100));
  // The new table is 188 bytes; writing over the start without cutting the file would leave 19812
  // of the old characters behind it.
  dir.write("out.txt", std::string(20000, 'x'));
  RunResult run =
      run_msgdecode({"in.txt", "out.txt"}, in_directory(dir.path()));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(dir.read("out.txt"), decoded_block(1, 100));
}

TEST(Decode, ManyBlocksAcrossInputAndOutputBlockBoundaries) {
  // 300 blocks of about 330 bytes cross many 8192-byte boundaries on both
  // sides; every third block is followed by a remark that resets the count.
  std::string listing;
  std::string table;
  for (int i = 0; i < 300; ++i) {
    // The base is a multiple of 16, so the second word, base + 1, is never 2019 and the year rule
    // stays out of play. The largest base is 299 * 16 = 4784, so each word decodes to itself, and
    // i % 100 keeps field7 within its two columns.
    listing += block(std::to_string(i), i * 16 % 8000, i % 100);
    table += decoded_block(i, i * 16 % 8000, i % 100);
    if (i % 3 == 0) listing += "remark " + std::to_string(i) + "\n";
  }
  Decoded d = decode(listing);
  EXPECT_EQ(d.run.status, 0);
  EXPECT_EQ(d.run.err, "");
  EXPECT_EQ(d.table, table);
}

}  // namespace
}  // namespace msgdecode
