// The account of a compressed listing: the library explains it as its text
// (explain_json, and the not-decoded results of a Reader), a stopping
// block's lines read again from the start of the decompressed text; with
// decompress false, and in msgdecode-explain, it is explained as the bytes
// msgdecode reads, a "compressed" record naming the kind first.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "explain/explain_run.h"
#include "msgdecode/msgdecode.h"
#include "support/run_program.h"
#include "textio/decompression.h"

namespace {

const std::string kDir = MSGDECODE_COMPRESSED_DIR;

struct Kind {
  const char* extension;
  msgdecode::CompressionKind kind;
};
constexpr Kind kKinds[] = {{"gz", msgdecode::CompressionKind::kGzip},
                           {"xz", msgdecode::CompressionKind::kXz},
                           {"zst", msgdecode::CompressionKind::kZstd},
                           {"bz2", msgdecode::CompressionKind::kBzip2}};

// The example listing, a long one, one of members or frames one after
// another, and one where msgdecode stops inside its last block.
constexpr const char* kListings[] = {"listing.txt", "plain.txt", "joined.txt",
                                     "stops.txt"};

std::string text_of(const char* listing) {
  return std::string(listing) == "listing.txt"
             ? std::string(MSGDECODE_SOURCE_DIR) + "/examples/listing.txt"
             : kDir + "/" + listing;
}

// Every result of a reading with the not-decoded header lines, then the
// lines and bytes consumed, or the stop's diagnostic.
std::string account_of(const std::string& listing) {
  msgdecode::Options options;
  options.not_decoded = true;
  std::string text;
  try {
    msgdecode::Reader reader(listing, options);
    msgdecode::Result result;
    while (reader.next(&result)) {
      if (result.kind == msgdecode::Result::Kind::kMessage) {
        const msgdecode::Message& m = result.message;
        text += "message " + std::to_string(m.line) + ' ' +
                std::to_string(m.last_line) + ' ' +
                std::to_string(m.header_identifier);
        for (const float value : m.values) {
          std::uint32_t bits = 0;
          std::memcpy(&bits, &value, sizeof bits);
          text += ' ' + std::to_string(bits);
        }
      } else {
        const msgdecode::NotDecoded& n = result.not_decoded;
        text += "not decoded " + std::to_string(n.line) + ' ' +
                msgdecode::reason_name(n.reason) + ' ' +
                std::to_string(n.at_line) + ' ' + n.found + ' ' +
                std::to_string(n.block_lines);
      }
      text += '\n';
    }
    text += "end " + std::to_string(reader.lines_read()) + ' ' +
            std::to_string(reader.bytes_consumed()) + '\n';
  } catch (const msgdecode::Error& error) {
    text += "stop " + error.diagnostic();
  }
  return text;
}

TEST(CompressedExplain, ExplainedAsItsText) {
  for (const char* listing : kListings) {
    const std::string text = text_of(listing);
    const std::string report = msgdecode::explain_json(text, true);
    const std::string account = account_of(text);
    ASSERT_NE(account.find("not decoded"), std::string::npos) << listing;
    if (std::string(listing) == "stops.txt") {
      ASSERT_NE(report.find("{\"type\":\"stop\""), std::string::npos);
      ASSERT_NE(account.find("stop ? msgdecode Runtime Error:"),
                std::string::npos);
    }
    for (const Kind& kind : kKinds) {
      if (!msgdecode::compression_available(kind.kind)) continue;
      const std::string name = kDir + "/" + listing + "." + kind.extension;
      SCOPED_TRACE(name);
      EXPECT_EQ(msgdecode::explain_json(name, true), report);
      EXPECT_EQ(msgdecode::explain_json(name), msgdecode::explain_json(text));
      EXPECT_EQ(account_of(name), account);
    }
  }
}

// msgdecode-explain reads a compressed listing as msgdecode does, saying
// first what it begins as, in both forms, whatever kinds the build can
// decompress; explain_json with decompress false is its report.
TEST(CompressedExplain, ProgramNamesTheKindFirst) {
  msgdecode::Options off;
  off.decompress = false;
  for (const Kind& kind : kKinds) {
    const std::string name = kDir + "/plain.txt." + kind.extension;
    SCOPED_TRACE(name);
    const std::string said = std::string("begins as ") +
                             msgdecode::compression_name(kind.kind) +
                             " data does: msgdecode reads a listing as text "
                             "and decodes nothing of compressed data (the "
                             "library reads it decompressed)";
    const auto text = msgdecode::testing::run_explain({name});
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out.rfind("listing: " + said + "\n", 0), 0u) << text.out;
    EXPECT_NE(text.out.find("\nsummary: msgdecode would exit with status 0\n"),
              std::string::npos)
        << text.out;

    const auto json = msgdecode::testing::run_explain({"--json", "--all", name});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out.rfind(std::string("{\"type\":\"compressed\",\"kind\":\"") +
                                 msgdecode::compression_name(kind.kind) +
                                 "\",\"text\":\"" + said + "\"}\n",
                             0),
              0u)
        << json.out.substr(0, 200);
    EXPECT_NE(json.out.find("\"messages_decoded\":0,"), std::string::npos);
    EXPECT_EQ(msgdecode::explain_json(name, true, off), json.out);
  }
  // A text listing says nothing of the kind.
  const std::string example =
      std::string(MSGDECODE_SOURCE_DIR) + "/examples/listing.txt";
  EXPECT_EQ(msgdecode::testing::run_explain({"--json", example}).out,
            msgdecode::explain_json(example, false, off));
  EXPECT_EQ(msgdecode::explain_json(example).find("compressed"),
            std::string::npos);
}

// A kind the build cannot decompress fails the account at its opening, as
// it fails a Reader.
TEST(CompressedExplain, KindTheBuildCannotRead) {
  int unavailable = 0;
  for (const Kind& kind : kKinds) {
    if (msgdecode::compression_available(kind.kind)) continue;
    ++unavailable;
    const std::string name = kDir + "/listing.txt." + kind.extension;
    SCOPED_TRACE(name);
    try {
      msgdecode::explain_json(name);
      ADD_FAILURE() << "explained";
    } catch (const msgdecode::Error& error) {
      EXPECT_EQ(error.code(), 50);
      EXPECT_EQ(error.operation(), msgdecode::ErrorOperation::kOpen);
    }
    EXPECT_EQ(account_of(name).rfind("stop ? System Error:\r\n? This build "
                                     "cannot read ",
                                     0),
              0u);
  }
  if (unavailable == 0) GTEST_SKIP() << "this build reads every kind";
}

}  // namespace
