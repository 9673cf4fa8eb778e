// The report on small listings, byte for byte: each reason once, and the
// ways a block's lines move when its header line has no identifier.
#include "explain/listing_account.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "explain/explain_run.h"
#include "support/run_program.h"

namespace msgdecode {
namespace {

using testing::run_explain;
using testing::TempDir;

// A date line and a continuation line that pass every check.
const std::string kDate =
    "      2020-04-30 12:34:56  1      12345           40        45131"
    "         8191\n";
// Three of these after a header line and kDate complete a block of five lines. Cases below use
// fewer, or put a header line among them, so that a block ends early or takes a line that would
// have begun the next one.
const std::string kMore =
    "                                      0        57345        17618"
    "        30254\n";

// One listing and the exact text expected for it. Line numbers in the report count from 1 over the
// whole listing, empty lines included, so a line added to a listing moves the numbers expected
// after it.
struct ReportCase {
  const char* name;
  // Each line ends in a newline, so the lines can be counted from the pieces: "01463 1\n" + kDate
  // + kMore is a listing of three lines.
  std::string listing;
  // Placed before the listing's path. A decoded message gets a line of its own only with "--all",
  // which is why both cases that decode one pass it.
  std::vector<std::string> options;
  // With "0" a tab stays a character of the line: the case that sets it expects "\x09" in column
  // 1, where a blank was needed.
  const char* tab_width;  // TABSIZE, or nullptr for none
  std::string report;
};

// Ends the text reports in which msgdecode does not stop, also those with a message decoded: this
// status does not tell whether anything was.
const std::string kNothingDecoded0 =
    "summary: msgdecode would exit with status 0\n";
// The status foretold for msgdecode, not that of the run made here: the cases ending with it still
// expect 0 from run_explain.
const std::string kStopped = "summary: msgdecode would exit with status 255\n";

TEST(ListingAccount, ReportsEveryReasonWithTheLineAndColumnsThatDecided) {
  const ReportCase cases[] = {
      {"a line of the block without six blanks",
       "01463 1\n" + kDate + "   X\n",
       {},
       nullptr,
       "line 1: not decoded: line 3 does not begin with six blanks (column 4 "
       "holds \"X\")\n"
       "summary: 3 lines read, 0 messages decoded, 1 header line not decoded\n"
       "summary: 1 not decoded: a line of the block does not begin with six "
       "blanks\n" +
           kNothingDecoded0},
      {"a year of the last century",
       "01463 1\n      1999-12-31 23:59:59  4          1\n" + kMore + kMore +
           kMore,
       {},
       nullptr,
       "line 1: not decoded: the year in line 2 does not begin with 20 "
       "(columns 7-8 hold \"19\")\n"
       "summary: 5 lines read, 0 messages decoded, 1 header line not decoded\n"
       "summary: 1 not decoded: the year does not begin with 20\n" +
           kNothingDecoded0},
      {"the listing ends inside the block",
       "01463 1\n" + kDate + kMore,
       {},
       nullptr,
       "line 1: not decoded: the listing ends at line 3, after 3 of the "
       "block's 5 lines\n"
       "summary: 3 lines read, 0 messages decoded, 1 header line not decoded\n"
       "summary: 1 not decoded: the listing ends inside the block\n" +
           kNothingDecoded0},
      {"a block with two continuation lines takes the next header line",
       "01463 1\n" + kDate + kMore + kMore + "01463 2\n" + kDate + kMore +
           kMore + kMore,
       {"--all"},
       nullptr,
       "line 1: decoded: header identifier 1, 2020-04-30 12:34:56\n"
       "line 5: not decoded: consumed as line 5 of the block at line 1\n"
       "summary: 9 lines read, 1 message decoded, 1 header line not decoded\n"
       "summary: 1 not decoded: taken as a line of an earlier block\n" +
           kNothingDecoded0},
      {"a header line without identifier takes it from a later header line",
       "01463\n\n\n\n01463 7\n" + kDate + kMore + kMore + kMore,
       {"--all"},
       nullptr,
       "line 1: decoded: header identifier 1463, 2020-04-30 12:34:56\n"
       "line 5: not decoded: read as the header identifier of the block at "
       "line 1, whose header line has none\n"
       "summary: 9 lines read, 1 message decoded, 1 header line not decoded\n"
       "summary: 1 not decoded: read as the header identifier of an earlier "
       "block\n" +
           kNothingDecoded0},
      {"msgdecode stops on a sensor word",
       "01463 1\n      2020-04-30 12:34:56  1      ABC\n" + kMore + kMore +
           kMore,
       {},
       nullptr,
       "line 1: not decoded: msgdecode stops in this block, at line 2\n"
       "line 2, columns 29-39: msgdecode stops here: Illegal character in "
       "numeric input\n"
       "summary: 4 lines read, 0 messages decoded, 1 header line not decoded\n"
       "summary: 1 not decoded: msgdecode stops inside the block\n" +
           kStopped},

      // How the reasons combine.
      {"a header line right after a header line",
       "01463 1\n01463 2\n" + kDate + kMore + kMore + kMore,
       {},
       nullptr,
       "line 1: not decoded: line 2 does not begin with six blanks (column 1 "
       "holds \"0\")\n"
       "line 2: not decoded: consumed as line 2 of the block at line 1\n"
       "summary: 6 lines read, 0 messages decoded, 2 header lines not "
       "decoded\n"
       "summary: 1 not decoded: a line of the block does not begin with six "
       "blanks\n"
       "summary: 1 not decoded: taken as a line of an earlier block\n" +
           kNothingDecoded0},
      {"a tab kept by TABSIZE=0 is no blank",
       "01463 1\n\t" + kDate.substr(1),
       {},
       "0",
       "line 1: not decoded: line 2 does not begin with six blanks (column 1 "
       "holds \"\\x09\")\n"
       "summary: 2 lines read, 0 messages decoded, 1 header line not decoded\n"
       "summary: 1 not decoded: a line of the block does not begin with six "
       "blanks\n" +
           kNothingDecoded0},
      // The identifier is on line 2: the block's lines are 1, 3, 4, 5, 6.
      {"the listing ends after a header line taken as the fourth line",
       "01463\n       5\n" + kDate + kMore + "01463 3\n",
       {},
       nullptr,
       "line 1: not decoded: the listing ends at line 5, after 4 of the "
       "block's 5 lines\n"
       "line 5: not decoded: consumed as line 4 of the block at line 1\n"
       "summary: 5 lines read, 0 messages decoded, 2 header lines not "
       "decoded\n"
       "summary: 1 not decoded: the listing ends inside the block\n"
       "summary: 1 not decoded: taken as a line of an earlier block\n" +
           kNothingDecoded0},
      // The identifier is on line 4: the date line is line 5, and line 6
      // fails as the first continuation line.
      {"a header line as the first continuation line",
       "01463\n\n\n       5\n" + kDate + "01463 4\n" + kMore + kMore + kMore,
       {},
       nullptr,
       "line 1: not decoded: line 6 does not begin with six blanks (column 1 "
       "holds \"0\")\n"
       "line 6: not decoded: consumed as line 3 of the block at line 1\n"
       "summary: 9 lines read, 0 messages decoded, 2 header lines not "
       "decoded\n"
       "summary: 1 not decoded: a line of the block does not begin with six "
       "blanks\n"
       "summary: 1 not decoded: taken as a line of an earlier block\n" +
           kNothingDecoded0},
      // The identifier is a header line's 1463, on line 5: line 6 is the
      // date line.
      {"a header line as the date line",
       "01463\n\n\n\n01463 7\n01463 8\n" + kDate,
       {},
       nullptr,
       "line 1: not decoded: line 6 does not begin with six blanks (column 1 "
       "holds \"0\")\n"
       "line 5: not decoded: read as the header identifier of the block at "
       "line 1, whose header line has none\n"
       "line 6: not decoded: consumed as line 2 of the block at line 1\n"
       "summary: 7 lines read, 0 messages decoded, 3 header lines not "
       "decoded\n"
       "summary: 1 not decoded: a line of the block does not begin with six "
       "blanks\n"
       "summary: 1 not decoded: taken as a line of an earlier block\n"
       "summary: 1 not decoded: read as the header identifier of an earlier "
       "block\n" +
           kNothingDecoded0},
      // The lines a stopped block took are read again from the start.
      {"msgdecode stops on a header line taken as the fifth line",
       "01463\n       5\n" + kDate + kMore + "01463 9\n" + "01463 8" +
           std::string(21, ' ') + "        ABC\n",
       {},
       nullptr,
       "line 1: not decoded: msgdecode stops in this block, at line 6\n"
       "line 5: not decoded: consumed as line 4 of the block at line 1\n"
       "line 6: not decoded: consumed as line 5 of the block at line 1\n"
       "line 6, columns 29-39: msgdecode stops here: Illegal character in "
       "numeric input\n"
       "summary: 6 lines read, 0 messages decoded, 3 header lines not "
       "decoded\n"
       "summary: 2 not decoded: taken as a line of an earlier block\n"
       "summary: 1 not decoded: msgdecode stops inside the block\n" +
           kStopped},
      {"the listing ends in the search for an identifier",
       "01463\n\n\n\n",
       {},
       nullptr,
       "line 1: not decoded: msgdecode stops in this block, at line 4\n"
       "line 4, where the listing ends: msgdecode stops here: Attempt to read "
       "past end of file\n"
       "summary: 4 lines read, 0 messages decoded, 1 header line not decoded\n"
       "summary: 1 not decoded: msgdecode stops inside the block\n" +
           kStopped},
      {"a header identifier that is no number",
       "01463 A1\n" + kDate + kMore + kMore + kMore,
       {},
       nullptr,
       "line 1: not decoded: msgdecode stops in this block, at line 1\n"
       "line 1, columns 7-8: msgdecode stops here: Illegal character in "
       "numeric input\n"
       "summary: 4 lines read, 0 messages decoded, 1 header line not decoded\n"
       "summary: 1 not decoded: msgdecode stops inside the block\n" +
           kStopped},
      {"JSON Lines",
       "01463 1\n      2020-04-30 12:34:56  1      ABC\n" + kMore + kMore +
           kMore,
       {"--json"},
       nullptr,
       "{\"type\":\"not_decoded\",\"line\":1,\"reason\":\"stop\",\"at_line\":2,"
       "\"text\":\"msgdecode stops in this block, at line 2\"}\n"
       "{\"type\":\"stop\",\"line\":2,\"first_column\":29,\"last_column\":39,"
       "\"end_of_listing\":false,\"message\":\"Illegal character in numeric "
       "input\",\"diagnostic\":\"? msgdecode Runtime Error:\\u000D\\u000A? "
       "Illegal character in numeric input\\u000D\\u000A? "
       "READ(UNIT=1,...\\u000A\",\"text\":\"line 2, columns 29-39: msgdecode "
       "stops here: Illegal character in numeric input\"}\n"
       "{\"type\":\"summary\",\"lines_read\":4,\"messages_decoded\":0,"
       "\"header_lines_not_decoded\":1,\"reasons\":{\"lead_in\":0,\"year\":0,"
       "\"end\":0,\"consumed\":0,\"identifier\":0,\"stop\":1},"
       "\"exit_status\":255}\n"},
  };
  // The checks are EXPECT, not ASSERT, so a case that fails still leaves the following ones to
  // run.
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("listing.txt", c.listing);
    // The variable is removed when a case names no width; otherwise a TABSIZE set in the shell
    // that starts the tests would reach the program. It is removed again after the run, before the
    // checks, so that later tests do not inherit it.
    if (c.tab_width != nullptr) {
      ::setenv("TABSIZE", c.tab_width, 1);
    } else {
      ::unsetenv("TABSIZE");
    }
    // A copy, because the case is const and the path is known only once the folder exists.
    std::vector<std::string> arguments = c.options;
    arguments.push_back(dir.file("listing.txt"));
    // Runs inside this process, which is how the TABSIZE set just above reaches it.
    const testing::Explained run = run_explain(arguments);
    ::unsetenv("TABSIZE");
    // Holds for the stopped cases as well: explaining a listing on which msgdecode would fail is a
    // success for the explaining program.
    EXPECT_EQ(run.status, 0);
    // A stop of msgdecode belongs to the report, so its message must appear there and not on the
    // error stream.
    EXPECT_EQ(run.err, "");
    // Can be an exact comparison because the report gives line numbers but not the path of the
    // listing, which lies in a temporary folder.
    EXPECT_EQ(run.out, c.report);
  }
}

}  // namespace
}  // namespace msgdecode
