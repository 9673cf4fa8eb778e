// File names as Windows has them, run as the built msgdecode.exe: devices,
// folders, drive letters, backslashes, names the system changes, and the
// same file through another spelling. Built for Windows only.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/run_program.h"
#include "support/run_program_win32.h"

namespace msgdecode {
namespace {

using testing::in_directory;
using testing::read_file;
using testing::run_msgdecode_command_line;
using testing::RunResult;
using testing::TempDir;

std::string system_failure(const std::string& message,
                           const std::string& operation) {
  return "? System Error:\r\n? " + message + "\r\n? " + operation + ",...\n";
}

std::string runtime_failure(const std::string& message,
                            const std::string& operation) {
  return "? msgdecode Runtime Error:\r\n? " + message + "\r\n? " + operation +
         ",...\n";
}

std::string example_listing() {
  return read_file(std::string(MSGDECODE_SOURCE_DIR) + "/examples/listing.txt");
}

std::string example_table() {
  return read_file(std::string(MSGDECODE_SOURCE_DIR) + "/examples/decoded.txt");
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
       system_failure(access_denied, "OPEN(UNIT=1"),
       {{"old.txt", old_table}}},
      {"a folder as the table",
       " listing.txt sub",
       255,
       system_failure(access_denied, "OPEN(UNIT=2"),
       {}},
      {"a missing folder for the listing",
       " no\\such\\listing.txt old.txt",
       255,
       system_failure(no_path, "OPEN(UNIT=1"),
       {}},
      {"a missing folder for the table",
       " listing.txt no\\such\\out.txt",
       255,
       system_failure(no_path, "OPEN(UNIT=2"),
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
       runtime_failure("Output file is the input file", "OPEN(UNIT=2"),
       {{"listing.txt", listing}}},
      {"nor do trailing dots",
       " listing.txt listing.txt..",
       255,
       runtime_failure("Output file is the input file", "OPEN(UNIT=2"),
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

}  // namespace
}  // namespace msgdecode
