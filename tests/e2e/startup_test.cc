// Start-up and connection of the two files, run as the built program.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace msgdecode {
namespace {

using testing::in_directory;
using testing::run_msgdecode;
using testing::TempDir;

using testing::runtime_error_text;

// Counts the names directly inside the directory; a subfolder counts as one and is not entered.
// Tests use it to show that a refused run left no stray file behind.
std::size_t entries(const TempDir& dir) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator(dir.path())) {
    ++count;
  }
  return count;
}

TEST(Startup, NoArgumentsIsABadFileSpecificationForUnit1) {
  TempDir dir;
  auto result = run_msgdecode({}, in_directory(dir.path()));
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(result.err,
            runtime_error_text("Bad file specification", "OPEN(UNIT=1"));
  EXPECT_EQ(result.out, "");
  // Unit 1 is refused before either file is created, so the directory is still empty.
  EXPECT_EQ(entries(dir), 0u);
}

TEST(Startup, BlankNamesAreBadFileSpecifications) {
  TempDir dir;
  // A name of blanks only gets the same refusal as a missing argument. Unit 1 comes first, so the
  // valid output name is never reached and out.txt is not created.
  auto blank_input =
      run_msgdecode({"   ", "out.txt"}, in_directory(dir.path()));
  EXPECT_EQ(blank_input.status, 255);
  EXPECT_EQ(blank_input.err,
            runtime_error_text("Bad file specification", "OPEN(UNIT=1"));
  EXPECT_FALSE(dir.exists("out.txt"));

  // With a listing in place, unit 1 opens and the empty second name is what ends the run.
  dir.write("in.txt", "");
  auto empty_output = run_msgdecode({"in.txt", ""}, in_directory(dir.path()));
  EXPECT_EQ(empty_output.status, 255);
  EXPECT_EQ(empty_output.err,
            runtime_error_text("Bad file specification", "OPEN(UNIT=2"));
}

// The files are connected in order: the missing listing is created empty first, and only then is
// the absent second name refused. The failed run therefore leaves exactly one entry, new.txt.
TEST(Startup, OneArgumentCreatesTheMissingInputThenFailsOnUnit2) {
  TempDir dir;
  auto result = run_msgdecode({"new.txt"}, in_directory(dir.path()));
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(result.err,
            runtime_error_text("Bad file specification", "OPEN(UNIT=2"));
  ASSERT_TRUE(dir.exists("new.txt"));
  EXPECT_EQ(dir.read("new.txt"), "");
  EXPECT_EQ(entries(dir), 1u);
}

TEST(Startup, OutputInAMissingFolderIsASystemError) {
  TempDir dir;
  dir.write("in.txt", "");
  // The name itself is well formed, so the refusal comes from the system and the expected text is
  // built with system_error_text, not runtime_error_text.
  auto result = run_msgdecode({"in.txt", "no/such/folder/out.txt"},
                              in_directory(dir.path()));
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(result.err,
            testing::system_error_text(
                "The system cannot find the path specified.", "OPEN(UNIT=2"));
}

// The missing listing is created empty and gives no table lines, so the run ends normally and the
// existing output keeps its bytes.
TEST(Startup, MissingInputAndExistingOutputLeaveTheOutputAlone) {
  TempDir dir;
  dir.write("out.txt", "old content\r\n");
  auto result = run_msgdecode({"in.txt", "out.txt", "third.txt"},
                              in_directory(dir.path()));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(dir.read("in.txt"), "");
  EXPECT_EQ(dir.read("out.txt"), "old content\r\n");
  // The third argument is never looked at.
  EXPECT_FALSE(dir.exists("third.txt"));
}

TEST(Startup, LongNamesAreTakenWhole) {
  TempDir dir;
  const std::string input = "listing-with-a-long-name.txt";       // 28
  const std::string output = "decoded-table-with-long-name.txt";  // 32
  dir.write(input, "");
  // This file bears the first 20 characters of the output name, "decoded-table-with-l", so a name
  // cut at that length would meet it instead of making the full one.
  dir.write(output.substr(0, 20), "must stay");
  auto result = run_msgdecode({input, output}, in_directory(dir.path()));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(dir.exists(output));
  EXPECT_EQ(dir.read(output.substr(0, 20)), "must stay");
}

TEST(Startup, NamesKeepInnerBlanksAndLoseOuterOnes) {
  TempDir dir;
  dir.write("my input.txt", "");
  auto result = run_msgdecode({"  my input.txt ", " my output.txt  "},
                              in_directory(dir.path()));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(dir.exists("my output.txt"));
}

TEST(Startup, TheOutputMayNotBeTheInputFile) {
  TempDir dir;
  const std::string listing = "01463 1\r\n";
  dir.write("in.txt", listing);
  // A hard link is the same file under an unrelated name, so comparing the names alone would not
  // catch it.
  std::filesystem::create_hard_link(dir.file("in.txt"), dir.file("hard.txt"));
  std::vector<std::string> outputs = {"in.txt", "./in.txt", "hard.txt",
                                      dir.file("in.txt")};
#if !defined(_WIN32)
  // The Windows build's C++ library makes no symbolic links.
  std::filesystem::create_symlink("in.txt", dir.file("soft.txt"));
  // The link's relative target is resolved from the link's own directory, so it leads to the same
  // in.txt.
  outputs.push_back("soft.txt");
#endif
  const std::string expected =
      runtime_error_text("Output file is the input file", "OPEN(UNIT=2");
  for (const std::string& output : outputs) {
    auto result = run_msgdecode({"in.txt", output}, in_directory(dir.path()));
    EXPECT_EQ(result.status, 255) << output;
    EXPECT_EQ(result.err, expected) << output;
    // All runs share one directory, so the listing must survive each refusal unchanged for the
    // next one to test the same thing.
    EXPECT_EQ(dir.read("in.txt"), listing) << output;
  }
}

TEST(Startup, TwoCharacterDevicesAreNotRefused) {
#if defined(_WIN32)
  const std::string null_device = "NUL";
#else
  const std::string null_device = "/dev/null";
#endif
  // One device serves as both files, yet the refusal for a shared disk file does not apply;
  // reading it ends at once, as with an empty listing.
  auto result = run_msgdecode({null_device, null_device});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
}

}  // namespace
}  // namespace msgdecode
