// The text stream's own functions (position, lines read, bytes consumed,
// a restart at a line's offset) over each kind of source: a disk file, a
// stream read as it arrives, and a supplied read function with its kept
// history.
#include "textio/text_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "runtime/connections.h"
#include "runtime/platform.h"
#include "runtime/run.h"
#include "textio/line_input.h"
#include "textio/listing_file.h"

namespace msgdecode {
namespace {

// Bytes handed over `piece` at a time.
struct Feed {
  std::string bytes;
  std::size_t piece = 3;
  std::size_t at = 0;
};

SystemCode read_feed(void* context, void* buffer, std::int32_t count,
                     std::int32_t* got) {
  Feed& feed = *static_cast<Feed*>(context);
  std::size_t size = feed.bytes.size() - feed.at;
  if (size > feed.piece) size = feed.piece;
  if (size > static_cast<std::size_t>(count)) {
    size = static_cast<std::size_t>(count);
  }
  std::memcpy(buffer, feed.bytes.data() + feed.at, size);
  feed.at += size;
  *got = static_cast<std::int32_t>(size);
  return kSuccess;
}

// A supplied source connected in a run of its own.
class SuppliedStream {
 public:
  explicit SuppliedStream(const std::string& bytes, std::size_t piece = 3) {
    feed_.bytes = bytes;
    feed_.piece = piece;
    stream_.emplace(
        connect_supplied_stream(run_, 1, "feed", 4, read_feed, &feed_));
  }
  TextStream* stream() { return &*stream_; }

 private:
  Feed feed_;
  Run run_;
  std::optional<TextStream> stream_;
};

std::string fetch(TextStream* stream) {
  InputLine line;
  line.stream = stream;
  if (!fetch_line(&line)) return "<end>";
  return std::string(line.text, static_cast<std::size_t>(line.length));
}

// The same listing through each kind: the lines, where the stream stands
// after each, the bytes consumed without the supplied last line feed, and
// a restart at the start of the third line.
TEST(TextStream, PositionLinesAndRestartOnEveryKind) {
  const std::string bytes = "aa\nbbb\r\ncccc\nlast";
  testing::ListingFile disk(bytes);
  testing::ListingFile arrived(bytes, 8, false);
  SuppliedStream supplied(bytes);
  for (TextStream* stream :
       {disk.stream(), arrived.stream(), supplied.stream()}) {
    SCOPED_TRACE(stream == disk.stream()      ? "disk"
                 : stream == arrived.stream() ? "arrived"
                                              : "supplied");
    struct Step {
      const char* line;
      std::int64_t position;
      std::int64_t consumed;
    };
    const Step steps[] = {{"aa", 3, 3},
                          {"bbb", 8, 8},
                          {"cccc", 13, 13},
                          {"last", 18, 17},
                          {"<end>", 18, 17}};
    std::int64_t lines = 0;
    for (const Step& step : steps) {
      EXPECT_EQ(fetch(stream), step.line);
      EXPECT_EQ(stream->position(), step.position) << step.line;
      EXPECT_EQ(stream->bytes_consumed(), step.consumed) << step.line;
      EXPECT_EQ(stream->lines_read(), ++lines);
    }
    EXPECT_TRUE(stream->at_end_of_input());

    ASSERT_EQ(stream->restart_at(8), kSuccess);
    EXPECT_FALSE(stream->at_end_of_input());
    EXPECT_EQ(stream->lines_read(), 0);
    EXPECT_EQ(stream->position(), 8);
    EXPECT_EQ(fetch(stream), "cccc");
    EXPECT_EQ(fetch(stream), "last");
    EXPECT_EQ(stream->bytes_consumed(), 17);
    EXPECT_EQ(stream->lines_read(), 2);
    EXPECT_EQ(fetch(stream), "<end>");
  }
}

// A supplied source keeps the last kPipeHistory bytes: a restart and a
// step back within them read them again, a restart before them fails with
// the illegal seek and leaves the stream where it stood.
TEST(TextStream, SuppliedSourceKeepsItsHistoryOnly) {
  std::string bytes;
  for (int i = 0; bytes.size() < 2 * kPipeHistory; ++i) {
    bytes += "line " + std::to_string(i) + "\n";
  }
  SuppliedStream supplied(bytes, 1000);
  TextStream* stream = supplied.stream();
  while (stream->position() < 2 * kPipeHistory - 100) fetch(stream);
  const std::int64_t position = stream->position();
  const std::string next = fetch(stream);
  move_back_one_line(stream);
  EXPECT_EQ(fetch(stream), next);

  ASSERT_EQ(stream->restart_at(position), kSuccess);
  EXPECT_EQ(fetch(stream), next);
  const auto after = static_cast<std::size_t>(stream->position());
  EXPECT_EQ(stream->restart_at(0), illegal_seek_code());
  EXPECT_EQ(stream->position(), static_cast<std::int64_t>(after));
  EXPECT_EQ(stream->lines_read(), 1);
  EXPECT_EQ(fetch(stream),
            bytes.substr(after, bytes.find('\n', after) - after));
}

// A read failure by offset (set_read_fault_at) on every kind: the first
// read asked for bytes that include the byte fails with its code and gives
// none, every byte before it having been given; after a restart the reads
// are counted from the source's first byte still, and one that ends just
// before the byte goes ahead.
TEST(TextStream, ReadsFailAtTheirOffsetOnEveryKind) {
  std::string bytes;
  for (int i = 0; bytes.size() < 40000; ++i) {
    bytes += "line " + std::to_string(i) + "\n";
  }
  constexpr std::int64_t kFailing = 20000;
  constexpr SystemCode kDeviceFailure = 31;
  testing::ListingFile disk(bytes);
  testing::ListingFile arrived(bytes, 8, false);
  SuppliedStream supplied(bytes, 1000);
  for (TextStream* stream :
       {disk.stream(), arrived.stream(), supplied.stream()}) {
    SCOPED_TRACE(stream == disk.stream()      ? "disk"
                 : stream == arrived.stream() ? "arrived"
                                              : "supplied");
    set_read_fault_at(kFailing, kDeviceFailure);
    std::string given;
    char buffer[3000];
    SystemCode code = kSuccess;
    for (;;) {
      std::int32_t got = 0;
      code =
          stream->source->read(stream->connection, buffer, sizeof buffer, &got);
      if (code != kSuccess || got == 0) break;
      given.append(buffer, static_cast<std::size_t>(got));
    }
    EXPECT_EQ(code, kDeviceFailure);
    ASSERT_LE(given.size(), static_cast<std::size_t>(kFailing));
    EXPECT_GT(given.size() + sizeof buffer, static_cast<std::size_t>(kFailing));
    EXPECT_EQ(given, bytes.substr(0, given.size()));

    // The last 100 bytes given read again, then a read up to the byte.
    const auto again = static_cast<std::int64_t>(given.size()) - 100;
    ASSERT_EQ(stream->restart_at(again), kSuccess);
    std::int32_t got = 0;
    EXPECT_EQ(stream->source->read(stream->connection, buffer, 100, &got),
              kSuccess);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(got)),
              bytes.substr(given.size() - 100, static_cast<std::size_t>(got)));
    if (got == 100) {
      const auto to_failing =
          static_cast<std::int32_t>(kFailing - again - got + 1);
      EXPECT_EQ(
          stream->source->read(stream->connection, buffer, to_failing, &got),
          kDeviceFailure);
    }
    set_read_fault_at(0, kSuccess);
  }
}

}  // namespace
}  // namespace msgdecode
