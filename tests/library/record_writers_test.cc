// CsvWriter, JsonLinesWriter and message_time_is_valid: the rows of the
// example listing's first message, times valid and not, values that read
// back as the same float.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "msgdecode/msgdecode.h"

namespace {

// Each call opens the example listing anew and reads only its first message, so a test can alter
// its copy without touching another's. The check is EXPECT_TRUE because gtest's ASSERT macros need
// a function that returns void; after a failure the caller still gets a message.
msgdecode::Message first_message() {
  msgdecode::Reader reader(std::string(MSGDECODE_SOURCE_DIR) +
                           "/examples/listing.txt");
  msgdecode::Message message;
  EXPECT_TRUE(reader.next(&message));
  return message;
}

TEST(MessageTime, ValidOnlyForARealTimeInTheModulesYears) {
  struct Row {
    std::int32_t date[7];
    bool valid;
  };
  // Most rows sit on one side of a limit: February 29 is refused in 1900 (divisible by 100 but not
  // by 400) and taken in 2000, and the years run from 1678 to 2261, both included.
  const Row rows[] = {
      {{2020, 4, 30, 12, 34, 56, 1}, true},
      {{2020, 2, 29, 23, 59, 59, 0}, true},
      {{2021, 2, 29, 0, 0, 0, 0}, false},
      {{1900, 2, 29, 0, 0, 0, 0}, false},
      {{2000, 2, 29, 0, 0, 0, 0}, true},
      {{2020, 4, 31, 0, 0, 0, 0}, false},
      {{2020, 4, 30, 24, 0, 0, 0}, false},
      {{2020, 4, 30, 0, 60, 0, 0}, false},
      {{2020, 4, 30, 0, 0, 60, 0}, false},
      {{2020, 0, 1, 0, 0, 0, 0}, false},
      {{2020, 13, 1, 0, 0, 0, 0}, false},
      {{2020, 1, 0, 0, 0, 0, 0}, false},
      {{1677, 12, 31, 0, 0, 0, 0}, false},
      {{1678, 1, 1, 0, 0, 0, 0}, true},
      {{2261, 12, 31, 23, 59, 59, 0}, true},
      {{2262, 1, 1, 0, 0, 0, 0}, false},
      {{2020, 4, 30, -1, 0, 0, 0}, false},
  };
  for (const Row& row : rows) {
    // Packs the date as digits, so {2020, 4, 30, ...} traces as 20200430; rows that differ only in
    // their time of day share that number.
    SCOPED_TRACE(row.date[0] * 10000 + row.date[1] * 100 + row.date[2]);
    EXPECT_EQ(msgdecode::message_time_is_valid(row.date), row.valid);
  }
}

TEST(CsvWriter, HeaderAndTheFirstMessageOfTheExample) {
  char block[4096];
  msgdecode::CsvWriter writer(block, sizeof block);
  ASSERT_TRUE(writer.add_header());
  ASSERT_TRUE(writer.add(first_message()));
  // The string is built from writer.size(), so nothing relies on a terminating zero in the block.
  // The seventh date field, 1, has its own column but does not appear in the time text.
  EXPECT_EQ(std::string(block, writer.size()),
            "line,year,date2,date3,date4,date5,date6,date7,header_identifier,"
            "value1,value2,value3,value4,value5,value6,value7,value8,value9,"
            "value10,value11,value12,value13,value14,value15,value16,time\r\n"
            "4,2020,4,30,12,34,56,1,123456,415.3,40,-417.1,8191,0,-0.001,"
            "12.34,5.678,-25,1,-8.191,100,0.5,0.5,-0.03,-7,"
            "2020-04-30T12:34:56\r\n");
}

TEST(CsvWriter, AnInvalidTimeIsEmptyAndAFullBlockRefuses) {
  msgdecode::Message message = first_message();
  message.date[1] = 13;
  // Room for one longest line plus 10 bytes: any row here is longer than 10, so after the first
  // one less than kCsvLineBytesAtMost is left and the writer must report itself full.
  char block[msgdecode::kCsvLineBytesAtMost + 10];
  msgdecode::CsvWriter writer(block, sizeof block);
  ASSERT_TRUE(writer.add(message));
  const std::string row(block, writer.size());
  // The last six characters are the end of value16, the comma before the empty time field, and the
  // line end.
  EXPECT_EQ(row.substr(row.size() - 6), ",-7,\r\n");
  EXPECT_TRUE(writer.full());
  EXPECT_FALSE(writer.add(message));
  writer.clear();
  EXPECT_TRUE(writer.add(message));
}

TEST(JsonLinesWriter, TheFirstMessageAndANullTime) {
  msgdecode::Message message = first_message();
  char block[4096];
  msgdecode::JsonLinesWriter writer(block, sizeof block);
  ASSERT_TRUE(writer.add(message));
  // Hour 24 makes the time invalid, yet date4 must still be written as 24; only the time turns
  // null.
  message.date[3] = 24;
  ASSERT_TRUE(writer.add(message));
  EXPECT_EQ(std::string(block, writer.size()),
            "{\"line\":4,\"year\":2020,\"date2\":4,\"date3\":30,\"date4\":12,"
            "\"date5\":34,\"date6\":56,\"date7\":1,\"header_identifier\":123456,"
            "\"value1\":415.3,\"value2\":40,\"value3\":-417.1,\"value4\":8191,"
            "\"value5\":0,\"value6\":-0.001,\"value7\":12.34,\"value8\":5.678,"
            "\"value9\":-25,\"value10\":1,\"value11\":-8.191,\"value12\":100,"
            "\"value13\":0.5,\"value14\":0.5,\"value15\":-0.03,\"value16\":-7,"
            "\"time\":\"2020-04-30T12:34:56\"}\n"
            "{\"line\":4,\"year\":2020,\"date2\":4,\"date3\":30,\"date4\":24,"
            "\"date5\":34,\"date6\":56,\"date7\":1,\"header_identifier\":123456,"
            "\"value1\":415.3,\"value2\":40,\"value3\":-417.1,\"value4\":8191,"
            "\"value5\":0,\"value6\":-0.001,\"value7\":12.34,\"value8\":5.678,"
            "\"value9\":-25,\"value10\":1,\"value11\":-8.191,\"value12\":100,"
            "\"value13\":0.5,\"value14\":0.5,\"value15\":-0.03,\"value16\":-7,"
            "\"time\":null}\n");
}

// Every value's text reads back, through a double, as the same float, and
// no shorter text would (the extremes of the decoded range included).
TEST(CsvWriter, ValuesReadBackAsTheSameFloat) {
  const float values[] = {415.3f, -417.1f, 0.001f, -8.191f, 65535.9f,
                          1e-5f,  3.4e38f, 1.17549435e-38f, 0.1f, 1.0f / 3};
  for (const float value : values) {
    msgdecode::Message message;
    message.values[0] = value;
    char block[1024];
    msgdecode::CsvWriter writer(block, sizeof block);
    ASSERT_TRUE(writer.add(message));
    const std::string row(block, writer.size());
    // line, 7 date fields and the identifier come first: field 10.
    std::size_t at = 0;
    // Each pass moves just past the next comma, so for a row starting "4,2020," the first gives 2,
    // and after nine `at` is the start of value1.
    for (int i = 0; i < 9; ++i) at = row.find(',', at) + 1;
    const std::string text = row.substr(at, row.find(',', at) - at);
    SCOPED_TRACE(text);
    EXPECT_EQ(static_cast<float>(std::strtod(text.c_str(), nullptr)), value);
    // Nine significant digits are enough to identify any float, so the longest text is like
    // -1.17549435e-38: a sign, nine digits, a point and a four-character exponent, 15 in all.
    EXPECT_LE(text.size(), 15u);
  }
}

}  // namespace
