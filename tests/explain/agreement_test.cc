// The report never disagrees with msgdecode. On seeded regression
// listings, the fuzz corpora and random listings full of near misses, each
// at several tab widths:
//  - the messages --all lists are exactly the decoded table's lines, in
//    order (date fields and header identifier as the table has them);
//  - every line with the header tag in columns 1 to 6, up to the last line
//    msgdecode reads, is either decoded or explained, once, and no other
//    line is;
//  - a stop is reported exactly when msgdecode stops, at the place its run
//    records and with the diagnostic it writes, byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "decoder/driver.h"
#include "e2e/regression_listings.h"
#include "explain/explain_run.h"
#include "runtime/run.h"
#include "support/run_program.h"

namespace msgdecode {
namespace {

using testing::ListingRandom;
using testing::TempDir;

// msgdecode's run on the listing, in-process through the run object.
struct Decoding {
  int status = 0;
  std::vector<std::string> table_lines;  // without CR LF
  std::string diagnostic;
  StopPlace place;
};

Decoding decode(const TempDir& dir) {
  Decoding decoding;
  Run run;
  run.diagnostics = [](void* context, const char* bytes, std::size_t length) {
    static_cast<std::string*>(context)->append(bytes, length);
  };
  run.diagnostics_context = &decoding.diagnostic;
  ::unlink(dir.file("table.txt").c_str());
  RunEnded stop;
  decoding.status = run_msgdecode(
      run, {dir.file("listing.txt"), dir.file("table.txt")}, &stop);
  decoding.place = stop.place;
  const std::string table = dir.read("table.txt");
  for (std::size_t at = 0; at < table.size(); at += 188) {
    decoding.table_lines.push_back(table.substr(at, 186));
  }
  return decoding;
}

// A field of a JSON Lines record: a number, or a string with its escapes
// undone (\u00HH gives the byte HH).
std::int64_t number_field(std::string_view record, std::string_view name) {
  const std::string key = "\"" + std::string(name) + "\":";
  const std::size_t at = record.find(key);
  if (at == std::string_view::npos) return -999999;
  return std::strtoll(std::string(record.substr(at + key.size(), 24)).c_str(),
                      nullptr, 10);
}

std::string string_field(std::string_view record, std::string_view name) {
  const std::string key = "\"" + std::string(name) + "\":\"";
  std::size_t at = record.find(key);
  std::string value;
  if (at == std::string_view::npos) return value;
  for (at += key.size(); record[at] != '"'; ++at) {
    if (record[at] != '\\') {
      value += record[at];
    } else if (record[++at] == 'u') {
      value += static_cast<char>(
          std::stoi(std::string(record.substr(at + 3, 2)), nullptr, 16));
      at += 4;
    } else {
      value += record[at];
    }
  }
  return value;
}

// Integer field texts of the table's layout: right-aligned, asterisks when
// the number does not fit.
std::string integer_text(std::int64_t value, std::size_t width) {
  std::string text = std::to_string(value);
  if (text.size() > width) return std::string(width, '*');
  return std::string(width - text.size(), ' ') + text;
}

// Columns 1 to 30 of the table line for a decoded record.
std::string table_prefix(std::string_view record) {
  std::string date = std::string(record.substr(record.find("\"date\":[") + 8));
  std::vector<std::int64_t> fields;
  for (char* at = date.data(); fields.size() < 7; ++at) {
    fields.push_back(std::strtoll(at, &at, 10));
  }
  std::string prefix = integer_text(fields[0], 4);
  for (std::size_t i = 1; i < 7; ++i) {
    prefix += " " + integer_text(fields[i], 2);
  }
  return prefix + " " +
         integer_text(number_field(record, "header_identifier"), 7);
}

// Whether each line carries the header tag, as msgdecode's reader sees
// columns 1 to 6: carriage returns dropped, tabs expanded to `tab_width`
// (kept when it is 0), blanks after the end of the line, and a last line
// without a line feed still a line. Index 0 is line 1.
std::vector<bool> header_lines(const std::string& listing, int tab_width) {
  std::vector<bool> tagged;
  std::string first = "      ";
  std::size_t column = 0;
  auto put = [&](char c) {
    if (column < 6) first[column] = c;
    ++column;
  };
  for (const char c : listing) {
    if (c == '\n') {
      tagged.push_back(first == "01463 ");
      first = "      ";
      column = 0;
    } else if (c == '\r') {
      continue;
    } else if (c == '\t' && tab_width != 0) {
      const std::size_t stop =
          (column / static_cast<std::size_t>(tab_width) + 1) *
          static_cast<std::size_t>(tab_width);
      while (column < stop) put(' ');
    } else {
      put(c);
    }
  }
  if (!listing.empty() && listing.back() != '\n') {
    tagged.push_back(first == "01463 ");
  }
  return tagged;
}

// Checks the report on the listing in `dir` against msgdecode's run.
void expect_agreement(const TempDir& dir, const std::string& listing,
                      int tab_width) {
  const Decoding decoding = decode(dir);
  const testing::Explained explained =
      testing::run_explain({"--json", "--all", dir.file("listing.txt")});
  ASSERT_EQ(explained.status, 0) << explained.err;
  ASSERT_EQ(explained.err, "");

  std::vector<std::string> records;
  for (std::size_t at = 0; at < explained.out.size();) {
    const std::size_t end = explained.out.find('\n', at);
    records.push_back(explained.out.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_FALSE(records.empty());
  const std::string& summary = records.back();
  ASSERT_EQ(string_field(summary, "type"), "summary");

  std::size_t decoded = 0;
  std::size_t not_decoded = 0;
  std::map<std::int64_t, int> reported;  // line -> times reported
  const std::string* stop = nullptr;
  for (const std::string& record : records) {
    const std::string type = string_field(record, "type");
    if (type == "decoded") {
      ASSERT_LT(decoded, decoding.table_lines.size()) << record;
      EXPECT_EQ(table_prefix(record),
                decoding.table_lines[decoded].substr(0, 30))
          << record;
      ++decoded;
      ++reported[number_field(record, "line")];
    } else if (type == "not_decoded") {
      ++not_decoded;
      ++reported[number_field(record, "line")];
    } else if (type == "stop") {
      stop = &record;
    }
  }
  EXPECT_EQ(decoded, decoding.table_lines.size());
  EXPECT_EQ(number_field(summary, "messages_decoded"),
            static_cast<std::int64_t>(decoded));
  EXPECT_EQ(number_field(summary, "header_lines_not_decoded"),
            static_cast<std::int64_t>(not_decoded));

  // The stop, where msgdecode's run stopped and with its diagnostic.
  ASSERT_EQ(stop != nullptr, decoding.status != 0) << decoding.diagnostic;
  const std::vector<bool> tagged = header_lines(listing, tab_width);
  const std::int64_t lines_read = number_field(summary, "lines_read");
  if (stop != nullptr) {
    EXPECT_EQ(string_field(*stop, "diagnostic"), decoding.diagnostic);
    EXPECT_EQ(number_field(*stop, "line"), decoding.place.line);
    EXPECT_EQ(number_field(*stop, "first_column"), decoding.place.first_column);
    EXPECT_EQ(number_field(*stop, "last_column"), decoding.place.last_column);
    EXPECT_EQ(number_field(summary, "exit_status"), 255);
    EXPECT_LE(lines_read, static_cast<std::int64_t>(tagged.size()));
  } else {
    EXPECT_EQ(number_field(summary, "exit_status"), 0);
    EXPECT_EQ(lines_read, static_cast<std::int64_t>(tagged.size()));
  }

  // Every header line read is accounted for once; nothing else is.
  for (std::int64_t line = 1; line <= lines_read; ++line) {
    const auto found = reported.find(line);
    const int times = found == reported.end() ? 0 : found->second;
    EXPECT_EQ(times, tagged[static_cast<std::size_t>(line - 1)] ? 1 : 0)
        << "line " << line;
  }
  EXPECT_TRUE(reported.empty() || reported.rbegin()->first <= lines_read);
}

void expect_agreement_at_tab_widths(const std::string& listing,
                                    std::initializer_list<int> tab_widths) {
  TempDir dir;
  dir.write("listing.txt", listing);
  for (const int tab_width : tab_widths) {
    SCOPED_TRACE("TABSIZE " + std::to_string(tab_width));
    testing::set_environment("TABSIZE", std::to_string(tab_width).c_str());
    expect_agreement(dir, listing, tab_width);
  }
  testing::set_environment("TABSIZE", nullptr);
}

TEST(Agreement, RegressionListings) {
  expect_agreement_at_tab_widths(testing::standard_listing(20000), {8});
  for (const std::uint64_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("varied listing, seed " + std::to_string(seed));
    expect_agreement_at_tab_widths(testing::varied_listing(5000, seed),
                                   {8, 4, 0});
  }
}

TEST(Agreement, FuzzCorpus) {
  const std::filesystem::path corpus =
      std::filesystem::path(MSGDECODE_SOURCE_DIR) / "fuzz/corpus/decode";
  int listings = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    SCOPED_TRACE(entry.path().filename().string());
    expect_agreement_at_tab_widths(
        testing::file_contents(entry.path().string()), {8, 0});
    ++listings;
  }
  EXPECT_GT(listings, 0);
}

// Listings made of the lines that come closest to a block without being
// one: header lines without identifier or with a null value, blocks short
// of a line or with a line too many, header lines where another line of a
// block belongs, blank lines with a number far right, years of the last
// century, tabs, texts in number fields now and then, and no final line
// feed.
std::string near_miss_listing(ListingRandom& random) {
  static const char* const kHeaders[] = {
      "01463 12345", "01463",     "01463 ",  "01463\t7", "01463,,7",
      "01463 /",     "01463 2*5", "01463 ,", "01463 -6", "01463 1 x",
      " 01463 1",    "O1463 1",   "01463\t", "01463 3*"};
  static const char* const kDates[] = {
      "      2020-04-30 12:34:56  1      12345           40        45131",
      "      1999-12-31 23:59:59  4          1",
      "\t2020-04-30 12:34:56  1          7",
      "      20",
      ("      2020-05-01 00:00:00  5      70000           -5          3.5"
       "          N/A"),
      "      2021 1 1"};
  static const char* const kMore[] = {
      "                                      0        57345        17618",
      "",
      "       5",
      "                            ,,,,1",
      "      ",
      "\t\t\t    8197        16434",
      "x"};
  // What a header line without identifier reads on into.
  static const char* const kGaps[] = {"", "      ", "   \t", "       5", ","};
  // Text a number field cannot hold: msgdecode stops.
  static const char* const kStoppers[] = {
      "01463 A1", "      2020-05-01 00:00:00  5        ABC",
      "                                  41210  XYZ"};
  std::string out;
  const std::uint32_t pieces = 1 + random.below(30);
  for (std::uint32_t piece = 0; piece < pieces; ++piece) {
    const char* end = random.below(8) == 0 ? "\r\n" : "\n";
    auto line = [&](const char* text) {
      out += text;
      out += end;
    };
    switch (random.below(7)) {
      case 0:
        line(kHeaders[random.below(std::size(kHeaders))]);
        break;
      case 1:
        line(kDates[random.below(std::size(kDates))]);
        break;
      case 2:
      case 3:
        line(kMore[random.below(std::size(kMore))]);
        break;
      case 4: {
        // A header line with no identifier, the lines its search for one
        // goes through, and now and then a header line at their end.
        line(random.below(2) == 0 ? "01463" : "01463 ");
        const std::uint32_t gaps = random.below(7);
        for (std::uint32_t gap = 0; gap < gaps; ++gap) {
          line(kGaps[random.below(std::size(kGaps))]);
        }
        if (random.below(2) == 0) line("01463 9");
        break;
      }
      case 5:
        if (random.below(6) == 0) {
          line(kStoppers[random.below(std::size(kStoppers))]);
          break;
        }
        [[fallthrough]];
      default: {
        // A block, now and then one line short or long.
        out += "01463 " + std::to_string(random.below(100000)) + end;
        line(
            kDates[random.below(3) == 0 ? random.below(std::size(kDates)) : 0]);
        const std::uint32_t more = 2 + random.below(3);
        for (std::uint32_t n = 0; n < more; ++n) {
          line(
              kMore[random.below(4) == 0 ? random.below(std::size(kMore)) : 0]);
        }
        break;
      }
    }
  }
  if (!out.empty() && random.below(4) == 0) out.pop_back();  // no final LF
  return out;
}

TEST(Agreement, NearMissListings) {
  ListingRandom random(20260430);
  for (int i = 0; i < 1500; ++i) {
    const std::string listing = near_miss_listing(random);
    SCOPED_TRACE("listing " + std::to_string(i) + ":\n" + listing);
    expect_agreement_at_tab_widths(listing, {8, 4, 0});
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace msgdecode
