#include "decoder/block_reader.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "decoder/decoded_line.h"
#include "decoder/layouts.h"
#include "decoder/message_record.h"
#include "decoder/sensor_word.h"
#include "e2e/regression_listings.h"
#include "runtime/connections.h"
#include "support/listing_lines.h"
#include "support/run_program.h"
#include "support/walk_reference.h"
#include "textio/line_layout.h"
#include "textio/line_output.h"
#include "textio/listing_file.h"

namespace msgdecode {
namespace {

using testing::ListingFile;
using testing::TempDir;

// The lines of a message block: the header line, the date line (dated
// 2020-04-30 12:34:56 7) and three continuation lines, sensor words
// 1 to 16.
using testing::sensor_words;
const std::string kHeader = "01463 123456\n";
const std::string kDate =
    "      2020 04 30 12 34 56  7" + sensor_words(1) + "\n";
const std::string kContinuation1 =
    std::string(28, ' ') + sensor_words(5) + "\n";
const std::string kContinuation2 =
    std::string(28, ' ') + sensor_words(9) + "\n";
const std::string kContinuation3 =
    std::string(28, ' ') + sensor_words(13) + "\n";
const std::string kBlock =
    kHeader + kDate + kContinuation1 + kContinuation2 + kContinuation3;

struct Step {
  BlockOutcome outcome;
  RejectionReason reason;
  std::int64_t first_line;
  std::int64_t last_line;
  const char* cells;  // a rejection's columns 1-8
};

constexpr BlockOutcome kMessage = BlockOutcome::kMessage;
constexpr BlockOutcome kRejection = BlockOutcome::kRejection;
constexpr BlockOutcome kEnd = BlockOutcome::kEndOfInput;
constexpr RejectionReason kNone = RejectionReason::kNone;
constexpr RejectionReason kNoTag = RejectionReason::kNoHeaderTag;
constexpr RejectionReason kNoLeadIn = RejectionReason::kNoBlankLeadIn;
constexpr RejectionReason kNoYear = RejectionReason::kNoYearPrefix;

// Each call of read_next_message on a listing, in order: what it found, the
// search line, and the last line it consumed, so that the next search starts
// on the line after it.
TEST(ReadNextMessage, OutcomesAndLines) {
  const std::string blanks(8, ' ');
  struct Case {
    const char* name;
    std::string listing;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"an accepted block",
       kBlock,
       {{kMessage, kNone, 1, 5, ""}, {kEnd, kNone, 6, 5, ""}}},
      {"header tag missing",
       "remark\n" + kBlock,
       {{kRejection, kNoTag, 1, 1, "remark  "},
        {kMessage, kNone, 2, 6, ""},
        {kEnd, kNone, 7, 6, ""}}},
      {"blank lead-in failing on line 2",
       kHeader + "xdate\n" + kBlock,
       {{kRejection, kNoLeadIn, 1, 2, "xdate   "},
        {kMessage, kNone, 3, 7, ""},
        {kEnd, kNone, 8, 7, ""}}},
      {"blank lead-in failing on line 3",
       kHeader + kDate + "   junk3\n" + kBlock,
       {{kRejection, kNoLeadIn, 1, 3, "   junk3"},
        {kMessage, kNone, 4, 8, ""},
        {kEnd, kNone, 9, 8, ""}}},
      {"blank lead-in failing on line 4",
       kHeader + kDate + kContinuation1 + "junk4\n" + kBlock,
       {{kRejection, kNoLeadIn, 1, 4, "junk4   "},
        {kMessage, kNone, 5, 9, ""},
        {kEnd, kNone, 10, 9, ""}}},
      // The continuation lines after the failed date line are searched for
      // a header line one by one.
      {"year prefix failing",
       kHeader + "      1999 04 30\n" + kContinuation1 + kContinuation2 +
           kContinuation3 + kBlock,
       {{kRejection, kNoYear, 1, 2, "      19"},
        {kRejection, kNoTag, 3, 3, blanks.c_str()},
        {kRejection, kNoTag, 4, 4, blanks.c_str()},
        {kRejection, kNoTag, 5, 5, blanks.c_str()},
        {kMessage, kNone, 6, 10, ""},
        {kEnd, kNone, 11, 10, ""}}},
      // The header identifier comes from the date line, and the block's date
      // line is the next line: a continuation line, without the year.
      {"a header without identifier on its line",
       "01463\n" + kDate + kContinuation1 + kContinuation2 + kContinuation3,
       {{kRejection, kNoYear, 1, 3, blanks.c_str()},
        {kRejection, kNoTag, 4, 4, blanks.c_str()},
        {kRejection, kNoTag, 5, 5, blanks.c_str()},
        {kEnd, kNone, 6, 5, ""}}},
      {"end of input at the search line", "", {{kEnd, kNone, 1, 0, ""}}},
      {"end of input after line 1", kHeader, {{kEnd, kNone, 1, 1, ""}}},
      {"end of input after line 2", kHeader + kDate, {{kEnd, kNone, 1, 2, ""}}},
      {"end of input after line 3",
       kHeader + kDate + kContinuation1,
       {{kEnd, kNone, 1, 3, ""}}},
      {"end of input after line 4",
       kHeader + kDate + kContinuation1 + kContinuation2,
       {{kEnd, kNone, 1, 4, ""}}},
      {"end of input after line 5",
       kBlock,
       {{kMessage, kNone, 1, 5, ""}, {kEnd, kNone, 6, 5, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListingFile file(c.listing);
    MessageReader reader(file.stream());
    MessageRecord record;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("call " + std::to_string(i + 1));
      const Step& step = c.steps[i];
      const BlockResult result = reader.next(&record);
      EXPECT_EQ(result.outcome, step.outcome);
      EXPECT_EQ(result.reason, step.reason);
      EXPECT_EQ(result.first_line, step.first_line);
      EXPECT_EQ(result.last_line, step.last_line);
      if (step.outcome == kRejection) {
        EXPECT_EQ(std::string(result.cells, 8), step.cells);
      }
    }
  }
}

TEST(ReadNextMessage, AcceptedBlockGivesItsRecord) {
  ListingFile file(kBlock);
  MessageRecord record;
  MessageReader reader(file.stream());
  ASSERT_EQ(reader.next(&record).outcome, kMessage);
  const std::int32_t date[kDateFields] = {2020, 4, 30, 12, 34, 56, 7};
  for (int i = 0; i < kDateFields; ++i) EXPECT_EQ(record.date[i], date[i]);
  EXPECT_EQ(record.header_identifier, 123456);
  for (int i = 0; i < kSensorWords; ++i) {
    EXPECT_EQ(record.sensor_words[i], static_cast<float>(i + 1)) << i;
  }
  // A header line without an identifier of its own: the free-form read
  // takes the first number of the next line.
  ListingFile shifted("01463\n" + kDate + kContinuation1 + kContinuation2 +
                      kContinuation3);
  record.header_identifier = 99;
  MessageReader shifted_reader(shifted.stream());
  EXPECT_EQ(shifted_reader.next(&record).outcome, kRejection);
  EXPECT_EQ(record.header_identifier, 2020);
}

// The facts a result carries for its consumers, with the tags of the
// unchecked lines looked for: where the identifier came from, which lines
// went unchecked and which of them carry the header tag, the failed line's
// columns and the bytes consumed.
TEST(MessageReader, ResultsCarryTheFactsOfTheBlock) {
  const std::string blank = "      \n";
  const std::string no_identifier = "01463\n" + blank + blank + blank + blank;
  struct Case {
    const char* name;
    std::string listing;
    BlockOutcome outcome;
    std::int64_t identifier_line, last_line;
    std::int64_t unchecked_first, unchecked_last;
    std::uint8_t tags;
    std::int32_t first_column, last_column;
  };
  const Case cases[] = {
      {"a message", kBlock, kMessage, 1, 5, 5, 5, 0, 0, 0},
      {"a fifth line with the tag, consumed unseen",
       kHeader + kDate + kContinuation1 + kContinuation2 + "01463 5\n",
       kMessage, 1, 5, 5, 5, 1, 0, 0},
      // The free-form read goes on past four blank lines to the sixth,
      // which gives the identifier: it and the block's lines after it went
      // unchecked before that read.
      {"the identifier from a line with the tag",
       no_identifier + "01463 777\n" + kDate + kContinuation1 + kContinuation2 +
           kContinuation3,
       kMessage, 6, 10, 6, 10, 1, 0, 0},
      {"a failed line with the tag", kHeader + "01463 x\n", kRejection, 1, 2, 5,
       1, 0, 1, 1},
      {"a year of 19",
       kHeader + "      1999 04 30\n" + kContinuation1 + kContinuation2,
       kRejection, 1, 2, 5, 1, 0, 7, 8},
      {"the end after the identifier line",
       no_identifier + "01463 777\n" + kDate + kContinuation1 + "01463 8\n",
       kEnd, 6, 9, 6, 9, 0b1001, 0, 0},
      {"the end in the lines read ahead", kHeader + kDate, kEnd, 1, 2, 5, 2, 0,
       0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListingFile file(c.listing);
    MessageReader reader(file.stream());
    reader.find_tags(true);
    MessageRecord record;
    const BlockResult& result = reader.next(&record);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.first_line, 1);
    EXPECT_EQ(result.identifier_line, c.identifier_line);
    EXPECT_EQ(result.last_line, c.last_line);
    EXPECT_EQ(result.unchecked_first, c.unchecked_first);
    EXPECT_EQ(result.unchecked_last, c.unchecked_last);
    EXPECT_TRUE(result.tags_found);
    EXPECT_EQ(result.unchecked_tags, c.tags);
    EXPECT_EQ(result.first_column, c.first_column);
    EXPECT_EQ(result.last_column, c.last_column);
    // Finding the tags leaves the stream where the block left it.
    const std::int64_t consumed =
        c.outcome == kEnd ? static_cast<std::int64_t>(c.listing.size())
                          : result.bytes_consumed;
    EXPECT_EQ(result.bytes_consumed, consumed);
    if (c.outcome != kEnd) {
      EXPECT_EQ(reader.next(&record).first_line, c.last_line + 1);
    }
  }
  // The bytes consumed count every line taken.
  ListingFile two(kBlock + "remark\n");
  MessageReader reader(two.stream());
  MessageRecord record;
  EXPECT_EQ(reader.next(&record).bytes_consumed,
            static_cast<std::int64_t>(kBlock.size()));
  EXPECT_EQ(reader.next(&record).bytes_consumed,
            static_cast<std::int64_t>(kBlock.size() + 7));
}

// Whether the header lines gave the identifier, whichever way the block was
// read (the first through the statements, the plain ones after it in one
// pass): a null value and a slash give none, and a block rejected after the
// free-form read has given one.
TEST(MessageReader, ResultsTellWhetherTheIdentifierWasGiven) {
  const std::string rest =
      kDate + kContinuation1 + kContinuation2 + kContinuation3;
  const std::string listing = kBlock + kBlock + "01463 ,,\n" + rest +
                              "01463 7\n" + "      1999 04 30\n" +
                              kContinuation1 + kContinuation2 + "01463 /\n" +
                              rest + "remark\n" + "01463\n      8\n" + rest;
  struct Read {
    BlockOutcome outcome;
    bool given;
    std::int32_t identifier;
  };
  const Read reads[] = {
      {kMessage, true, 123456},  {kMessage, true, 123456},
      {kMessage, false, 123456}, {kRejection, true, 7},
      {kRejection, false, 7},    {kRejection, false, 7},
      {kMessage, false, 7},      {kRejection, false, 7},
      {kMessage, true, 8},
  };
  ListingFile file(listing);
  MessageReader reader(file.stream());
  MessageRecord record;
  for (const Read& read : reads) {
    const BlockResult& result = reader.next(&record);
    SCOPED_TRACE(result.first_line);
    EXPECT_EQ(result.outcome, read.outcome);
    EXPECT_EQ(result.identifier_given, read.given);
    EXPECT_EQ(record.header_identifier, read.identifier);
  }
  EXPECT_EQ(reader.next(&record).outcome, kEnd);
}

// A stop inside a block: the block under way as far as it got, and the
// facts of the stop itself.
TEST(MessageReader, StoppedTellsHowFarTheBlockGot) {
  const std::string blank = "      \n";
  struct Case {
    const char* name;
    std::string listing;
    StopPlace place;
    std::int64_t identifier_line, last_line;
    std::int64_t unchecked_first, unchecked_last;
  };
  const Case cases[] = {
      {"a date field that is no number",
       kHeader + "      2020 04 3x 12 34 56  7\n" + kContinuation1 +
           kContinuation2,
       {2, 15, 16},
       1,
       4,
       5,
       2},
      {"a sensor word of a continuation line past the identifier line",
       "01463\n" + blank + blank + blank + blank + "01463 777\n" + kDate +
           kContinuation1 + "01463 x" + std::string(21, ' ') + "abc\n",
       {9, 29, 39},
       6,
       9,
       6,
       9},
      // The stop came in the free-form read: no line is known unchecked.
      {"a header line whose identifier is no number",
       "01463 abc\n" + kDate + kContinuation1 + kContinuation2,
       {1, 7, 9},
       1,
       4,
       5,
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListingFile file(c.listing);
    MessageReader reader(file.stream());
    MessageRecord record;
    const testing::RunResult run =
        testing::run_to_end(file.run(), [&] { reader.next(&record); });
    ASSERT_EQ(run.status, 255);
    EXPECT_EQ(run.stop.code, kIllegalNumericCharacter);
    EXPECT_EQ(run.stop.operation, Operation::kRead);
    EXPECT_EQ(run.stop.unit, 1);
    EXPECT_EQ(run.stop.place.line, c.place.line);
    EXPECT_EQ(run.stop.place.first_column, c.place.first_column);
    EXPECT_EQ(run.stop.place.last_column, c.place.last_column);
    const BlockResult block = reader.stopped(run.stop);
    EXPECT_EQ(block.outcome, BlockOutcome::kStop);
    EXPECT_EQ(block.first_line, 1);
    EXPECT_EQ(block.identifier_line, c.identifier_line);
    EXPECT_EQ(block.last_line, c.last_line);
    EXPECT_EQ(block.unchecked_first, c.unchecked_first);
    EXPECT_EQ(block.unchecked_last, c.unchecked_last);
  }
}

// What one pass of the block reader over a listing gives: every outcome in
// order, the bits of every accepted record, and the decoded table written
// for them.
struct Pass {
  std::vector<BlockOutcome> outcomes;
  std::vector<std::uint32_t> record_bits;
  std::string table;
};

// The decoded line of a record as the walk of layout 2001 writes it.
void write_line_by_walk(TextStream* out, const MessageRecord& record,
                        const float decoded[kSensorWords]) {
  std::vector<OutputValue> values;
  for (std::int32_t field : record.date) values.push_back(integer_value(field));
  values.push_back(integer_value(record.header_identifier));
  for (int i = 0; i < kSensorWords; ++i)
    values.push_back(real_value(decoded[i]));
  testing::write_by_walk(out, testing::layout_of(kDecodedLineLayout),
                         values.data(),
                         static_cast<std::int32_t>(values.size()));
}

Pass read_listing(const std::string& listing, std::int32_t tab_width,
                  bool by_walk) {
  Pass pass;
  TempDir dir;
  const std::string table = dir.file("table.txt");
  ListingFile file(listing, tab_width);
  msgdecode::Run& run = file.run();
  TextStream out(connect_stream(run, 2, table.data(),
                                static_cast<std::int32_t>(table.size())));
  ListingLayouts layouts;
  KeptLayout table_layout(kDecodedLineLayout);
  MessageRecord record;
  float decoded[kSensorWords];
  for (;;) {
    // The statements themselves, which the field sequences serve.
    const BlockOutcome outcome =
        read_block_by_statements(file.stream(), layouts, &record).outcome;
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
    if (by_walk) {
      write_line_by_walk(&out, record, decoded);
    } else {
      write_decoded_line(&out, table_layout, record);
    }
  }
  close_all_streams(run);
  pass.table = dir.read("table.txt");
  return pass;
}

// The decoded lines written through the flattened order of layout 2001 are
// the lines its walk writes, for every record of a listing of 100,000
// blocks as make_listing writes them and of one of many shapes, with tabs of
// 8, 4 and 0 columns; the records and outcomes are those of every pass.
TEST(ReadNextMessage, DecodedLinesAsTheWalkWritesThem) {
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
    const Pass flattened = read_listing(c.listing, c.tab_width, false);
    const Pass walked = read_listing(c.listing, c.tab_width, true);
    EXPECT_GT(flattened.record_bits.size(), 50000u * 24);
    EXPECT_TRUE(flattened.outcomes == walked.outcomes);
    EXPECT_TRUE(flattened.record_bits == walked.record_bits);
    EXPECT_EQ(flattened.table.size(), walked.table.size());
    EXPECT_TRUE(flattened.table == walked.table);
  }
}

}  // namespace
}  // namespace msgdecode
