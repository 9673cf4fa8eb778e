// A listing read through a read function the caller supplies
// (library::open_listing_over, and the public Reader over a
// SuppliedListing): its messages and its stop are those of the same bytes
// read from a pipe, however the function hands them over, the kept-history
// rule included; with a seek function every block reads as from disk; a
// compressed listing reads as its text; a failing function stops the
// reading with its code as a failing read would. Marked as callable from
// any thread, it is read ahead on the threaded engine's own thread with
// one thread's results.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "e2e/regression_listings.h"
#include "library/listing_source.h"
#include "msgdecode/msgdecode.h"
#include "runtime/platform.h"
#include "support/long_block_listings.h"
#include "support/run_program.h"
#include "textio/decompression.h"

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
  // Read as it is, the listing's first read is the window's; told by its
  // first bytes, the look at them fails at the open.
  msgdecode::Options as_is;
  as_is.decompress = false;
  const std::unique_ptr<ListingSource> source =
      msgdecode::library::open_listing_over("bad", claims_too_much, nullptr,
                                            as_is);
  const std::string bad = results_of(*source);
  EXPECT_NE(bad.find("READ(UNIT=1,...\n code 30 "), std::string::npos) << bad;
  try {
    msgdecode::library::open_listing_over("bad", claims_too_much, nullptr, {});
    ADD_FAILURE() << "no failure at the open";
  } catch (const msgdecode::Error& error) {
    EXPECT_EQ(error.code(), 30);
    EXPECT_EQ(error.operation(), msgdecode::ErrorOperation::kOpen);
  }

  msgdecode::Options explain;
  explain.not_decoded = true;
  Feed feed{&example};
  EXPECT_THROW(
      msgdecode::library::open_listing_over("feed", read_feed, &feed, explain),
      std::invalid_argument);
}

// The bytes of a listing for the public Reader: handed over `piece` at a
// time (the whole request when 0), with the seeks counted and, when not 0,
// `read_failure` instead of the end and `seek_failure` for every seek (error
// numbers).
struct Bytes {
  const std::string* text = nullptr;
  std::size_t piece = 0;
  std::int32_t read_failure = 0;
  std::int32_t seek_failure = 0;
  std::size_t at = 0;
  std::int32_t seeks = 0;
};

std::int32_t read_bytes(void* context, void* buffer, std::int32_t count,
                        std::int32_t* got) {
  Bytes& bytes = *static_cast<Bytes*>(context);
  std::size_t size = bytes.at < bytes.text->size()
                         ? bytes.text->size() - bytes.at
                         : std::size_t{0};
  if (size > static_cast<std::size_t>(count)) {
    size = static_cast<std::size_t>(count);
  }
  if (bytes.piece != 0 && size > bytes.piece) size = bytes.piece;
  if (size == 0 && bytes.read_failure != 0) return bytes.read_failure;
  std::memcpy(buffer, bytes.text->data() + bytes.at, size);
  bytes.at += size;
  *got = static_cast<std::int32_t>(size);
  return 0;
}

std::int32_t seek_bytes(void* context, std::int64_t offset) {
  Bytes& bytes = *static_cast<Bytes*>(context);
  ++bytes.seeks;
  if (bytes.seek_failure != 0) return bytes.seek_failure;
  bytes.at = static_cast<std::size_t>(offset);
  return 0;
}

// What a public Reader gives: the messages as results_of writes them, then
// the end or the stop, with the stop's operation and system error number.
std::string public_results(msgdecode::Reader&& reader) {
  std::string text;
  try {
    msgdecode::Message m;
    while (reader.next(&m)) {
      text += std::to_string(m.line) + ' ' + std::to_string(m.last_line) + ' ' +
              std::to_string(m.header_identifier);
      for (const std::int32_t field : m.date) {
        text += ' ' + std::to_string(field);
      }
      for (const float value : m.values) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        text += ' ' + std::to_string(bits);
      }
      text += '\n';
    }
    text += "end: lines " + std::to_string(reader.lines_read()) + " bytes " +
            std::to_string(reader.bytes_consumed()) + "\n";
  } catch (const msgdecode::Error& error) {
    text += "stop: " + error.diagnostic() + " code " +
            std::to_string(error.code()) + " line " +
            std::to_string(error.line()) + " operation " +
            std::to_string(static_cast<int>(error.operation())) + " errno " +
            std::to_string(error.system_error()) + "\n";
  }
  return text;
}

// The public Reader's results for `bytes`, with its seek function when
// `seekable`.
std::string public_results(Bytes* bytes, bool seekable,
                           const msgdecode::Options& options = {}) {
  msgdecode::SuppliedListing listing;
  listing.read = read_bytes;
  listing.seek = seekable ? seek_bytes : nullptr;
  listing.context = bytes;
  return public_results(msgdecode::Reader(listing, options));
}

// ErrorOperation's numbers in public_results' text.
const std::string kAtRead =
    " operation " +
    std::to_string(static_cast<int>(msgdecode::ErrorOperation::kRead)) +
    " errno ";
const std::string kAtBackspace =
    " operation " +
    std::to_string(static_cast<int>(msgdecode::ErrorOperation::kBackspace)) +
    " errno ";

// Each long block of the piped listing tests' table through the public
// Reader, the request given whole and in pieces of 1 and 4095 bytes: with a
// seek function every block reads as the disk file does, the seek called
// only for a block whose step back goes beyond the kept bytes; without one
// a block beyond them stops with the pipe's "Illegal seek" after the
// messages before it.
TEST(SuppliedListing, PublicReaderSeeksBackAsADiskFile) {
  const TempDir dir;
  const auto rows = msgdecode::testing::long_block_listings();
  ASSERT_FALSE(rows.empty());
  int sought = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    dir.write("listing.txt", row.listing);
    const std::string disk =
        public_results(msgdecode::Reader(dir.file("listing.txt")));
    ASSERT_EQ(disk.find("stop: "), std::string::npos) << disk;
    for (const std::size_t piece :
         {std::size_t{0}, std::size_t{1}, std::size_t{4095}}) {
      SCOPED_TRACE("pieces of " + std::to_string(piece));
      Bytes with_seek{&row.listing, piece};
      EXPECT_EQ(public_results(&with_seek, true), disk);
      Bytes without{&row.listing, piece};
      const std::string piped = public_results(&without, false);
      EXPECT_EQ(disk.compare(0, before_stop(piped).size(), before_stop(piped)),
                0);
      using Reach = msgdecode::testing::PipedReach;
      if (row.reach == Reach::kReadsAsTheFile) {
        EXPECT_EQ(with_seek.seeks, 0);
        EXPECT_EQ(piped, disk);
      } else if (row.reach == Reach::kStops) {
        EXPECT_GT(with_seek.seeks, 0);
        ++sought;
        EXPECT_TRUE(stops_on_step_back(piped)) << piped;
#if !defined(_WIN32)
        EXPECT_NE(piped.find(kAtBackspace + std::to_string(ESPIPE) + "\n"),
                  std::string::npos)
            << piped;
#endif
      } else if (piped != disk) {
        EXPECT_TRUE(stops_on_step_back(piped)) << piped;
      }
    }
  }
  EXPECT_GT(sought, 0);
}

// A compressed listing supplied by the caller reads as its text from disk,
// every kind this build reads, given whole or in pieces, with or without a
// seek function (which a decompressed listing never calls); a block of more
// than the 1 MiB kept stops as a pipe does. With decompress false its bytes
// are read as msgdecode reads them: no message.
TEST(SuppliedListing, CompressedDataReadsAsItsText) {
  const std::string dir = MSGDECODE_COMPRESSED_DIR;
  struct Kind {
    const char* extension;
    msgdecode::CompressionKind kind;
  };
  const Kind kinds[] = {{"gz", msgdecode::CompressionKind::kGzip},
                        {"xz", msgdecode::CompressionKind::kXz},
                        {"zst", msgdecode::CompressionKind::kZstd},
                        {"bz2", msgdecode::CompressionKind::kBzip2}};
  for (const std::string text : {"plain.txt", "wide.txt", "huge.txt"}) {
    const std::string disk =
        public_results(msgdecode::Reader(dir + "/" + text));
    ASSERT_EQ(disk.find("stop: "), std::string::npos) << disk;
    for (const Kind& kind : kinds) {
      if (!msgdecode::compression_available(kind.kind)) continue;
      const std::string compressed = msgdecode::testing::file_contents(
          dir + "/" + text + "." + kind.extension);
      SCOPED_TRACE(text + "." + kind.extension);
      for (const std::size_t piece : {std::size_t{0}, std::size_t{100}}) {
        for (const bool seekable : {false, true}) {
          Bytes bytes{&compressed, piece};
          const std::string results = public_results(&bytes, seekable);
          EXPECT_EQ(bytes.seeks, 0);
          if (text == "huge.txt") {
            EXPECT_TRUE(stops_on_step_back(results)) << results;
          } else {
            EXPECT_EQ(results, disk);
          }
        }
      }
      msgdecode::Options off;
      off.decompress = false;
      Bytes raw{&compressed};
      const std::string bytes_read = public_results(&raw, true, off);
      EXPECT_TRUE(bytes_read.rfind("end: ", 0) == 0 ||
                  bytes_read.rfind("stop: ", 0) == 0)
          << bytes_read;
    }
  }
}

// The caller's error numbers stop the reading as the system's would: a
// read's at the READ, a seek's at the step back (BACKSPACE), each with
// that number, after the messages before them. A null read function and
// not_decoded are refused.
TEST(SuppliedListing, PublicReaderFailures) {
  const auto rows = msgdecode::testing::long_block_listings();
  const auto& row = rows.back();
  ASSERT_EQ(row.reach, msgdecode::testing::PipedReach::kStops);
  Bytes whole{&row.listing};
  const std::string complete = public_results(&whole, true);
  ASSERT_EQ(complete.find("stop: "), std::string::npos) << complete;

  Bytes read_fails{&row.listing, 0, EIO};
  const std::string failed_read = public_results(&read_fails, true);
  EXPECT_NE(failed_read.find("? READ(UNIT=1,...\n code "), std::string::npos)
      << failed_read;
  EXPECT_NE(failed_read.find(kAtRead + std::to_string(EIO) + "\n"),
            std::string::npos)
      << failed_read;
  Bytes seek_fails{&row.listing, 0, 0, EIO};
  const std::string failed_seek = public_results(&seek_fails, true);
  EXPECT_EQ(seek_fails.seeks, 1);
  EXPECT_NE(failed_seek.find("? BACKSPACE(UNIT=1,...\n code "),
            std::string::npos)
      << failed_seek;
  EXPECT_NE(failed_seek.find(kAtBackspace + std::to_string(EIO) + "\n"),
            std::string::npos)
      << failed_seek;
  for (const std::string* failed : {&failed_read, &failed_seek}) {
    EXPECT_EQ(
        complete.compare(0, before_stop(*failed).size(), before_stop(*failed)),
        0);
  }
  const std::string before_seek = before_stop(failed_seek);
  EXPECT_EQ(static_cast<std::size_t>(
                std::count(before_seek.begin(), before_seek.end(), '\n')),
            row.blocks_before);

  const msgdecode::SuppliedListing no_read;
  EXPECT_THROW(msgdecode::Reader{no_read}, std::invalid_argument);
  msgdecode::SuppliedListing listing;
  listing.read = read_bytes;
  listing.context = &whole;
  msgdecode::Options explain;
  explain.not_decoded = true;
  EXPECT_THROW((msgdecode::Reader{listing, explain}), std::invalid_argument);
}

// The bytes of a listing handed over `piece` at a time (the whole request
// when 0), seekable or not, failing with EIO at call `fail_at` (never when
// 0), every call's thread noted. Its calls are one at a time, whichever
// thread makes them.
struct ThreadedFeed {
  ThreadedFeed(const std::string* bytes, std::size_t size,
               std::int32_t failing_call = 0)
      : text(bytes), piece(size), fail_at(failing_call) {}

  const std::string* text;
  std::size_t piece;
  std::int32_t fail_at;
  std::size_t at = 0;
  std::int32_t calls = 0;
  std::int32_t seeks = 0;
  std::vector<std::thread::id> threads;

  static std::int32_t read(void* context, void* buffer, std::int32_t count,
                           std::int32_t* got) {
    auto& feed = *static_cast<ThreadedFeed*>(context);
    feed.threads.push_back(std::this_thread::get_id());
    if (++feed.calls == feed.fail_at) return EIO;
    std::size_t size = feed.text->size() - feed.at;
    if (size > static_cast<std::size_t>(count)) {
      size = static_cast<std::size_t>(count);
    }
    if (feed.piece != 0 && size > feed.piece) size = feed.piece;
    std::memcpy(buffer, feed.text->data() + feed.at, size);
    feed.at += size;
    *got = static_cast<std::int32_t>(size);
    return 0;
  }
  static std::int32_t seek(void* context, std::int64_t offset) {
    auto& feed = *static_cast<ThreadedFeed*>(context);
    feed.threads.push_back(std::this_thread::get_id());
    ++feed.seeks;
    feed.at = static_cast<std::size_t>(offset);
    return 0;
  }
  // Whether some call was made on a thread other than this one.
  bool read_elsewhere() const {
    return std::any_of(threads.begin(), threads.end(), [](std::thread::id id) {
      return id != std::this_thread::get_id();
    });
  }
};

// The results of `feed` through the public face's SuppliedListing, marked
// any_thread or not, read with `threads` (0: the test setting's 4) and a
// chunk edge every `chunk_bytes` bytes.
std::string threaded_supplied(ThreadedFeed* feed, bool seekable,
                              bool any_thread, int threads,
                              std::int64_t chunk_bytes) {
  msgdecode::SuppliedListing listing;
  listing.read = ThreadedFeed::read;
  listing.seek = seekable ? ThreadedFeed::seek : nullptr;
  listing.context = feed;
  listing.any_thread = any_thread;
  msgdecode::Options options;
  options.threads = threads;
  try {
    const std::unique_ptr<ListingSource> source =
        msgdecode::library::open_supplied_listing(listing, options,
                                                  {chunk_bytes, 4});
    return results_of(*source);
  } catch (const msgdecode::Error& error) {
    return "open: " + error.diagnostic() + " code " +
           std::to_string(error.code()) + "\n";
  }
}

// Where `got` first parts from `expected`: the line of each from there.
std::string parting(const std::string& got, const std::string& expected) {
  std::size_t at = 0;
  while (at < got.size() && at < expected.size() && got[at] == expected[at]) {
    ++at;
  }
  at = got.rfind('\n', at);
  at = at == std::string::npos ? 0 : at + 1;
  return "got \"" + got.substr(at, got.find('\n', at) - at) +
         "\", expected \"" + expected.substr(at, expected.find('\n', at) - at) +
         "\"";
}

// A listing to read, with the chunk edge the threaded run is given.
struct ThreadedListing {
  std::string what;
  std::string bytes;
  std::int64_t chunk_bytes;
};

std::vector<ThreadedListing> threaded_listings() {
  std::vector<ThreadedListing> listings = {
      {"varied listing, seed 1", msgdecode::testing::varied_listing(1500, 1),
       4099},
      {"varied listing, seed 2", msgdecode::testing::varied_listing(1500, 2),
       65536},
      // Past the threshold of the engine's own rule, its own chunks.
      {"standard listing of 12000 blocks",
       msgdecode::testing::standard_listing(12000), 0}};
  const std::string dir = MSGDECODE_COMPRESSED_DIR;
  // Blocks of 1.1 and 3.4 MB: a step back over the larger one goes before
  // the bytes the ring still holds, through the seek function (or, read
  // once, stops there).
  std::string huge = msgdecode::testing::file_contents(dir + "/huge.txt");
  listings.push_back({"huge.txt", huge, 4099});
  huge.insert(huge.find("8191x") + 4, std::string(2300000, 'x'));
  listings.push_back({"huge.txt with 2.3 MB more", huge, 4099});
  for (const char* name :
       {"plain.txt.gz", "joined.txt.zst", "huge.txt.gz", "stops.txt.gz"}) {
    if (!msgdecode::compression_available(
            name[std::strlen(name) - 1] == 'z' ? msgdecode::CompressionKind::kGzip
                                               : msgdecode::CompressionKind::kZstd)) {
      continue;
    }
    listings.push_back({name, msgdecode::testing::file_contents(dir + "/" + name),
                        4099});
  }
  for (msgdecode::testing::LongBlockListing& row :
       msgdecode::testing::long_block_listings()) {
    listings.push_back({row.what, std::move(row.listing), 4099});
  }
  return listings;
}

// A supplied listing marked any_thread, read with threads, gives exactly
// one thread's messages, stop and counts, seekable or not, handed over
// whole or in pieces, plain or compressed, with reads made on the engine's
// thread; one not marked is read on the caller's thread alone, as before.
TEST(SuppliedListing, AnyThreadGivesOneThreadsResults) {
  for (const ThreadedListing& listing : threaded_listings()) {
    for (const std::size_t piece : {std::size_t{0}, std::size_t{1000}}) {
      for (const bool seekable : {true, false}) {
        SCOPED_TRACE(listing.what + ", pieces of " + std::to_string(piece) +
                     (seekable ? ", seekable" : ", read once"));
        ThreadedFeed one{&listing.bytes, piece};
        const std::string expected =
            threaded_supplied(&one, seekable, false, 1, listing.chunk_bytes);
        ThreadedFeed unmarked{&listing.bytes, piece};
        const std::string alone = threaded_supplied(
            &unmarked, seekable, false, 0, listing.chunk_bytes);
        EXPECT_TRUE(alone == expected) << parting(alone, expected);
        EXPECT_FALSE(unmarked.read_elsewhere());
        EXPECT_EQ(unmarked.calls, one.calls);
        ThreadedFeed marked{&listing.bytes, piece};
        const std::string threaded =
            threaded_supplied(&marked, seekable, true, 0, listing.chunk_bytes);
        EXPECT_TRUE(threaded == expected) << parting(threaded, expected);
        EXPECT_TRUE(marked.read_elsewhere());
      }
    }
  }
}

// A read function marked any_thread that fails at its Nth call, read with
// threads, stops as one thread's does at the same call: the READ with its
// error number, after the same messages.
TEST(SuppliedListing, AnyThreadFailingReadIsOneThreadsStop) {
  const std::string listing = msgdecode::testing::standard_listing(12000);
  int stops = 0;
  for (const std::int32_t fail_at : {1, 2, 3, 17, 100, 255, 400}) {
    for (const bool seekable : {true, false}) {
      SCOPED_TRACE("failing at call " + std::to_string(fail_at) +
                   (seekable ? ", seekable" : ", read once"));
      ThreadedFeed one{&listing, 0, fail_at};
      const std::string expected =
          threaded_supplied(&one, seekable, false, 1, 0);
      ThreadedFeed marked{&listing, 0, fail_at};
      const std::string threaded =
          threaded_supplied(&marked, seekable, true, 0, 0);
      EXPECT_TRUE(threaded == expected) << parting(threaded, expected);
      if (expected.find("? READ(UNIT=1,...\n code ") != std::string::npos) {
        ++stops;
      }
    }
  }
  EXPECT_GT(stops, 8);
}

}  // namespace
