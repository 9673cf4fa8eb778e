// The ring a threaded decoding reads a disk listing into: the stream's reads
// through it give the file's bytes in the pieces the original source gives;
// a worker's copy waits only for bytes the ring can take as it stands; a
// failing byte is met where one thread's read meets it; bytes let go are
// read again through the original source.
#include "runtime/listing_ring.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "runtime/platform.h"
#include "textio/listing_file.h"

namespace msgdecode {
namespace {

// A listing of `bytes` bytes: numbered lines of 20 characters.
std::string numbered_lines(std::size_t bytes) {
  std::string text;
  char line[32];
  for (int i = 0; text.size() < bytes; ++i) {
    std::snprintf(line, sizeof line, "line %14d\n", i);
    text += line;
  }
  text.resize(bytes);
  return text;
}

// The stream's read of `count` bytes through the ring, as text.
SystemCode stream_read(TextStream* stream, std::int32_t count,
                       std::string* text) {
  text->assign(static_cast<std::size_t>(count), '\0');
  std::int32_t got = 0;
  const SystemCode code =
      stream->source->read(stream->connection, text->data(), count, &got);
  text->resize(static_cast<std::size_t>(got));
  return code;
}

TEST(ListingRing, TheStreamReadsTheFileInTheOriginalPieces) {
  const std::string bytes = numbered_lines(3 * kRingBuffer + 12345);
  testing::ListingFile file(bytes);
  TextStream* stream = file.stream();
  ListingRing ring(stream->connection);
  ASSERT_TRUE(ring.start());
  stream->read_through(&kRingSource);
  std::string all;
  std::string piece;
  for (;;) {
    ASSERT_EQ(stream_read(stream, 300000, &piece), kSuccess);
    all += piece;
    // A disk source is short only at its end.
    if (piece.size() < 300000) break;
  }
  EXPECT_TRUE(all == bytes);
  ASSERT_EQ(stream_read(stream, 300000, &piece), kSuccess);
  EXPECT_EQ(piece, "");
  // Back to the start, which the ring let go: read again from the file.
  ASSERT_EQ(stream->source->seek(stream->connection, 0), kSuccess);
  ASSERT_EQ(stream_read(stream, 1000, &piece), kSuccess);
  EXPECT_EQ(piece, bytes.substr(0, 1000));
  ring.stop();
  stream->read_through(ring.original());
}

TEST(ListingRing, AWorkerWaitsOnlyForBytesTheRingCanTake) {
  const std::string bytes =
      numbered_lines(std::size_t{kRingBuffers + 4} * kRingBuffer);
  testing::ListingFile file(bytes);
  TextStream* stream = file.stream();
  ListingRing ring(stream->connection);
  ASSERT_TRUE(ring.start());
  stream->read_through(&kRingSource);
  char buffer[100];
  std::int32_t got = 0;
  // Within the ring as it stands: the worker waits and gets them all.
  const std::int64_t near = std::int64_t{kRingBuffers - 1} * kRingBuffer;
  ASSERT_TRUE(ring.copy(near, buffer, 100, &got));
  EXPECT_EQ(got, 100);
  EXPECT_EQ(std::string(buffer, 100), bytes.substr(near, 100));
  // Beyond it, the stream not moving: a short read at once, no wait.
  const std::int64_t far = std::int64_t{kRingBuffers + 1} * kRingBuffer;
  ASSERT_TRUE(ring.copy(far, buffer, 100, &got));
  EXPECT_EQ(got, 0);
  // A holder keeps its bytes while the stream moves on past them.
  ring.hold(0, 10);
  std::string piece;
  for (int i = 0; i < 8; ++i) {
    ASSERT_EQ(stream_read(stream, kRingBuffer, &piece), kSuccess);
  }
  ASSERT_TRUE(ring.copy(10, buffer, 100, &got));
  EXPECT_EQ(std::string(buffer, 100), bytes.substr(10, 100));
  // Let go, they are gone for the workers.
  ring.hold(0, INT64_MAX);
  ASSERT_EQ(stream_read(stream, kRingBuffer, &piece), kSuccess);
  EXPECT_FALSE(ring.copy(10, buffer, 100, &got));
  // The stream moved on, the far bytes come.
  ASSERT_TRUE(ring.copy(far, buffer, 100, &got));
  EXPECT_EQ(got, 100);
  EXPECT_EQ(std::string(buffer, 100), bytes.substr(far, 100));
  // Line feeds found in the ring's bytes, or none there.
  std::int64_t at = 0;
  EXPECT_EQ(ring.find_line_feed(far + 1, far + 100, &at), 1);
  EXPECT_EQ(bytes[static_cast<std::size_t>(at)], '\n');
  EXPECT_EQ(bytes.find('\n', static_cast<std::size_t>(far + 1)),
            static_cast<std::size_t>(at));
  EXPECT_EQ(ring.find_line_feed(at + 1, at + 20, &at), 0);
  ring.stop();
  stream->read_through(ring.original());
}

// The reader's read that reaches the failing byte is tried again over
// fewer bytes: the stream gets every byte before it, and its own read fails
// exactly where it asks for the byte, as one thread's read would.
TEST(ListingRing, AFailingByteIsMetWhereTheStreamAsksForIt) {
  const std::string bytes = numbered_lines(2 * kRingBuffer);
  constexpr std::int64_t kFailing = kRingBuffer + 500000;
  constexpr SystemCode kDeviceFailure = 31;
  for (const std::int32_t piece : {262144, 100000, 7}) {
    SCOPED_TRACE(piece);
    testing::ListingFile file(bytes);
    TextStream* stream = file.stream();
    set_read_fault_at(kFailing, kDeviceFailure);
    ListingRing ring(stream->connection);
    ASSERT_TRUE(ring.start());
    stream->read_through(&kRingSource);
    std::string all;
    std::string text;
    SystemCode code = kSuccess;
    if (piece == 7) {
      // Straight to just before the byte, then up to it.
      ASSERT_EQ(stream->source->seek(stream->connection, kFailing - 7),
                kSuccess);
      all = bytes.substr(0, kFailing - 7);
    }
    while ((code = stream_read(stream, piece, &text)) == kSuccess) {
      all += text;
    }
    EXPECT_EQ(code, kDeviceFailure);
    const std::size_t before =
        static_cast<std::size_t>(kFailing / piece * piece);
    EXPECT_EQ(all.size(), piece == 7 ? kFailing : before);
    EXPECT_TRUE(all == bytes.substr(0, all.size()));
    ring.stop();
    stream->read_through(ring.original());
    set_read_fault_at(0, kSuccess);
  }
}

}  // namespace
}  // namespace msgdecode
