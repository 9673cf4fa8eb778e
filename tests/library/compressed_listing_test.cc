// Listings compressed by gzip, xz, zstd and bzip2, read by name through the
// library: told by their first bytes, they read as their text does from
// disk while a block's four lines come to at most the 1 MiB a decompressed
// listing keeps, and stop as a pipe does beyond it; damaged data (cut short,
// a byte changed) is a stop of its own, a failed read the system's stop as
// for any listing; Options::decompress false reads the bytes as msgdecode
// does.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "e2e/regression_listings.h"
#include "library/listing_source.h"
#include "msgdecode/msgdecode.h"
#include "runtime/platform.h"
#include "support/engine_setting.h"
#include "support/long_block_listings.h"
#include "support/run_program.h"
#include "textio/decompression.h"

namespace {

using msgdecode::CompressionKind;
using msgdecode::testing::TempDir;

const std::string kDir = MSGDECODE_COMPRESSED_DIR;

struct Kind {
  const char* extension;
  CompressionKind kind;
  // Debian's tool that makes the kind, a program of the build machine, and
  // what it is given besides -c: gzip -n leaves out the name and the time,
  // zstd -q its messages.
  const char* tool;
  const char* flag;
  // A byte of the check value at the data's end, counted back from its
  // last byte: gzip's CRC-32 of the text (the trailer's bytes 8 to 5 from
  // the end), the CRC-32 of xz's stream footer (12 to 9), zstd's content
  // checksum (4 to 1), bzip2's combined CRC (its 32 bits end at most 7
  // padding bits before the end, so byte 3 lies wholly inside them).
  std::size_t check_from_end;
};
constexpr Kind kKinds[] = {
    {"gz", CompressionKind::kGzip, MSGDECODE_GZIP_TOOL, "-n", 6},
    {"xz", CompressionKind::kXz, MSGDECODE_XZ_TOOL, nullptr, 10},
    {"zst", CompressionKind::kZstd, MSGDECODE_ZSTD_TOOL, "-q", 2},
    {"bz2", CompressionKind::kBzip2, MSGDECODE_BZIP2_TOOL, nullptr, 3}};

// A message as text: line, last line, identifier, date, the values' bits.
std::string message_text(const msgdecode::Message& m) {
  std::string text = std::to_string(m.line) + ' ' +
                     std::to_string(m.last_line) + ' ' +
                     std::to_string(m.header_identifier);
  for (const std::int32_t field : m.date) {
    text += ' ' + std::to_string(field);
  }
  for (const float value : m.values) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    text += ' ' + std::to_string(bits);
  }
  return text + '\n';
}

std::string stop_text(const msgdecode::Error& error) {
  return "stop: " + error.diagnostic() + " code " +
         std::to_string(error.code()) +
         (error.is_damaged_data() ? " damaged" : "") + '\n';
}

// Every message a Reader gives, then the lines and bytes consumed at the
// end, or the stop's diagnostic and code.
std::string results_of(const std::string& listing,
                       const msgdecode::Options& options = {}) {
  std::string text;
  try {
    msgdecode::Reader reader(listing, options);
    msgdecode::Message m;
    while (reader.next(&m)) text += message_text(m);
    text += "end: lines " + std::to_string(reader.lines_read()) + " bytes " +
            std::to_string(reader.bytes_consumed()) + '\n';
  } catch (const msgdecode::Error& error) {
    text += stop_text(error);
  }
  return text;
}

std::string before_stop(const std::string& results) {
  return results.substr(0, results.find("stop: "));
}

std::size_t messages_in(const std::string& results) {
  std::size_t count = 0;
  for (const char c : before_stop(results)) count += c == '\n';
  return results.find("stop: ") == std::string::npos ? count - 1 : count;
}

// What a listing of a kind this build cannot read gives.
std::string unavailable(const char* name) {
  return std::string("stop: ? System Error:\r\n? This build cannot read ") +
         name + " data.\r\n? OPEN(UNIT=1,...\n code 50\n";
}

constexpr char kDamagedDiagnostic[] =
    "? msgdecode Runtime Error:\r\n? Damaged compressed data\r\n"
    "? READ(UNIT=1,...\n";
const std::string kDamaged =
    std::string("stop: ") + kDamagedDiagnostic + " code 10077 damaged\n";

// The example listing, a long one, gzip members (xz streams, zstd frames,
// bzip2 streams) one after another, and a block of some 195 KiB read as
// their text reads from disk; a block of more than 1 MiB stops with the
// step back a pipe cannot make, before any message (it is the first).
TEST(CompressedListing, ReadsAsItsTextFromDisk) {
  struct Row {
    const char* text;
    const char* compressed;
    bool stops;
  };
  const std::string example =
      std::string(MSGDECODE_SOURCE_DIR) + "/examples/listing.txt";
  const Row rows[] = {{"", "listing.txt", false},
                      {"plain.txt", "plain.txt", false},
                      {"joined.txt", "joined.txt", false},
                      {"wide.txt", "wide.txt", false},
                      {"huge.txt", "huge.txt", true}};
  for (const Row& row : rows) {
    const std::string text =
        *row.text == '\0' ? example : kDir + "/" + row.text;
    const std::string disk = results_of(text);
    ASSERT_EQ(disk.find("stop: "), std::string::npos) << disk;
    ASSERT_GT(messages_in(disk), 10u) << row.compressed;
    for (const Kind& kind : kKinds) {
      const std::string name =
          kDir + "/" + row.compressed + "." + kind.extension;
      SCOPED_TRACE(name);
      const std::string results = results_of(name);
      if (!msgdecode::compression_available(kind.kind)) {
        EXPECT_EQ(results, unavailable(msgdecode::compression_name(kind.kind)));
      } else if (row.stops) {
        EXPECT_EQ(results,
                  "stop: ? System Error:\r\n? " +
                      std::string(msgdecode::failure_message(
                          msgdecode::illegal_seek_code())) +
                      "\r\n? BACKSPACE(UNIT=1,...\n code " +
                      std::to_string(msgdecode::illegal_seek_code()) + "\n");
      } else {
        EXPECT_EQ(results, disk);
      }
    }
  }
}

// Where two results part, shown briefly, or "" when they are the same (a
// whole listing's results are too long for a failure message).
//   parting("1 8 ...\nend\n", "1 8 ...\nstop: ...") -> "from byte 8: got
//   \"end\n\", expected \"stop: ...\""
std::string parting(const std::string& got, const std::string& expected) {
  if (got == expected) return "";
  std::size_t at = 0;
  while (at < got.size() && at < expected.size() && got[at] == expected[at]) {
    ++at;
  }
  const std::size_t line_end =
      at == 0 ? std::string::npos : got.rfind('\n', at - 1);
  at = line_end == std::string::npos ? 0 : line_end + 1;
  return "from byte " + std::to_string(at) + ": got \"" + got.substr(at, 200) +
         "\", expected \"" + expected.substr(at, 200) + "\"";
}

#if !defined(_WIN32)
// The tools are programs of the build machine: the Windows builds, whose
// tests run under wine, read the files made at build time alone.

// A listing the test writes, and the tab width it is read with.
struct PlainListing {
  std::string what;
  std::string text;
  int tabsize;
};

// The regression listings (varied ones at each tab width, a standard one)
// and every listing of one long block.
std::vector<PlainListing> plain_listings() {
  std::vector<PlainListing> listings = {
      {"varied listing, seed 1", msgdecode::testing::varied_listing(1500, 1),
       8},
      {"varied listing, seed 2", msgdecode::testing::varied_listing(1500, 2),
       4},
      {"varied listing, seed 3", msgdecode::testing::varied_listing(1500, 3),
       0},
      {"standard listing of 4000 blocks",
       msgdecode::testing::standard_listing(4000), 8}};
  for (msgdecode::testing::LongBlockListing& row :
       msgdecode::testing::long_block_listings()) {
    listings.push_back({row.what, std::move(row.listing), 8});
  }
  return listings;
}

// `plain` compressed by the kind's tool into `compressed`, as
// `gzip -c -n <plain >compressed` makes it.
void compress_by_tool(const Kind& kind, const std::string& plain,
                      const std::string& compressed) {
  msgdecode::testing::write_file_contents(compressed, "");
  msgdecode::testing::RunOptions options;
  options.stdin_file = plain;
  options.stdout_file = compressed;
  std::vector<std::string> arguments = {"-c"};
  if (kind.flag != nullptr) arguments.push_back(kind.flag);
  const msgdecode::testing::RunResult run =
      msgdecode::testing::run_program(kind.tool, arguments, options);
  ASSERT_EQ(run.status, 0) << kind.tool << ": " << run.err;
}

// The same from read_listing: its messages, then "end" or the stop.
std::string read_listing_results_of(const std::string& listing,
                                    const msgdecode::Options& options) {
  std::string text;
  try {
    msgdecode::read_listing(listing, options,
                            [&text](const msgdecode::Result& result) {
                              text += message_text(result.message);
                            });
    text += "end\n";
  } catch (const msgdecode::Error& error) {
    text += stop_text(error);
  }
  return text;
}


// Each plain listing compressed by each kind's own tool reads through a
// Reader and through read_listing exactly as the plain file does: every
// message, the lines and bytes consumed at the end. The regression listings
// carry tabs, CRs, long lines and a last line without its line feed; the
// long blocks stand around the reads of the decompressed text and the
// bytes it keeps for stepping back.
TEST(CompressedListing, ListingsCompressedByTheirToolsReadAsTheirText) {
  const TempDir dir;
  const std::string plain = dir.file("plain.txt");
  for (const PlainListing& listing : plain_listings()) {
    SCOPED_TRACE(listing.what);
    msgdecode::testing::write_file_contents(plain, listing.text);
    msgdecode::Options options;
    options.tabsize = listing.tabsize;
    const std::string disk = results_of(plain, options);
    ASSERT_EQ(disk.find("stop: "), std::string::npos)
        << disk.substr(disk.find("stop: "));
    ASSERT_GT(messages_in(disk), 40u);
    const std::string disk_listing = read_listing_results_of(plain, options);
    ASSERT_EQ(disk_listing, disk.substr(0, disk.rfind("end: ")) + "end\n");
    for (const Kind& kind : kKinds) {
      SCOPED_TRACE(kind.extension);
      const std::string name = plain + "." + kind.extension;
      compress_by_tool(kind, plain, name);
      EXPECT_EQ(parting(results_of(name, options), disk), "");
      EXPECT_EQ(parting(read_listing_results_of(name, options), disk_listing),
                "");
    }
  }
}
#endif

// A compressed file cut short gives the messages of its text before the
// cut (those of the data decompressed before it), then the damaged data's
// own stop: cut inside its header, at every sixteenth of its length, and
// one byte short. A longer piece never gives fewer messages.
TEST(CompressedListing, CutShortIsDamagedData) {
  const TempDir dir;
  const std::string disk = results_of(kDir + "/plain.txt");
  for (const Kind& kind : kKinds) {
    if (!msgdecode::compression_available(kind.kind)) continue;
    const std::string bytes = msgdecode::testing::file_contents(
        kDir + "/plain.txt." + kind.extension);
    ASSERT_GT(bytes.size(), 1000u);
    std::vector<std::size_t> sizes = {8};
    for (std::size_t k = 1; k < 16; ++k) sizes.push_back(k * bytes.size() / 16);
    sizes.push_back(bytes.size() - 1);
    std::size_t messages_before = 0;
    for (const std::size_t size : sizes) {
      SCOPED_TRACE(std::string(kind.extension) + " cut to " +
                   std::to_string(size));
      dir.write("cut", bytes.substr(0, size));
      const std::string results = results_of(dir.file("cut"));
      const std::string messages = before_stop(results);
      EXPECT_EQ(results.substr(messages.size()), kDamaged);
      EXPECT_EQ(disk.compare(0, messages.size(), messages), 0);
      EXPECT_GE(messages_in(results), messages_before);
      messages_before = messages_in(results);
      // bzip2 gives nothing of a block before its end, and the whole text
      // is one block of its 900 kB.
      if (size >= bytes.size() / 2 && kind.kind != CompressionKind::kBzip2) {
        EXPECT_GE(messages_in(results), 12u);
      }
    }
  }
}

// A byte of the compressed data changed. In the middle of the data the text
// decoded from it may be wrong before the check that finds it, but the
// reading never ends as if nothing were amiss. In the check value at the
// end the whole text has come out right: every message of it, then the
// damaged data's stop in place of the end.
TEST(CompressedListing, ChangedByteIsDamagedData) {
  const TempDir dir;
  const std::string disk = results_of(kDir + "/plain.txt");
  const std::string every_message = disk.substr(0, disk.rfind("end: "));
  ASSERT_EQ(messages_in(disk), 12u) << disk;
  for (const Kind& kind : kKinds) {
    if (!msgdecode::compression_available(kind.kind)) continue;
    const std::string bytes = msgdecode::testing::file_contents(
        kDir + "/plain.txt." + kind.extension);
    for (const std::size_t at :
         {bytes.size() / 2, bytes.size() - kind.check_from_end}) {
      SCOPED_TRACE(std::string(kind.extension) + " changed at byte " +
                   std::to_string(at) + " of " + std::to_string(bytes.size()));
      std::string changed = bytes;
      changed[at] = static_cast<char>(changed[at] ^ 0x55);
      dir.write("changed", changed);
      const std::string results = results_of(dir.file("changed"));
      const std::string messages = before_stop(results);
      EXPECT_EQ(results.substr(messages.size()), kDamaged);
      if (at > bytes.size() / 2) {
        EXPECT_EQ(messages, every_message);
      }
    }
  }
}

// decompress = false reads the bytes themselves, as msgdecode does: the
// gzip data holds no message. A text listing whose first bytes are "BZh"
// and no digit reads as text either way.
TEST(CompressedListing, DecompressOffAndTextThatLooksCompressed) {
  const TempDir dir;
  msgdecode::Options off;
  off.decompress = false;
  const std::string gzip = kDir + "/plain.txt.gz";
  const std::string raw = results_of(gzip, off);
  EXPECT_EQ(messages_in(raw), 0u) << raw;
  EXPECT_EQ(raw.find("damaged"), std::string::npos) << raw;

  const std::string example = msgdecode::testing::file_contents(
      std::string(MSGDECODE_SOURCE_DIR) + "/examples/listing.txt");
  dir.write("bzh.txt", "BZh, exported by hand\n" + example);
  const std::string text = results_of(dir.file("bzh.txt"));
  EXPECT_EQ(text, results_of(dir.file("bzh.txt"), off));
  EXPECT_EQ(messages_in(text), 12u) << text;
}

// A compressed listing read through the library's source with `threads`
// (0: the setting's 4) and the threaded engine's chunk edges every
// `chunk_bytes` bytes: the messages and the end or the stop (pulled), then
// decode_file's stop, if any, and its table.
struct LibraryResults {
  std::string pulled;
  std::string table;
  bool operator==(const LibraryResults&) const = default;
};

LibraryResults threaded_results(const TempDir& dir, const std::string& listing,
                                int threads, std::int64_t chunk_bytes) {
  msgdecode::Options options;
  options.threads = threads;
  const msgdecode::library::ChunkSetting chunks{chunk_bytes, 4};
  LibraryResults results;
  try {
    const std::unique_ptr<msgdecode::library::ListingSource> source =
        msgdecode::library::open_listing(listing, options, chunks);
    msgdecode::Message m;
    msgdecode::NotDecoded not_decoded;
    while (source->next(&m, &not_decoded) ==
           msgdecode::library::SourceStep::kMessage) {
      results.pulled += message_text(m);
    }
    results.pulled += "end: lines " + std::to_string(source->lines_read()) +
                      " bytes " + std::to_string(source->bytes_consumed()) +
                      '\n';
  } catch (const msgdecode::Error& error) {
    results.pulled += stop_text(error);
  }
  const std::string table = dir.file("table.txt");
  try {
    msgdecode::library::decode_table_file(listing, table, options, chunks);
  } catch (const msgdecode::Error& error) {
    results.table += stop_text(error);
  }
  results.table += dir.exists("table.txt") ? dir.read("table.txt") : "<none>";
  return results;
}

// Read by name, a compressed listing is decoded with threads, its
// decompressor read from the engine's ring: with chunk edges forced every
// few KiB, every reading gives one thread's messages, end or stop, and
// table, byte for byte. Among them: gzip members (zstd frames...) one
// after another, a block of some 195 KiB, one of more than 1 MiB (the step
// back beyond the kept text stops where one thread's stops), and damaged
// data (cut at its middle, a changed check value), whose stop comes after
// one thread's messages and lines.
TEST(CompressedListing, ThreadedReadingsGiveOneThreadsResults) {
  const TempDir dir;
  for (const Kind& kind : kKinds) {
    if (!msgdecode::compression_available(kind.kind)) continue;
    std::vector<std::string> names;
    for (const char* text : {"plain.txt", "joined.txt", "wide.txt",
                             "huge.txt", "stops.txt"}) {
      names.push_back(kDir + "/" + text + "." + kind.extension);
    }
    const std::string bytes = msgdecode::testing::file_contents(names[0]);
    dir.write("cut", bytes.substr(0, bytes.size() / 2));
    std::string changed = bytes;
    changed[bytes.size() - kind.check_from_end] ^= 0x55;
    dir.write("changed", changed);
    names.push_back(dir.file("cut"));
    names.push_back(dir.file("changed"));
    for (const std::string& name : names) {
      for (const std::int64_t chunk_bytes : {4099, 65536}) {
        SCOPED_TRACE(name + " (" + kind.extension + "), chunk edge every " +
                     std::to_string(chunk_bytes));
        const msgdecode::testing::WorkerReads reads;
        const LibraryResults one = threaded_results(dir, name, 1, chunk_bytes);
        EXPECT_EQ(reads.count(), 0);
        const LibraryResults threaded =
            threaded_results(dir, name, 0, chunk_bytes);
        EXPECT_GT(reads.count(), 0);
        EXPECT_TRUE(threaded.pulled == one.pulled)
            << parting(threaded.pulled, one.pulled);
        EXPECT_TRUE(threaded.table == one.table)
            << parting(threaded.table, one.table);
      }
    }
  }
}

std::atomic<int> worker_refuse_from{0};
std::atomic<int> worker_allocations{0};

msgdecode::SystemCode refuse_one_worker_allocation(
    msgdecode::PlatformCall call) {
  if (call != msgdecode::PlatformCall::kAllocate) return msgdecode::kSuccess;
  return worker_allocations++ == worker_refuse_from ? 8 : msgdecode::kSuccess;
}

// Threaded, the decompressor asks for its memory on the ring's thread:
// every request made there or for the workers refused in turn, a reading
// gives one thread's results (the ring's own memory, or a worker's, costs
// speed only) or stops, after a prefix of them, with the usual "Buffer
// allocation failed" (10004) at a READ, as one thread's decompressor does.
TEST(CompressedListing, ThreadedRefusedMemoryIsTheUsualStop) {
  const TempDir dir;
  for (const Kind& kind : kKinds) {
    if (!msgdecode::compression_available(kind.kind)) continue;
    const std::string name = kDir + "/joined.txt." + kind.extension;
    const LibraryResults one = threaded_results(dir, name, 1, 65536);
    const std::string stop =
        "stop: ? msgdecode Runtime Error:\r\n? Buffer allocation failed\r\n"
        "? READ(UNIT=1,...\n code 10004\n";
    int stops = 0;
    for (worker_refuse_from = 0; worker_refuse_from < 400;
         ++worker_refuse_from) {
      worker_allocations = 0;
      msgdecode::set_worker_fault_hook(refuse_one_worker_allocation);
      const LibraryResults results = threaded_results(dir, name, 0, 65536);
      msgdecode::set_worker_fault_hook(nullptr);
      if (worker_allocations <= worker_refuse_from) break;
      SCOPED_TRACE(name + " refusing request " +
                   std::to_string(worker_refuse_from));
      if (results.pulled != one.pulled) {
        const std::string messages = before_stop(results.pulled);
        EXPECT_EQ(one.pulled.compare(0, messages.size(), messages), 0);
        EXPECT_EQ(results.pulled.substr(messages.size()), stop);
        ++stops;
      }
      if (results.table != one.table) {
        // The stop, then a prefix of one thread's table of whole lines.
        ASSERT_EQ(results.table.rfind(stop, 0), 0u)
            << results.table.substr(0, 300);
        const std::string lines = results.table.substr(stop.size());
        const std::string one_lines = one.table;
        EXPECT_EQ(one_lines.compare(0, lines.size(), lines), 0);
        EXPECT_EQ(lines.size() % (msgdecode::kTableLineLength + 2), 0u);
        ++stops;
      }
    }
    EXPECT_LT(worker_refuse_from, 400) << name << ": never completed";
    EXPECT_GE(stops, 1) << name;
  }
}

int refuse_from = 0;  // the allocation to refuse, counted from 0
int allocations = 0;

msgdecode::SystemCode refuse_one_allocation(msgdecode::PlatformCall call) {
  if (call != msgdecode::PlatformCall::kAllocate) return msgdecode::kSuccess;
  return allocations++ == refuse_from ? 8 : msgdecode::kSuccess;
}

// Whether `table` is `whole` or a prefix of it of whole lines.
bool whole_line_prefix(const std::string& table, const std::string& whole) {
  return table.size() % (msgdecode::kTableLineLength + 2) == 0 &&
         table.size() <= whole.size() &&
         whole.compare(0, table.size(), table) == 0;
}

// Whether `results` (a reading's messages and end or stop) are `whole`, or
// a prefix of its messages and then a stop that begins `stop`.
void expect_whole_or_stop(const std::string& results, const std::string& whole,
                          const std::string& stop) {
  if (results == whole) return;
  const std::string messages = before_stop(results);
  EXPECT_EQ(whole.compare(0, messages.size(), messages), 0);
  EXPECT_EQ(results.rfind("stop: " + stop, messages.size()), messages.size())
      << results.substr(messages.size());
}

// The same of a table: `whole`, or a stop that begins `stop` and then a
// prefix of `whole` of whole lines.
void expect_whole_table_or_stop(const std::string& table,
                                const std::string& whole,
                                const std::string& stop) {
  if (table == whole) return;
  ASSERT_EQ(table.rfind("stop: " + stop, 0), 0u) << table.substr(0, 300);
  const std::size_t lines = table.find('\n', table.find(" code ")) + 1;
  EXPECT_TRUE(whole_line_prefix(table.substr(lines), whole));
}

// The main thread's requests for memory refused in turn by the fault hook
// (final: nothing is taken back from the workers) in a threaded reading,
// the decompressor's own made on the ring's thread: each reading gives one
// thread's results, or stops with the usual "Buffer allocation failed"
// after a prefix of its messages and lines.
TEST(CompressedListing, ThreadedMainThreadRefusedMemoryIsTheUsualStop) {
  const TempDir dir;
  const std::string stop =
      "? msgdecode Runtime Error:\r\n? Buffer allocation failed\r\n";
  for (const Kind& kind : kKinds) {
    if (!msgdecode::compression_available(kind.kind)) continue;
    const std::string name = kDir + "/joined.txt." + kind.extension;
    const LibraryResults one = threaded_results(dir, name, 1, 65536);
    const std::string one_table = one.table;
    for (refuse_from = 0; refuse_from < 400; ++refuse_from) {
      SCOPED_TRACE(name + " refusing request " + std::to_string(refuse_from));
      allocations = 0;
      msgdecode::set_platform_fault_hook(refuse_one_allocation);
      const LibraryResults threaded = threaded_results(dir, name, 0, 65536);
      msgdecode::set_platform_fault_hook(nullptr);
      if (allocations <= refuse_from) break;
      expect_whole_or_stop(threaded.pulled, one.pulled, stop);
      expect_whole_table_or_stop(threaded.table, one.table, stop);
    }
    EXPECT_LT(refuse_from, 400) << name << ": never completed";
  }
}

// A read of a compressed listing's text failing at a byte
// (set_read_fault_at: the decompressor's read that would give it fails),
// threaded: one thread's stop for that byte after a prefix of its messages
// and lines, at its first bytes, in its middle and at its last byte.
TEST(CompressedListing, ThreadedReadFailingAtAByteIsOneThreadsStop) {
  const TempDir dir;
  const std::int64_t size = static_cast<std::int64_t>(
      msgdecode::testing::file_contents(kDir + "/joined.txt").size());
  for (const Kind& kind : kKinds) {
    if (!msgdecode::compression_available(kind.kind)) continue;
    const std::string name = kDir + "/joined.txt." + kind.extension;
    for (const std::int64_t offset :
         {std::int64_t{10000}, size / 2, size - 1}) {
      SCOPED_TRACE(name + " failing at byte " + std::to_string(offset));
      msgdecode::set_read_fault_at(offset, 31);
      const LibraryResults one = threaded_results(dir, name, 1, 4099);
      const LibraryResults threaded = threaded_results(dir, name, 0, 4099);
      msgdecode::set_read_fault_at(0, msgdecode::kSuccess);
      // One thread's stop, exactly, after a prefix of its messages and
      // lines.
      const std::string one_stop =
          one.pulled.substr(before_stop(one.pulled).size());
      ASSERT_EQ(one_stop.rfind("stop: ? System Error:", 0), 0u) << one_stop;
      expect_whole_or_stop(threaded.pulled, one.pulled, one_stop.substr(6));
      const std::size_t lines = one.table.find('\n', one.table.find(" code "));
      expect_whole_table_or_stop(threaded.table, one.table.substr(lines + 1),
                                 one.table.substr(6, lines + 1 - 6));
    }
  }
}

#if !defined(_WIN32)
// msgdecode-batch on `listing` of `dir` into table.txt under `ulimit -v
// kib`, with `threads` threads: its status, diagnostic and table.
struct BatchRun {
  int status = 0;
  std::string err;
  std::string table;
};

BatchRun batch_under_limit(const TempDir& dir, const std::string& listing,
                           long kib, int threads) {
  msgdecode::testing::RunOptions options =
      msgdecode::testing::in_directory(dir.path());
  options.prefix = {"timeout", "120", "sh", "-c",
                    "ulimit -v " + std::to_string(kib) +
                        "; rm -f table.txt; \"$0\" --threads=" +
                        std::to_string(threads) + " -o table.txt " + listing};
  const msgdecode::testing::RunResult run =
      msgdecode::testing::run_program(MSGDECODE_BATCH_BINARY, {}, options);
  return {run.status, run.err,
          dir.exists("table.txt") ? dir.read("table.txt") : ""};
}

// A gzip and a zstd listing of some MiB of text (a line of 3 MB between two
// standard parts, which the main thread gathers as it grows) decoded with
// threads by msgdecode-batch under address-space limits from the least at
// which one thread decodes it all to 48 MiB above it, in steps of 1 MiB:
// the main thread meets the limit while the ring holds up to 16 MiB of
// text the decompressor cannot give again, and takes the workers' and the
// ring's memory back. Each run gives one thread's table, or the stop for
// memory after a prefix of it of whole lines: never the step back a
// decompressed listing cannot make.
TEST(CompressedListing, ThreadedUnderAMemoryLimitIsOneThreadsRunOrItsStop) {
  if (!msgdecode::testing::address_space_limit_meaningful()) {
    GTEST_SKIP() << "the sanitizers and valgrind change the address space";
  }
  const TempDir dir;
  msgdecode::testing::write_file_contents(
      dir.file("plain.txt"), msgdecode::testing::standard_listing(5000) +
                                 std::string(3000000, 'x') + "\n" +
                                 msgdecode::testing::standard_listing(5000));
  for (const Kind& kind : kKinds) {
    if (kind.kind != CompressionKind::kGzip &&
        kind.kind != CompressionKind::kZstd) {
      continue;
    }
    const std::string name = std::string("plain.txt.") + kind.extension;
    compress_by_tool(kind, dir.file("plain.txt"), dir.file(name));
    const BatchRun whole = batch_under_limit(dir, name, 4000000, 1);
    ASSERT_EQ(whole.status, 0) << whole.err;
    const long high =
        msgdecode::testing::least_limit(1000, 400000, [&](long kib) {
          return batch_under_limit(dir, name, kib, 1).status == 0;
        });
    const std::string stop =
        "msgdecode-batch: " + name + ": Buffer allocation failed";
    int stops = 0;
    for (long kib = high; kib <= high + 49152; kib += 1024) {
      SCOPED_TRACE(name + ", ulimit -v " + std::to_string(kib));
      const BatchRun threaded = batch_under_limit(dir, name, kib, 8);
      if (threaded.status == 0) {
        EXPECT_EQ(threaded.err, "");
        EXPECT_TRUE(threaded.table == whole.table);
        continue;
      }
      ++stops;
      EXPECT_EQ(threaded.err.rfind(stop, 0), 0u) << threaded.err;
      EXPECT_TRUE(whole_line_prefix(threaded.table, whole.table));
    }
    std::printf("%s: one thread's least limit %ld KiB, %d threaded stops\n",
                name.c_str(), high, stops);
  }
}
#endif

// Every request for memory refused in turn, the run's and the
// decompression's: each reading either gives the text's messages or
// stops, after a prefix of them, with the usual "Buffer allocation failed"
// (10004), at the OPEN or, for the decompression's own, at a READ.
TEST(CompressedListing, RefusedMemoryIsTheUsualStop) {
  const std::string disk = results_of(kDir + "/joined.txt");
  for (const Kind& kind : kKinds) {
    if (!msgdecode::compression_available(kind.kind)) continue;
    const std::string name = kDir + "/joined.txt." + kind.extension;
    int at_read = 0;
    for (refuse_from = 0; refuse_from < 200; ++refuse_from) {
      allocations = 0;
      msgdecode::set_platform_fault_hook(refuse_one_allocation);
      const std::string results = results_of(name);
      msgdecode::set_platform_fault_hook(nullptr);
      if (results == disk) break;
      SCOPED_TRACE(name + " refusing request " + std::to_string(refuse_from));
      const std::string messages = before_stop(results);
      EXPECT_EQ(disk.compare(0, messages.size(), messages), 0);
      const std::string stop = results.substr(messages.size());
      EXPECT_EQ(stop.rfind("stop: ? msgdecode Runtime Error:\r\n? Buffer "
                           "allocation failed\r\n",
                           0),
                0)
          << stop;
      EXPECT_NE(stop.find(" code 10004\n"), std::string::npos) << stop;
      at_read += stop.find("READ(UNIT=1,") != std::string::npos;
    }
    EXPECT_LT(refuse_from, 200) << name << ": never completed";
    EXPECT_GE(at_read, 1) << name;
  }
}

int fail_read = 0;  // the read to fail, counted from 0
int reads = 0;

constexpr msgdecode::SystemCode kDeviceFailure = 31;

msgdecode::SystemCode fail_one_read(msgdecode::PlatformCall call) {
  if (call != msgdecode::PlatformCall::kRead) return msgdecode::kSuccess;
  return reads++ == fail_read ? kDeviceFailure : msgdecode::kSuccess;
}

// Every read of the compressed file failed in turn, up to the one that
// finds its end: each reading gives a prefix of the text's messages, then
// the system's failure with the read's code, as a read of a plain listing
// fails. The first two reads are made while the listing is opened (the
// look at its last byte, as for any disk listing, then at its first
// bytes), and fail at the OPEN before any message; every later one at a
// READ. plain.txt's data is one read of the decompressor's; a standard
// listing's (made by the tools, so not on Windows) takes several, with
// messages between them.
TEST(CompressedListing, FailedReadIsTheUsualStop) {
  struct Row {
    std::string plain;
    std::string compressed;
    bool several_reads;
  };
  std::vector<Row> rows;
  for (const Kind& kind : kKinds) {
    if (!msgdecode::compression_available(kind.kind)) continue;
    rows.push_back(
        {kDir + "/plain.txt", kDir + "/plain.txt." + kind.extension, false});
  }
#if !defined(_WIN32)
  const TempDir dir;
  // Some 4 MB of text, 600 to 900 kB compressed: 3 or 4 reads of the
  // decompressor's 256 KiB.
  msgdecode::testing::write_file_contents(
      dir.file("standard.txt"), msgdecode::testing::standard_listing(12000));
  for (const Kind& kind : kKinds) {
    const std::string name = dir.file("standard.txt.") + kind.extension;
    compress_by_tool(kind, dir.file("standard.txt"), name);
    ASSERT_GT(msgdecode::testing::file_contents(name).size(), 512u * 1024);
    rows.push_back({dir.file("standard.txt"), name, true});
  }
#endif
  const auto stop = [](const char* operation) {
    return "stop: " +
           msgdecode::testing::system_error_text(
               "A device of the system is not working.", operation) +
           " code 31\n";
  };
  // A plain listing's look at its last byte fails so.
  fail_read = 0;
  reads = 0;
  msgdecode::set_platform_fault_hook(fail_one_read);
  const std::string first_read = results_of(kDir + "/plain.txt");
  msgdecode::set_platform_fault_hook(nullptr);
  ASSERT_EQ(first_read, stop("OPEN(UNIT=1"));
  for (const Row& row : rows) {
    const std::string disk = results_of(row.plain);
    int between = 0;  // readings that stopped among the messages
    for (fail_read = 0; fail_read < 100; ++fail_read) {
      reads = 0;
      // A standard listing's decompressor reads from the threaded engine's
      // ring (a worker's calls) once the listing is open: its reads are
      // counted and failed wherever they are made, as one thread's.
      msgdecode::set_platform_fault_hook(fail_one_read);
      msgdecode::set_worker_fault_hook(fail_one_read);
      const std::string results = results_of(row.compressed);
      msgdecode::set_platform_fault_hook(nullptr);
      msgdecode::set_worker_fault_hook(nullptr);
      if (results == disk) break;
      SCOPED_TRACE(row.compressed + " failing read " +
                   std::to_string(fail_read));
      const std::string messages = before_stop(results);
      EXPECT_EQ(disk.compare(0, messages.size(), messages), 0);
      EXPECT_EQ(results.substr(messages.size()),
                stop(fail_read < 2 ? "OPEN(UNIT=1" : "READ(UNIT=1"));
      between +=
          messages_in(results) > 0 && messages_in(results) < messages_in(disk);
    }
    EXPECT_LT(fail_read, 100) << row.compressed << ": never completed";
    EXPECT_GE(fail_read, 3) << row.compressed;
    if (row.several_reads) {
      EXPECT_GE(between, 2) << row.compressed;
    }
  }
}

// decode_file writes the table of the text, and the table's lines before
// the damage of a cut file; with decompress false it does what msgdecode
// does with the compressed bytes, the same diagnostic (or none) and table.
TEST(CompressedListing, DecodeFileWritesTheTextsTable) {
  const TempDir dir;
  msgdecode::decode_file(kDir + "/plain.txt", dir.file("plain.table"));
  const std::string table = dir.read("plain.table");
  ASSERT_GT(table.size(), 1000u);
  for (const Kind& kind : kKinds) {
    if (!msgdecode::compression_available(kind.kind)) continue;
    SCOPED_TRACE(kind.extension);
    const std::string name = kDir + "/plain.txt." + kind.extension;
    msgdecode::decode_file(name, dir.file("decoded.table"));
    EXPECT_TRUE(dir.read("decoded.table") == table);

    const std::string bytes = msgdecode::testing::file_contents(name);
    dir.write("cut", bytes.substr(0, bytes.size() / 2));
    try {
      msgdecode::decode_file(dir.file("cut"), dir.file("cut.table"));
      ADD_FAILURE() << "a cut file decoded to its end";
    } catch (const msgdecode::Error& error) {
      EXPECT_TRUE(error.is_damaged_data());
      EXPECT_EQ(error.diagnostic(), kDamagedDiagnostic);
    }
    const std::string cut = dir.exists("cut.table") ? dir.read("cut.table")
                                                    : std::string();
    EXPECT_EQ(table.compare(0, cut.size(), cut), 0);
    if (kind.kind != CompressionKind::kBzip2) {
      EXPECT_GT(cut.size(), 1000u);
    }
  }

  msgdecode::Options off;
  off.decompress = false;
  const std::string gzip = kDir + "/plain.txt.gz";
  std::string diagnostic;
  try {
    msgdecode::decode_file(gzip, dir.file("raw.table"), off);
  } catch (const msgdecode::Error& error) {
    diagnostic = error.diagnostic();
  }
  const msgdecode::testing::RunResult program =
      msgdecode::testing::run_msgdecode({gzip, dir.file("program.table")});
  EXPECT_EQ(diagnostic, program.err);
  EXPECT_EQ(dir.exists("raw.table"), dir.exists("program.table"));
  if (dir.exists("raw.table")) {
    EXPECT_TRUE(dir.read("raw.table") == dir.read("program.table"));
  }
}

// read_listing gives the Reader's messages of a compressed listing.
TEST(CompressedListing, ReadListingGivesTheMessages) {
  std::size_t plain = 0;
  msgdecode::read_listing(kDir + "/plain.txt", {},
                          [&plain](const msgdecode::Result&) { ++plain; });
  std::size_t gzip = 0;
  msgdecode::read_listing(kDir + "/plain.txt.gz", {},
                          [&gzip](const msgdecode::Result&) { ++gzip; });
  EXPECT_EQ(gzip, plain);
  EXPECT_GE(plain, 12u);
}

#if !defined(_WIN32)
// A compressed listing read by name from a named pipe reads as from disk.
TEST(CompressedListing, NamedPipe) {
  const TempDir dir;
  const std::string name = dir.file("feed.fifo");
  const std::string bytes =
      msgdecode::testing::file_contents(kDir + "/plain.txt.gz");
  std::string results;
  {
    const msgdecode::testing::NamedPipeFeed feed(name, bytes);
    results = results_of(name);
  }
  EXPECT_EQ(results, results_of(kDir + "/plain.txt"));
}
#endif

}  // namespace
