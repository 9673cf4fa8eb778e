// File names as Windows has them, run as the built msgdecode.exe: devices,
// folders, drive letters, backslashes, names the system changes, the same
// file through another spelling, and named pipes. Built for Windows only.
#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/long_block_listings.h"
#include "support/run_program.h"
#include "support/run_program_win32.h"

namespace msgdecode {
namespace {

using testing::file_contents;
using testing::in_directory;
using testing::LongBlockListing;
using testing::run_msgdecode_command_line;
using testing::RunResult;
using testing::runtime_error_text;
using testing::system_error_text;
using testing::TempDir;

std::string example_listing() {
  return file_contents(std::string(MSGDECODE_SOURCE_DIR) +
                       "/examples/listing.txt");
}

std::string example_table() {
  return file_contents(std::string(MSGDECODE_SOURCE_DIR) +
                       "/examples/decoded.txt");
}

struct NameCase {
  const char* what;
  const char* arguments;  // the command line after the program's path
  int status;
  std::string err;
  // Files of the folder afterwards: name and content ("" checks emptiness).
  std::vector<std::pair<const char*, std::string>> files;
};

// Each case runs in a fresh folder holding listing.txt (the example
// listing), old.txt ("old table\r\n") and the empty folder sub.
TEST(WindowsFiles, NamesAsTheSystemHasThem) {
  const std::string listing = example_listing();
  const std::string table = example_table();
  const std::string old_table = "old table\r\n";
  const std::string access_denied = "Access Denied.";
  const std::string no_path = "The system cannot find the path specified.";
  const NameCase cases[] = {
      {"NUL as the table takes every line and keeps none",
       " listing.txt NUL",
       0,
       "",
       {{"listing.txt", listing}}},
      {"NUL as the listing holds no message",
       " NUL old.txt",
       0,
       "",
       {{"old.txt", old_table}}},
      {"a folder as the listing",
       " sub old.txt",
       255,
       system_error_text(access_denied, "OPEN(UNIT=1"),
       {{"old.txt", old_table}}},
      {"a folder as the table",
       " listing.txt sub",
       255,
       system_error_text(access_denied, "OPEN(UNIT=2"),
       {}},
      {"a missing folder for the listing",
       " no\\such\\listing.txt old.txt",
       255,
       system_error_text(no_path, "OPEN(UNIT=1"),
       {}},
      {"a missing folder for the table",
       " listing.txt no\\such\\out.txt",
       255,
       system_error_text(no_path, "OPEN(UNIT=2"),
       {}},
      {"a missing listing is created empty",
       " new.txt old.txt",
       0,
       "",
       {{"new.txt", ""}, {"old.txt", old_table}}},
      {"the system drops trailing dots and blanks of a name",
       " \"listing.txt. .\" \"decoded.txt . \"",
       0,
       "",
       {{"decoded.txt", table}}},
      {"backslashes and slashes separate folders",
       " .\\listing.txt sub/decoded.txt",
       0,
       "",
       {{"sub\\decoded.txt", table}}},
      {"apostrophes group a name with blanks",
       " 'listing.txt' 'my table.txt'",
       0,
       "",
       {{"my table.txt", table}}},
      {"letter case does not matter: the same file is refused",
       " listing.txt LISTING.TXT",
       255,
       runtime_error_text("Output file is the input file", "OPEN(UNIT=2"),
       {{"listing.txt", listing}}},
      {"nor do trailing dots",
       " listing.txt listing.txt..",
       255,
       runtime_error_text("Output file is the input file", "OPEN(UNIT=2"),
       {{"listing.txt", listing}}},
  };
  for (const NameCase& c : cases) {
    TempDir dir;
    dir.write("listing.txt", listing);
    dir.write("old.txt", old_table);
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("sub")));
    const RunResult run =
        run_msgdecode_command_line(c.arguments, in_directory(dir.path()));
    EXPECT_EQ(run.status, c.status) << c.what;
    EXPECT_EQ(run.err, c.err) << c.what;
    EXPECT_EQ(run.out, "") << c.what;
    for (const auto& [name, content] : c.files) {
      ASSERT_TRUE(dir.exists(name)) << c.what << ": " << name;
      EXPECT_EQ(dir.read(name), content) << c.what << ": " << name;
    }
  }
}

// A name with a drive letter and the full path, as a user types it.
TEST(WindowsFiles, FullPathsWithADriveLetter) {
  TempDir dir;
  dir.write("listing.txt", example_listing());
  const std::string arguments =
      " \"" + dir.file("listing.txt") + "\" \"" + dir.path() + "\\out.txt\"";
  ASSERT_EQ(dir.path()[1], ':');
  const RunResult run = run_msgdecode_command_line(arguments);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(dir.read("out.txt"), example_table());
}

// ---------------------------------------------------------------------------
// The console as the table.

// The console's screen as text: every cell of its buffer, row after row.
std::string console_text() {
  const HANDLE screen =
      ::CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (screen == INVALID_HANDLE_VALUE) return "";
  CONSOLE_SCREEN_BUFFER_INFO info;
  std::string text;
  if (::GetConsoleScreenBufferInfo(screen, &info)) {
    const DWORD cells =
        static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    text.resize(cells);
    DWORD read = 0;
    if (!::ReadConsoleOutputCharacterA(screen, text.data(), cells, {0, 0},
                                       &read)) {
      read = 0;
    }
    text.resize(read);
  }
  ::CloseHandle(screen);
  return text;
}

TEST(WindowsConsole, TheConsoleByAnyNameReceivesTheTable) {
  // A table whose name opens the console, however it is spelt, is written
  // to the console's output. The run inherits this process's console, made
  // for the test when the process has none that can be written to (a run
  // under ctest). Wine without a display gives a console whose handles
  // open but take no write: the test is then skipped.
  const auto console_takes_a_write = [] {
    const HANDLE screen =
        ::CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (screen == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool wrote =
        ::WriteFile(screen, "\r\n", 2, &written, nullptr) && written == 2;
    ::CloseHandle(screen);
    return wrote;
  };
  bool made = false;
  if (!console_takes_a_write()) {
    ::FreeConsole();
    made = ::AllocConsole() != 0;
  }
  if (!console_takes_a_write()) {
    if (made) ::FreeConsole();
    GTEST_SKIP() << "no console that takes a write (wine without a display)";
  }
  // One message: its decoded line, without the line end.
  const std::string listing =
      example_listing().substr(0, example_listing().find("\n01463 200417") + 1);
  const std::string table = example_table();
  const std::string line = table.substr(0, table.find('\r'));
  for (const char* name : {"CON", "con", "CONOUT$", "\\\\.\\CON"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    dir.write("listing.txt", listing);
    const RunResult run = run_msgdecode_command_line(
        std::string(" listing.txt ") + name, in_directory(dir.path()));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // Where the console keeps what was written, the line is on it.
    const std::string screen_text = console_text();
    if (!screen_text.empty()) {
      EXPECT_NE(screen_text.find(line), std::string::npos);
    }
  }
  if (made) ::FreeConsole();
}

// ---------------------------------------------------------------------------
// Named pipes: this test process is the pipe's server, the program its
// client, as a listing or a table named \\.\pipe\NAME.

// One end of a fresh named pipe, served by a thread of this process: it
// sends `bytes` to the client (a listing), in writes of `chunk` bytes (0:
// as few writes as the pipe takes), each followed by a write of no bytes
// when `empty_writes`, or, for a table, keeps what the client sends, at
// most `limit` bytes, and then closes its end.
class PipeServer {
 public:
  static PipeServer sending(const std::string& bytes, std::size_t chunk = 0,
                            bool empty_writes = false) {
    return PipeServer(PIPE_ACCESS_OUTBOUND, bytes, 0, chunk, empty_writes);
  }
  static PipeServer receiving(std::size_t limit) {
    return PipeServer(PIPE_ACCESS_INBOUND, "", limit, 0, false);
  }
  PipeServer(PipeServer&& other) = default;
  ~PipeServer() { finish(); }

  const std::string& name() const { return name_; }

  // Waits for the thread; first connects to the pipe itself, should the
  // program never have opened it, to release the wait for a client.
  void finish() {
    if (!thread_.joinable()) return;
    if (!connected_->load()) {
      const HANDLE client =
          ::CreateFileA(name_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (client != INVALID_HANDLE_VALUE) ::CloseHandle(client);
    }
    thread_.join();
  }

  // What the client sent, once finished.
  const std::string& received() {
    finish();
    return *received_;
  }

 private:
  PipeServer(DWORD direction, const std::string& bytes, std::size_t limit,
             std::size_t chunk, bool empty_writes)
      : received_(std::make_unique<std::string>()),
        connected_(std::make_unique<std::atomic<bool>>(false)) {
    static std::atomic<unsigned> counter{0};
    name_ = "\\\\.\\pipe\\msgdecode-test-" +
            std::to_string(::GetCurrentProcessId()) + "-" +
            std::to_string(counter++);
    const HANDLE pipe =
        ::CreateNamedPipeA(name_.c_str(), direction, PIPE_TYPE_BYTE | PIPE_WAIT,
                           1, 65536, 65536, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) {
      throw std::runtime_error("CreateNamedPipeA " + name_);
    }
    std::string* received = received_.get();
    std::atomic<bool>* connected = connected_.get();
    thread_ = std::thread([=] {
      if (!::ConnectNamedPipe(pipe, nullptr) &&
          ::GetLastError() != ERROR_PIPE_CONNECTED) {
        ::CloseHandle(pipe);
        return;
      }
      connected->store(true);
      if (direction == PIPE_ACCESS_OUTBOUND) {
        std::size_t done = 0;
        while (done < bytes.size()) {
          std::size_t want = bytes.size() - done;
          if (chunk != 0 && want > chunk) want = chunk;
          DWORD n = 0;
          if (!::WriteFile(pipe, bytes.data() + done, static_cast<DWORD>(want),
                           &n, nullptr)) {
            break;
          }
          done += n;
          if (empty_writes) {
            DWORD none = 0;
            ::WriteFile(pipe, bytes.data(), 0, &none, nullptr);
          }
        }
        // Every byte is read before the end goes away.
        ::FlushFileBuffers(pipe);
      } else {
        char buffer[4096];
        while (received->size() < limit) {
          const std::size_t want =
              std::min(limit - received->size(), sizeof buffer);
          DWORD n = 0;
          if (!::ReadFile(pipe, buffer, static_cast<DWORD>(want), &n,
                          nullptr) ||
              n == 0) {
            break;
          }
          received->append(buffer, n);
        }
      }
      ::CloseHandle(pipe);
    });
  }

  std::string name_;
  std::unique_ptr<std::string> received_;
  std::unique_ptr<std::atomic<bool>> connected_;
  std::thread thread_;
};

// The example listing `copies` times over, each copy ended by a line feed:
// its blocks cross many 8192-byte boundaries, so stepping back over them
// goes back into the bytes kept of a pipe.
std::string example_copies(int copies) {
  std::string listing;
  for (int i = 0; i < copies; ++i) listing += example_listing() + "\n";
  return listing;
}

// The table of a listing decoded from a disk file.
std::string table_from_disk(const std::string& listing) {
  TempDir dir;
  dir.write("in.txt", listing);
  const RunResult run =
      run_msgdecode_command_line(" in.txt out.txt", in_directory(dir.path()));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  return dir.read("out.txt");
}

TEST(WindowsPipes, ListingFromANamedPipeDecodesAsFromADisk) {
  const std::string listing = example_copies(40);
  const std::string table = table_from_disk(listing);
  ASSERT_EQ(table.size(), 40 * example_table().size());
  TempDir dir;
  PipeServer server = PipeServer::sending(listing);
  const RunResult run = run_msgdecode_command_line(
      " " + server.name() + " out.txt", in_directory(dir.path()));
  server.finish();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(dir.read("out.txt") == table);
}

TEST(WindowsPipes, AnEmptyWriteIsNotTheEnd) {
  // A writer that hands over a write of no bytes after every 1,000 bytes:
  // the reader sees a read of nothing, which is not the end of the pipe
  // (that is ERROR_BROKEN_PIPE once the writer has gone).
  const std::string listing = example_copies(6);
  const std::string table = table_from_disk(listing);
  TempDir dir;
  PipeServer server = PipeServer::sending(listing, 1000, true);
  const RunResult run = run_msgdecode_command_line(
      " " + server.name() + " out.txt", in_directory(dir.path()));
  server.finish();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(dir.read("out.txt") == table);
}

TEST(WindowsPipes, SteppingBackBeyondTheKeptBytesIsADiagnostic) {
  // After the example, a header line of 100,000 bytes and the four lines of
  // the example's first block: stepping back over that header line needs
  // bytes the pipe no longer has.
  const std::string example = example_listing();
  const std::string header = "01463 123456\n";
  const std::size_t body = example.find(header) + header.size();
  std::size_t end = body;
  for (int line = 0; line < 4; ++line) end = example.find('\n', end) + 1;
  const std::string listing = example + "\n01463 3 " +
                              std::string(100000, ' ') + "\n" +
                              example.substr(body, end - body);
  // From a disk file the block decodes.
  ASSERT_EQ(table_from_disk(listing).size(), example_table().size() + 188);
  TempDir dir;
  PipeServer server = PipeServer::sending(listing);
  const RunResult run = run_msgdecode_command_line(
      " " + server.name() + " out.txt", in_directory(dir.path()));
  server.finish();
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.err,
            system_error_text("The position cannot be set on this device.",
                              "BACKSPACE(UNIT=1"));
  EXPECT_EQ(dir.read("out.txt"), example_table());
}

// The table of long blocks that piped_listing_test runs through POSIX pipes,
// here through named pipes, the server writing each listing in two of the
// ways (in writes of one byte only once). The program's driver runs in this
// process, the listing's writer in a thread of it, which keeps the table fast
// under an emulator; the built program reads named pipes in the tests above.
TEST(WindowsPipes, LongBlocksReadAsFromADisk) {
  const std::vector<LongBlockListing> rows = testing::long_block_listings();
  std::size_t first_bytewise = 0;
  while (testing::writer_chunks(first_bytewise).first != 1 &&
         testing::writer_chunks(first_bytewise).second != 1) {
    ++first_bytewise;
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const LongBlockListing& row = rows[i];
    TempDir disk_dir;
    disk_dir.write("in.txt", row.listing);
    const RunResult disk =
        testing::run_driver({"in.txt", "out.txt"}, disk_dir.path());
    const std::string disk_table = disk_dir.read("out.txt");
    const testing::WriterChunks chunks = testing::writer_chunks(i);
    for (const std::size_t chunk : {chunks.first, chunks.second}) {
      // A write of one byte costs the emulator tens of microseconds: one
      // listing is written so, the first one that the table gives it.
      if (chunk == 1 && i != first_bytewise) continue;
      TempDir dir;
      PipeServer server = PipeServer::sending(row.listing, chunk);
      const RunResult run =
          testing::run_driver({server.name(), "out.txt"}, dir.path());
      server.finish();
      testing::expect_piped_run(
          row, disk, disk_table, run, dir.read("out.txt"),
          "The position cannot be set on this device.",
          "a named pipe written " +
              (chunk == 0 ? std::string("whole")
                          : "in writes of " + std::to_string(chunk)));
    }
  }
}

TEST(WindowsPipes, DecodedTableIntoANamedPipe) {
  const std::string listing = example_copies(200);  // 451,200 bytes of table
  const std::string table = table_from_disk(listing);
  TempDir dir;
  dir.write("in.txt", listing);
  {
    PipeServer server = PipeServer::receiving(SIZE_MAX);
    const RunResult run = run_msgdecode_command_line(" in.txt " + server.name(),
                                                     in_directory(dir.path()));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(server.received() == table);
  }
  // A reader that goes away after 100 bytes: the next write fails.
  PipeServer server = PipeServer::receiving(100);
  const RunResult run = run_msgdecode_command_line(" in.txt " + server.name(),
                                                   in_directory(dir.path()));
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.err,
            system_error_text("The pipe is being closed.", "WRITE(UNIT=2"));
  EXPECT_EQ(server.received(), table.substr(0, 100));
}

}  // namespace
}  // namespace msgdecode
