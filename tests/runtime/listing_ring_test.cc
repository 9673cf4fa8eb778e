// The ring a threaded decoding reads a disk listing into: the stream's reads
// through it give the file's bytes in the pieces the original source gives;
// a worker's copy waits only for bytes the ring can take as it stands; a
// failing byte is met where one thread's read meets it; bytes let go are
// read again through the original source; given back, a ring over a source
// read once keeps the bytes it read ahead.
#include "runtime/listing_ring.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "runtime/connections.h"
#include "runtime/platform.h"
#include "support/run_program.h"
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

// A supplied source over `bytes`, giving at most `piece` bytes a read.
struct PieceSource {
  const std::string* bytes;
  std::size_t piece;
  std::size_t at = 0;
};

SystemCode read_pieces(void* context, void* buffer, std::int32_t count,
                       std::int32_t* got) {
  PieceSource& source = *static_cast<PieceSource*>(context);
  std::size_t size = source.bytes->size() - source.at;
  if (size > source.piece) size = source.piece;
  if (size > static_cast<std::size_t>(count)) {
    size = static_cast<std::size_t>(count);
  }
  source.bytes->copy(static_cast<char*>(buffer), size, source.at);
  source.at += size;
  *got = static_cast<std::int32_t>(size);
  return kSuccess;
}

// The listing on `listing` read through a ring that is given back (the
// main thread refused memory) once it has read some MiB ahead of the
// stream: the stream reads on, steps back as far as the source's history
// lets it, and reads to the end. Gives every byte the stream's forward
// reads gave, or stops at the first read or seek that fails.
std::string read_through_given_back_ring(Connection* listing) {
  ListingRing ring(listing);
  EXPECT_TRUE(ring.start());
  std::string all;
  std::string piece(8192, '\0');
  std::int64_t offset = 0;
  bool given_back = false;
  for (;;) {
    if (!given_back && offset >= 200000) {
      // The ring reads far ahead of the stream before it is given back.
      EXPECT_TRUE(ring.wait_until_brought(std::int64_t{3} * kRingBuffer));
      ring.give_back();
      given_back = true;
      // A step back within the bytes a pipe keeps.
      offset -= 30000;
      all.resize(static_cast<std::size_t>(offset));
      if (kRingSource.seek(listing, offset) != kSuccess) break;
    }
    std::int32_t got = 0;
    if (kRingSource.read(listing, piece.data(), 8192, &got) != kSuccess ||
        got == 0) {
      break;
    }
    all.append(piece, 0, static_cast<std::size_t>(got));
    offset += got;
  }
  ring.stop();
  listing->ring = nullptr;
  return all;
}

// The same on the listing `connect` connects in a run of its own; the run
// ends with no diagnostic.
std::string read_given_back(
    const std::function<Connection*(msgdecode::Run&)>& connect) {
  std::string read;
  const testing::RunResult ran = testing::run_in_process([&](Run& run) {
    read = read_through_given_back_ring(connect(run));
    end_run(run);
  });
  EXPECT_EQ(ran.err, "");
  return read;
}

// Given back, a ring over a source that cannot step back keeps the bytes
// it read ahead of the stream (reading them again is impossible): the
// stream gets them, then reads on from the source, as if the ring had
// never been there. An anonymous pipe, and a supplied source that gives a
// few KiB a read.
TEST(ListingRing, GivenBackItKeepsWhatTheSourceCannotGiveAgain) {
  const std::string bytes = numbered_lines(std::size_t{6} * kRingBuffer + 777);
  PieceSource source{&bytes, 5000};
  const std::string supplied = read_given_back([&](msgdecode::Run& run) {
    return connect_supplied_stream(run, 1, "supplied", 8, read_pieces, &source);
  });
  EXPECT_EQ(supplied.size(), bytes.size());
  EXPECT_TRUE(supplied == bytes);
#if !defined(_WIN32)
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::thread writer([&] {
    for (std::size_t at = 0; at < bytes.size();) {
      const ssize_t n = ::write(ends[1], bytes.data() + at, bytes.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    ::close(ends[1]);
  });
  const std::string name = "/dev/fd/" + std::to_string(ends[0]);
  const std::string piped = read_given_back([&](msgdecode::Run& run) {
    return connect_stream(run, 1, name.c_str(),
                          static_cast<std::int32_t>(name.size()));
  });
  // A reading that stopped leaves the writer waiting for room in the pipe.
  ::close(ends[0]);
  writer.join();
  EXPECT_EQ(piped.size(), bytes.size());
  EXPECT_TRUE(piped == bytes);
#endif
}

}  // namespace
}  // namespace msgdecode
