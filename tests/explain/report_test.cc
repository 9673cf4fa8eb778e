/*
 * Checks the text and the JSON a report writer produces for decoded messages, header lines not
 * decoded, stops and summaries, by comparing them with expected strings. Small builders fill in
 * the records, and a shared helper runs a callback on a fresh writer whose output gathers in a
 * string, so cases share no state. The output is buffered, so it has to be flushed before the
 * string is read. Further tests have the writer pass records to an object in place of bytes, and
 * drive the buffered output by itself, with a sink that works and one that fails.
 */
#include "explain/report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace msgdecode {
namespace {

// Serves as the sink of a ReportOutput: `context` has to point to a std::string, which grows with
// each call. The 0 returned stands for success; any other value would be taken as a failure code,
// as the last test does with 112.
std::int32_t append_to_string(void* context, const char* bytes,
                              std::size_t length) {
  static_cast<std::string*>(context)->append(bytes, length);
  return 0;
}

// The report's bytes for records written by `write`, in one form.
template <typename Write>
std::string report(ReportForm form, Write write) {
  // Declared before `out`, which holds its address, so that the string is still alive when `out`
  // is destroyed.
  std::string bytes;
  ReportOutput out(append_to_string, &bytes);
  ReportWriter writer(form, &out);
  write(writer);
  // Without this, bytes still held in the buffer would be missing from the returned string.
  out.flush();
  return bytes;
}

// One byte at one column is at fault here, so both column fields get the same value and the report
// says "column 1 holds", not "columns 1-1 hold".
NotDecoded lead_in(std::int64_t line, std::int64_t at_line, std::int32_t column,
                   char found) {
  NotDecoded record;
  record.line = line;
  record.reason = Reason::kLeadIn;
  record.at_line = at_line;
  record.first_column = record.last_column = column;
  record.found = std::string(1, found);
  return record;
}

// The array reference accepts just a two-character literal with its terminator, which matches the
// two columns 7-8. The line at fault is the one after the header: a header at 88 gives at_line 89.
NotDecoded year(std::int64_t line, const char (&found)[3]) {
  NotDecoded record;
  record.line = line;
  record.reason = Reason::kYear;
  record.at_line = line + 1;
  record.first_column = 7;
  record.last_column = 8;
  record.found = std::string(found, 2);
  return record;
}

NotDecoded other(std::int64_t line, Reason reason, std::int64_t at_line,
                 std::int32_t block_lines) {
  NotDecoded record;
  record.line = line;
  record.reason = reason;
  record.at_line = at_line;
  record.block_lines = block_lines;
  return record;
}

// One record with its whole expected output in both forms, final newline included.
struct RecordCase {
  NotDecoded record;
  const char* text;
  const char* json;
};

// The JSON "text" field repeats the wording of the text form without its "line N: not decoded: "
// prefix. The record's at_line is written under the key "at_line" or, for kConsumed and
// kIdentifier, under "block", since there it names another block's first line.
TEST(ReportWriter, WritesEachReasonInBothForms) {
  const RecordCase cases[] = {
      {lead_in(1204, 1206, 1, '0'),
       "line 1204: not decoded: line 1206 does not begin with six blanks "
       "(column 1 holds \"0\")\n",
       "{\"type\":\"not_decoded\",\"line\":1204,\"reason\":\"lead_in\","
       "\"at_line\":1206,\"first_column\":1,\"last_column\":1,\"found\":\"0\","
       "\"text\":\"line 1206 does not begin with six blanks (column 1 holds "
       "\\\"0\\\")\"}\n"},
      {year(88, "19"),
       "line 88: not decoded: the year in line 89 does not begin with 20 "
       "(columns 7-8 hold \"19\")\n",
       "{\"type\":\"not_decoded\",\"line\":88,\"reason\":\"year\","
       "\"at_line\":89,\"first_column\":7,\"last_column\":8,\"found\":\"19\","
       "\"text\":\"the year in line 89 does not begin with 20 (columns 7-8 "
       "hold \\\"19\\\")\"}\n"},
      {other(4410, Reason::kEndOfListing, 4412, 3),
       "line 4410: not decoded: the listing ends at line 4412, after 3 of "
       "the block's 5 lines\n",
       "{\"type\":\"not_decoded\",\"line\":4410,\"reason\":\"end\","
       "\"at_line\":4412,\"block_lines\":3,\"text\":\"the listing ends at "
       "line 4412, after 3 of the block's 5 lines\"}\n"},
      {other(1208, Reason::kConsumed, 1204, 5),
       "line 1208: not decoded: consumed as line 5 of the block at line "
       "1204\n",
       "{\"type\":\"not_decoded\",\"line\":1208,\"reason\":\"consumed\","
       "\"block\":1204,\"block_line\":5,\"text\":\"consumed as line 5 of the "
       "block at line 1204\"}\n"},
      {other(30, Reason::kIdentifier, 22, 0),
       "line 30: not decoded: read as the header identifier of the block at "
       "line 22, whose header line has none\n",
       "{\"type\":\"not_decoded\",\"line\":30,\"reason\":\"identifier\","
       "\"block\":22,\"text\":\"read as the header identifier of the block "
       "at line 22, whose header line has none\"}\n"},
      {other(5010, Reason::kStop, 5012, 0),
       "line 5010: not decoded: msgdecode stops in this block, at line "
       "5012\n",
       "{\"type\":\"not_decoded\",\"line\":5010,\"reason\":\"stop\","
       "\"at_line\":5012,\"text\":\"msgdecode stops in this block, at line "
       "5012\"}\n"},
  };
  for (const RecordCase& c : cases) {
    // Names the case in a failure message, as all cases share the same two expectations.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(report(ReportForm::kText,
                     [&](ReportWriter& w) { w.not_decoded(c.record); }),
              c.text);
    EXPECT_EQ(report(ReportForm::kJsonLines,
                     [&](ReportWriter& w) { w.not_decoded(c.record); }),
              c.json);
  }
}

// Listing bytes are quoted so that every byte is seen and the JSON report
// stays ASCII: \xHH in text, \u00HH in JSON, and a quote or backslash is
// escaped in both.
TEST(ReportWriter, EscapesListingBytes) {
  struct Case {
    // Exactly two bytes with no terminator, so a zero byte can be one of them; reading this as a C
    // string would run past its end.
    char found[2];
    const char* text;  // the quoted part of the text form
    const char* json;  // the "found" field
  };
  const Case cases[] = {
      {{'1', '9'}, "\"19\"", "\"found\":\"19\""},
      {{'\t', ' '}, "\"\\x09 \"", "\"found\":\"\\u0009 \""},
      {{'\xC3', '\xA9'}, "\"\\xC3\\xA9\"", "\"found\":\"\\u00C3\\u00A9\""},
      {{'"', '\\'}, "\"\\\"\\\\\"", "\"found\":\"\\\"\\\\\""},
      {{'\x7F', '\0'}, "\"\\x7F\\x00\"", "\"found\":\"\\u007F\\u0000\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    NotDecoded record = year(1, "20");
    // The explicit length keeps a zero byte: for {0x7F, 0} the string has size 2, where a
    // constructor from a C string would stop after one byte.
    record.found = std::string(c.found, 2);
    const std::string text = report(
        ReportForm::kText, [&](ReportWriter& w) { w.not_decoded(record); });
    const std::string json =
        report(ReportForm::kJsonLines,
               [&](ReportWriter& w) { w.not_decoded(record); });
    // The words around the quoted part pin it on both sides, so a stray byte before or after the
    // escapes makes the search fail.
    EXPECT_NE(text.find(std::string("hold ") + c.text + ")"), std::string::npos)
        << text;
    EXPECT_NE(json.find(c.json), std::string::npos) << json;
    for (const char byte : json) {
      // Where char is signed, a byte such as 0xC3 would compare as negative; the cast makes the
      // range check work on 0 to 255. The newline is let through because it ends the record.
      const auto b = static_cast<unsigned char>(byte);
      EXPECT_TRUE(b == '\n' || (b >= 0x20 && b < 0x7F)) << json;
    }
  }
}

// The text form leaves out two things the JSON has: the block's last line (8) and the seventh date
// field (1).
TEST(ReportWriter, WritesDecodedMessages) {
  MessageRecord decoded;
  decoded.header_identifier = 123456;
  const std::int32_t date[kDateFields] = {2020, 4, 30, 12, 34, 56, 1};
  std::copy(date, date + kDateFields, decoded.date);
  EXPECT_EQ(report(ReportForm::kText,
                   [&](ReportWriter& w) { w.decoded(4, 8, decoded); }),
            "line 4: decoded: header identifier 123456, 2020-04-30 12:34:56\n");
  EXPECT_EQ(report(ReportForm::kJsonLines,
                   [&](ReportWriter& w) { w.decoded(4, 8, decoded); }),
            "{\"type\":\"decoded\",\"line\":4,\"last_line\":8,"
            "\"header_identifier\":123456,\"date\":[2020,4,30,12,34,56,1]}\n");

  // Fields are what the listing gave, whatever their size.
  const std::int32_t odd[kDateFields] = {20, 0, -5, 123, 7, 99, 0};
  std::copy(odd, odd + kDateFields, decoded.date);
  decoded.header_identifier = -6002;
  EXPECT_EQ(report(ReportForm::kText,
                   [&](ReportWriter& w) { w.decoded(4, 8, decoded); }),
            "line 4: decoded: header identifier -6002, 20-00--5 123:07:99\n");
}

// In place of a report, the records get the Message the library gives: its
// lines, date, identifier and sensor words decoded (the first block of
// examples/listing.txt).
TEST(ReportWriter, GivesRecordsTheDecodedMessage) {
  // Keeps the decoded messages and counts the other two kinds of record, so the test can show that
  // a decoded record reaches decoded() and nothing else.
  struct Kept : ReportRecords {
    void not_decoded(const NotDecoded&) override { ++others; }
    void decoded(const Message& message) override {
      messages.push_back(message);
    }
    void stop(const Stop&) override { ++others; }
    std::vector<Message> messages;
    int others = 0;
  } kept;
  MessageRecord record;
  const std::int32_t date[kDateFields] = {2020, 4, 30, 12, 34, 56, 1};
  std::copy(date, date + kDateFields, record.date);
  record.header_identifier = 123456;
  // The expected values below show that words are converted, not copied: 12345 gives 415.3 and
  // 45131 gives -417.1, while 40 stays 40. The fourth word is left unset and is expected as 0.
  record.sensor_words[0] = 12345.0f;
  record.sensor_words[1] = 40.0f;
  record.sensor_words[2] = 45131.0f;
  ReportWriter writer(&kept);
  writer.decoded(4, 8, record);
  // Must end the test on failure, since the next line would otherwise index an empty vector.
  ASSERT_EQ(kept.messages.size(), 1u);
  const Message& message = kept.messages[0];
  EXPECT_EQ(message.line, 4);
  EXPECT_EQ(message.last_line, 8);
  EXPECT_TRUE(std::equal(date, date + kDateFields, message.date));
  EXPECT_EQ(message.header_identifier, 123456);
  EXPECT_EQ(message.values[0], 415.3f);
  EXPECT_EQ(message.values[1], 40.0f);
  EXPECT_EQ(message.values[2], -417.1f);
  EXPECT_EQ(message.values[3], 0.0f);
  EXPECT_EQ(kept.others, 0);
}

// One Stop is changed step by step to go through the wordings of its place, so each step relies on
// the fields set before it. The diagnostic appears in the JSON alone, with its carriage returns
// and newlines escaped so that the record stays on one line.
TEST(ReportWriter, WritesTheStopWithItsPlace) {
  const std::string diagnostic = testing::runtime_error_text(
      "Illegal character in numeric input", "READ(UNIT=1");
  Stop stop;
  stop.line = 5012;
  stop.first_column = 29;
  stop.last_column = 39;
  stop.message = "Illegal character in numeric input";
  stop.diagnostic = diagnostic;
  EXPECT_EQ(report(ReportForm::kText, [&](ReportWriter& w) { w.stop(stop); }),
            "line 5012, columns 29-39: msgdecode stops here: Illegal "
            "character in numeric input\n");
  EXPECT_EQ(
      report(ReportForm::kJsonLines, [&](ReportWriter& w) { w.stop(stop); }),
      "{\"type\":\"stop\",\"line\":5012,\"first_column\":29,\"last_column\":39,"
      "\"end_of_listing\":false,\"message\":\"Illegal character in numeric "
      "input\",\"diagnostic\":\"? msgdecode Runtime Error:\\u000D\\u000A? "
      "Illegal character in numeric input\\u000D\\u000A? "
      "READ(UNIT=1,...\\u000A\",\"text\":\"line 5012, columns 29-39: "
      "msgdecode stops here: Illegal character in numeric input\"}\n");

  // Equal columns are written as a single "column 7" in place of a range.
  stop.first_column = stop.last_column = 7;
  EXPECT_EQ(report(ReportForm::kText, [&](ReportWriter& w) { w.stop(stop); }),
            "line 5012, column 7: msgdecode stops here: Illegal character in "
            "numeric input\n");
  // Column 0 means no column is known; the place then comes from end_of_listing.
  stop.first_column = stop.last_column = 0;
  stop.end_of_listing = true;
  stop.message = "Attempt to read past end of file";
  EXPECT_EQ(report(ReportForm::kText, [&](ReportWriter& w) { w.stop(stop); }),
            "line 5012, where the listing ends: msgdecode stops here: "
            "Attempt to read past end of file\n");
  stop.line = 0;
  stop.end_of_listing = false;
  stop.message = "Buffer allocation failed";
  EXPECT_EQ(report(ReportForm::kText, [&](ReportWriter& w) { w.stop(stop); }),
            "msgdecode stops: Buffer allocation failed\n");
}

TEST(ReportWriter, WritesTheSummary) {
  Summary summary;
  summary.lines_read = 76;
  summary.messages_decoded = 12;
  // The counts are indexed by the numeric value of the Reason. The total of 3 in the report is
  // their sum, 1 + 2; the text form skips reasons with a count of zero, while the JSON lists them
  // all.
  summary.not_decoded[static_cast<int>(Reason::kYear)] = 1;
  summary.not_decoded[static_cast<int>(Reason::kConsumed)] = 2;
  EXPECT_EQ(
      report(ReportForm::kText, [&](ReportWriter& w) { w.summary(summary); }),
      "summary: 76 lines read, 12 messages decoded, 3 header lines not "
      "decoded\n"
      "summary: 1 not decoded: the year does not begin with 20\n"
      "summary: 2 not decoded: taken as a line of an earlier block\n"
      "summary: msgdecode would exit with status 0\n");
  EXPECT_EQ(report(ReportForm::kJsonLines,
                   [&](ReportWriter& w) { w.summary(summary); }),
            "{\"type\":\"summary\",\"lines_read\":76,\"messages_decoded\":12,"
            "\"header_lines_not_decoded\":3,\"reasons\":{\"lead_in\":0,"
            "\"year\":1,\"end\":0,\"consumed\":2,\"identifier\":0,\"stop\":0},"
            "\"exit_status\":0}\n");

  // A count of 1 takes the singular, but 0 takes the plural. With no reason counted, the text goes
  // straight from the totals to the exit status.
  Summary one;
  one.lines_read = 1;
  one.messages_decoded = 1;
  one.exit_status = 255;
  EXPECT_EQ(report(ReportForm::kText, [&](ReportWriter& w) { w.summary(one); }),
            "summary: 1 line read, 1 message decoded, 0 header lines not "
            "decoded\n"
            "summary: msgdecode would exit with status 255\n");
}

// A report larger than the buffer reaches the sink whole, in order and in
// whole lines; after a failed write nothing more is handed over.
TEST(ReportOutput, HandsOverEveryLineAndStopsAtAFailure) {
  std::string bytes;
  {
    ReportOutput out(
        [](void* context, const char* text, std::size_t length) {
          // Checks that a write ends at a line's end, so no line is split between two writes; it
          // also needs length to be at least 1.
          EXPECT_EQ(text[length - 1], '\n');
          return append_to_string(context, text, length);
        },
        &bytes);
    // The numbers and their newlines come to 588,890 bytes.
    for (int i = 0; i < 100000; ++i) {
      out.append_number(i);
      out.append('\n');
    }
    out.flush();
    EXPECT_EQ(out.failure(), 0);
  }
  std::string expected;
  for (int i = 0; i < 100000; ++i) expected += std::to_string(i) + "\n";
  EXPECT_EQ(bytes, expected);

  int writes = 0;
  ReportOutput failing(
      [](void* context, const char*, std::size_t) -> std::int32_t {
        ++*static_cast<int*>(context);
        // A nonzero result marks the write as failed, and failure() is expected to hand back this
        // same value.
        return 112;
      },
      &writes);
  // Three buffers' worth without a newline forces a write before the flush. The sink fails on that
  // first call, so neither the rest of the text nor the flush may call it again, and `writes`
  // stays at 1.
  failing.append(std::string(ReportOutput::kBufferSize * 3, 'x'));
  failing.flush();
  EXPECT_EQ(failing.failure(), 112);
  EXPECT_EQ(writes, 1);
}

}  // namespace
}  // namespace msgdecode
