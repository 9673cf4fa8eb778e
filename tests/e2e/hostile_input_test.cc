// The built program against real faults of the file system and against
// hostile listings: devices, folders and named pipes in place of files, a
// table the user may not write, huge and binary listings, and message
// blocks at every position around a block boundary. Every run must decode
// or stop with its diagnostic: no crash, no hang, and every decoded line
// completed before a failure in the table.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/listing_lines.h"
#include "support/run_program.h"

namespace msgdecode {
namespace {

using testing::in_directory;
using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;

constexpr std::size_t kBlock = 8192;
constexpr std::size_t kLineBytes = 188;  // a decoded line and CR LF

// Every run is bounded: a hang shows as status 124 instead of a stuck test.
// (On Windows the test's own time limit in ctest bounds it.)
RunOptions bounded(const std::string& directory) {
  RunOptions options = in_directory(directory);
#if !defined(_WIN32)
  options.prefix = {"timeout", "120"};
#endif
  return options;
}

RunResult run_program(const TempDir& dir, const std::string& input,
                      const std::string& output) {
  return testing::run_msgdecode({input, output}, bounded(dir.path()));
}

std::string words_line(const std::string& lead, int first,
                       const std::string& end) {
  return lead + testing::sensor_words(first) + end;
}

enum class Style { kPlain, kCrLf, kTabs };

// A message block with header identifier `id`; its sixteen sensor words
// start at base. The three styles decode to the same line: CR LF line ends,
// or tabs in place of the blanks before the header identifier and of the
// continuation lines' first 24 columns.
std::string block(int id, int base, Style style = Style::kPlain) {
  const std::string end = style == Style::kCrLf ? "\r\n" : "\n";
  const std::string continuation =
      style == Style::kTabs ? "\t\t\t    " : std::string(28, ' ');
  char date[64];
  std::snprintf(date, sizeof date, "      2020-04-30 12:34:56 %2d", id % 100);
  return (style == Style::kTabs ? "01463\t" : "01463 ") + std::to_string(id) +
         end + words_line(date, base, end) +
         words_line(continuation, base + 4, end) +
         words_line(continuation, base + 8, end) +
         words_line(continuation, base + 12, end);
}

std::string remark(std::size_t bytes) {  // a line of `bytes` bytes with LF
  return "remark " + std::string(bytes - 8, '-') + "\n";
}

// The table of a listing decoded from a disk file, which must end normally.
std::string reference_table(const std::string& listing) {
  TempDir dir;
  dir.write("in.txt", listing);
  const RunResult run = run_program(dir, "in.txt", "out.txt");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  return dir.read("out.txt");
}

const std::string kIllegalCharacter = testing::runtime_error_text(
    "Illegal character in numeric input", "READ(UNIT=1");

// ---------------------------------------------------------------------------
// Devices, folders and permissions.

// A device that is always full, and a read-only file of another user made
// with setpriv, are POSIX means: the Windows build has its full disk and
// read-only table in windows_shell_test.sh.
#if !defined(_WIN32)
TEST(HostileFiles, FullDeviceAsTheDecodedTable) {
  TempDir dir;
  dir.write("in.txt", block(1, 100) + block(2, 200));
  // A device takes each line as it ends; the first one fails.
  RunResult run = run_program(dir, "in.txt", "/dev/full");
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.err,
            testing::system_error_text("There is not enough space on the disk.",
                                       "WRITE(UNIT=2"));
  // With nothing to write the run ends normally.
  dir.write("in.txt", "remark\n");
  run = run_program(dir, "in.txt", "/dev/full");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
}

TEST(HostileFiles, ReadOnlyTableOfAnUnprivilegedUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  TempDir dir;
  dir.write("in.txt", block(1, 100));
  dir.write("empty.txt", "remark\n");
  dir.write("out.txt", "old table\r\n");
  ASSERT_EQ(::chmod(dir.file("out.txt").c_str(), 0444), 0);
  RunOptions options = bounded(dir.path());
  const std::vector<std::string> user = testing::as_unprivileged_user();
  options.prefix.insert(options.prefix.begin(), user.begin(), user.end());
  RunResult run = testing::run_msgdecode({"in.txt", "out.txt"}, options);
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.err, testing::runtime_error_text("File not open for write",
                                                 "WRITE(UNIT=2"));
  EXPECT_EQ(dir.read("out.txt"), "old table\r\n");
  run = testing::run_msgdecode({"empty.txt", "out.txt"}, options);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(dir.read("out.txt"), "old table\r\n");
}

#endif

TEST(HostileFiles, FoldersInPlaceOfFiles) {
  TempDir dir;
  ASSERT_TRUE(std::filesystem::create_directory(dir.file("folder")));
  dir.write("in.txt", block(1, 100));
  // A folder holds no bytes: refused when it is opened, as access denied;
  // the decoded table is then never created.
  RunResult run = run_program(dir, "folder", "out.txt");
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.err,
            testing::system_error_text("Access Denied.", "OPEN(UNIT=1"));
  EXPECT_FALSE(dir.exists("out.txt"));
  run = run_program(dir, "in.txt", "folder");
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.err,
            testing::system_error_text("Access Denied.", "OPEN(UNIT=2"));
}

// ---------------------------------------------------------------------------
// Named pipes.
//
// FIFOs, the standard input through sh and a reader that goes away are
// POSIX means; the Windows build's named pipes have their own cases in
// windows_files_test.cc.
#if !defined(_WIN32)

// A child that opens the pipe for writing, writes the bytes and closes it.
pid_t feed_pipe(const std::string& path, const std::string& bytes) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(path.c_str(), O_WRONLY);
    if (fd < 0) ::_exit(1);
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) ::_exit(2);
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  return pid;
}

// A child that opens the pipe for reading and copies at most `limit` bytes
// of it into the file `copy`, then closes it.
pid_t drain_pipe(const std::string& path, const std::string& copy,
                 std::size_t limit) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    const int out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || out < 0) ::_exit(1);
    char buffer[4096];
    std::size_t total = 0;
    while (total < limit) {
      const std::size_t want =
          limit - total < sizeof buffer ? limit - total : sizeof buffer;
      const ssize_t n = ::read(fd, buffer, want);
      if (n <= 0) break;
      if (::write(out, buffer, static_cast<std::size_t>(n)) != n) ::_exit(2);
      total += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  return pid;
}

// Waits for a helper child, first releasing it from an open that waits for
// the other end of the pipe if the program never opened it.
int finish_helper(pid_t pid, const std::string& path) {
  const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
  if (writer >= 0) ::close(writer);
  if (reader >= 0) ::close(reader);
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  return raw;
}

struct PipeRun {
  RunResult run;
  std::string table;
};

PipeRun decode_from_pipe(const std::string& listing) {
  TempDir dir;
  const std::string pipe = dir.file("listing.pipe");
  EXPECT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  const pid_t writer = feed_pipe(pipe, listing);
  PipeRun result;
  result.run = run_program(dir, "listing.pipe", "out.txt");
  finish_helper(writer, pipe);
  if (dir.exists("out.txt")) result.table = dir.read("out.txt");
  return result;
}

// Blocks crossing many 8192-byte boundaries: stepping back over them goes
// back into the bytes the pipe has kept.
std::string many_blocks(int count) {
  std::string listing;
  for (int i = 0; i < count; ++i) {
    listing += block(1000 + i, i * 16 % 8000);
    if (i % 7 == 0) listing += remark(static_cast<std::size_t>(20 + i % 50));
  }
  return listing;
}

TEST(HostilePipes, ListingFromANamedPipeDecodesAsFromADisk) {
  const std::string listing = many_blocks(401);  // ends with a block
  const PipeRun piped = decode_from_pipe(listing);
  EXPECT_EQ(piped.run.status, 0);
  EXPECT_EQ(piped.run.err, "");
  const std::string table = reference_table(listing);
  EXPECT_EQ(table.size(), 401 * kLineBytes);
  EXPECT_TRUE(piped.table == table);

  // As from a disk file, a last line that lacks its line feed is still a
  // line, and the last block is decoded.
  const PipeRun cut = decode_from_pipe(listing.substr(0, listing.size() - 1));
  EXPECT_EQ(cut.run.status, 0);
  EXPECT_TRUE(cut.table == table);
}

TEST(HostilePipes, SteppingBackBeyondTheKeptBytesIsADiagnostic) {
  // The header line of the third block is 100 KB long: stepping back over
  // it needs bytes that a pipe no longer has.
  const std::string listing =
      block(1, 100) + block(2, 200) + "01463 3 " + std::string(100000, ' ') +
      "\n" + block(4, 400).substr(block(4, 400).find('\n') + 1);
  const PipeRun piped = decode_from_pipe(listing);
  EXPECT_EQ(piped.run.status, 255);
  EXPECT_EQ(piped.run.err,
            testing::system_error_text("Illegal seek", "BACKSPACE(UNIT=1"));
  EXPECT_TRUE(piped.table == reference_table(block(1, 100) + block(2, 200)));
  // From a disk file the same listing decodes.
  EXPECT_EQ(reference_table(listing).size(), 3 * kLineBytes);
}

TEST(HostilePipes, ListingOnTheStandardInput) {
  const std::string listing = many_blocks(100);
  TempDir dir;
  dir.write("in.txt", listing);
  RunOptions options = bounded(dir.path());
  // sh -c 'cat in.txt | "$0" "$@"' msgdecode /dev/stdin out.txt
  options.prefix = {"timeout", "120", "sh", "-c", "cat in.txt | \"$0\" \"$@\""};
  const RunResult run =
      testing::run_msgdecode({"/dev/stdin", "out.txt"}, options);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(dir.read("out.txt") == reference_table(listing));
}

TEST(HostilePipes, DecodedTableIntoANamedPipe) {
  const std::string listing = many_blocks(2000);  // 376,000 bytes of table
  const std::string table = reference_table(listing);
  TempDir dir;
  dir.write("in.txt", listing);
  const std::string pipe = dir.file("table.pipe");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);

  pid_t reader = drain_pipe(pipe, dir.file("copy.txt"), SIZE_MAX);
  RunResult run = run_program(dir, "in.txt", "table.pipe");
  finish_helper(reader, pipe);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(dir.read("copy.txt") == table);

  // A reader that goes away after 100 bytes: the next write fails, and the
  // run ends with its diagnostic instead of being ended by a signal.
  reader = drain_pipe(pipe, dir.file("copy.txt"), 100);
  run = run_program(dir, "in.txt", "table.pipe");
  finish_helper(reader, pipe);
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.err, testing::system_error_text("Broken pipe", "WRITE(UNIT=2"));
  EXPECT_EQ(dir.read("copy.txt"), table.substr(0, 100));
}

#endif  // !defined(_WIN32)

// ---------------------------------------------------------------------------
// Huge and binary listings.

// xorshift64*: the same bytes on every run.
std::string random_bytes(std::size_t size, std::uint64_t seed) {
  std::string bytes(size, '\0');
  std::uint64_t state = seed;
  for (std::size_t i = 0; i < size; i += 8) {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    const std::uint64_t value = state * 2685821657736338717ULL;
    for (std::size_t b = 0; b < 8 && i + b < size; ++b) {
      bytes[i + b] = static_cast<char>(value >> (8 * b));
    }
  }
  return bytes;
}

TEST(HostileListings, HundredMegabytesOfRandomBytes) {
  TempDir dir;
  dir.write("in.txt", random_bytes(100u << 20, 20200430));
  const RunResult run = run_program(dir, "in.txt", "out.txt");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(dir.read("out.txt"), "");
}

TEST(HostileListings, HundredMegabyteLines) {
  const std::string huge(100u << 20, ' ');
  const std::string expected =
      reference_table(block(1, 100) + block(42, 200) + block(3, 300));
  // As a remark between blocks, as the tail of a header line (stepped back
  // over four times: about 12,800 blocks read again each time), and as the
  // whole listing without a line feed.
  const std::string as_remark =
      block(1, 100) + "x" + huge + "\n" + block(42, 200) + block(3, 300);
  const std::string header = block(42, 200);
  const std::string as_header = block(1, 100) + "01463 42" + huge +
                                header.substr(header.find('\n')) +
                                block(3, 300);
  for (const std::string* listing : {&as_remark, &as_header}) {
    TempDir dir;
    dir.write("in.txt", *listing);
    const RunResult run = run_program(dir, "in.txt", "out.txt");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(dir.read("out.txt") == expected);
  }
  TempDir dir;
  dir.write("in.txt", "y" + huge);
  const RunResult run = run_program(dir, "in.txt", "out.txt");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(dir.read("out.txt"), "");
}

TEST(HostileListings, NulAndFfBytes) {
  const std::string b1 = block(1, 100);
  const std::string b2 = block(2, 200);
  const std::string b3 = block(3, 300);
  const std::string all = reference_table(b1 + b2 + b3);
  const std::string first = all.substr(0, kLineBytes);
  const std::string first_and_third =
      first + all.substr(2 * kLineBytes, kLineBytes);
  // Offsets in block 2: its header line, then the date line at `date`, the
  // first continuation line at `cont`.
  const std::size_t date = b2.find('\n') + 1;
  const std::size_t cont = b2.find('\n', date) + 1;
  auto with = [&](std::size_t offset, char byte) {
    std::string b = b2;
    b[offset] = byte;
    return b1 + b + b3;
  };
  struct Case {
    const char* name;
    std::string listing;
    int status;
    std::string err;
    std::string table;
  };
  const Case cases[] = {
      {"NUL and FF in a remark line",
       b1 + std::string("re\0ma\xffrk\n", 9) + b2 + b3, 0, "", all},
      {"FF in a column of the date line that is not looked at",
       with(date + 10, '\xff'), 0, "", all},
      {"NUL in the skipped columns 40 and 41", with(cont + 39, '\0'), 0, "",
       all},
      {"NUL after column 78",
       b1 + b2.substr(0, cont + 78) + std::string("\0\xff", 2) +
           b2.substr(cont + 78) + b3,
       0, "", all},
      {"NUL in place of the header tag's first digit", with(0, '\0'), 0, "",
       first_and_third},
      {"NUL in the date line's blank lead-in", with(date + 2, '\0'), 0, "",
       first_and_third},
      {"FF in a sensor word", with(cont + 34, '\xff'), 255, kIllegalCharacter,
       first},
      {"NUL in place of the header identifier", with(6, '\0'), 255,
       kIllegalCharacter, first},
      {"a megabyte of NUL bytes", std::string(1u << 20, '\0'), 0, "", ""},
      {"a megabyte of FF bytes", std::string(1u << 20, '\xff'), 0, "", ""},
      {"NUL lines",
       [] {
         std::string s;
         for (int i = 0; i < 100000; ++i) s += std::string("\0\n", 2);
         return s;
       }(),
       0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("in.txt", c.listing);
    const RunResult run = run_program(dir, "in.txt", "out.txt");
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    EXPECT_TRUE(dir.read("out.txt") == c.table);
  }
}

TEST(HostileListings, HundredThousandHeaderLinesInARow) {
  // Each header line is rejected on the one after it, which is consumed
  // with it: after an even number of them the block's own header line is
  // a search line, after an odd number it is consumed and the block lost.
  std::string headers;
  for (int i = 0; i < 100000; ++i)
    headers += "01463 " + std::to_string(i) + "\n";
  const std::string b = block(7, 700);
  TempDir dir;
  dir.write("even.txt", headers + b);
  dir.write("odd.txt", headers.substr(headers.find('\n') + 1) + b);
  RunResult run = run_program(dir, "even.txt", "even.out");
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(dir.read("even.out") == reference_table(b));
  run = run_program(dir, "odd.txt", "odd.out");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(dir.read("odd.out"), "");
}

// ---------------------------------------------------------------------------
// Block boundaries.

TEST(HostileListings, BlocksStraddlingEveryPositionAroundABlockBoundary) {
  // Block j of `shifted` starts k_j bytes before a multiple of 8192, for
  // every k_j from 0 (it starts on the boundary) to one more than the
  // block's length (it ends just before it), so that the boundary falls on
  // every byte of it, line feeds and carriage returns included. In
  // `unshifted` the same blocks lie well inside their 8192 bytes. Each
  // block's decoded line must be the same, in every style, and read from a
  // pipe too.
  for (Style style : {Style::kPlain, Style::kCrLf, Style::kTabs}) {
    SCOPED_TRACE(static_cast<int>(style));
    std::string shifted;
    std::string unshifted;
    const std::size_t length = block(0, 0, style).size();
    for (std::size_t k = 0; k <= length + 1; ++k) {
      const int id = static_cast<int>(k) + 1;
      const std::string b = block(id, static_cast<int>(k * 37 % 8000), style);
      const std::size_t window = (shifted.size() / kBlock + 2) * kBlock;
      shifted += remark(window - k - shifted.size()) + b;
      const std::size_t inside = (unshifted.size() / kBlock + 2) * kBlock + 100;
      unshifted += remark(inside - unshifted.size()) + b;
    }
    const std::string table = reference_table(unshifted);
    EXPECT_EQ(table.size(), (length + 2) * kLineBytes);
    EXPECT_TRUE(reference_table(shifted) == table);
#if !defined(_WIN32)  // FIFOs, as above
    const PipeRun piped = decode_from_pipe(shifted);
    EXPECT_EQ(piped.run.status, 0);
    EXPECT_TRUE(piped.table == table);
#endif
  }
}

TEST(HostileListings, LastLineWithoutLineFeedAroundABlockBoundary) {
  // The listing's size lands on, just before and just after a multiple of
  // 8192 bytes; its last line lacks a line feed, which a disk file gets
  // supplied.
  const std::string blocks = block(1, 100) + block(2, 200) + block(3, 300);
  const std::string table = reference_table(blocks);
  for (int delta = -3; delta <= 3; ++delta) {
    for (const char* end : {"", "\r"}) {
      SCOPED_TRACE(std::to_string(delta) + (*end != '\0' ? " CR" : ""));
      const std::string body = blocks.substr(0, blocks.size() - 1) + end;
      const std::size_t size =
          static_cast<std::size_t>(2 * static_cast<int>(kBlock) + delta);
      const std::string listing = remark(size - body.size()) + body;
      ASSERT_EQ(listing.size(), size);
      TempDir dir;
      dir.write("in.txt", listing);
      const RunResult run = run_program(dir, "in.txt", "out.txt");
      EXPECT_EQ(run.status, 0);
      EXPECT_TRUE(dir.read("out.txt") == table);
    }
  }
}

}  // namespace
}  // namespace msgdecode
