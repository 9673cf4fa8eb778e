// msgdecode-batch run as a user runs it: command lines against their exit
// status, standard error lines and files; its tables against msgdecode's;
// many listings at once against one at a time.
#include <gtest/gtest.h>

#include <cerrno>

#include <string>
#include <utility>
#include <vector>

#include "e2e/regression_listings.h"
#include "runtime/platform.h"
#include "support/listing_lines.h"
#include "support/run_program.h"

namespace msgdecode::testing {
namespace {

const std::string kBatch = MSGDECODE_BATCH_BINARY;
// The constants of this file are set in the order they stand here, before the tests run. cases()
// copies the example texts into its rows.
const std::string kExampleListing =
    file_contents(std::string(MSGDECODE_SOURCE_DIR) + "/examples/listing.txt");
const std::string kExampleTable =
    file_contents(std::string(MSGDECODE_SOURCE_DIR) + "/examples/decoded.txt");


// What msgdecode itself writes for `listing`'s bytes.
std::string msgdecode_table(const TempDir& dir, const std::string& listing) {
  // Both names are fixed, so each call replaces the files of the one before, and a test must keep
  // its own files under other names. The exit status is not looked at: a listing that stops part
  // way still gives the lines written before the stop.
  dir.write("reference-listing.txt", listing);
  run_msgdecode({"reference-listing.txt", "reference.table"},
                in_directory(dir.path()));
  return dir.read("reference.table");
}

// The rows fill the fields by position, so a new field belongs at the end with a default value, or
// each row has to change.
struct Case {
  const char* name;
  std::vector<std::string> args;
  // Files made before the run (name, bytes); the listing "in.txt" is the
  // example listing unless listed.
  std::vector<std::pair<std::string, std::string>> files;
  // In the rows, 0 is success, 1 a listing or table that was refused or stopped, and 2 a usage
  // error, whose text ends with the two usage lines.
  int status;
  std::string err;  // exact
  // Files after the run: name and bytes; bytes "<none>" for no such file.
  std::vector<std::pair<std::string, std::string>> expected;
  // Empty means that the standard output is not compared, not that it has to be empty.
  std::string out = "";
  // A file of the row's own folder to give as standard input. It has to be in.txt or one of
  // `files`, as nothing else is made before the run.
  std::string stdin_file = "";
};

// Stands in `expected` in place of a file's bytes. It is told apart by value alone, so a row
// cannot ask for a file that holds just this text.
const std::string kNone = "<none>";

// The system's words for a missing file, a folder opened as a file and a
// name with a line feed in it.
#if defined(_WIN32)
const std::string kNotFound = msgdecode::system_error_text(2);
// Windows answers an attempt to open a folder as a file with error 5, access denied, where POSIX
// has EISDIR.
const std::string kFolder = msgdecode::system_error_text(5);
const std::string kBadName = msgdecode::system_error_text(123);
#else
const std::string kNotFound = msgdecode::system_error_text(ENOENT);
const std::string kFolder = msgdecode::system_error_text(EISDIR);
// POSIX allows a line feed in a file name, so such a name is just one that is not there.
const std::string kBadName = kNotFound;
#endif

// A list of names holds null bytes, so its string needs an explicit length; from the literal alone
// it would end at the first null. "a/x.txt" and "a/b/y.txt" with their nulls make 7 + 1 + 9 + 1 =
// 18, and "in.txt" with two nulls makes 8, the second null ending an empty name 2. The --fail-fast
// rows use -j 1 so that l/1.txt has stopped before l/2.txt could start. With -d, the common folder
// a is dropped: a/b/y.txt gives out/b/y.txt.table.
std::vector<Case> cases() {
  return {
      {"one listing to stdout", {"in.txt"}, {}, 0, "", {}, kExampleTable},
      {"-o table", {"-o", "t.table", "in.txt"}, {}, 0, "",
       {{"t.table", kExampleTable}}},
      {"--output=- is stdout", {"--output=-", "in.txt"}, {}, 0, "", {},
       kExampleTable},
      {"- reads stdin", {"-o", "t.table", "-"}, {}, 0, "",
       {{"t.table", kExampleTable}}, "", "in.txt"},
      {"-d with - is a usage error", {"-d", "out", "-"}, {}, 2,
       "msgdecode-batch: the standard input ('-') has no table name in "
       "--directory\nUsage: msgdecode-batch [OPTION]... LISTING...\n"
       "Try 'msgdecode-batch --help' for more information.\n",
       {{"out", kNone}}},
      {"missing listing is named, never made", {"-o", "t.table", "nope.txt"},
       {}, 1, "msgdecode-batch: nope.txt: " + kNotFound + "\n",
       {{"nope.txt", kNone}, {"t.table", kNone}}},
      {"folder as listing", {"-o", "t.table", "folder"},
       {{"folder/x", ""}}, 1,
       "msgdecode-batch: folder: " + kFolder + "\n", {{"t.table", kNone}}},
      {"a table that is the listing", {"-o", "in.txt", "in.txt"}, {}, 1,
       "msgdecode-batch: in.txt: is a listing: not written over\n",
       {{"in.txt", kExampleListing}}},
      {"an existing table is replaced", {"-o", "t.table", "in.txt"},
       {{"t.table", "old"}}, 0, "", {{"t.table", kExampleTable}}},
      {"-n keeps an existing table", {"-n", "-o", "t.table", "in.txt"},
       {{"t.table", "old"}}, 0, "", {{"t.table", "old"}}},
      {"-n -v says it skipped", {"-nv", "-o", "t.table", "in.txt"},
       {{"t.table", "old"}}, 0,
       "msgdecode-batch: in.txt: skipped: its table exists\n",
       {{"t.table", "old"}}},
      {"-v summary", {"-v", "-o", "t.table", "in.txt"}, {}, 0,
       "msgdecode-batch: in.txt: 12 messages, 3 header lines not decoded, "
       "decoded to its end\n",
       {{"t.table", kExampleTable}}},
      {"a stop names file and line", {"-o", "t.table", "stop.txt"},
       {{"stop.txt", kLetterListing}}, 1,
       "msgdecode-batch: stop.txt:7: Illegal character in numeric input\n",
       {}},
      {"-q keeps quiet", {"-q", "-o", "t.table", "stop.txt"},
       {{"stop.txt", kLetterListing}}, 1, "", {}},
      {"a name cannot forge a line", {"-o", "t.table", "a\nb.txt"}, {}, 1,
       "msgdecode-batch: a\\nb.txt: " + kBadName + "\n", {}},
      {"-d names tables below the common folder",
       {"-d", "out", "a/x.txt", "a/b/y.txt"},
       {{"a/x.txt", kExampleListing}, {"a/b/y.txt", kExampleListing}}, 0, "",
       {{"out/x.txt.table", kExampleTable},
        {"out/b/y.txt.table", kExampleTable}}},
      {"--files0-from", {"--files0-from=names", "-d", "out"},
       {{"a/x.txt", kExampleListing},
        {"a/b/y.txt", kExampleListing},
        {"names", std::string("a/x.txt\0a/b/y.txt\0", 18)}},
       0, "",
       {{"out/x.txt.table", kExampleTable},
        {"out/b/y.txt.table", kExampleTable}}},
      {"--files0-from=- reads stdin", {"--files0-from=-", "-o", "t.table"},
       {{"names", std::string("in.txt\0", 7)}}, 0, "",
       {{"t.table", kExampleTable}}, "", "names"},
      {"--files0-from with an empty name", {"--files0-from=names", "-d", "o"},
       {{"names", std::string("in.txt\0\0", 8)}}, 2,
       "msgdecode-batch: invalid zero-length file name in 'names' at name 2\n"
       "Usage: msgdecode-batch [OPTION]... LISTING...\n"
       "Try 'msgdecode-batch --help' for more information.\n",
       {}},
      {"two listings without -d", {"in.txt", "in2.txt"},
       {{"in2.txt", kExampleListing}}, 2,
       "msgdecode-batch: more than one listing: use --directory\n"
       "Usage: msgdecode-batch [OPTION]... LISTING...\n"
       "Try 'msgdecode-batch --help' for more information.\n",
       {{"in2.txt", kExampleListing}}},
      {"--help is no file name", {"--help"}, {}, 0, "", {{"--help", kNone}}},
      {"unknown option", {"--table", "in.txt"}, {}, 2,
       "msgdecode-batch: unrecognized option '--table'\n"
       "Usage: msgdecode-batch [OPTION]... LISTING...\n"
       "Try 'msgdecode-batch --help' for more information.\n",
       {}},
      {"bad format", {"-f", "xml", "in.txt"}, {}, 2,
       "msgdecode-batch: invalid format 'xml' (table, csv or jsonl)\n"
       "Usage: msgdecode-batch [OPTION]... LISTING...\n"
       "Try 'msgdecode-batch --help' for more information.\n",
       {}},
      {"bad jobs", {"-j", "0", "in.txt"}, {}, 2,
       "msgdecode-batch: invalid number of jobs: '0'\n"
       "Usage: msgdecode-batch [OPTION]... LISTING...\n"
       "Try 'msgdecode-batch --help' for more information.\n",
       {}},
      {"-o with -d", {"-o", "t", "-d", "o", "in.txt"}, {}, 2,
       "msgdecode-batch: --output and --directory cannot be given together\n"
       "Usage: msgdecode-batch [OPTION]... LISTING...\n"
       "Try 'msgdecode-batch --help' for more information.\n",
       {}},
      {"no operand", {}, {}, 2,
       "msgdecode-batch: missing operand\n"
       "Usage: msgdecode-batch [OPTION]... LISTING...\n"
       "Try 'msgdecode-batch --help' for more information.\n",
       {}},
      {"--fail-fast starts no listing after a stop",
       {"-j", "1", "--fail-fast", "-d", "out", "l/1.txt", "l/2.txt"},
       {{"l/1.txt", kLetterListing}, {"l/2.txt", kExampleListing}}, 1,
       "msgdecode-batch: l/1.txt:7: Illegal character in numeric input\n",
       {{"out/2.txt.table", kNone}}},
      {"-k goes on after a stop",
       {"-j", "1", "--fail-fast", "-k", "-d", "out", "l/1.txt", "l/2.txt"},
       {{"l/1.txt", kLetterListing}, {"l/2.txt", kExampleListing}}, 1,
       "msgdecode-batch: l/1.txt:7: Illegal character in numeric input\n",
       {{"out/2.txt.table", kExampleTable}}},
      {"--threads and --no-progress", {"--threads=3", "--no-p", "in.txt"},
       {}, 0, "", {}, kExampleTable},
      {"-v of the standard input counts messages only", {"-v", "-"}, {}, 0,
       "msgdecode-batch: -: 12 messages, decoded to its end\n", {},
       kExampleTable, "in.txt"},
      {"ambiguous option", {"--no", "in.txt"}, {}, 2,
       "msgdecode-batch: ambiguous option '--no'\n"
       "Usage: msgdecode-batch [OPTION]... LISTING...\n"
       "Try 'msgdecode-batch --help' for more information.\n",
       {}},
      {"a missing value", {"in.txt", "-o"}, {}, 2,
       "msgdecode-batch: option requires an argument -- 'o'\n"
       "Usage: msgdecode-batch [OPTION]... LISTING...\n"
       "Try 'msgdecode-batch --help' for more information.\n",
       {}},
      {"-- ends the options", {"-o", "t.table", "--", "-v"},
       {{"-v", kExampleListing}}, 0, "", {{"t.table", kExampleTable}}},
  };
}

// Each row runs in a folder of its own, so a table left by one row cannot satisfy the next. The
// checks are EXPECT, so one failing row does not keep the later ones from running.
TEST(BatchRun, CommandLinesGiveTheirStatusDiagnosticsAndFiles) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Written before the row's own files, so that a row listing in.txt itself replaces the
    // example.
    dir.write("in.txt", kExampleListing);
    for (const auto& [name, bytes] : c.files) {
      const std::size_t slash = name.rfind('/');
      if (slash != std::string::npos) {
        std::string folder;
        // Makes the parent folders from the outermost in: for "a/b/y.txt" the slash at 1 makes "a"
        // and the slash at 3 makes "a/b". A folder that an earlier file of the row needed is asked
        // for again, and the result is not looked at.
        for (std::size_t i = 0; i <= slash; ++i) {
          // Comes before the slash is appended, so the folder's name has no slash at its end.
          if (name[i] == '/') make_folder(dir.file(folder).c_str());
          folder += name[i];
        }
      }
      // "folder/x" is there for its folder only: the file is not written and its bytes are
      // ignored. A name must not be empty, as back() needs a character.
      if (name.back() != '/' && name != "folder/x") dir.write(name, bytes);
    }
    RunOptions options = in_directory(dir.path());
    if (!c.stdin_file.empty()) options.stdin_file = dir.file(c.stdin_file);
    const RunResult result = run_program(kBatch, c.args, options);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.err);
    if (!c.out.empty()) {
      EXPECT_EQ(result.out, c.out);
    }
    // A row may list its input files here as well, to show that the run left them as they were, as
    // the row whose table is its own listing does.
    for (const auto& [name, bytes] : c.expected) {
      if (bytes == kNone) {
        EXPECT_FALSE(dir.exists(name)) << name;
      } else {
        EXPECT_EQ(dir.read(name), bytes) << name;
      }
    }
    // The help row leaves `out` empty, so its output is checked here, and only by its opening
    // words: the options' text can change without touching this test. rfind from position 0 can
    // match only at the start.
    if (c.args == std::vector<std::string>{"--help"}) {
      EXPECT_EQ(result.out.rfind("Usage: msgdecode-batch", 0), 0u);
    }
  }
}

// A stopped listing's table holds what msgdecode leaves: the lines before
// the stop.
TEST(BatchRun, AStoppedListingsTableIsMsgdecodesTable) {
  TempDir dir;
  const std::string expected = msgdecode_table(dir, kLetterListing);
  // Without this, two empty tables would compare equal and the test would show nothing.
  ASSERT_FALSE(expected.empty());
  dir.write("stop.txt", kLetterListing);
  const RunResult result =
      run_program(kBatch, {"-o", "t.table", "stop.txt"},
                  in_directory(dir.path()));
  // The stop gives status 1, and still the table stands under its final name with the lines
  // decoded so far.
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(dir.read("t.table"), expected);
}

TEST(BatchRun, VersionNamesTheProgram) {
  const RunResult result = run_program(kBatch, {"--version"});
  EXPECT_EQ(result.status, 0);
  // Only the start is fixed; what follows the space may change from release to release.
  EXPECT_EQ(result.out.rfind("msgdecode-batch (msgdecode) ", 0), 0u);
  EXPECT_EQ(result.err, "");
}

// A compressed listing is its text; cut short, it stops with the messages
// before the damage in the table.
TEST(BatchRun, CompressedListingsAndDamagedOnes) {
  TempDir dir;
  const std::string gz =
      file_contents(std::string(MSGDECODE_COMPRESSED_DIR) + "/listing.txt.gz");
  ASSERT_FALSE(gz.empty());
  dir.write("l.txt.gz", gz);
  // Half of the file has lost the gzip trailer with its checksum and length, so the data cannot
  // pass for complete wherever the cut falls.
  dir.write("cut.txt.gz", gz.substr(0, gz.size() / 2));
  RunResult result = run_program(kBatch, {"-o", "t.table", "l.txt.gz"},
                                 in_directory(dir.path()));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(dir.read("t.table"), kExampleTable);

  result = run_program(kBatch, {"-o", "cut.table", "cut.txt.gz"},
                       in_directory(dir.path()));
  EXPECT_EQ(result.status, 1);
  // The message is looked for in two pieces, because what stands between the file name and the
  // reason is left open.
  EXPECT_NE(result.err.find("msgdecode-batch: cut.txt.gz"), std::string::npos);
  EXPECT_NE(result.err.find(": Damaged compressed data\n"), std::string::npos)
      << result.err;
  const std::string cut = dir.read("cut.table");
  // Holds when `cut` is the beginning of the full table. How far decoding gets before the damage
  // is not fixed, so an empty table passes too, while one wrong or extra byte fails.
  EXPECT_EQ(kExampleTable.compare(0, cut.size(), cut), 0);
}

// --format=table is msgdecode's table for the regression listings.
TEST(BatchRun, RegressionListingsGiveMsgdecodesTables) {
  TempDir dir;
  const std::vector<std::string> listings = {
      standard_listing(3000, 7), varied_listing(2000, 11),
      varied_listing(500, 12)};
  for (std::size_t i = 0; i < listings.size(); ++i) {
    SCOPED_TRACE(i);
    // Made afresh for each listing, and kept as a string, since the next round writes over the
    // reference files.
    const std::string expected = msgdecode_table(dir, listings[i]);
    dir.write("l.txt", listings[i]);
    const RunResult result =
        run_program(kBatch, {"--format=table", "-o", "t.table", "l.txt"},
                    in_directory(dir.path()));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    // Digests are compared so that a failure prints two short strings and not two whole tables.
    EXPECT_EQ(sha256_hex(dir.read("t.table")), sha256_hex(expected));
  }
}

// The standard input, a disk file or (on POSIX) a pipe, read ahead on the
// library's own thread, gives msgdecode's table of the listing's text: a
// listing past the threads' 2 MiB, and a compressed one.
TEST(BatchRun, StandardInputGivesMsgdecodesTable) {
  TempDir dir;
  const std::string plain = standard_listing(12000, 5);
  const std::string text_name =
      std::string(MSGDECODE_COMPRESSED_DIR) + "/plain.txt";
  const std::string gz = file_contents(text_name + ".gz");
  ASSERT_FALSE(gz.empty());
  // Each row pairs the bytes sent to the program with the table of their plain text. For the
  // compressed one, the reference run is given the uncompressed file, so the expected table does
  // not rest on decompression.
  const std::pair<std::string, std::string> rows[] = {
      {plain, msgdecode_table(dir, plain)},
      {gz, msgdecode_table(dir, file_contents(text_name))}};
  for (const auto& [listing, expected] : rows) {
    ASSERT_FALSE(expected.empty());
    dir.write("in.txt", listing);
    RunOptions options = in_directory(dir.path());
    options.stdin_file = dir.file("in.txt");
    RunResult result = run_program(kBatch, {"-o", "t.table", "-"}, options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(sha256_hex(dir.read("t.table")), sha256_hex(expected));
#if !defined(_WIN32)
    // The second round uses the same pipe name again, after the first round's feed has been
    // destroyed at the end of the loop body.
    options.stdin_file = dir.file("in.fifo");
    // A named object, so that it lives past the run that reads the pipe; an unnamed one would be
    // destroyed at the end of this statement.
    const NamedPipeFeed feed(options.stdin_file, listing);
    // A table name of its own: with t.table, the result of the disk file run could pass for this
    // one's.
    result = run_program(kBatch, {"-o", "p.table", "-"}, options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(sha256_hex(dir.read("p.table")), sha256_hex(expected));
#endif
  }
}

// 200 small listings eight at a time give the tables of one at a time.
TEST(BatchRun, ManyListingsAtOnceGiveTheTablesOfOneAtATime) {
  TempDir dir;
  // The positions matter below: args[1] is the number of jobs, args[3] the output folder, and the
  // listings start at args[4].
  std::vector<std::string> args = {"-j", "8", "-d", "out"};
  for (int i = 0; i < 200; ++i) {
    // Spreads the listings over seven folders, so that tables are made in several folders at once:
    // 10 gives l/3/10.txt.
    const std::string name = "l/" + std::to_string(i % 7) + "/" +
                             std::to_string(i) + ".txt";
    make_folder(dir.file("l").c_str());
    make_folder(dir.file("l/" + std::to_string(i % 7)).c_str());
    // The first argument runs from 5 to 17 and the second differs for each listing.
    dir.write(name, varied_listing(5 + i % 13, static_cast<std::uint64_t>(1000 + i)));
    args.push_back(name);
  }
  const RunResult many = run_program(kBatch, args, in_directory(dir.path()));
  ASSERT_EQ(many.status, 0) << many.err;
  // Only the jobs and the folder change. The second run reads the same listings and writes beside
  // the first one's tables, not over them.
  args[1] = "1";
  args[3] = "one";
  const RunResult one = run_program(kBatch, args, in_directory(dir.path()));
  ASSERT_EQ(one.status, 0) << one.err;
  for (std::size_t i = 4; i < args.size(); ++i) {
    // Drops "l/", the folder common to all listings, as --directory does: l/3/10.txt has its table
    // at 3/10.txt.table.
    const std::string table = args[i].substr(2) + ".table";
    EXPECT_EQ(dir.read("out/" + table), dir.read("one/" + table)) << table;
    // Keeps two empty tables from counting as a match.
    EXPECT_FALSE(dir.read("one/" + table).empty());
  }
}

}  // namespace
}  // namespace msgdecode::testing
