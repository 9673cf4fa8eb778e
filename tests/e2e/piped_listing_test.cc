// The built programs reading listings with long message blocks from a pipe
// and from a named pipe, the writer delivering them whole or in small
// writes, compared with the same listings read from a disk file. The
// Windows build runs the same table through its named pipes in
// windows_files_test.cc.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "support/long_block_listings.h"
#include "support/run_program.h"

namespace msgdecode {
namespace {

using testing::LongBlockListing;
using testing::RunOptions;
using testing::RunResult;
using testing::TempDir;

// Every run is bounded: a hang shows as status 124 instead of a stuck test.
RunOptions bounded(const std::string& directory) {
  RunOptions options = testing::in_directory(directory);
  options.prefix = {"timeout", "60"};
  return options;
}

// Writes the listing to the descriptor in writes of `chunk` bytes (0: one
// write); false when a write fails (the reader went away).
bool write_in_chunks(int fd, const std::string& bytes, std::size_t chunk) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    std::size_t want = bytes.size() - done;
    if (chunk != 0 && want > chunk) want = chunk;
    const ssize_t n = ::write(fd, bytes.data() + done, want);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// A child that writes the listing into the pipe's writing end, then exits.
pid_t feed_pipe(int fd, const std::string& bytes, std::size_t chunk) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(write_in_chunks(fd, bytes, chunk) ? 0 : 2);
  return pid;
}

// A child that opens the named pipe for writing and writes the listing.
pid_t feed_named_pipe(const std::string& path, const std::string& bytes,
                      std::size_t chunk) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(path.c_str(), O_WRONLY);
    if (fd < 0) ::_exit(1);
    ::_exit(write_in_chunks(fd, bytes, chunk) ? 0 : 2);
  }
  return pid;
}

struct Piped {
  RunResult run;
  std::string table;
};

// The program (msgdecode, or msgdecode-explain with no table) reading the
// listing through a pipe as its standard input, named /dev/stdin.
Piped through_pipe(const std::string& program, const std::string& listing,
                   std::size_t chunk, bool table) {
  TempDir dir;
  int ends[2];
  EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  const pid_t writer = feed_pipe(ends[1], listing, chunk);
  ::close(ends[1]);
  RunOptions options = bounded(dir.path());
  options.stdin_file = "/dev/fd/" + std::to_string(ends[0]);
  Piped piped;
  piped.run = testing::run_program(
      program,
      table ? std::vector<std::string>{"/dev/stdin", "out.txt"}
            : std::vector<std::string>{"/dev/stdin"},
      options);
  ::close(ends[0]);
  ::waitpid(writer, nullptr, 0);
  if (table) piped.table = dir.read("out.txt");
  return piped;
}

// The same through a named pipe.
Piped through_named_pipe(const std::string& program, const std::string& listing,
                         std::size_t chunk, bool table) {
  TempDir dir;
  const std::string path = dir.file("listing.pipe");
  EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0);
  const pid_t writer = feed_named_pipe(path, listing, chunk);
  Piped piped;
  piped.run = testing::run_program(
      program,
      table ? std::vector<std::string>{"listing.pipe", "out.txt"}
            : std::vector<std::string>{"listing.pipe"},
      bounded(dir.path()));
  // Releases a writer still waiting for a reader, should the program never
  // have opened the pipe.
  const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
  ::waitpid(writer, nullptr, 0);
  if (reader >= 0) ::close(reader);
  if (table) piped.table = dir.read("out.txt");
  return piped;
}

Piped from_disk(const std::string& program, const std::string& listing,
                bool table) {
  TempDir dir;
  dir.write("in.txt", listing);
  Piped run;
  run.run =
      testing::run_program(program,
                           table ? std::vector<std::string>{"in.txt", "out.txt"}
                                 : std::vector<std::string>{"in.txt"},
                           bounded(dir.path()));
  if (table) run.table = dir.read("out.txt");
  return run;
}

std::string writes(std::size_t chunk) {
  return chunk == 0 ? "written whole"
                    : "written in writes of " + std::to_string(chunk);
}

TEST(PipedListing, LongBlocksReadAsFromADisk) {
  // A writer whose reader has gone fails its write instead of dying.
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<LongBlockListing> rows = testing::long_block_listings();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const LongBlockListing& row = rows[i];
    const Piped disk = from_disk(MSGDECODE_BINARY, row.listing, true);
    const testing::WriterChunks chunks = testing::writer_chunks(i);
    const Piped piped =
        through_pipe(MSGDECODE_BINARY, row.listing, chunks.first, true);
    testing::expect_piped_run(row, disk.run, disk.table, piped.run, piped.table,
                              "Illegal seek", "a pipe " + writes(chunks.first));
    const Piped named =
        through_named_pipe(MSGDECODE_BINARY, row.listing, chunks.second, true);
    testing::expect_piped_run(row, disk.run, disk.table, named.run, named.table,
                              "Illegal seek",
                              "a named pipe " + writes(chunks.second));
  }
}

// msgdecode-explain gives the same report from a pipe for every listing
// that msgdecode reads from it as the file: no block of these stops, and
// every fifth line is short enough to be read again.
TEST(PipedListing, ExplainReportsAsFromADisk) {
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<LongBlockListing> rows = testing::long_block_listings();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const LongBlockListing& row = rows[i];
    if (row.reach != testing::PipedReach::kReadsAsTheFile) continue;
    const Piped disk = from_disk(MSGDECODE_EXPLAIN_BINARY, row.listing, false);
    ASSERT_EQ(disk.run.status, 0) << row.what << ": " << disk.run.err;
    const std::size_t chunk = testing::writer_chunks(i).second;
    const Piped piped =
        through_pipe(MSGDECODE_EXPLAIN_BINARY, row.listing, chunk, false);
    EXPECT_EQ(piped.run.status, 0) << row.what << ", " << writes(chunk);
    EXPECT_EQ(piped.run.err, "") << row.what << ", " << writes(chunk);
    EXPECT_TRUE(piped.run.out == disk.run.out)
        << row.what << ", " << writes(chunk) << ":\n"
        << piped.run.out << "instead of\n"
        << disk.run.out;
  }
}

}  // namespace
}  // namespace msgdecode
