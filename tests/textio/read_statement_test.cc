/*
 * Checks reading statements against small temporary files: reads through a field layout, free-form
 * integer reads, stepping back over lines, and the faults that end a run. The tests point
 * ReadTargets or plain pointers at local variables, read from one stream and compare what was
 * stored. Reads of one stream build on each other, because each starts at the line where the
 * previous one stopped, so reordering them changes the expected values. Variables are often filled
 * with a marker such as '#' or -1 first, which tells a stored value from an untouched one. The
 * fault tests read inside run_to_end and compare the status, error text and stop place it returns.
 */
#include "textio/read_statement.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "decoder/layouts.h"
#include "listing_file.h"
#include "runtime/platform.h"
#include "support/run_program.h"
#include "support/walk_reference.h"

namespace msgdecode {
namespace {

using testing::ListingFile;
using testing::run_to_end;
using testing::runtime_error_text;
using testing::TranslatedLayout;

// `text` right-aligned in `width` columns.
std::string right(const std::string& text, std::size_t width) {
  // The subtraction is unsigned, so text must not be longer than width: a longer one would wrap to
  // a huge count instead of giving no padding.
  return std::string(width - text.size(), ' ') + text;
}

// The cells have no terminating null, so the caller has to say how many to take.
std::string cells_text(const char* cells, int count) {
  return std::string(cells, static_cast<std::size_t>(count));
}

TEST(ReadThroughLayout, CheckCells) {
  // Three lines serve four statements: the first three use one line each, whatever part of it they
  // store, and the fourth meets end of input.
  ListingFile file("abcde\n01463 12345678901234567890\nxy\n");
  const FieldList& layout = testing::layout_of(kCheckCellsLayout);
  char cells[20];
  std::memset(cells, '#', sizeof cells);
  ReadTarget twenty = character_values(cells, 20);
  EXPECT_EQ(read_through_layout(file.stream(), layout, &twenty, 1),
            ReadResult::kDone);
  // Columns beyond the end of the line read as blanks.
  EXPECT_EQ(cells_text(cells, 20), "abcde" + std::string(15, ' '));

  // Eight cells: the other twelve keep their values; the rest of the line
  // is discarded.
  std::memset(cells, '#', sizeof cells);
  ReadTarget eight = character_values(cells, 8);
  EXPECT_EQ(read_through_layout(file.stream(), layout, &eight, 1),
            ReadResult::kDone);
  EXPECT_EQ(cells_text(cells, 20), "01463 12" + std::string(12, '#'));

  // A cell of two characters takes two columns.
  ReadTarget pairs = character_values(cells, 2, 2);
  EXPECT_EQ(read_through_layout(file.stream(), layout, &pairs, 1),
            ReadResult::kDone);
  // The line has just two columns, which fill the first cell; the second cell lies wholly past the
  // end and gets two blanks.
  EXPECT_EQ(cells_text(cells, 4), "xy  ");

  std::memset(cells, '#', sizeof cells);
  EXPECT_EQ(read_through_layout(file.stream(), layout, &twenty, 1),
            ReadResult::kEndOfInput);
  // A statement that finds no line at all stores nothing, not even blanks.
  EXPECT_EQ(cells_text(cells, 20), std::string(20, '#'));
}

TEST(ReadThroughLayout, DateAndContinuationLines) {
  // The separating columns may hold anything.
  const std::string date_line = "      2020x04x30x12x34x56x07" +
                                right("12345", 11) + "ab" + right("2019.", 11) +
                                "cd" + right("-1.5E+02", 11) + "ef" +
                                right("65535", 11) + "rest is ignored";
  // The 28 blanks cover the columns the date takes in the line before (6 blanks and 22
  // characters). The numbers then stand in columns 29 to 39 and 42 to 52, with two separating
  // columns between them.
  const std::string continuation =
      std::string(28, ' ') + right("1", 11) + "  " + right("2", 11) + "\n";
  ListingFile file(date_line + "\n" + continuation + "12,345\n");

  std::int32_t date[7] = {};
  float words[8] = {};
  // One statement fills both variables in order: the first seven fields go to the integers and the
  // next four to the reals.
  const ReadTarget date_targets[] = {integer_values(date, 7),
                                     real_values(words, 4)};
  EXPECT_EQ(
      read_through_layout(file.stream(), testing::layout_of(kDateLineLayout),
                          date_targets, 2),
      ReadResult::kDone);
  const std::int32_t expected_date[7] = {2020, 4, 30, 12, 34, 56, 7};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(date[i], expected_date[i]) << i;
  // These values are whole numbers below 2^24, so a float holds them exactly and plain equality is
  // enough.
  EXPECT_EQ(words[0], 12345.0f);
  EXPECT_EQ(words[1], 2019.0f);
  EXPECT_EQ(words[2], -150.0f);
  EXPECT_EQ(words[3], 65535.0f);

  // The line ends after the second real field: the other two read as 0.
  words[6] = words[7] = 9.0f;
  ReadTarget continuation_targets = real_values(words + 4, 4);
  EXPECT_EQ(read_through_layout(file.stream(),
                                testing::layout_of(kContinuationLayout),
                                &continuation_targets, 1),
            ReadResult::kDone);
  EXPECT_EQ(words[4], 1.0f);
  EXPECT_EQ(words[5], 2.0f);
  // The 9s stored before the read must be gone: a field past the end of the line stores 0 and does
  // not leave its variable alone.
  EXPECT_EQ(words[6], 0.0f);
  EXPECT_EQ(words[7], 0.0f);

  // A comma ends a numeric field early and shifts the later fields.
  std::int32_t numbers[2] = {};
  ReadTarget two = integer_values(numbers, 2);
  // By columns alone the first field would be "12,3". The comma in column 3 ends it at 12, so the
  // second field starts in column 4 and reads 345.
  TranslatedLayout layout("(i4,i4)");
  EXPECT_EQ(read_through_layout(file.stream(), layout.list(), &two, 1),
            ReadResult::kDone);
  EXPECT_EQ(numbers[0], 12);
  EXPECT_EQ(numbers[1], 345);
}

TEST(ReadThroughLayout, MoreValuesThanFieldsTakeTheNextLine) {
  // The layout gives twenty cells per line, so the 'b' in column 21 is passed over and the 21st
  // value is the 'c' that begins the next line.
  ListingFile file(std::string(20, 'a') + "b\nc\nd\n");
  char cells[21] = {};
  ReadTarget target = character_values(cells, 21);
  EXPECT_EQ(
      read_through_layout(file.stream(), testing::layout_of(kCheckCellsLayout),
                          &target, 1),
      ReadResult::kDone);
  EXPECT_EQ(cells[20], 'c');
  // The next statement starts after the line the 21st value came from.
  ReadTarget one = character_values(cells, 1);
  EXPECT_EQ(read_through_layout(file.stream(),
                                testing::layout_of(kCheckCellsLayout), &one, 1),
            ReadResult::kDone);
  EXPECT_EQ(cells[0], 'd');

  // End of input at the end entry: the values before it are kept.
  std::memset(cells, '#', sizeof cells);
  ListingFile one_line("xyz\n");
  EXPECT_EQ(
      read_through_layout(one_line.stream(),
                          testing::layout_of(kCheckCellsLayout), &target, 1),
      ReadResult::kEndOfInput);
  // The only line fills twenty cells, three from its text and seventeen as blanks. The 21st needs
  // a second line, so the result is end of input and its marker stays.
  EXPECT_EQ(cells_text(cells, 21), "xyz" + std::string(17, ' ') + "#");
}

// A statement through a layout's flattened order takes the same fields as
// the walk of the list: lines of digits, blanks, commas and tabs of every
// length, read through the program's layouts and others, with as many
// variables as the fields before the end entry, fewer, and more.
TEST(ReadThroughLayout, FlattenedOrderReadsAsTheWalkOfTheList) {
  // The fixed seed yields the same lines in each run, so a failure reported at some statement can
  // be reproduced.
  std::mt19937 random(20240611);
  // The blank is repeated to make it frequent: 6 of the 18 characters. The terminating null is
  // left out of the draw by the - 1 below.
  static constexpr char kAlphabet[] = "0123456789      ,\t";
  std::string bytes;
  for (int i = 0; i < 20000; ++i) {
    // Lengths run from 0 to 89, which gives empty lines, lines that end inside a field and lines
    // that go on past the last one.
    const std::size_t length = random() % 90;
    for (std::size_t j = 0; j < length; ++j) {
      bytes += kAlphabet[random() % (sizeof kAlphabet - 1)];
    }
    bytes += random() % 10 == 0 ? "\r\n" : "\n";
  }
  struct Case {
    const char* layout;
    std::vector<ReadTarget> shape;  // kinds, counts and lengths; no address
  };
  const auto chars = [](std::int32_t count, std::int32_t length = 1) {
    return ReadTarget{ValueKind::kCharacter, count, length, nullptr};
  };
  const auto ints = [](std::int32_t count) {
    return ReadTarget{ValueKind::kInteger, count, 1, nullptr};
  };
  const auto reals = [](std::int32_t count) {
    return ReadTarget{ValueKind::kReal, count, 1, nullptr};
  };
  // The shapes also vary the length of a character variable against its field: an a3 field is read
  // into two characters in one case and into five in another. chars(23) wants three values more
  // than the twenty fields of its layout, and chars(0) wants none.
  const Case cases[] = {
      {kCheckCellsLayout, {chars(20)}},
      {kCheckCellsLayout, {chars(8)}},
      {kCheckCellsLayout, {chars(6)}},
      {kCheckCellsLayout, {chars(0)}},
      {kCheckCellsLayout, {chars(3), chars(4)}},
      {kCheckCellsLayout, {chars(5, 2)}},
      {kCheckCellsLayout, {chars(23)}},
      {kDateLineLayout, {ints(7), reals(4)}},
      {kDateLineLayout, {ints(3)}},
      {kDateLineLayout, {ints(7), reals(6)}},
      {kContinuationLayout, {reals(4)}},
      {kContinuationLayout, {reals(2)}},
      {kContinuationLayout, {reals(9)}},
      {"(a,2x,a2,i3,2(x,f5.1),a)", {chars(2), ints(1), reals(2), chars(1)}},
      {"(3i2,2x,f11.0,a3)", {ints(3), reals(1), chars(1, 2)}},
      {"(i4.2,x,a3,f6.2)", {ints(1), chars(1, 5), reals(1)}},
      {"(2(a,i2),3x)", {chars(1), ints(1), chars(1), ints(1)}},
      {"(4x,f3.0,0x,f4.0)", {reals(2)}},
  };
  for (const std::int32_t tab_width : {8, 0}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.layout);
      SCOPED_TRACE(tab_width);
      const TranslatedLayout translated(c.layout);
      // The reference points into the list that translated releases at the end of this scope, so
      // translated has to outlive both readers.
      const FieldList& layout = translated.list();
      // Each reader gets its own file with the same bytes, since two readers on one stream would
      // take turns at its lines.
      ListingFile by_order(bytes, tab_width);
      ListingFile by_walk(bytes, tab_width);
      // Room for every variable of the case, filled with a marker first.
      char first[512];
      char second[512];
      // Counts statements rather than lines of the file: a statement with more values than fields
      // uses several lines.
      for (int line = 0;; ++line) {
        std::memset(first, '#', sizeof first);
        std::memset(second, '#', sizeof second);
        std::vector<ReadTarget> a = c.shape;
        std::vector<ReadTarget> b = c.shape;
        std::size_t offset = 0;
        for (std::size_t t = 0; t < a.size(); ++t) {
          a[t].address = first + offset;
          b[t].address = second + offset;
          // Every count and length is given four bytes, the size of an integer or a real, and more
          // than a character needs. For ints(3), reals(1), chars(1, 2) the offsets are 0, 12 and
          // 16, and the end is 24. The largest case, chars(23), takes 92 of the 512 bytes.
          offset += 4 * static_cast<std::size_t>(a[t].count * a[t].length);
        }
        const auto count = static_cast<std::int32_t>(a.size());
        const ReadResult r1 =
            read_through_layout(by_order.stream(), layout, a.data(), count);
        const ReadResult r2 =
            testing::read_by_walk(by_walk.stream(), layout, b.data(), count);
        // The assertion stops the test at the first difference, because readers that have come
        // apart would disagree on later lines for no new reason.
        ASSERT_EQ(r1, r2) << "line " << line;
        // Comparing the whole buffers, markers included, also catches a value that one reader
        // stored and the other left alone or put elsewhere.
        ASSERT_EQ(std::memcmp(first, second, sizeof first), 0)
            << "line " << line;
        // Apart from a failed assertion this is the one way out of the loop, so a statement must
        // use up a line even when it has no values, as with chars(0).
        if (r1 == ReadResult::kEndOfInput) break;
      }
    }
  }
}

TEST(ReadThroughLayout, FaultsEndTheRun) {
  struct Case {
    const char* layout;
    ValueKind kind;
    const char* line;
    const char* message;
    StopPlace place;  // the field's columns, or up to a comma
  };
  // The place covers the field's full width even past the end of the line: "1.2.3" has five
  // characters, but f6.0 gives columns 1 to 6. In "  x1,2" the field starts at column 3 after 2x,
  // and the comma in column 5 cuts it to columns 3 to 4.
  const Case cases[] = {
      {"(i4)",
       ValueKind::kInteger,
       "ABC",
       "Illegal character in numeric input",
       {1, 1, 4}},
      {"(f6.0)",
       ValueKind::kReal,
       "1.2.3",
       "Illegal character in numeric input",
       {1, 1, 6}},
      {"(2x,f6.0)",
       ValueKind::kReal,
       "  x1,2",
       "Illegal character in numeric input",
       {1, 3, 4}},
      // A variable of another kind than its field: no field concerned.
      {"(a)", ValueKind::kInteger, "1", "Error in format string", {}},
  };
  for (const Case& c : cases) {
    ListingFile file(std::string(c.line) + "\n");
    const TranslatedLayout layout(c.layout);
    testing::RunResult result = run_to_end(file.run(), [&] {
      std::int32_t integer = 0;
      float real = 0;
      ReadTarget target{c.kind, 1, 1, &integer};
      // The address has to follow the kind, so that a real field is never stored through the
      // integer.
      if (c.kind == ValueKind::kReal) target.address = &real;
      read_through_layout(file.stream(), layout.list(), &target, 1);
    });
    EXPECT_EQ(result.status, 255) << c.line;
    EXPECT_EQ(result.err, testing::runtime_error_text(c.message, "READ(UNIT=1"))
        << c.line;
    EXPECT_EQ(result.stop.operation, Operation::kRead) << c.line;
    // Unit 1 is the connection number that ListingFile assigns, and the same number appears in the
    // statement text of the message.
    EXPECT_EQ(result.stop.unit, 1) << c.line;
    EXPECT_EQ(result.stop.system_error, 0) << c.line;
    const StopPlace& place = result.stop.place;
    EXPECT_EQ(place.line, c.place.line) << c.line;
    EXPECT_EQ(place.first_column, c.place.first_column) << c.line;
    EXPECT_EQ(place.last_column, c.place.last_column) << c.line;
  }
}

TEST(ReadFreeForm, Items) {
  struct Case {
    const char* bytes;  // the line after the numbers begins with N
    // An expected -1 means that the variable keeps its starting value, because its item was empty
    // or the list ended before it.
    std::int32_t first, second;
    std::int32_t tab_width = 8;
  };
  // In "01463,,7" nothing stands between the commas, so the second variable is passed over and the
  // 7 is never reached. A repeat count works the same way: "2*5" stores 5 twice, while "2*,9"
  // repeats an empty item and leaves both variables alone.
  const Case cases[] = {
      {"01463  12345  XYZ\nN\n", 1463, 12345},
      {"01463,,7\nN\n", 1463, -1},
      {"2*5\nN\n", 5, 5},
      {"01463\n 99\nN\n", 1463, 99},
      {"\n\n 4\n5\nN\n", 4, 5},
      // A comma after an item that ended its line is its separator.
      {"01463\n,99\nN\n", 1463, 99},
      {"01463  \n , 99\nN\n", 1463, 99},
      {"01463\n,,99\nN\n", 1463, -1},
      // ... but not after one that a comma ended.
      {"7,\n,8\nN\n", 7, -1},
      {"01463 , 12\nN\n", 1463, 12},
      {"01463 ,, 12\nN\n", 1463, -1},
      {"1,2,3\nN\n", 1, 2},
      {" -5 , +6\nN\n", -5, 6},
      {"4\t5\nN\n", 4, 5, 0},
      {"4\t5\nN\n", 4, 5, 8},
      // A slash ends the list.
      {"01463/99\nN\n", 1463, -1},
      {"/\nN\n", -1, -1},
      // Repeat prefixes.
      {"3*7\nN\n", 7, 7},
      {"1*8 9\nN\n", 8, 9},
      {"2*\n  5\nN\n", 5, 5},
      {"2*,9\nN\n", -1, -1},
      {"2*/\nN\n", -1, -1},
  };
  for (const Case& c : cases) {
    ListingFile file(c.bytes, c.tab_width);
    std::int32_t first = -1;
    std::int32_t second = -1;
    std::int32_t* const variables[] = {&first, &second};
    read_integers_free_form(file.stream(), variables, 2);
    EXPECT_EQ(first, c.first) << c.bytes;
    EXPECT_EQ(second, c.second) << c.bytes;
    // The rest of the last line used is discarded.
    char cell = ' ';
    ReadTarget target = character_values(&cell, 1);
    read_through_layout(file.stream(), testing::layout_of(kCheckCellsLayout),
                        &target, 1);
    // The cell is refilled with a blank for each case, so 'N' shows that the free-form read ended
    // exactly on the line before it.
    EXPECT_EQ(cell, 'N') << c.bytes;
  }
}

TEST(ReadFreeForm, FaultsEndTheRun) {
  struct Case {
    const char* bytes;
    const char* message;
    // The token's columns (an empty count: its asterisk), or the last line
    // there is.
    StopPlace place;
  };
  // Columns count from 1: in "01463 ABC" the bad token is in columns 7 to 9, and in "+2*5" the
  // place is the count "+2" without its asterisk. At end of file the columns are 0 and the line is
  // the last one read, which is 0 for an empty file.
  const Case cases[] = {
      {"01463 ABC\n", "Illegal character in numeric input", {1, 7, 9}},
      {"\n01463 1.5\n", "Illegal character in numeric input", {2, 7, 9}},
      {"*5\n", "Illegal character in numeric input", {1, 1, 1}},
      {"A*5\n", "Illegal character in numeric input", {1, 1, 1}},
      {"+2*5\n", "Illegal character in numeric input", {1, 1, 2}},
      {"01463\n", "Attempt to read past end of file", {1, 0, 0}},
      {"01463\n\n   \n", "Attempt to read past end of file", {3, 0, 0}},
      {"2*\n", "Attempt to read past end of file", {1, 0, 0}},
      {"", "Attempt to read past end of file", {0, 0, 0}},
  };
  for (const Case& c : cases) {
    ListingFile file(c.bytes);
    testing::RunResult result = run_to_end(file.run(), [&] {
      std::int32_t first = 0;
      std::int32_t second = 0;
      std::int32_t* const variables[] = {&first, &second};
      read_integers_free_form(file.stream(), variables, 2);
    });
    EXPECT_EQ(result.status, 255) << c.bytes;
    EXPECT_EQ(result.err, testing::runtime_error_text(c.message, "READ(UNIT=1"))
        << c.bytes;
    const StopPlace& place = result.stop.place;
    EXPECT_EQ(place.line, c.place.line) << c.bytes;
    EXPECT_EQ(place.first_column, c.place.first_column) << c.bytes;
    EXPECT_EQ(place.last_column, c.place.last_column) << c.bytes;
  }
}

TEST(ReadStatements, AMessageBlockAsTheBlockReaderReadsIt) {
  // Seven lines: an unrelated one, the one with the identifier, the date line, three continuation
  // lines and "next". The letters in columns 7 to 28 of the first continuation line do no harm,
  // since its layout starts reading at column 29.
  const std::string block =
      "other line\n"
      "01463 00042 rest\n"
      "      2020 04 30 12 34 56 07" +
      right("12345", 11) + "  " + right("2019", 11) +
      "\n"
      "      " +
      std::string(22, 'c') + right("5", 11) + "  " + right("6", 11) + "\r\n" +
      std::string(28, ' ') + right("9", 11) + "\n" + std::string(28, ' ') +
      right("13", 11) + "\n" + "next\n";
  ListingFile file(block);
  TextStream* input = file.stream();
  char cells[20];
  ReadTarget twenty = character_values(cells, 20);
  const FieldList& l1001 = testing::layout_of(kCheckCellsLayout);

  ASSERT_EQ(read_through_layout(input, l1001, &twenty, 1), ReadResult::kDone);
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(read_through_layout(input, l1001, &twenty, 1), ReadResult::kDone);
  }
  // Five lines have been read by now, so four steps back leave the stream at the start of the
  // second one, where the identifier is.
  for (int i = 0; i < 4; ++i) step_back(input);
  std::int32_t dropped = 0;
  std::int32_t identifier = 0;
  std::int32_t* const numbers[] = {&dropped, &identifier};
  read_integers_free_form(input, numbers, 2);
  EXPECT_EQ(dropped, 1463);
  EXPECT_EQ(identifier, 42);

  ReadTarget eight = character_values(cells, 8);
  ASSERT_EQ(read_through_layout(input, l1001, &eight, 1), ReadResult::kDone);
  EXPECT_EQ(cells_text(cells, 8), "      20");
  // The eight cells were only a look at the line; stepping back lets the date layout read the same
  // line from its start.
  step_back(input);
  std::int32_t date[7] = {};
  float words[16] = {};
  const ReadTarget date_targets[] = {integer_values(date, 7),
                                     real_values(words, 4)};
  ASSERT_EQ(read_through_layout(input, testing::layout_of(kDateLineLayout),
                                date_targets, 2),
            ReadResult::kDone);
  EXPECT_EQ(date[0], 2020);
  EXPECT_EQ(date[6], 7);
  EXPECT_EQ(words[1], 2019.0f);

  ReadTarget six = character_values(cells, 6);
  ASSERT_EQ(read_through_layout(input, l1001, &six, 1), ReadResult::kDone);
  EXPECT_EQ(cells_text(cells, 6), "      ");
  step_back(input);
  for (int line = 0; line < 3; ++line) {
    // Each pass fills the next four words: 4 to 7, 8 to 11 and 12 to 15. Words 0 to 3 came from
    // the date line.
    ReadTarget four = real_values(words + 4 + 4 * line, 4);
    ASSERT_EQ(read_through_layout(
                  input, testing::layout_of(kContinuationLayout), &four, 1),
              ReadResult::kDone);
  }
  EXPECT_EQ(words[4], 5.0f);
  EXPECT_EQ(words[5], 6.0f);
  EXPECT_EQ(words[8], 9.0f);
  EXPECT_EQ(words[12], 13.0f);
  ASSERT_EQ(read_through_layout(input, l1001, &six, 1), ReadResult::kDone);
  EXPECT_EQ(cells_text(cells, 4), "next");
}

// The hook is told just the kind of call, so the test passes its choice through this variable; -1
// stands for no choice yet.
int g_failing_call = -1;
int fail_one_call(PlatformCall call) {
  return static_cast<int>(call) == g_failing_call ? 5 : 0;  // access denied
}

TEST(ReadStatements, SystemFailuresWhileReading) {
  std::string bytes;
  while (bytes.size() < 2 * kBlockSize) bytes += "a line of the listing\n";
  char cell = ' ';
  ReadTarget target = character_values(&cell, 1);

  // Reading forward.
  ListingFile file(bytes);
  testing::RunResult result = run_to_end(file.run(), [&] {
    g_failing_call = static_cast<int>(PlatformCall::kRead);
    set_platform_fault_hook(fail_one_call);
    read_through_layout(file.stream(), testing::layout_of(kCheckCellsLayout),
                        &target, 1);
  });
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(result.err,
            testing::system_error_text("Access Denied.", "READ(UNIT=1"));

  // Reading an earlier block again while stepping back.
  for (PlatformCall call : {PlatformCall::kSeek, PlatformCall::kRead}) {
    // The small window makes the stream drop the start of the file after a few thousand bytes, so
    // that stepping back has to fetch it again.
    ListingFile fresh(bytes, 8, true, 4096);
    result = run_to_end(fresh.run(), [&] {
      TextStream* input = fresh.stream();
      // Reads on until the window no longer begins at the start of the file; before that, earlier
      // lines could still be in memory.
      while (input->window_offset == 0) {
        read_through_layout(input, testing::layout_of(kCheckCellsLayout),
                            &target, 1);
      }
      // The failure is armed after the forward reads, so that it falls on the stepping back and
      // the message names BACKSPACE.
      g_failing_call = static_cast<int>(call);
      set_platform_fault_hook(fail_one_call);
      // A line is 22 bytes, so 1000 steps cover 22000 bytes, far more than the 4096 of one window.
      for (int i = 0; i < 1000; ++i) step_back(input);
    });
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.err,
              testing::system_error_text("Access Denied.", "BACKSPACE(UNIT=1"));
  }
}

}  // namespace
}  // namespace msgdecode
