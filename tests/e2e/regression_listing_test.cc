// Large seeded listings decoded by the built program, compared by digest
// with the decoded tables that the program gave for them before its reading
// and writing paths were tuned for speed. Any changed byte of any decoded
// line, a line too many or too few, or a changed exit shows here. Each
// listing is decoded with one thread (MSGDECODE_THREADS=1) and with the
// default threads: the same table.
#include <gtest/gtest.h>

#include <string>

#include "e2e/regression_listings.h"
#include "support/run_program.h"

namespace msgdecode {
namespace {

using testing::run_msgdecode;
using testing::RunOptions;
using testing::TempDir;

struct TableRun {
  const char* tab_width;  // nullptr: TABSIZE not set
  const char* table_digest;
};

void expect_tables(const std::string& listing, const TableRun* runs,
                   int count) {
  TempDir dir;
  dir.write("in.txt", listing);
  for (int i = 0; i < 2 * count; ++i) {
    const TableRun& run = runs[i / 2];
    const bool one_thread = i % 2 == 0;
    SCOPED_TRACE(run.tab_width != nullptr ? run.tab_width : "TABSIZE unset");
    SCOPED_TRACE(one_thread ? "one thread" : "default threads");
    RunOptions options;
    options.directory = dir.path();
    if (one_thread) {
      options.env.push_back({"MSGDECODE_THREADS", "1"});
    } else {
      options.unset_env.push_back("MSGDECODE_THREADS");
    }
    if (run.tab_width != nullptr) {
      options.env.push_back({"TABSIZE", run.tab_width});
    } else {
      options.unset_env.push_back("TABSIZE");
    }
    const testing::RunResult result =
        run_msgdecode({"in.txt", "out.txt"}, options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(testing::sha256_hex(dir.read("out.txt")), run.table_digest);
  }
}

// The listing of `make_listing 100000`: 100,000 blocks, each decoded.
TEST(RegressionListing, StandardListingOf100000Blocks) {
  const std::string listing = testing::standard_listing(100000);
  ASSERT_EQ(testing::sha256_hex(listing),
            "4e6f9d379c9570176f5f30044585c688244febe993789a920384d733342daa99");
  const TableRun runs[] = {
      {nullptr,
       "e14fb97182fa8f57585b85ed54ff3d2c35d83db36664f2f282bd3ee8e68397c4"}};
  expect_tables(listing, runs, 1);
}

// 100,000 blocks of many shapes, read with tabs of 8, 4 and 0 columns.
TEST(RegressionListing, VariedListingOf100000Blocks) {
  const std::string listing = testing::varied_listing(100000, 1);
  ASSERT_EQ(testing::sha256_hex(listing),
            "296c3e45d9a6da39b5fd366b13776fd230fbd34d057120124944e8bfc8ce175e");
  const TableRun runs[] = {
      {nullptr,
       "b0b3fb2a3d48df2dd288cd284f1334d22f5468ca57b80d075a8e4a15df96017b"},
      {"4", "3ca7683fef207456143f5d8d6beba141ede0f71cdd8e7328f6b45f3cb674d18a"},
      {"0", "f9c4e413f5f441a877f668346f3f50308f2d0567fc490f6cc98f636dbf43f639"},
  };
  expect_tables(listing, runs, 3);
}

}  // namespace
}  // namespace msgdecode
