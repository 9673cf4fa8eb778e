// A listing read through a read function the caller supplies
// (library::open_listing_over): its messages and its stop are those of the
// same bytes read from a pipe, however the function hands them over, the
// kept-history rule included; a failing function stops the reading with
// its code as a failing read would.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "library/listing_source.h"
#include "msgdecode/msgdecode.h"
#include "runtime/platform.h"
#include "support/long_block_listings.h"
#include "support/run_program.h"

namespace {

using msgdecode::library::ListingSource;
using msgdecode::library::SourceStep;
using msgdecode::testing::TempDir;

// The bytes of a listing handed over `piece` at a time (the whole request
// when 0), then `failure` instead of the end when it is not 0.
struct Feed {
  const std::string* bytes = nullptr;
  std::size_t piece = 0;
  std::int32_t failure = 0;
  std::size_t at = 0;
  std::int32_t calls = 0;
};

std::int32_t read_feed(void* context, void* buffer, std::int32_t count,
                       std::int32_t* got) {
  Feed& feed = *static_cast<Feed*>(context);
  ++feed.calls;
  std::size_t size = feed.bytes->size() - feed.at;
  if (size > static_cast<std::size_t>(count)) {
    size = static_cast<std::size_t>(count);
  }
  if (feed.piece != 0 && size > feed.piece) size = feed.piece;
  if (size == 0 && feed.failure != 0) return feed.failure;
  std::memcpy(buffer, feed.bytes->data() + feed.at, size);
  feed.at += size;
  *got = static_cast<std::int32_t>(size);
  return 0;
}

// Every message of the source as text (line, last line, identifier, date,
// the values' bits), then the stop's diagnostic, code and line, or the
// lines and bytes consumed at the end.
std::string results_of(ListingSource& source) {
  std::string text;
  try {
    msgdecode::Message m;
    msgdecode::NotDecoded not_decoded;
    while (source.next(&m, &not_decoded) == SourceStep::kMessage) {
      for (const std::int64_t field : {m.line, m.last_line}) {
        text += std::to_string(field);
        text += ' ';
      }
      text += std::to_string(m.header_identifier);
      for (const std::int32_t field : m.date) {
        text += ' ';
        text += std::to_string(field);
      }
      for (const float value : m.values) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        text += ' ';
        text += std::to_string(bits);
      }
      text += "\n";
    }
    text += "end: lines " + std::to_string(source.lines_read()) + " bytes " +
            std::to_string(source.bytes_consumed()) + "\n";
  } catch (const msgdecode::Error& error) {
    text += "stop: " + error.diagnostic() + " code " +
            std::to_string(error.code()) + " line " +
            std::to_string(error.line()) + "\n";
  }
  return text;
}

std::string read_supplied(const std::string& bytes, std::size_t piece,
                          std::int32_t failure = 0) {
  Feed feed{&bytes, piece, failure};
  const std::unique_ptr<ListingSource> source =
      msgdecode::library::open_listing_over("feed", read_feed, &feed, {});
  return results_of(*source);
}

std::string read_file(const std::string& name) {
  const std::unique_ptr<ListingSource> source =
      msgdecode::library::open_listing(name, {});
  return results_of(*source);
}

// The results up to the stop's diagnostic, with the stop's BACKSPACE,
// "Illegal seek" on POSIX (the pipe's own words), code 132 on Windows.
bool stops_on_step_back(const std::string& results) {
  return results.find("stop: ? System Error:") != std::string::npos &&
         results.find("BACKSPACE(UNIT=1,") != std::string::npos &&
         results.find(std::to_string(msgdecode::illegal_seek_code())) !=
             std::string::npos;
}

// The messages before the stop: what both outcomes share.
std::string before_stop(const std::string& results) {
  return results.substr(0, results.find("stop: "));
}

#if !defined(_WIN32)
// The results of `bytes` read by name from a named pipe, written into it
// whole by another thread.
std::string read_named_pipe(const TempDir& dir, const std::string& bytes) {
  const std::string name = dir.file("feed.fifo");
  const msgdecode::testing::NamedPipeFeed feed(name, bytes);
  return read_file(name);
}
#endif

// Each long block of the piped listing tests' table, through the supplied
// function in pieces of every request, 1, 4095 and 8193 bytes: what the disk
// file gives while the block's lines stay within the kept history, the
// stop a pipe meets beyond it, and one of the two in between; and, on
// POSIX, exactly what a named pipe gives where the outcome is decided.
TEST(SuppliedListing, LongBlocksReadAsFromAPipe) {
  const TempDir dir;
  const auto rows = msgdecode::testing::long_block_listings();
  ASSERT_FALSE(rows.empty());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[i];
    SCOPED_TRACE(row.what);
    dir.write("listing.txt", row.listing);
    const std::string disk = read_file(dir.file("listing.txt"));
    ASSERT_EQ(disk.find("stop: "), std::string::npos) << disk;
    const msgdecode::testing::WriterChunks chunks =
        msgdecode::testing::writer_chunks(i);
    for (const std::size_t piece : {chunks.first, chunks.second}) {
      SCOPED_TRACE("pieces of " + std::to_string(piece));
      const std::string supplied = read_supplied(row.listing, piece);
      using Reach = msgdecode::testing::PipedReach;
      if (row.reach == Reach::kReadsAsTheFile) {
        EXPECT_EQ(supplied, disk);
      } else if (row.reach == Reach::kStops) {
        EXPECT_TRUE(stops_on_step_back(supplied)) << supplied;
      } else if (supplied != disk) {
        EXPECT_TRUE(stops_on_step_back(supplied)) << supplied;
      }
      if (supplied != disk) {
        EXPECT_EQ(disk.compare(0, before_stop(supplied).size(),
                               before_stop(supplied)),
                  0);
      }
    }
#if !defined(_WIN32)
    if (row.reach != msgdecode::testing::PipedReach::kEither) {
      EXPECT_EQ(read_supplied(row.listing, 0),
                read_named_pipe(dir, row.listing));
    }
#endif
  }
}

// A short listing in pieces of every size up to past its length gives the
// disk file's messages, lines and bytes, also without its last line feed
// (the supplied line feed is no byte of the listing).
TEST(SuppliedListing, EveryPieceSizeReadsAsTheFile) {
  const TempDir dir;
  const std::string example = msgdecode::testing::file_contents(
      std::string(MSGDECODE_SOURCE_DIR) + "/examples/listing.txt");
  ASSERT_FALSE(example.empty());
  for (const std::string& bytes :
       {example, example.substr(0, example.size() - 1), std::string()}) {
    dir.write("listing.txt", bytes);
    const std::string disk = read_file(dir.file("listing.txt"));
    for (std::size_t piece = 1; piece <= 300; piece += piece < 20 ? 1 : 37) {
      EXPECT_EQ(read_supplied(bytes, piece), disk) << "pieces of " << piece;
    }
    EXPECT_EQ(read_supplied(bytes, 0), disk);
  }
}

// A function that fails stops the reading with its code on the listing's
// read, after the messages before it; one that claims more bytes than it
// was asked for fails with code 30, the device that cannot be read from.
TEST(SuppliedListing, FailuresOfTheFunction) {
  const TempDir dir;
  const std::string example = msgdecode::testing::file_contents(
      std::string(MSGDECODE_SOURCE_DIR) + "/examples/listing.txt");
  const std::string failed = read_supplied(example, 100, 112);
  EXPECT_NE(failed.find("stop: ? System Error:\r\n? There is not enough space "
                        "on the disk.\r\n? READ(UNIT=1,...\n code 112"),
            std::string::npos)
      << failed;
  dir.write("listing.txt", example);
  const std::string disk = read_file(dir.file("listing.txt"));
  EXPECT_EQ(disk.compare(0, before_stop(failed).size(), before_stop(failed)),
            0);

  auto claims_too_much = [](void*, void*, std::int32_t count,
                            std::int32_t* got) -> std::int32_t {
    *got = count + 1;
    return 0;
  };
  const std::unique_ptr<ListingSource> source =
      msgdecode::library::open_listing_over("bad", claims_too_much, nullptr,
                                            {});
  const std::string bad = results_of(*source);
  EXPECT_NE(bad.find("READ(UNIT=1,...\n code 30 "), std::string::npos) << bad;

  msgdecode::Options explain;
  explain.not_decoded = true;
  Feed feed{&example};
  EXPECT_THROW(
      msgdecode::library::open_listing_over("feed", read_feed, &feed, explain),
      std::invalid_argument);
}

}  // namespace
