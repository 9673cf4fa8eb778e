// The library against the programs: the messages a Reader gives, formatted
// by format_table_line, are the program's table, and decode_file writes it;
// explain_json is msgdecode-explain's JSON report byte for byte, and the
// not-decoded results are its records; every kind of failure is an Error
// with the program's diagnostic, code and the system's own number.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "decoder/boundary_listings.h"
#include "e2e/regression_listings.h"
#include "explain/explain_run.h"
#include "library/listing_source.h"
#include "msgdecode/msgdecode.h"
#include "support/engine_setting.h"
#include "support/listing_lines.h"
#include "support/run_program.h"

#if !defined(_WIN32)
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using msgdecode::testing::kLetterListing;
using msgdecode::testing::TempDir;

const std::string kExamples = std::string(MSGDECODE_SOURCE_DIR) + "/examples";


// A header line with no identifier before the end of the listing.
constexpr char kPastEndListing[] = "01463\n      \n      \n      \n";

// The table the Reader's messages make, line by line as the program writes.
std::string table_of(const std::string& listing,
                     const msgdecode::Options& options = {}) {
  msgdecode::Reader reader(listing, options);
  std::string table;
  msgdecode::Message message;
  char line[msgdecode::kTableLineLength];
  while (reader.next(&message)) {
    msgdecode::format_table_line(message, line);
    table.append(line, sizeof line);
    table += "\r\n";
  }
  return table;
}

// The table msgdecode writes for the listing with TABSIZE set to
// `tab_width` (unset when nullptr), and its standard error bytes.
msgdecode::testing::RunResult program_table(const TempDir& dir,
                                            const char* tab_width,
                                            std::string* table) {
  msgdecode::testing::RunOptions options;
  options.directory = dir.path();
  if (tab_width != nullptr) {
    options.env.push_back({"TABSIZE", tab_width});
  } else {
    options.unset_env.push_back("TABSIZE");
  }
  const msgdecode::testing::RunResult result =
      msgdecode::testing::run_msgdecode({"listing.txt", "program.txt"},
                                        options);
  *table = dir.read("program.txt");
  return result;
}

TEST(LibraryTable, ExampleListingGivesTheExampleTable) {
  const std::string listing = kExamples + "/listing.txt";
  const std::string expected =
      msgdecode::testing::file_contents(kExamples + "/decoded.txt");
  EXPECT_EQ(table_of(listing), expected);

  TempDir dir;
  msgdecode::decode_file(listing, dir.file("table.txt"));
  EXPECT_EQ(dir.read("table.txt"), expected);

  msgdecode::Reader reader(listing);
  msgdecode::Message message;
  ASSERT_TRUE(reader.next(&message));
  EXPECT_EQ(message.line, 4);
  EXPECT_EQ(message.last_line, 8);
  const std::int32_t date[] = {2020, 4, 30, 12, 34, 56, 1};
  EXPECT_TRUE(std::equal(date, date + 7, message.date));
  EXPECT_EQ(message.header_identifier, 123456);
  // Before the table's rounding: 415.3 is written "    415.".
  EXPECT_EQ(message.values[0], 415.3f);
  EXPECT_EQ(message.values[2], -417.1f);
  while (reader.next(&message)) {
  }
  EXPECT_FALSE(reader.next(&message));
  EXPECT_EQ(reader.lines_read(), 77);
  EXPECT_EQ(reader.bytes_consumed(),
            static_cast<std::int64_t>(
                msgdecode::testing::file_contents(listing).size()));
}

// Seeded listings of many shapes, at the tab widths the program takes from
// TABSIZE, given to the library as options.tabsize (TABSIZE itself then
// says something else) or left to the program's rule.
TEST(LibraryTable, RegressionListingsGiveTheProgramsTable) {
  struct Listing {
    const char* name;
    std::string bytes;
  };
  const Listing listings[] = {
      {"varied", msgdecode::testing::varied_listing(20000, 1)},
      {"standard", msgdecode::testing::standard_listing(20000)},
  };
  for (const Listing& listing : listings) {
    TempDir dir;
    dir.write("listing.txt", listing.bytes);
    for (const char* tab_width :
         {static_cast<const char*>(nullptr), "4", "0"}) {
      SCOPED_TRACE(std::string(listing.name) + " TABSIZE " +
                   (tab_width != nullptr ? tab_width : "unset"));
      std::string expected;
      const auto run = program_table(dir, tab_width, &expected);
      ASSERT_EQ(run.status, 0) << run.err;
      ASSERT_FALSE(expected.empty());

      msgdecode::Options options;
      if (tab_width != nullptr) {
        options.tabsize = std::stoi(tab_width);
        msgdecode::testing::set_environment("TABSIZE", "13");
      } else {
        msgdecode::testing::set_environment("TABSIZE", nullptr);
      }
      EXPECT_EQ(table_of(dir.file("listing.txt"), options), expected);
      options.not_decoded = true;
      EXPECT_EQ(table_of(dir.file("listing.txt"), options), expected);
      options.not_decoded = false;
      msgdecode::decode_file(dir.file("listing.txt"), dir.file("library.txt"),
                             options);
      EXPECT_EQ(dir.read("library.txt"), expected);
      msgdecode::testing::set_environment("TABSIZE", nullptr);
    }
  }
}

// A field of a JSON record: a number, or a string as the report escapes it.
std::string json_field(std::string_view record, std::string_view name) {
  const std::string key = "\"" + std::string(name) + "\":";
  const std::size_t at = record.find(key);
  if (at == std::string_view::npos) return "";
  std::size_t end = at + key.size();
  if (record[end] == '"') {
    end = record.find('"', end + 1);
    return std::string(
        record.substr(at + key.size() + 1, end - at - key.size() - 1));
  }
  while (end < record.size() && record[end] != ',' && record[end] != '}') {
    ++end;
  }
  return std::string(record.substr(at + key.size(), end - at - key.size()));
}

// The report's record for a result, as far as the result tells it: type,
// line and the fields that name the deciding line.
std::string record_of(const msgdecode::Result& result) {
  if (result.kind == msgdecode::Result::Kind::kMessage) {
    return "decoded " + std::to_string(result.message.line) + " " +
           std::to_string(result.message.last_line) + " " +
           std::to_string(result.message.header_identifier);
  }
  const msgdecode::NotDecoded& record = result.not_decoded;
  std::string text = "not_decoded " + std::to_string(record.line) + " " +
                     msgdecode::reason_name(record.reason) + " " +
                     std::to_string(record.at_line);
  if (record.first_column != 0) {
    text += " " + std::to_string(record.first_column) + "-" +
            std::to_string(record.last_column) + " " + record.found;
  }
  if (record.block_lines != 0) text += " " + std::to_string(record.block_lines);
  return text;
}

std::string record_of(std::string_view json) {
  const std::string type = json_field(json, "type");
  if (type == "decoded") {
    return "decoded " + json_field(json, "line") + " " +
           json_field(json, "last_line") + " " +
           json_field(json, "header_identifier");
  }
  const std::string reason = json_field(json, "reason");
  const bool by_block = reason == "consumed" || reason == "identifier";
  std::string text = "not_decoded " + json_field(json, "line") + " " + reason +
                     " " + json_field(json, by_block ? "block" : "at_line");
  if (!json_field(json, "first_column").empty()) {
    text += ' ';
    text += json_field(json, "first_column") + "-" +
            json_field(json, "last_column") + " " + json_field(json, "found");
  }
  const std::string lines =
      json_field(json, reason == "consumed" ? "block_line" : "block_lines");
  if (!lines.empty()) text += " " + lines;
  return text;
}

// The listings of the comparisons with msgdecode-explain: the example, the
// two stops, and seeded listings full of near misses.
std::vector<std::string> explained_listings() {
  return {msgdecode::testing::file_contents(kExamples + "/listing.txt"),
          kLetterListing, kPastEndListing,
          msgdecode::testing::varied_listing(3000, 2)};
}

TEST(LibraryExplain, JsonReportIsTheProgramsReport) {
  for (const std::string& bytes : explained_listings()) {
    TempDir dir;
    dir.write("listing.txt", bytes);
    const std::string listing = dir.file("listing.txt");
    for (const bool all : {false, true}) {
      SCOPED_TRACE(bytes.substr(0, 40) + (all ? " --all" : ""));
      std::vector<std::string> arguments = {"--json", listing};
      if (all) arguments.insert(arguments.begin(), "--all");
      const auto explained = msgdecode::testing::run_explain(arguments);
      ASSERT_EQ(explained.status, 0) << explained.err;
      EXPECT_EQ(msgdecode::explain_json(listing, all), explained.out);
    }
    msgdecode::testing::set_environment("TABSIZE", "0");
    const auto explained =
        msgdecode::testing::run_explain({"--json", "--all", listing});
    msgdecode::testing::set_environment("TABSIZE", nullptr);
    msgdecode::Options options;
    options.tabsize = 0;
    EXPECT_EQ(msgdecode::explain_json(listing, true, options), explained.out);
  }
}

// Every result, in order, is the record the report gives for that line; a
// stop's records come before the Error, which carries the report's stop.
TEST(LibraryExplain, NotDecodedResultsAreTheReportsRecords) {
  for (const std::string& bytes : explained_listings()) {
    TempDir dir;
    dir.write("listing.txt", bytes);
    const std::string listing = dir.file("listing.txt");
    SCOPED_TRACE(bytes.substr(0, 40));
    const std::string report = msgdecode::explain_json(listing, true);
    std::vector<std::string> expected;
    std::string stop_diagnostic;
    for (std::size_t at = 0; at < report.size();) {
      const std::size_t end = report.find('\n', at);
      const std::string_view json(report.data() + at, end - at);
      const std::string type = json_field(json, "type");
      if (type == "decoded" || type == "not_decoded") {
        expected.push_back(record_of(json));
      } else if (type == "stop") {
        stop_diagnostic = json_field(json, "diagnostic");
      }
      at = end + 1;
    }

    msgdecode::Options options;
    options.not_decoded = true;
    std::vector<std::string> results;
    std::string error;
    try {
      msgdecode::read_listing(listing, options,
                              [&](const msgdecode::Result& result) {
                                results.push_back(record_of(result));
                              });
    } catch (const msgdecode::Error& failure) {
      error = failure.what();
    }
    EXPECT_EQ(results, expected);
    EXPECT_EQ(error.empty(), stop_diagnostic.empty()) << error;
  }
}

// The string of `key` in a JSON record with its escapes read (\" \\ and
// \u00HH, the report's only ones); "" when the record has no such key.
std::string json_text(std::string_view record, std::string_view key) {
  const std::string quoted = "\"" + std::string(key) + "\":\"";
  std::size_t at = record.find(quoted);
  if (at == std::string_view::npos) return "";
  std::string text;
  for (at += quoted.size(); record[at] != '"'; ++at) {
    if (record[at] != '\\') {
      text.push_back(record[at]);
    } else if (record[++at] == 'u') {
      text.push_back(static_cast<char>(
          std::stoi(std::string(record.substr(at + 3, 2)), nullptr, 16)));
      at += 4;
    } else {
      text.push_back(record[at]);
    }
  }
  return text;
}

// The report's words for every not-decoded result, the stop and the
// summary are the Reader's own: its results with explanation() are the
// whole report.
TEST(LibraryExplain, ExplanationIsTheRestOfTheReport) {
  for (const std::string& bytes : explained_listings()) {
    TempDir dir;
    dir.write("listing.txt", bytes);
    const std::string listing = dir.file("listing.txt");
    SCOPED_TRACE(bytes.substr(0, 40));
    std::vector<std::string> expected;
    std::string stop_record = "no stop";
    std::string summary_record;
    const std::string report = msgdecode::explain_json(listing);
    for (std::size_t at = 0; at < report.size();) {
      const std::size_t end = report.find('\n', at);
      const std::string_view json(report.data() + at, end - at);
      const std::string type = json_field(json, "type");
      if (type == "not_decoded") {
        expected.push_back(json_field(json, "line") + " " +
                           json_text(json, "text"));
      } else if (type == "stop") {
        stop_record = json_field(json, "line") + " " +
                      json_field(json, "first_column") + "-" +
                      json_field(json, "last_column") + " " +
                      json_field(json, "end_of_listing") + " " +
                      json_text(json, "message") + "|" +
                      json_text(json, "diagnostic") + "|" +
                      json_text(json, "text");
      } else {
        summary_record = std::string(json);
      }
      at = end + 1;
    }

    msgdecode::Options options;
    options.not_decoded = true;
    msgdecode::Reader reader(listing, options);
    std::vector<std::string> texts;
    std::string text;
    msgdecode::Result result;
    try {
      while (reader.next(&result)) {
        if (result.kind != msgdecode::Result::Kind::kNotDecoded) continue;
        text = std::to_string(result.not_decoded.line) + " ";
        msgdecode::append_report_text(result.not_decoded, &text);
        texts.push_back(text);
      }
    } catch (const msgdecode::Error&) {
    }
    EXPECT_EQ(texts, expected);
    const msgdecode::Explanation explanation = reader.explanation();
    EXPECT_EQ(explanation.compressed, "");
    EXPECT_EQ(explanation.compressed_text, "");
    std::string stop = "no stop";
    if (explanation.stop) {
      const msgdecode::Stop& s = *explanation.stop;
      stop = std::to_string(s.line) + " " + std::to_string(s.first_column) +
             "-" + std::to_string(s.last_column) + " " +
             (s.end_of_listing ? "true" : "false") + " " + s.message + "|" +
             s.diagnostic + "|";
      msgdecode::append_report_text(s, &stop);
    }
    EXPECT_EQ(stop, stop_record);
    const msgdecode::Summary& summary = explanation.summary;
    std::int64_t not_decoded = 0;
    std::string reasons;
    for (int i = 0; i < msgdecode::kNotDecodedReasons; ++i) {
      not_decoded += summary.not_decoded[i];
      reasons += std::string(i > 0 ? "," : "") + "\"" +
                 msgdecode::reason_name(static_cast<msgdecode::Reason>(i)) +
                 "\":" + std::to_string(summary.not_decoded[i]);
    }
    EXPECT_EQ("{\"type\":\"summary\",\"lines_read\":" +
                  std::to_string(summary.lines_read) +
                  ",\"messages_decoded\":" +
                  std::to_string(summary.messages_decoded) +
                  ",\"header_lines_not_decoded\":" +
                  std::to_string(not_decoded) + ",\"reasons\":{" + reasons +
                  "},\"exit_status\":" + std::to_string(summary.exit_status) +
                  "}",
              summary_record);
  }
}

// A listing read as its bytes that begins as gzip data does: the report's
// "compressed" record. Read as its text, and by a Reader without the
// account, there is none.
TEST(LibraryExplain, ExplanationNamesACompressedStart) {
  TempDir dir;
  dir.write("listing.gz", std::string("\x1f\x8b", 2) + "01463 1\n");
  const std::string listing = dir.file("listing.gz");
  msgdecode::Options options;
  options.not_decoded = true;
  options.decompress = false;
  msgdecode::Reader reader(listing, options);
  msgdecode::Result result;
  while (reader.next(&result)) {
  }
  const msgdecode::Explanation explanation = reader.explanation();
  const std::string report = msgdecode::explain_json(listing, false, options);
  const std::string_view first(report.data(), report.find('\n'));
  EXPECT_EQ(json_field(first, "type"), "compressed");
  EXPECT_EQ(explanation.compressed, json_field(first, "kind"));
  EXPECT_EQ(explanation.compressed, "gzip");
  EXPECT_EQ(explanation.compressed_text, json_text(first, "text"));
  EXPECT_FALSE(explanation.stop.has_value());

  msgdecode::Options plain;
  EXPECT_THROW(msgdecode::Reader(listing, plain).explanation(),
               std::logic_error);
}

// How far a Reader has got, after each message and at its end or stop:
// the same whether it also gives the not-decoded lines (the account) or
// not, and the whole listing at its end, a last line without its line end
// included.
TEST(LibraryExplain, BytesConsumedAreTheReadersWithTheAccount) {
  const std::string example =
      msgdecode::testing::file_contents(kExamples + "/listing.txt");
  ASSERT_NE(example.back(), '\n');
  const struct {
    const char* name;
    std::string listing;
  } cases[] = {
      {"the example, whose last line has no line end", example},
      {"the example with a line end after its last line", example + "\n"},
      {"a stop in the second block", kLetterListing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("listing.txt", c.listing);
    std::string seen[2];
    for (const bool not_decoded : {false, true}) {
      msgdecode::Options options;
      options.not_decoded = not_decoded;
      msgdecode::Reader reader(dir.file("listing.txt"), options);
      std::string& positions = seen[not_decoded ? 1 : 0];
      msgdecode::Message message;
      try {
        while (reader.next(&message)) {
          positions += std::to_string(message.line) + " " +
                       std::to_string(reader.bytes_consumed()) + "\n";
        }
        positions += "end ";
      } catch (const msgdecode::Error&) {
        positions += "stop ";
      }
      positions += std::to_string(reader.bytes_consumed()) + "\n";
    }
    EXPECT_EQ(seen[1], seen[0]);
    if (c.listing != kLetterListing) {
      EXPECT_EQ(seen[1].substr(seen[1].rfind("end ")),
                "end " + std::to_string(c.listing.size()) + "\n");
    }
  }
}

TEST(LibraryExplain, ExampleRecordsInFull) {
  msgdecode::Options options;
  options.not_decoded = true;
  msgdecode::Reader reader(kExamples + "/listing.txt", options);
  std::vector<msgdecode::NotDecoded> records;
  msgdecode::Result result;
  int messages = 0;
  while (reader.next(&result)) {
    if (result.kind == msgdecode::Result::Kind::kNotDecoded) {
      records.push_back(result.not_decoded);
    } else {
      ++messages;
    }
  }
  EXPECT_EQ(messages, 12);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].line, 20);
  EXPECT_EQ(records[0].reason, msgdecode::Reason::kYear);
  EXPECT_EQ(records[0].at_line, 21);
  EXPECT_EQ(records[0].first_column, 7);
  EXPECT_EQ(records[0].last_column, 8);
  EXPECT_EQ(records[0].found, "19");
  EXPECT_EQ(records[1].line, 30);
  EXPECT_EQ(records[1].reason, msgdecode::Reason::kLeadIn);
  EXPECT_EQ(records[1].at_line, 31);
  EXPECT_EQ(records[1].first_column, 1);
  EXPECT_EQ(records[1].found, "0");
  EXPECT_EQ(records[2].line, 31);
  EXPECT_EQ(records[2].reason, msgdecode::Reason::kConsumed);
  EXPECT_EQ(records[2].at_line, 30);
  EXPECT_EQ(records[2].block_lines, 2);
  EXPECT_EQ(records[2].found, "");
}

// What each kind of failure carries: the exact message line and kind the
// diagnostic shows, which what() and is_system_failure() give.
struct ExpectedError {
  std::string diagnostic;
  std::string message;
  bool system_failure;
  std::int32_t code;
  msgdecode::ErrorOperation operation;
  int unit;
  std::int64_t line;
  int system_error;
  bool directory;
  bool not_found;
  bool permission_denied;
};

void expect_error(const msgdecode::Error& error,
                  const ExpectedError& expected) {
  EXPECT_EQ(error.diagnostic(), expected.diagnostic);
  EXPECT_EQ(std::string(error.what()), expected.message);
  EXPECT_EQ(error.is_system_failure(), expected.system_failure);
  EXPECT_EQ(error.code(), expected.code);
  EXPECT_EQ(error.operation(), expected.operation);
  EXPECT_EQ(error.unit(), expected.unit);
  EXPECT_EQ(error.line(), expected.line);
  EXPECT_EQ(error.system_error(), expected.system_error);
  EXPECT_EQ(error.is_directory(), expected.directory);
  EXPECT_EQ(error.is_not_found(), expected.not_found);
  EXPECT_EQ(error.is_permission_denied(), expected.permission_denied);
#if defined(_WIN32)
  EXPECT_EQ(error.exit_status(), -1);
#else
  EXPECT_EQ(error.exit_status(), 255);
#endif
}

// A missing file on Windows is 2 (in an existing folder) and 3 (in a
// missing one) from the system itself; on POSIX both are ENOENT, code 3.
#if defined(_WIN32)
constexpr std::int32_t kMissingFileCode = 2;
constexpr int kMissingFileNumber = 2;
constexpr int kFolderNumber = 5;
const char kMissingFileText[] = "The system cannot find the file specified.";
#else
constexpr std::int32_t kMissingFileCode = 3;
constexpr int kMissingFileNumber = ENOENT;
constexpr int kFolderNumber = EISDIR;
const char kMissingFileText[] = "The system cannot find the path specified.";
#endif

TEST(LibraryErrors, MissingListingIsAnErrorAndIsNotCreated) {
  TempDir dir;
  const ExpectedError expected = {
      msgdecode::testing::system_error_text(kMissingFileText, "OPEN(UNIT=1"),
      kMissingFileText,
      true,
      kMissingFileCode,
      msgdecode::ErrorOperation::kOpen,
      1,
      0,
      kMissingFileNumber,
      false,
      true,
      false};
  for (const bool not_decoded : {false, true}) {
    msgdecode::Options options;
    options.not_decoded = not_decoded;
    try {
      msgdecode::Reader reader(dir.file("missing.txt"), options);
      ADD_FAILURE() << "no error";
    } catch (const msgdecode::Error& error) {
      expect_error(error, expected);
    }
  }
  try {
    msgdecode::decode_file(dir.file("missing.txt"), dir.file("table.txt"));
    ADD_FAILURE() << "no error";
  } catch (const msgdecode::Error& error) {
    expect_error(error, expected);
  }
  try {
    msgdecode::explain_json(dir.file("missing.txt"));
    ADD_FAILURE() << "no error";
  } catch (const msgdecode::Error& error) {
    expect_error(error, expected);
  }
  EXPECT_FALSE(dir.exists("missing.txt"));
  EXPECT_FALSE(dir.exists("table.txt"));
}

// A folder is refused with code 5, as a refused permission is; the system's
// own number (EISDIR on POSIX) and is_directory tell them apart. On Windows
// the system gives 5 for both.
TEST(LibraryErrors, FolderAsListingOrTable) {
  TempDir dir;
  dir.write("listing.txt", kLetterListing);
  const std::string folder = dir.file("folder");
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  for (const int unit : {1, 2}) {
    SCOPED_TRACE(unit);
    const std::string operation = "OPEN(UNIT=" + std::to_string(unit);
    try {
      if (unit == 1) {
        msgdecode::Reader reader(folder);
      } else {
        msgdecode::decode_file(dir.file("listing.txt"), folder);
      }
      ADD_FAILURE() << "no error";
    } catch (const msgdecode::Error& error) {
      expect_error(
          error,
          {msgdecode::testing::system_error_text("Access Denied.", operation),
           "Access Denied.", true, 5, msgdecode::ErrorOperation::kOpen, unit, 0,
           kFolderNumber, true, false, false});
    }
  }
}

// system_failure gives, for the system's number of a failure, the Error the
// library itself gives for it: the same bytes and facts.
TEST(LibraryErrors, SystemFailureMatchesTheLibrarysOwn) {
  TempDir dir;
  dir.write("listing.txt", kLetterListing);
  const std::string folder = dir.file("folder");
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  const std::string missing = dir.file("missing.txt");
  const std::string listing = dir.file("listing.txt");
  const std::function<void()> failures[] = {
      [&] { msgdecode::Reader reader(missing); },
      [&] { msgdecode::Reader reader(folder); },
      [&] { msgdecode::decode_file(listing, folder); },
  };
  for (const auto& fail : failures) {
    try {
      fail();
      ADD_FAILURE() << "no error";
    } catch (const msgdecode::Error& error) {
      SCOPED_TRACE(error.diagnostic());
      const msgdecode::Error made = msgdecode::system_failure(
          error.system_error(), error.operation(), error.unit());
#if defined(_WIN32)
      const bool directory = false;  // 5 for a folder and a refusal alike
#else
      const bool directory = error.is_directory();
#endif
      expect_error(made, {error.diagnostic(), error.what(), true, error.code(),
                          error.operation(), error.unit(), 0,
                          error.system_error(), directory, error.is_not_found(),
                          error.code() == 5 && !directory});
    }
  }
  EXPECT_THROW(
      msgdecode::system_failure(0, msgdecode::ErrorOperation::kOpen, 1),
      std::invalid_argument);
#if !defined(_WIN32)
  expect_error(
      msgdecode::system_failure(ENOSPC, msgdecode::ErrorOperation::kWrite, 2),
      {msgdecode::testing::system_error_text(
           "There is not enough space on the disk.", "WRITE(UNIT=2"),
       "There is not enough space on the disk.", true, 112,
       msgdecode::ErrorOperation::kWrite, 2, 0, ENOSPC, false, false, false});
#endif
}

#if !defined(_WIN32)
// Another user is a POSIX means (the Windows build has no permissions to
// refuse under wine): a child process that becomes nobody opens a listing
// it may not read, and exits 0 when the Error is what it should be.
TEST(LibraryErrors, RefusedPermission) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  TempDir dir;
  dir.write("listing.txt", kLetterListing);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(dir.file("listing.txt").c_str(), 0600), 0);
  const std::string listing = dir.file("listing.txt");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 ||
        ::setuid(65534) != 0) {
      ::_exit(2);
    }
    try {
      msgdecode::Reader reader(listing);
    } catch (const msgdecode::Error& error) {
      const bool right =
          error.diagnostic() == msgdecode::testing::system_error_text(
                                    "Access Denied.", "OPEN(UNIT=1") &&
          std::string(error.what()) == "Access Denied." &&
          error.is_system_failure() && error.code() == 5 &&
          error.system_error() == EACCES && error.is_permission_denied() &&
          !error.is_directory() && error.unit() == 1;
      ::_exit(right ? 0 : 3);
    }
    ::_exit(4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

msgdecode::SystemCode refuse_memory(msgdecode::PlatformCall call) {
  return call == msgdecode::PlatformCall::kAllocate ? 8 : 0;
}

// The failures the cases above leave out, each with its exact message line:
// a name the program refuses, a table on a full disk, an error number the
// program has no sentence for (its text is the system's own), and memory
// the system refuses (through the fault hook, every request refused).
TEST(LibraryErrors, EveryOtherKindOfFailure) {
  TempDir dir;
  dir.write("listing.txt", kLetterListing);
  const std::string listing = dir.file("listing.txt");
  struct Case {
    const char* name;
    std::function<void()> call;
    ExpectedError expected;
  };
  using msgdecode::ErrorOperation;
  using msgdecode::testing::runtime_error_text;
  using msgdecode::testing::system_error_text;
  std::vector<Case> cases = {
      {"no listing name",
       [] { msgdecode::Reader reader(""); },
       {runtime_error_text("Bad file specification", "OPEN(UNIT=1"),
        "Bad file specification", false, 10014, ErrorOperation::kOpen, 1, 0, 0,
        false, false, false}},
      {"no table name",
       [&] { msgdecode::decode_file(listing, ""); },
       {runtime_error_text("Bad file specification", "OPEN(UNIT=2"),
        "Bad file specification", false, 10014, ErrorOperation::kOpen, 2, 0, 0,
        false, false, false}},
      {"memory refused to a Reader",
       [&] {
         msgdecode::set_platform_fault_hook(refuse_memory);
         msgdecode::Reader reader(listing);
       },
       {runtime_error_text("Buffer allocation failed", "OPEN(UNIT=1"),
        "Buffer allocation failed", false, 10004, ErrorOperation::kOpen, 1, 0,
        0, false, false, false}},
      {"memory refused to an explanation",
       [&] {
         msgdecode::set_platform_fault_hook(refuse_memory);
         msgdecode::explain_json(listing);
       },
       {runtime_error_text("Buffer allocation failed", "OPEN(UNIT=1"),
        "Buffer allocation failed", false, 10004, ErrorOperation::kOpen, 1, 0,
        0, false, false, false}},
  };
#if !defined(_WIN32)
  ASSERT_EQ(::symlink("loop.txt", dir.file("loop.txt").c_str()), 0);
  cases.push_back(
      {"a table on a full disk",
       [] { msgdecode::decode_file(kExamples + "/listing.txt", "/dev/full"); },
       {system_error_text("There is not enough space on the disk.",
                          "WRITE(UNIT=2"),
        "There is not enough space on the disk.", true, 112,
        ErrorOperation::kWrite, 2, 0, ENOSPC, false, false, false}});
  cases.push_back(
      {"a link to itself (ELOOP, no sentence of the program's)",
       [&] { msgdecode::Reader reader(dir.file("loop.txt")); },
       {system_error_text("Too many levels of symbolic links", "OPEN(UNIT=1"),
        "Too many levels of symbolic links", true,
        msgdecode::kUnmappedErrnoBase + ELOOP, ErrorOperation::kOpen, 1, 0,
        ELOOP, false, false, false}});
#endif
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    try {
      test.call();
      ADD_FAILURE() << "no error";
    } catch (const msgdecode::Error& error) {
      expect_error(error, test.expected);
    }
    msgdecode::set_platform_fault_hook(nullptr);
  }
}

// what() and is_system_failure() are the facts an Error is made with, not a
// reading of its diagnostic: an Error whose diagnostic is empty, or says
// something else, still gives them.
TEST(LibraryErrors, WhatIsTheFailuresMessageNotItsDiagnosticsText) {
  for (const char* diagnostic :
       {"", "? msgdecode Runtime Error:\r\n? Unknown Error\r\n"}) {
    msgdecode::ErrorDetails details;
    details.diagnostic = diagnostic;
    details.code = 5;
    details.message = "Access Denied.";
    details.system_failure = true;
    const msgdecode::Error error(details);
    EXPECT_STREQ(error.what(), "Access Denied.");
    EXPECT_EQ(error.diagnostic(), diagnostic);
    EXPECT_TRUE(error.is_system_failure());
    EXPECT_TRUE(error.is_permission_denied());
  }
}

// A stop inside a block: the messages before it are given, then the Error
// with the program's diagnostic and place, on that call and every later
// one; decode_file leaves the program's table.
TEST(LibraryErrors, StopInsideABlock) {
  struct Case {
    const char* listing;
    ExpectedError expected;
    int messages;
  };
  const Case cases[] = {
      {kLetterListing,
       {msgdecode::testing::runtime_error_text(
            "Illegal character in numeric input", "READ(UNIT=1"),
        "Illegal character in numeric input", false, 10016,
        msgdecode::ErrorOperation::kRead, 1, 7, 0, false, false, false},
       1},
      {kPastEndListing,
       {msgdecode::testing::runtime_error_text(
            "Attempt to read past end of file", "READ(UNIT=1"),
        "Attempt to read past end of file", false, 10013,
        msgdecode::ErrorOperation::kRead, 1, 4, 0, false, false, false},
       0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.expected.diagnostic);
    TempDir dir;
    dir.write("listing.txt", test.listing);
    std::string program;
    const auto run = program_table(dir, nullptr, &program);
    ASSERT_EQ(run.status, 255);
    ASSERT_EQ(run.err, test.expected.diagnostic);

    for (const bool not_decoded : {false, true}) {
      msgdecode::Options options;
      options.not_decoded = not_decoded;
      msgdecode::Reader reader(dir.file("listing.txt"), options);
      msgdecode::Result result;
      int messages = 0;
      std::vector<msgdecode::Reason> reasons;
      for (int call = 0; call < 2; ++call) {
        try {
          while (reader.next(&result)) {
            if (result.kind == msgdecode::Result::Kind::kMessage) {
              ++messages;
            } else {
              reasons.push_back(result.not_decoded.reason);
            }
          }
          ADD_FAILURE() << "no error";
        } catch (const msgdecode::Error& error) {
          expect_error(error, test.expected);
        }
      }
      EXPECT_EQ(messages, test.messages);
      EXPECT_EQ(reasons, not_decoded ? std::vector{msgdecode::Reason::kStop}
                                     : std::vector<msgdecode::Reason>{});
    }

    try {
      msgdecode::decode_file(dir.file("listing.txt"), dir.file("table.txt"));
      ADD_FAILURE() << "no error";
    } catch (const msgdecode::Error& error) {
      expect_error(error, test.expected);
    }
    EXPECT_EQ(dir.exists("table.txt"), dir.exists("program.txt"));
    EXPECT_EQ(dir.read("table.txt"), program);
  }
}

// Everything a read gives, as text: each message with its lines, date,
// identifier and the bits of its values (Reader::next, or read_listing's
// callback), then the Error that ended it; and the table decode_file writes
// over `old_table`, then its Error.
struct LibraryRun {
  std::string pulled;
  std::string table;
};

std::string message_text(const msgdecode::Message& message) {
  std::string text = std::to_string(message.line);
  text += " ";
  text += std::to_string(message.last_line);
  text += " ";
  text += std::to_string(message.header_identifier);
  for (const std::int32_t field : message.date) {
    text += " ";
    text += std::to_string(field);
  }
  for (const float value : message.values) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    text += " ";
    text += std::to_string(bits);
  }
  return text += "\n";
}

std::string error_text(const msgdecode::Error& error) {
  std::string text = "error ";
  text += error.diagnostic();
  text += " ";
  text += std::to_string(error.code());
  text += " line ";
  text += std::to_string(error.line());
  return text += "\n";
}

// A Reader's results as the library's source gives them, then decode_file's
// table, with `threads` and the threaded engine's test setting (chunk edges
// every `chunk_bytes` bytes, 4 threads for the program's rule): the public
// Options carry no test setting, so the run goes through the layer below
// them (library/listing_source), which the Reader and decode_file pass
// their options to.
LibraryRun library_run(const TempDir& dir, const std::string& old_table,
                       int threads, std::int64_t chunk_bytes) {
  msgdecode::Options options;
  options.threads = threads;
  const msgdecode::library::ChunkSetting chunks{chunk_bytes, 4};
  LibraryRun run;
  const std::string listing = dir.file("listing.txt");
  try {
    const std::unique_ptr<msgdecode::library::ListingSource> source =
        msgdecode::library::open_listing(listing, options, chunks);
    msgdecode::Message message;
    msgdecode::NotDecoded not_decoded;
    while (source->next(&message, &not_decoded) ==
           msgdecode::library::SourceStep::kMessage) {
      run.pulled += message_text(message);
    }
    run.pulled += "lines " + std::to_string(source->lines_read()) +
                  " bytes " + std::to_string(source->bytes_consumed()) + "\n";
  } catch (const msgdecode::Error& error) {
    run.pulled += error_text(error);
  }
  const std::string table = dir.file("table.txt");
  std::filesystem::remove(table);
  if (!old_table.empty()) dir.write("table.txt", old_table);
  try {
    msgdecode::library::decode_table_file(listing, table, options, chunks);
  } catch (const msgdecode::Error& error) {
    run.table += error_text(error);
  }
  run.table += dir.exists("table.txt") ? dir.read("table.txt") : "<none>";
  return run;
}

// The library's reads with threads and chunk edges forced every few bytes
// (or at every byte) give, message for message and error for error, what
// one thread gives: the results of a Reader (and read_listing, which is a
// Reader's loop) and decode_file's table, on the example, the boundary
// listings of the threaded engine (a stop among them) and the regression
// listings.
TEST(LibraryThreads, ThreadedReadsGiveTheResultsOfOneThread) {
  struct Case {
    std::string name;
    std::string listing;
    std::string old_table;
    std::vector<std::int64_t> chunk_bytes;
  };
  std::vector<Case> cases = {
      {"example",
       msgdecode::testing::file_contents(kExamples + "/listing.txt"),
       "",
       {1, 7}},
      {"varied",
       msgdecode::testing::varied_listing(1500, 5),
       "old\r\n",
       {4099}},
      {"standard", msgdecode::testing::standard_listing(3000), "", {65536}},
  };
  for (msgdecode::testing::boundary::Case& c :
       msgdecode::testing::boundary::boundary_cases()) {
    cases.push_back(
        {c.name, std::move(c.listing), std::move(c.old_table), {1, 17}});
  }
  msgdecode::testing::set_environment("TABSIZE", nullptr);
  for (const Case& c : cases) {
    TempDir dir;
    dir.write("listing.txt", c.listing);
    for (const std::int64_t bytes : c.chunk_bytes) {
      SCOPED_TRACE(c.name + ", chunk edge every " + std::to_string(bytes));
      // threads 1 stands for one thread whatever the setting says; 0 takes
      // the setting's 4 threads.
      LibraryRun one;
      LibraryRun threaded;
      {
        const msgdecode::testing::WorkerReads reads;
        one = library_run(dir, c.old_table, 1, bytes);
        EXPECT_EQ(reads.count(), 0);
        threaded = library_run(dir, c.old_table, 0, bytes);
        EXPECT_GT(reads.count(), 0);
      }
      EXPECT_TRUE(threaded.pulled == one.pulled);
      EXPECT_TRUE(threaded.table == one.table);
    }
  }
}

TEST(LibraryErrors, NegativeTabWidthOrThreadsAreRefused) {
  msgdecode::Options options;
  options.tabsize = -1;
  EXPECT_THROW(msgdecode::Reader(kExamples + "/listing.txt", options),
               std::invalid_argument);
  options.tabsize.reset();
  options.threads = -2;
  EXPECT_THROW(msgdecode::Reader(kExamples + "/listing.txt", options),
               std::invalid_argument);
}

// The working folder for the life of the object, then the one before: names
// with blanks around them are only blanks around a name when they are the
// whole name, relative to the working folder.
class InFolder {
 public:
  explicit InFolder(const std::string& folder)
      : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~InFolder() { std::filesystem::current_path(before_); }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  std::filesystem::path before_;
};

// Whether the call fails as a missing listing does.
bool fails_as_missing(const std::function<void()>& call) {
  try {
    call();
  } catch (const msgdecode::Error& error) {
    return error.is_not_found() && error.unit() == 1;
  }
  return false;
}

// A name is opened exactly as given: blanks around it are part of it (the
// command line's rule drops them; the library must not, or " big.txt" as a
// table would overwrite big.txt while it is read). An empty name is
// msgdecode's missing argument, and a NUL inside a name is refused rather
// than cutting the name short.
TEST(LibraryNames, NamesAreOpenedExactlyAsGiven) {
  TempDir dir;
  const std::string listing =
      msgdecode::testing::file_contents(kExamples + "/listing.txt");
  const std::string table =
      msgdecode::testing::file_contents(kExamples + "/decoded.txt");
  dir.write("ex.txt", listing);
  dir.write("old.txt", "old table\r\n");
  const InFolder in_folder(dir.path());
  for (const bool not_decoded : {false, true}) {
    msgdecode::Options options;
    options.not_decoded = not_decoded;
    EXPECT_TRUE(
        fails_as_missing([&] { msgdecode::Reader(" ex.txt", options); }));
  }
  EXPECT_TRUE(fails_as_missing([] { msgdecode::explain_json(" ex.txt"); }));
  EXPECT_TRUE(
      fails_as_missing([] { msgdecode::decode_file(" ex.txt", "out.txt"); }));
  EXPECT_FALSE(dir.exists("out.txt"));

  msgdecode::decode_file("ex.txt", " old.txt");
  EXPECT_EQ(dir.read(" old.txt"), table);
  EXPECT_EQ(dir.read("old.txt"), "old table\r\n");
#if !defined(_WIN32)
  // Windows drops trailing blanks from names itself.
  dir.write("ex2.txt ", listing);
  dir.write(" ", listing);
  EXPECT_EQ(table_of("ex2.txt "), table);
  EXPECT_EQ(table_of(" "), table);
  EXPECT_EQ(msgdecode::explain_json("ex2.txt "),
            msgdecode::explain_json("ex.txt"));
#endif

  try {
    msgdecode::Reader reader("");
    ADD_FAILURE() << "no error";
  } catch (const msgdecode::Error& error) {
    EXPECT_EQ(error.diagnostic(), msgdecode::testing::runtime_error_text(
                                      "Bad file specification", "OPEN(UNIT=1"));
  }
  const std::string with_nul("ex.txt\0more", 11);
  EXPECT_THROW(msgdecode::Reader{with_nul}, std::invalid_argument);
  EXPECT_THROW(msgdecode::explain_json(with_nul), std::invalid_argument);
  EXPECT_THROW(msgdecode::decode_file("ex.txt", std::string("t\0ex.txt", 8)),
               std::invalid_argument);
  EXPECT_FALSE(dir.exists("t"));
}

// Values the reader never gives still go through the table's field rules:
// what does not fit its field is asterisks (12345678. needs nine columns),
// and so are infinities and NaN; 0.0005f, a little above one half of a
// thousandth in single precision, rounds up.
TEST(LibraryFormat, TableLineTakesAnyValue) {
  msgdecode::Message message;
  const std::int32_t date[] = {12345, -1, 100, 7, 0, 99, -10};
  std::copy(date, date + 7, message.date);
  message.header_identifier = -1234567;
  const float values[] = {-99999999.0f,
                          12345678.0f,
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN(),
                          1e7f,
                          -999999.9f,
                          -0.0f,
                          0.0005f,
                          -0.0005f,
                          100000.0f,
                          1.5f,
                          2.5f,
                          -2.5f,
                          1e-30f,
                          9999.9995f};
  std::copy(values, values + 16, message.values);
  char line[msgdecode::kTableLineLength + 1] = {};
  msgdecode::format_table_line(message, line);
  EXPECT_EQ(std::string(line),
            "**** -1 **  7  0 99 ** *******************************"
            "******************************************     0.000     0.001"
            "    -0.001100000.000     1.500     2.500    -2.500     0.000"
            "  9999.999");
}

// The table `table` read by a TableReader and written again by a
// TableWriter, through a block of three lines so that it fills and is
// cleared on the way.
std::string rewritten(std::string_view table) {
  msgdecode::TableReader reader(table);
  char block[3 * msgdecode::kTableLineBytes];
  msgdecode::TableWriter writer(block, sizeof block);
  std::string out;
  msgdecode::TableRow row;
  while (reader.next(&row)) {
    EXPECT_EQ(row.message.line, reader.lines_read());
    EXPECT_LE(static_cast<std::size_t>(row.message.line),
              reader.rows_at_most());
    if (writer.full()) {
      out.append(block, writer.size());
      writer.clear();
    }
    EXPECT_TRUE(writer.add(row));
  }
  EXPECT_FALSE(reader.next(&row));
  out.append(block, writer.size());
  return out;
}

// Every table the program writes reads back into rows that write it again
// byte for byte: the example and the regression listings' tables; with LF
// alone as line ends, and the last line without one, the same rows.
TEST(LibraryTableFile, ProgramsTablesReadAndWriteBackByteForByte) {
  const std::string example =
      msgdecode::testing::file_contents(kExamples + "/decoded.txt");
  EXPECT_EQ(rewritten(example), example);
  msgdecode::TableReader reader(example);
  msgdecode::TableRow row;
  ASSERT_TRUE(reader.next(&row));
  const std::int32_t date[] = {2020, 4, 30, 12, 34, 56, 1};
  EXPECT_TRUE(std::equal(date, date + 7, row.message.date));
  EXPECT_EQ(row.message.header_identifier, 123456);
  EXPECT_FALSE(row.header_missing);
  EXPECT_EQ(row.message.values[0], 415.0f);  // "    415."
  EXPECT_EQ(row.message.values[2], -417.1f);
  int missing = 0;
  while (reader.next(&row)) missing += row.header_missing ? 1 : 0;
  EXPECT_EQ(reader.lines_read(), 12);
  EXPECT_EQ(missing, 1);  // the identifier too wide for I7

  std::string lf = example;
  for (std::size_t at; (at = lf.find("\r\n")) != std::string::npos;) {
    lf.erase(at, 1);
  }
  EXPECT_EQ(rewritten(lf), example);
  EXPECT_EQ(rewritten(lf.substr(0, lf.size() - 1)), example);
  EXPECT_EQ(rewritten(example.substr(0, example.size() - 1)), example);
  EXPECT_EQ(rewritten(""), "");

  for (const std::string& listing :
       {msgdecode::testing::varied_listing(20000, 1),
        msgdecode::testing::standard_listing(20000)}) {
    TempDir dir;
    dir.write("listing.txt", listing);
    std::string table;
    ASSERT_EQ(program_table(dir, nullptr, &table).status, 0);
    ASSERT_FALSE(table.empty());
    EXPECT_TRUE(rewritten(table) == table);
  }
}

// A line that is not a table line ends the reading with its number, after
// the rows before it, on that call and every later one: each kind of fault
// in line 2 of the example's first three lines.
TEST(LibraryTableFile, ReaderNamesTheFirstLineThatIsNoTableLine) {
  const std::string example =
      msgdecode::testing::file_contents(kExamples + "/decoded.txt");
  const std::string line = example.substr(0, 186);
  struct Case {
    const char* fault;
    std::string line2;
    std::int64_t bad_line;
  };
  const auto with = [&line](std::size_t column, const char* text) {
    std::string changed = line;
    changed.replace(column - 1, std::strlen(text), text);
    return changed + "\r\n";
  };
  const Case cases[] = {
      {"185 characters", line.substr(1) + "\r\n", 2},
      {"187 characters", line + " \r\n", 2},
      {"an empty line", "\r\n", 2},
      {"a CR alone as its end", line + "\r", 2},
      {"a line end among its columns",
       line.substr(0, 100) + "\n" + line.substr(100) + "\r\n", 2},
      {"a letter in value 3", with(50, "A"), 2},
      {"blanks inside value 1", with(31, "   4 5. "), 2},
      {"a plus sign", with(31, "   +415."), 2},
      {"value 16 all blanks", with(177, "          "), 2},
      {"no blank in column 5", with(5, "0"), 2},
      {"no blank in column 23", with(23, "1"), 2},
      {"a date field of asterisks", with(9, "**"), 2},
      {"a point in the identifier", with(24, " 1234.5"), 2},
      {"a minus after the digits", with(27, "456-"), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    const std::string table = line + "\r\n" + c.line2 + line + "\r\n";
    msgdecode::TableReader reader(table);
    msgdecode::TableRow row;
    ASSERT_TRUE(reader.next(&row));
    for (int call = 0; call < 2; ++call) {
      try {
        reader.next(&row);
        ADD_FAILURE() << "no error";
      } catch (const msgdecode::TableLineError& error) {
        EXPECT_EQ(error.line(), c.bad_line);
        EXPECT_EQ(std::string(error.what()),
                  "line 2 is not a line of a decoded table");
      }
    }
    EXPECT_EQ(reader.lines_read(), 1);
  }
  msgdecode::TableReader first("2020  4 30\r\n");
  msgdecode::TableRow row;
  EXPECT_THROW(first.next(&row), std::invalid_argument);
}

// A value that is not finite or too wide for its field, and a missing
// identifier, are the field's asterisks; read back they are NaN and missing,
// which write the same line again.
TEST(LibraryTableFile, WhatDoesNotFitIsAsterisksAndReadsBack) {
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  struct Case {
    int value;  // 0 to 15, or -1 for the header identifier missing
    float number;
    int column;  // from 1
    int width;
  };
  const Case cases[] = {
      {0, std::numeric_limits<float>::quiet_NaN(), 31, 8},
      {1, kInfinity, 39, 8},
      {0, -1e7f, 31, 8},  // "-10000000." is ten characters
      {2, -kInfinity, 47, 10},
      {15, std::numeric_limits<float>::quiet_NaN(), 177, 10},
      {3, 1e7f, 57, 10},  // "10000000.000" is twelve
      {-1, 0.0f, 24, 7},
  };
  msgdecode::Reader reader(kExamples + "/listing.txt");
  msgdecode::TableRow row;
  ASSERT_TRUE(reader.next(&row.message));
  char expected[msgdecode::kTableLineLength];
  msgdecode::format_table_line(row.message, expected);
  for (const Case& c : cases) {
    SCOPED_TRACE("column " + std::to_string(c.column));
    msgdecode::TableRow changed = row;
    if (c.value < 0) {
      changed.header_missing = true;
    } else {
      changed.message.values[c.value] = c.number;
    }
    char block[msgdecode::kTableLineBytes];
    msgdecode::TableWriter writer(block, sizeof block);
    ASSERT_TRUE(writer.add(changed));
    EXPECT_TRUE(writer.full());
    EXPECT_FALSE(writer.add(changed));
    std::string wanted(expected, sizeof expected);
    wanted.replace(static_cast<std::size_t>(c.column - 1),
                   static_cast<std::size_t>(c.width),
                   static_cast<std::size_t>(c.width), '*');
    const std::string line(block, writer.size());
    ASSERT_EQ(line, wanted + "\r\n");

    msgdecode::TableReader back(line);
    msgdecode::TableRow read;
    ASSERT_TRUE(back.next(&read));
    EXPECT_EQ(read.header_missing, c.value < 0);
    if (c.value >= 0) {
      EXPECT_TRUE(std::isnan(read.message.values[c.value]));
    }
    EXPECT_EQ(rewritten(line), line);
  }
  // Tables written before asterisks stood for them spelt the words out.
  std::string spelt(expected, sizeof expected);
  spelt.replace(46, 20, "      -INF       NaN");
  msgdecode::TableReader old(spelt);
  ASSERT_TRUE(old.next(&row));
  EXPECT_EQ(row.message.values[2], -kInfinity);
  EXPECT_TRUE(std::isnan(row.message.values[3]));
}

}  // namespace
