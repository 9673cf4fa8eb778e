#include "decoder/decoded_line.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "decoder/layouts.h"
#include "decoder/message_record.h"
#include "decoder/sensor_word.h"
#include "runtime/connections.h"
#include "runtime/run.h"
#include "support/run_program.h"
#include "textio/text_stream.h"

namespace msgdecode {
namespace {

using ::msgdecode::testing::run_in_process;
using ::msgdecode::testing::RunResult;
using ::msgdecode::testing::TempDir;

// A message: its record, sensor words included, and the values they decode
// to.
struct Message {
  MessageRecord record;
  // Handed to the writers beside the record, from which the tests fill in just the date and the
  // header identifier.
  float decoded[kSensorWords];
};

Message message_of_words(const MessageRecord& record) {
  Message m;
  m.record = record;
  for (int i = 0; i < kSensorWords; ++i) {
    m.decoded[i] = decode_sensor_word(record.sensor_words[i]);
  }
  return m;
}

// The message dated 2020-04-30 12:34:56 1 with header identifier 123456 and
// the sensor words 12345 40 45131 8191 / 0 57345 17618 30254 /
// 41210 1 65535 100 / 8197 16434 49155 32775: 415.3, 40, -417.1, 8191,
// 0, -0.001, 12.34, 5.678, -25, 1, -8.191, 100, 0.5, 0.5, -0.03, -7.
MessageRecord worked_record() {
  MessageRecord record;
  const std::int32_t date[kDateFields] = {2020, 4, 30, 12, 34, 56, 1};
  for (int i = 0; i < kDateFields; ++i) record.date[i] = date[i];
  record.header_identifier = 123456;
  const float words[kSensorWords] = {12345, 40,    45131, 8191, 0,     57345,
                                     17618, 30254, 41210, 1,    65535, 100,
                                     8197,  16434, 49155, 32775};
  for (int i = 0; i < kSensorWords; ++i) record.sensor_words[i] = words[i];
  return record;
}

// The date fills columns 1 to 22 and the identifier columns 24 to 30. Values 1 and 2 take eight
// columns each without decimals, so 415.3 shows as 415., and the other fourteen take ten columns
// with three decimals: 30 + 16 + 140 = 186.
const std::string kWorkedLine =
    "2020  4 30 12 34 56  1  123456    415.     40.  -417.100  8191.000"
    "     0.000    -0.001    12.340     5.678   -25.000     1.000    -8.191"
    "   100.000     0.500     0.500    -0.030    -7.000";

// Writes the messages as consecutive decoded lines to a fresh file and
// gives the file's bytes.
std::string decoded_table(const std::vector<Message>& messages) {
  TempDir dir;
  const std::string path = dir.file("table");
  const RunResult result = run_in_process([&](msgdecode::Run& run) {
    TextStream out(connect_stream(run, 2, path.data(),
                                  static_cast<std::int32_t>(path.size())));
    KeptLayout layout(kDecodedLineLayout);
    for (const Message& m : messages) {
      write_decoded_line(&out, layout, m.record);
    }
    end_run(run);
  });
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  return dir.read("table");
}

TEST(DecodedLineTest, WorkedExample) {
  ASSERT_EQ(kWorkedLine.size(), 186u);
  EXPECT_EQ(decoded_table({message_of_words(worked_record())}),
            kWorkedLine + "\r\n");
}

TEST(DecodedLineTest, FieldVariantsChangeOnlyTheirColumns) {
  struct Variant {
    const char* name;
    void (*change)(MessageRecord&);
    std::size_t first_column;  // counted from 1
    std::string text;
  };
  const Variant variants[] = {
      {"identifier too wide for seven columns",
       [](MessageRecord& r) { r.header_identifier = 12345678; }, 24, "*******"},
      {"negative zero", [](MessageRecord& r) { r.sensor_words[0] = 32768; }, 31,
       "      0."},
      {"year in value 2", [](MessageRecord& r) { r.sensor_words[1] = 2020; },
       39, "   2020."},
  };
  std::vector<Message> messages;
  for (const Variant& v : variants) {
    MessageRecord record = worked_record();
    v.change(record);
    messages.push_back(message_of_words(record));
  }
  // Consecutive lines, nothing between them.
  const std::string table = decoded_table(messages);
  ASSERT_EQ(table.size(), std::size(variants) * 188);
  for (std::size_t i = 0; i < std::size(variants); ++i) {
    SCOPED_TRACE(variants[i].name);
    std::string expected = kWorkedLine;
    expected.replace(variants[i].first_column - 1, variants[i].text.size(),
                     variants[i].text);
    EXPECT_EQ(table.substr(i * 188, 188), expected + "\r\n");
  }
}

// Writes the messages with one of the two writers and gives the file.
using Writer = void (*)(TextStream*, KeptLayout&, const MessageRecord&,
                        const float*);

std::string table_written_by(Writer writer,
                             const std::vector<Message>& messages) {
  TempDir dir;
  const std::string path = dir.file("table");
  const RunResult result = run_in_process([&](msgdecode::Run& run) {
    TextStream out(connect_stream(run, 2, path.data(),
                                  static_cast<std::int32_t>(path.size())));
    KeptLayout layout(kDecodedLineLayout);
    for (const Message& m : messages) {
      writer(&out, layout, m.record, m.decoded);
    }
    end_run(run);
  });
  EXPECT_EQ(result.status, 0);
  return dir.read("table");
}

// Every sensor word, in every one of the sixteen value columns (both F8.0
// and F10.3), words that are no whole number from 0 to 65535, and date
// fields and identifiers of every width, sign and overflow: the line
// formatted in one pass is the statement's with the decoded values.
TEST(DecodedLineTest, OnePassLineIsTheStatementsLine) {
  std::vector<Message> messages;
  std::uint32_t state = 12345;
  auto next = [&state]() {
    state = state * 1103515245u + 12345u;
    return static_cast<std::int32_t>(state);
  };
  const std::int32_t edges[] = {0,       -1,        9,        10,      99,
                                100,     -9,        -10,      999,     9999,
                                10000,   -999,      1000000,  9999999, 10000000,
                                -999999, INT32_MIN, INT32_MAX};
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  const float odd_words[] = {-5.0f,    3.5f,      -0.0f,      65535.5f,
                             70000.0f, 8191.9f,   0.999f,     1e9f,
                             -1e9f,    kInfinity, -kInfinity, std::nanf("")};
  for (std::uint32_t word = 0; word < 65536 + std::size(odd_words); ++word) {
    MessageRecord record;
    for (int i = 0; i < kSensorWords; ++i) {
      // Column i holds word + 4096 i: every word reaches every column.
      const std::uint32_t n = word + static_cast<std::uint32_t>(i);
      record.sensor_words[i] =
          word < 65536
              ? static_cast<float>(
                    (word + 4096u * static_cast<std::uint32_t>(i)) % 65536u)
              : odd_words[n % std::size(odd_words)];
    }
    for (int i = 0; i < kDateFields; ++i) {
      record.date[i] =
          word % 3 == 0
              ? edges[(word + static_cast<std::uint32_t>(i)) % std::size(edges)]
              : next() % 20000;
    }
    record.header_identifier =
        word % 2 == 0 ? edges[word / 2 % std::size(edges)] : next();
    messages.push_back(message_of_words(record));
  }
  const std::string one_pass = table_written_by(
      [](TextStream* out, KeptLayout&, const MessageRecord& record,
         const float*) { write_fixed_decoded_line(out, record); },
      messages);
  const std::string statement =
      table_written_by(write_decoded_line_by_statement, messages);
  ASSERT_EQ(one_pass.size(), messages.size() * 188);
  EXPECT_TRUE(one_pass == statement);
  // The program's writer: the statement first, then the one pass.
  EXPECT_TRUE(
      table_written_by(
          [](TextStream* out, KeptLayout& layout, const MessageRecord& record,
             const float*) { write_decoded_line(out, layout, record); },
          messages) == statement);
  // The threaded decoding's lines, formatted on their own, and the
  // library's, which test every value.
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const std::string line = statement.substr(i * 188, 186);
    char text[kDecodedLineLength];
    format_just_decoded_line(messages[i].record, text);
    ASSERT_EQ(std::string(text, sizeof text), line) << "message " << i;
    format_decoded_line(messages[i].record, messages[i].decoded, text);
    ASSERT_EQ(std::string(text, sizeof text), line) << "message " << i;
  }
}

// The short way of reading a value field gives the conversion of the whole
// text for every text the table writes below 2^24 units of its last
// decimal, both signs (F10.3 and F8.0), and for the texts next to it that
// the short way leaves.
TEST(DecodedLineTest, ValueFieldsShortWayIsTheTextsConversion) {
  char text[16];
  const auto same = [&text](int width, int decimals) {
    float short_way = 0.0f;
    float by_text = 0.0f;
    const bool read = read_table_value(text, width, decimals, &short_way);
    const bool read_by_text = read_table_value_by_text(text, width, &by_text);
    return read == read_by_text &&
           (!read || std::bit_cast<std::uint32_t>(short_way) ==
                         std::bit_cast<std::uint32_t>(by_text));
  };
  // `number` right-aligned in `width` columns of text.
  const auto put = [&text](const std::string& number, int width) {
    std::memset(text, ' ', static_cast<std::size_t>(width));
    std::memcpy(text + width - static_cast<int>(number.size()), number.data(),
                number.size());
  };
  for (std::uint32_t q = 0; q < (1u << 24) + 4096; ++q) {
    const std::string sign = q % 3 == 0 ? "-" : "";
    const std::string thousandths = std::to_string(1000 + q % 1000).substr(1);
    put(sign + std::to_string(q / 1000) + "." + thousandths, 10);
    ASSERT_TRUE(same(10, 3)) << std::string(text, 10);
    if (q < 1000000) {
      put(sign + std::to_string(q) + ".", 8);
      ASSERT_TRUE(same(8, 0)) << std::string(text, 8);
    }
  }
  for (const char* field :
       {"  1.5e+2 ", "     .500", "   -0.000", "    0.50 ", " 12345678",
        " 1 2.000 ", "   +1.000", "       -.", "999999.99", "         "}) {
    std::memcpy(text, field, 9);
    EXPECT_TRUE(same(9, 3)) << field;
  }
}

}  // namespace
}  // namespace msgdecode
