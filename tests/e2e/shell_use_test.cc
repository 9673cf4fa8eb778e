// The built program run from a shell the way users run it: with pipes and
// named pipes, descriptors the shell set up, resource limits and TABSIZE.
// Every run goes through sh under a timeout, so that a hang shows as status
// 124, and is checked for its exact table, standard error and status.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "standard_listing.h"
#include "support/listing_lines.h"
#include "support/run_program.h"
#include "textio/line_input.h"

namespace msgdecode {
namespace {

using testing::address_space_limit_meaningful;
using testing::file_contents;
using testing::in_directory;
using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;

constexpr std::size_t kLineBytes = 188;  // a decoded line and CR LF

const std::string kExamples = std::string(MSGDECODE_SOURCE_DIR) + "/examples";

// Runs `script` with sh in dir; "$0" in it is the built msgdecode.
RunResult shell(const TempDir& dir, const std::string& script,
                const std::string& tab_size = "") {
  RunOptions options = in_directory(dir.path());
  options.prefix = {"timeout", "120", "sh", "-c", script};
  if (tab_size.empty()) {
    options.unset_env.push_back("TABSIZE");
  } else {
    options.env.push_back({"TABSIZE", tab_size});
  }
  return testing::run_msgdecode({}, options);
}

using testing::runtime_error_text;
using testing::system_error_text;

using testing::sensor_words;

// The five lines of a message block with header identifier id, its sixteen
// sensor words from base on.
std::vector<std::string> block_lines(int id, int base) {
  char date[64];
  std::snprintf(date, sizeof date, "      2020-04-30 12:34:56 %2d", id % 100);
  const std::string lead(28, ' ');
  return {"01463 " + std::to_string(id), date + sensor_words(base),
          lead + sensor_words(base + 4), lead + sensor_words(base + 8),
          lead + sensor_words(base + 12)};
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

std::string blocks(int count) {
  std::string listing;
  for (int i = 0; i < count; ++i) {
    listing += joined(block_lines(1000 + i, i * 16 % 8000));
  }
  return listing;
}

// The table of a listing decoded from a disk file, which ends normally.
std::string disk_table(const std::string& listing) {
  TempDir dir;
  dir.write("in.txt", listing);
  const RunResult run = shell(dir, "\"$0\" in.txt out.txt");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  return dir.read("out.txt");
}

// ---------------------------------------------------------------------------
// A table named /dev/stdout, /dev/stderr, /dev/fd/N or /proc/self/fd/N.

struct ScriptCase {
  const char* script;
  const char* file;  // the file the table ends up in
  std::string content;
  int status;
  std::string err;
};

TEST(TableOnOwnDescriptor, WrittenWhereAndHowTheShellOpenedIt) {
  const std::string listing = file_contents(kExamples + "/listing.txt");
  const std::string table = file_contents(kExamples + "/decoded.txt");
  // Lines 1 to 24 of the listing hold its first three messages.
  std::size_t split = 0;
  for (int line = 0; line < 24; ++line) split = listing.find('\n', split) + 1;
  const std::string old(3000, 'x');
  const ScriptCase cases[] = {
      {"printf 'kept\\n' > acc.txt; \"$0\" in.txt /dev/stdout >> acc.txt",
       "acc.txt", "kept\n" + table, 0, ""},
      {"{ \"$0\" a.lst /dev/stdout; \"$0\" b.lst /dev/stdout; } > all.txt",
       "all.txt", table, 0, ""},
      {"{ echo head; \"$0\" in.txt /dev/fd/1; echo tail; } > all.txt",
       "all.txt", "head\n" + table + "tail\n", 0, ""},
      {"printf 'kept\\n' > acc.txt; \"$0\" in.txt /proc/self/fd/3 3>> acc.txt",
       "acc.txt", "kept\n" + table, 0, ""},
      {"printf 'kept\\n' > acc.txt; \"$0\" in.txt /dev/stderr 2>> acc.txt",
       "acc.txt", "kept\n" + table, 0, ""},
      {"ln -s /dev/stdout out.link; echo kept > acc.txt;"
       " \"$0\" in.txt out.link >> acc.txt",
       "acc.txt", "kept\n" + table, 0, ""},
      // Opened for reading and writing without truncation: written from
      // the start, and never cut.
      {"\"$0\" in.txt /dev/stdout 1<> old.txt", "old.txt",
       table + old.substr(table.size()), 0, ""},
      // A pipe, as before.
      {"\"$0\" in.txt /dev/stdout | cat > copy.txt", "copy.txt", table, 0, ""},
      // The same refusals as any table.
      {"\"$0\" l.txt /dev/stdout >> l.txt", "l.txt", listing, 255,
       runtime_error_text("Output file is the input file", "OPEN(UNIT=2")},
      {"\"$0\" in.txt /dev/stdin < old.txt", "old.txt", old, 255,
       runtime_error_text("File not open for write", "WRITE(UNIT=2")},
      {"mkdir folder; \"$0\" in.txt /dev/fd/3 3< folder", "old.txt", old, 255,
       system_error_text("Access Denied.", "OPEN(UNIT=2")},
  };
  for (const ScriptCase& c : cases) {
    SCOPED_TRACE(c.script);
    TempDir dir;
    dir.write("in.txt", listing);
    dir.write("l.txt", listing);
    dir.write("a.lst", listing.substr(0, split));
    dir.write("b.lst", listing.substr(split));
    dir.write("old.txt", old);
    const RunResult run = shell(dir, c.script);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    EXPECT_TRUE(dir.read(c.file) == c.content);
  }
  // The split gives the first three messages to a.lst.
  ASSERT_EQ(disk_table(listing.substr(0, split)),
            table.substr(0, 3 * kLineBytes));
}

TEST(TableOnOwnDescriptor, StandardErrorStaysOpenForTheDiagnostic) {
  // The table on the standard error stream is written and closed before a
  // diagnostic, which still reaches that stream after it.
  const std::vector<std::string> good = block_lines(1, 100);
  std::vector<std::string> bad = block_lines(2, 200);
  bad[3][35] = 'Z';
  TempDir dir;
  dir.write("in.txt", joined(good) + joined(bad));
  const RunResult run = shell(dir, "\"$0\" in.txt /dev/stderr");
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.err,
            disk_table(joined(good)) +
                runtime_error_text("Illegal character in numeric input",
                                   "READ(UNIT=1"));
}

TEST(TableOnOwnDescriptor, ClosedAtStartIsABadDescriptor) {
  // A descriptor name means a descriptor the process was given: one closed
  // at start is refused even when the listing has taken its number since,
  // and the listing is left as it was (a missing one still created first).
  const std::string listing = blocks(2);
  const std::string bad =
      system_error_text("Bad file descriptor", "OPEN(UNIT=2");
  const ScriptCase cases[] = {
      {"\"$0\" in.txt /dev/stdout >&-", "in.txt", listing, 255, bad},
      {"\"$0\" in.txt /dev/fd/1 >&-", "in.txt", listing, 255, bad},
      {"\"$0\" in.txt /dev/stdin <&-", "in.txt", listing, 255, bad},
      {"exec 3>&-; \"$0\" in.txt /dev/fd/3", "in.txt", listing, 255, bad},
      {"exec 3>&-; \"$0\" in.txt /proc/self/fd/3", "in.txt", listing, 255, bad},
      {"\"$0\" in.txt /dev/fd/7", "in.txt", listing, 255, bad},
      {"\"$0\" new.lst /dev/fd/7", "new.lst", "", 255, bad},
      {"\"$0\" /dev/stdin out.txt <&-; s=$?; test -e out.txt || exit $s",
       "in.txt", listing, 255,
       system_error_text("Bad file descriptor", "OPEN(UNIT=1")},
      // The diagnostic has nowhere to go; the status still tells.
      {"\"$0\" in.txt /dev/stderr 2>&-", "in.txt", listing, 255, ""},
  };
  for (const ScriptCase& c : cases) {
    SCOPED_TRACE(c.script);
    TempDir dir;
    dir.write("in.txt", listing);
    const RunResult run = shell(dir, c.script);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    EXPECT_TRUE(dir.exists(c.file));
    EXPECT_TRUE(dir.read(c.file) == c.content);
  }
}

// ---------------------------------------------------------------------------
// The same pipe as listing and table.

TEST(SamePipeTwice, RefusedAsTheInputFile) {
  const char* scripts[] = {
      "mkfifo f; cat in.txt > f 2> /dev/null & \"$0\" f f; s=$?; wait; exit $s",
      ("mkfifo f; ln f g; cat in.txt > f 2> /dev/null & \"$0\" f g; s=$?; wait;"
       " exit $s"),
      "cat in.txt | \"$0\" /dev/stdin /dev/stdin",
      "cat in.txt | \"$0\" /dev/stdin /proc/self/fd/0",
  };
  for (const char* script : scripts) {
    SCOPED_TRACE(script);
    TempDir dir;
    dir.write("in.txt", blocks(3));
    const RunResult run = shell(dir, script);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, runtime_error_text("Output file is the input file",
                                          "OPEN(UNIT=2"));
  }
  // Character devices stay allowed twice.
  TempDir dir;
  const RunResult run = shell(dir, "\"$0\" /dev/null /dev/null");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
}

// ---------------------------------------------------------------------------
// A file-size limit.

TEST(FileSizeLimit, EndsWithTheDiskFullDiagnostic) {
  // 480 messages: 90,240 bytes of table, eleven full blocks and 128 bytes
  // written at the close.
  const std::string listing = blocks(480);
  const std::string table = disk_table(listing);
  ASSERT_EQ(table.size(), 480 * kLineBytes);
  struct Case {
    int limit;           // 512-byte blocks
    std::size_t length;  // of the table left behind
    std::string err;
  };
  const std::string full = "There is not enough space on the disk.";
  const Case cases[] = {
      // Part of the third block fits: the bytes the system took stay, the
      // last line torn.
      {40, 20480, system_error_text(full, "WRITE(UNIT=2")},
      // Exactly two blocks fit.
      {32, 16384, system_error_text(full, "WRITE(UNIT=2")},
      // The last block, written at the close: no operation line.
      {176, 90112, system_error_text(full)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    TempDir dir;
    dir.write("in.txt", listing);
    const RunResult run = shell(dir, "ulimit -f " + std::to_string(c.limit) +
                                         "; \"$0\" in.txt out.txt");
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, c.err);
    EXPECT_TRUE(dir.read("out.txt") == table.substr(0, c.length));
  }
}

// ---------------------------------------------------------------------------
// An address-space limit (ulimit -v): threads end a run as one thread does
// at every limit, since what the workers hold is given back when the main
// thread needs it.

// What one run left: its table, standard error and status.
struct LimitedRun {
  std::string table;
  std::string err;
  std::string status;
};

// Runs the program on in.txt under `ulimit -v kib` with one thread, the
// default threads and 8 threads, in that order.
std::vector<LimitedRun> runs_under_limit(const TempDir& dir, long kib) {
  const char* const threads[] = {"1", "", "8"};
  std::string script = "ulimit -v " + std::to_string(kib);
  for (int i = 0; i < 3; ++i) {
    const std::string n = std::to_string(i);
    script += std::string("; MSGDECODE_THREADS=") + threads[i] +
              " \"$0\" in.txt t" + n + ".txt 2> e" + n + ".txt; echo $? > s" +
              n + ".txt";
  }
  const RunResult run = shell(dir, script);
  EXPECT_EQ(run.status, 0);
  std::vector<LimitedRun> runs;
  for (int i = 0; i < 3; ++i) {
    const std::string n = std::to_string(i);
    runs.push_back({dir.read("t" + n + ".txt"), dir.read("e" + n + ".txt"),
                    dir.read("s" + n + ".txt")});
  }
  return runs;
}

TEST(AddressSpaceLimit, ThreadsEndAsOneThreadAtEveryLimit) {
  if (!address_space_limit_meaningful()) {
    GTEST_SKIP() << "the sanitizers and valgrind change the address space";
  }
  // One line of 4 MB between two parts of 10,000 blocks (3.3 MB each, four
  // chunks for the workers ahead of the main thread): one thread needs room
  // for the long line, the workers hold their stacks and chunks meanwhile.
  TempDir dir;
  dir.write("in.txt", listing::standard_listing(10000) +
                          std::string(4000000, 'x') + "\n" +
                          listing::standard_listing(10000));
  // The least limit (in KiB) at which one thread decodes the whole listing.
  long low = 1000;
  long high = 400000;
  ASSERT_EQ(runs_under_limit(dir, high)[0].status, "0\n");
  while (high - low > 64) {
    const long middle = (low + high) / 2;
    (runs_under_limit(dir, middle)[0].status == "0\n" ? high : low) = middle;
  }
  const std::string whole = runs_under_limit(dir, high)[0].table;
  EXPECT_EQ(whole.size(), 20000 * kLineBytes);
  // From 2 MiB below that on: fine steps near it, where the main thread
  // meets the limit with the workers running, then coarser ones up to
  // where every worker gets all it asks for.
  std::vector<long> limits;
  for (long kib = high - 2048; kib < high + 4096; kib += 256) {
    limits.push_back(kib);
  }
  for (long kib = high + 4096; kib <= high + 98304; kib += 4096) {
    limits.push_back(kib);
  }
  for (const long kib : limits) {
    SCOPED_TRACE("ulimit -v " + std::to_string(kib));
    const std::vector<LimitedRun> runs = runs_under_limit(dir, kib);
    for (std::size_t i = 1; i < 3; ++i) {
      SCOPED_TRACE(i == 1 ? "default threads" : "8 threads");
      EXPECT_EQ(runs[i].status, runs[0].status);
      EXPECT_EQ(runs[i].err, runs[0].err);
      EXPECT_TRUE(runs[i].table == runs[0].table);
    }
    if (kib >= high) {
      EXPECT_TRUE(runs[0].table == whole);
    }
  }
}

// ---------------------------------------------------------------------------
// A live feed: a listing that arrives in parts, with the table read as it
// comes.

TEST(LiveFeed, EachDecodedLineArrivesWithItsBlocksLastLine) {
  // The feed writes a part, then waits (at most 20 s) for the part's decoded
  // line on the table before it writes the next: a run that waits for more
  // of the listing than has arrived never gets it, and the script ends
  // with status 101 or 102.
  const std::string script =
      "mkfifo feed table; \"$0\" feed table & p=$!; exec 3> feed 4< table;"
      " cat part1 >&3;"
      " timeout 20 dd bs=1 count=188 <&4 > got 2> /dev/null || exit 101;"
      " cat part2 >&3;"
      " timeout 20 dd bs=1 count=188 <&4 >> got 2> /dev/null || exit 102;"
      " cat part3 >&3; exec 3>&-; cat <&4 >> got; wait $p";
  const std::vector<std::string> blocks_of = {joined(block_lines(1, 100)),
                                              joined(block_lines(2, 200)),
                                              joined(block_lines(3, 300))};
  const std::string long_remark = std::string(20000, '-') + "\n";
  struct Case {
    const char* name;
    std::string parts[3];
  };
  const Case cases[] = {
      {"a block a part", {blocks_of[0], blocks_of[1], blocks_of[2]}},
      // A header line whose next line is refused after 20,000 bytes: the
      // step back over it reaches before the window, into the pipe's
      // history, and the line is read again from there, without waiting
      // for more of the pipe.
      {"a refused block of long lines",
       {long_remark + "01463 7\n" + long_remark + blocks_of[0],
        "01463 8\n" + long_remark + blocks_of[1], blocks_of[2]}},
      // The last line without its line feed: the end of the pipe gives it.
      {"no last line feed",
       {blocks_of[0], blocks_of[1],
        blocks_of[2].substr(0, blocks_of[2].size() - 1)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    for (int i = 0; i < 3; ++i) {
      dir.write("part" + std::to_string(i + 1), c.parts[i]);
    }
    const std::string table = disk_table(c.parts[0] + c.parts[1] + c.parts[2]);
    ASSERT_EQ(table.size(), 3 * kLineBytes);
    const RunResult run = shell(dir, script);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(dir.read("got") == table);
  }
}

// ---------------------------------------------------------------------------
// A piped listing whose last line has no line feed.

TEST(PipedListing, LastLineWithoutLineFeedAsFromADisk) {
  // The example listing ends without a line feed.
  TempDir dir;
  dir.write("in.txt", file_contents(kExamples + "/listing.txt"));
  RunResult run = shell(dir, "cat in.txt | \"$0\" /dev/stdin out.txt");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(dir.read("out.txt"), file_contents(kExamples + "/decoded.txt"));

  // Listings whose size lands on, just before and just after a multiple of
  // 8192 bytes, ending in a message block, a lone header line, a remark or
  // a carriage return without the line feed, from an unnamed and a named
  // pipe.
  const std::string body = blocks(3);
  const std::string endings[] = {body.substr(0, body.size() - 1),
                                 body.substr(0, body.size() - 1) + "\r",
                                 body + "01463 77", body + "remark"};
  for (const std::string& ending : endings) {
    for (int delta = -2; delta <= 2; ++delta) {
      const std::size_t size = static_cast<std::size_t>(16384 + delta);
      const std::string listing = "remark " +
                                  std::string(size - ending.size() - 8, '-') +
                                  "\n" + ending;
      ASSERT_EQ(listing.size(), size);
      SCOPED_TRACE(listing.substr(listing.size() - 12));
      SCOPED_TRACE(delta);
      const std::string table = disk_table(listing);
      ASSERT_EQ(table.size(), 3 * kLineBytes);
      for (const char* script : {"cat in.txt | \"$0\" /dev/stdin out.txt",
                                 "mkfifo f; cat in.txt > f & \"$0\" f out.txt; "
                                 "s=$?; wait; exit $s"}) {
        TempDir piped;
        piped.write("in.txt", listing);
        run = shell(piped, script);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(piped.read("out.txt") == table);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The listing is only read.

TEST(ListingAccess, OpenedAndCreatedForReadingOnly) {
  TempDir dir;
  dir.write("in.txt", blocks(2));
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(
                watch, dir.path().c_str(),
                IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE),
            0);
  RunResult run = shell(dir, "\"$0\" in.txt out.txt");
  EXPECT_EQ(run.status, 0);
  run = shell(dir, "\"$0\" missing.txt out2.txt");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(dir.read("missing.txt"), "");
  EXPECT_EQ(dir.read("out.txt"), disk_table(blocks(2)));

  std::map<std::string, std::uint32_t> events;
  alignas(inotify_event) char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(watch, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len > 0) events[event->name] |= event->mask;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  ::close(watch);
  // The listings are opened and closed without a write, and never changed.
  EXPECT_EQ(events["in.txt"], static_cast<std::uint32_t>(IN_CLOSE_NOWRITE));
  EXPECT_EQ(events["missing.txt"],
            static_cast<std::uint32_t>(IN_CREATE | IN_CLOSE_NOWRITE));
  // The watch sees the tables written.
  EXPECT_TRUE(events["out.txt"] & IN_CLOSE_WRITE);
}

// ---------------------------------------------------------------------------
// Tab widths.

// The listing with every tab replaced by blanks up to the next multiple of
// width, counted in the characters of its line (carriage returns do not
// count).
std::string expand_tabs(const std::string& listing, std::size_t width) {
  std::string expanded;
  std::size_t column = 0;
  for (const char c : listing) {
    if (c == '\t') {
      const std::size_t stop = (column / width + 1) * width;
      expanded.append(stop - column, ' ');
      column = stop;
      continue;
    }
    expanded += c;
    if (c == '\n') {
      column = 0;
    } else if (c != '\r') {
      ++column;
    }
  }
  return expanded;
}

// A listing of message blocks with one tab put in at a position of one of
// their lines, in place of the character there or before it, for every
// position of the header line and of the continuation lines and for the
// date line's lead-in and sensor words; `date_part` instead puts tabs into
// the date line's date and time, which moves their dashes and colons into
// number fields for many widths (the run then ends with its diagnostic).
std::string tabs_everywhere(bool date_part) {
  std::string listing;
  int id = 1;
  for (std::size_t line = 0; line < 5; ++line) {
    if ((line == 1) != date_part) continue;
    const std::size_t length = block_lines(0, 0)[line].size();
    for (std::size_t at = 0; at <= length; ++at) {
      if (line == 1 && !date_part && at >= 6 && at < 28) continue;
      if (line == 1 && date_part && (at < 6 || at >= 28)) continue;
      for (const bool replace : {false, true}) {
        if (replace && at == length) continue;
        std::vector<std::string> lines = block_lines(id, id * 16 % 8000);
        ++id;
        lines[line].insert(at, 1, '\t');
        if (replace) lines[line].erase(at + 1, 1);
        listing += joined(lines);
      }
    }
  }
  return listing;
}

// Lines whose tabs take them beyond the exact tab columns at most widths:
// header lines whose numbers stand beyond them, among separators, with an
// identifier on the next line, and lines of tabs before and after words.
std::string tabs_beyond_the_exact_columns() {
  const std::string many(kExactTabColumns + 100, '\t');
  const std::string some(700, '\t');
  const std::vector<std::string> headers = {
      "01463" + many + "4242",
      "01463 " + some + "4343" + some + "junk",
      "01463" + some + "," + some + "4444\t\t",
      "01463\t" + some + "4545\t,\t\t9",
      "01463" + some + "/" + some + "1",
      "01463" + some + "2*" + some + "4646",
  };
  std::string listing = many + "remark" + some + "\n";
  int id = 1;
  for (const std::string& header : headers) {
    std::vector<std::string> lines = block_lines(id, id * 64);
    ++id;
    lines[0] = header;
    lines[1] += some + "99999";
    lines[4] += some + "x";
    listing += joined(lines) + "\tx\ty\n";
  }
  // The identifier taken from the line after the header line.
  std::vector<std::string> lines = block_lines(id, id * 64);
  lines[0] = "01463" + some;
  lines.insert(lines.begin() + 1, some + "4747" + some);
  listing += joined(lines);
  return listing;
}

struct Decoding {
  int status;
  std::string err;
  std::string table;
};

Decoding decode(const std::string& listing, const std::string& tab_size) {
  TempDir dir;
  dir.write("in.txt", listing);
  const RunResult run = shell(dir, "\"$0\" in.txt out.txt", tab_size);
  return {run.status, run.err, dir.read("out.txt")};
}

void expect_same(const Decoding& got, const Decoding& expected) {
  EXPECT_EQ(got.status, expected.status);
  EXPECT_EQ(got.err, expected.err);
  EXPECT_EQ(got.table.size(), expected.table.size());
  EXPECT_TRUE(got.table == expected.table);
}

TEST(TabWidth, SameTablesAsThePlainExpansion) {
  const std::string listings[] = {
      tabs_everywhere(false) + tabs_beyond_the_exact_columns(),
      tabs_everywhere(true)};
  for (const std::string& listing : listings) {
    std::vector<Decoding> plain(101);
    for (std::size_t width = 1; width <= 100; ++width) {
      SCOPED_TRACE(width);
      plain[width] = decode(expand_tabs(listing, width), "");
      expect_same(decode(listing, std::to_string(width)), plain[width]);
    }
    // Unset, TABSIZE is 8.
    expect_same(decode(listing, ""), plain[8]);
    // From 78 on, a tab before column 79 leaves every column that a layout
    // reads after it blank, and the free-form read of a header line takes
    // any run of blanks alike: the plain expansion gives the same table for
    // every width from 78 on.
    for (const char* width :
         {"101", "4095", "4096", "4097", "65536", "1073741823", "1073741824",
          "2147483648", "99999999999"}) {
      SCOPED_TRACE(width);
      expect_same(decode(listing, width), plain[100]);
    }
  }
  // Beyond the exact columns, against the plain expansion of the lines that
  // can bear it.
  const std::string listing = tabs_everywhere(false);
  expect_same(decode(listing, "5000"), decode(expand_tabs(listing, 5000), ""));
  // The listings decode to many lines, not a few.
  EXPECT_GT(decode(listings[0], "100").table.size(), 300 * kLineBytes);
  EXPECT_GT(decode(listings[0], "1").table.size(), 300 * kLineBytes);
}

TEST(TabWidth, HugeWidthsOnTheLinesOfAUser) {
  // Twenty lines of a tab and a letter, then lines of two tabs, then a
  // message block with tabs.
  std::string listing;
  for (int i = 0; i < 20; ++i) listing += "\tx\n";
  for (int i = 0; i < 20; ++i) listing += "\tx\ty\n";
  std::vector<std::string> lines = block_lines(9, 900);
  lines[0] = "01463\t9\t\t";
  lines[4] += "\t\t\t0";
  listing += joined(lines);
  const Decoding expected = decode(expand_tabs(listing, 100), "");
  EXPECT_EQ(expected.table.size(), kLineBytes);
  for (const char* width : {"1073741823", "2147483648"}) {
    SCOPED_TRACE(width);
    expect_same(decode(listing, width), expected);
  }
}

}  // namespace
}  // namespace msgdecode
