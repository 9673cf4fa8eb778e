// The example listing decoded by the built program, against the decoded
// table checked in next to it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_program.h"

namespace msgdecode {
namespace {

using testing::file_contents;
using testing::in_directory;
using testing::run_msgdecode;
using testing::TempDir;

std::vector<std::string> lines_of(const std::string& table) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < table.size()) {
    std::size_t end = table.find("\r\n", start);
    if (end == std::string::npos) end = table.size();
    lines.push_back(table.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

TEST(Example, DecodesToTheCheckedInTable) {
  const std::string examples = std::string(MSGDECODE_SOURCE_DIR) + "/examples";
  TempDir dir;
  auto run = run_msgdecode({examples + "/listing.txt", "decoded.txt"},
                           in_directory(dir.path()));
  ASSERT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "");
  const std::string table = dir.read("decoded.txt");
  EXPECT_EQ(table, file_contents(examples + "/decoded.txt"));

  // Every line of the checked-in table was worked out by hand from the
  // listing; three of them are spelled out here with the reasons.
  const std::vector<std::string> lines = lines_of(table);
  ASSERT_EQ(lines.size(), 12u);  // blocks 4001, 4002 and 7777 are rejected
  for (const std::string& line : lines) EXPECT_EQ(line.size(), 186u);
  // Block 123456: 45131 is sign 1, scale 01, magnitude 4171 -> -417.1.
  EXPECT_EQ(lines[0],
            "2020  4 30 12 34 56  1  123456    415.     40.  -417.100  "
            "8191.000     0.000    -0.001    12.340     5.678   -25.000     "
            "1.000    -8.191   100.000     0.500     0.500    -0.030    "
            "-7.000");
  // Block 200417 (CR LF lines): word 2 is 2019 in 2020, so the year rule
  // makes it 2020; 24576 and 16384 have magnitude 0; 60000 is sign 1,
  // scale 11, magnitude 2656 -> -2.656.
  EXPECT_EQ(lines[1],
            "2020  4 30 13  0  5  2  200417   8191.   2020.   189.400   "
            "415.300    12.340     5.678     0.000    -0.001    -0.030   "
            "-25.000     0.000     0.000     0.000  1000.000    36.160    "
            "-2.656");
  // Block 12345678: the identifier overflows seven columns; 70000 sets all
  // bits (-8.191, "-8." in F8.0); -5 sets none; 3.5 loses its fraction; N/A
  // is not a number and decodes to 0; blank fields read as 0.
  EXPECT_EQ(lines[3],
            "2020  5  1  0  0  0  5 *******     -8.      0.     3.000     "
            "0.000     0.000     0.000    -8.191    80.800   490.800    "
            "56.160     6.424 -7232.000  -404.000    -8.480   -58.480    "
            "-8.191");
}

// The program starts no thread for a listing this small; forced tiny chunks
// (an edge at every byte, every few bytes) decode it to the same table.
TEST(Example, ThreadedWithTinyChunksDecodesToTheCheckedInTable) {
  const std::string examples = std::string(MSGDECODE_SOURCE_DIR) + "/examples";
  const std::string expected = file_contents(examples + "/decoded.txt");
  for (const std::int64_t chunk_bytes : {1, 13, 400}) {
    SCOPED_TRACE(chunk_bytes);
    TempDir dir;
    const testing::RunResult run =
        testing::run_driver({examples + "/listing.txt", "decoded.txt"},
                            dir.path(), {chunk_bytes, 4});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(dir.read("decoded.txt"), expected);
  }
}

}  // namespace
}  // namespace msgdecode
