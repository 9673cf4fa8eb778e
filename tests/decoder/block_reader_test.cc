#include "decoder/block_reader.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "decoder/decoded_line.h"
#include "decoder/message_record.h"
#include "decoder/sensor_word.h"
#include "e2e/regression_listings.h"
#include "runtime/connections.h"
#include "support/run_program.h"
#include "textio/line_layout.h"
#include "textio/listing_file.h"

namespace msgdecode {
namespace {

using testing::ListingFile;
using testing::TempDir;

// What one pass of the block reader over a listing gives: every outcome in
// order, the bits of every accepted record, and the decoded table written
// for them.
struct Pass {
  std::vector<BlockOutcome> outcomes;
  std::vector<std::uint32_t> record_bits;
  std::string table;
};

Pass read_listing(const std::string& listing, std::int32_t tab_width,
                  bool sequences) {
  Pass pass;
  TempDir dir;
  const std::string table = dir.file("table.txt");
  ListingFile file(listing, tab_width);
  msgdecode::Run& run = file.run();
  use_field_sequences(run, sequences);
  Connection* out = connect_stream(run, 2, table.data(),
                                   static_cast<std::int32_t>(table.size()));
  MessageRecord record;
  float decoded[kSensorWords];
  for (;;) {
    const BlockOutcome outcome = read_next_message(file.stream(), &record);
    pass.outcomes.push_back(outcome);
    if (outcome == BlockOutcome::kEndOfInput) break;
    if (outcome != BlockOutcome::kMessage) continue;
    for (std::int32_t field : record.date) {
      pass.record_bits.push_back(static_cast<std::uint32_t>(field));
    }
    pass.record_bits.push_back(
        static_cast<std::uint32_t>(record.header_identifier));
    for (int i = 0; i < kSensorWords; ++i) {
      pass.record_bits.push_back(
          std::bit_cast<std::uint32_t>(record.sensor_words[i]));
      decoded[i] = decode_sensor_word(record.sensor_words[i]);
    }
    write_decoded_line(out, record, decoded);
  }
  close_all_streams(run);
  pass.table = dir.read("table.txt");
  return pass;
}

// The statements of the block reader and of the decoded line take their
// fields from the layouts' field sequences; walking the field lists instead
// must give the same outcomes, records and lines for every block of a
// listing of 100,000 blocks as make_listing writes them and of one of many
// shapes, with tabs of 8, 4 and 0 columns.
TEST(ReadNextMessage, SameWithAndWithoutFieldSequences) {
  struct Case {
    const char* name;
    std::string listing;
    std::int32_t tab_width;
  };
  const std::string varied = testing::varied_listing(100000, 1);
  const Case cases[] = {
      {"standard listing", testing::standard_listing(100000), 8},
      {"varied listing", varied, 8},
      {"varied listing, tabs of 4", varied, 4},
      {"varied listing, tabs kept", varied, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Pass sequenced = read_listing(c.listing, c.tab_width, true);
    const Pass walked = read_listing(c.listing, c.tab_width, false);
    EXPECT_GT(sequenced.record_bits.size(), 50000u * 24);
    EXPECT_TRUE(sequenced.outcomes == walked.outcomes);
    EXPECT_TRUE(sequenced.record_bits == walked.record_bits);
    EXPECT_EQ(sequenced.table.size(), walked.table.size());
    EXPECT_TRUE(sequenced.table == walked.table);
  }
}

}  // namespace
}  // namespace msgdecode
