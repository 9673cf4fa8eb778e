#include "textio/decompression.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/platform.h"

namespace msgdecode {
namespace {

std::string file_bytes(const std::string& name) {
  std::ifstream file(std::string(MSGDECODE_COMPRESSED_DIR) + "/" + name,
                     std::ios::binary);
  EXPECT_TRUE(file.good()) << name;
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// Compressed bytes held in memory, given `chunk` bytes a read at most; the
// read that would start at byte fail_at (once) fails with fail_code.
struct MemorySource {
  std::string bytes;
  std::size_t chunk = 1 << 20;
  std::size_t position = 0;
  std::size_t fail_at = std::string::npos;
  SystemCode fail_code = kSuccess;

  static SystemCode read(void* context, void* buffer, std::int32_t count,
                         std::int32_t* got) {
    auto* source = static_cast<MemorySource*>(context);
    *got = 0;
    if (source->position == source->fail_at) {
      source->fail_at = std::string::npos;
      return source->fail_code;
    }
    std::size_t size = std::min({source->chunk, static_cast<std::size_t>(count),
                                 source->bytes.size() - source->position});
    // A read never runs past the failure's byte.
    if (source->fail_at != std::string::npos) {
      size = std::min(size, source->fail_at - source->position);
    }
    source->bytes.copy(static_cast<char*>(buffer), size, source->position);
    source->position += size;
    *got = static_cast<std::int32_t>(size);
    return kSuccess;
  }
};

// What reading a Decompressor to its end or its first failure gave.
struct Outcome {
  std::string bytes;
  SystemCode code = kSuccess;  // kSuccess: the end was reached
  CompressionKind kind = CompressionKind::kNone;
};

// Reads `decompressor` `count` bytes at a time; a failure with bytes given
// with it, or a read past the end that gives more, fails the test.
Outcome read_through(Decompressor& decompressor, std::int32_t count) {
  Outcome outcome;
  std::vector<char> buffer(static_cast<std::size_t>(count));
  for (;;) {
    std::int32_t got = -1;
    outcome.code = decompressor.read(buffer.data(), count, &got);
    outcome.kind = decompressor.kind();
    if (outcome.code != kSuccess) {
      EXPECT_EQ(got, 0);
      return outcome;
    }
    EXPECT_GE(got, 0);
    EXPECT_LE(got, count);
    if (got <= 0) break;
    outcome.bytes.append(buffer.data(), static_cast<std::size_t>(got));
  }
  std::int32_t got = -1;
  EXPECT_EQ(decompressor.read(buffer.data(), count, &got), kSuccess);
  EXPECT_EQ(got, 0) << "bytes after the end";
  return outcome;
}

Outcome decompress(MemorySource source, std::int32_t count = 1 << 20) {
  Decompressor decompressor(MemorySource::read, &source);
  return read_through(decompressor, count);
}

bool is_prefix(const std::string& part, const std::string& whole) {
  return part.size() <= whole.size() &&
         std::equal(part.begin(), part.end(), whole.begin());
}

struct KindCase {
  CompressionKind kind;
  const char* extension;
  const char* name;
};

constexpr KindCase kKinds[] = {
    {CompressionKind::kGzip, "gz", "gzip"},
    {CompressionKind::kXz, "xz", "xz"},
    {CompressionKind::kZstd, "zst", "zstd"},
    {CompressionKind::kBzip2, "bz2", "bzip2"},
};

// What this build reads: every kind, except on Windows, where gzip alone.
bool readable_here(CompressionKind kind) {
#if defined(_WIN32)
  return kind == CompressionKind::kGzip;
#else
  static_cast<void>(kind);
  return true;
#endif
}

TEST(CompressionKindOf, MagicBytesAndTextsThatOnlyBeginLikeThem) {
  const struct {
    std::string bytes;
    CompressionKind kind;
  } cases[] = {
      {std::string("\x1f\x8b\x08\x00", 4), CompressionKind::kGzip},
      {"\x1f\x8b", CompressionKind::kGzip},
      {"\x1f", CompressionKind::kNone},
      {"\x1f\x8a", CompressionKind::kNone},
      {std::string("\xfd"
                   "7zXZ\0\0",
                   7),
       CompressionKind::kXz},
      {"\xfd"
       "7zXZ",
       CompressionKind::kNone},
      {"\xfd"
       "7zXZ\x01",
       CompressionKind::kNone},
      {"\x28\xb5\x2f\xfd\x24", CompressionKind::kZstd},
      {"\x28\xb5\x2f", CompressionKind::kNone},
      {"BZh91AY&SY", CompressionKind::kBzip2},
      {"BZh1", CompressionKind::kBzip2},
      {"BZh0", CompressionKind::kNone},
      {"BZhello world\n", CompressionKind::kNone},
      {"BZh", CompressionKind::kNone},
      {"01463 123456\n", CompressionKind::kNone},
      {"", CompressionKind::kNone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compression_kind_of(c.bytes.data(), c.bytes.size()), c.kind)
        << c.bytes;
  }
  for (const KindCase& k : kKinds) {
    EXPECT_STREQ(compression_name(k.kind), k.name);
    EXPECT_EQ(compression_available(k.kind), readable_here(k.kind)) << k.name;
  }
  EXPECT_TRUE(compression_available(CompressionKind::kNone));
}

TEST(Decompressor, PlainBytesPassThroughUnchanged) {
  const std::string texts[] = {"",
                               "x",
                               "BZh0 is no bzip2\n",
                               "BZhello\n",
                               std::string("\x1f\x8a\x08", 3),
                               std::string("\xfd"
                                           "7zXZ\x01 almost xz",
                                           16),
                               file_bytes("plain.txt")};
  for (const std::string& text : texts) {
    for (std::size_t chunk : {std::size_t{1}, std::size_t{1} << 20}) {
      MemorySource source{text, chunk};
      const Outcome outcome = decompress(source, 4096);
      EXPECT_EQ(outcome.code, kSuccess);
      EXPECT_EQ(outcome.kind, CompressionKind::kNone);
      EXPECT_TRUE(outcome.bytes == text) << text.substr(0, 20);
    }
  }
}

// Whole files, one stream and several, through reads of every size: of the
// source (down to a byte at a time) and of the caller (down to one byte).
TEST(Decompressor, EachKindGivesThePlainBytes) {
  const struct {
    std::size_t chunk;
    std::int32_t count;
  } reads[] = {{1 << 20, 1 << 20}, {1, 65536}, {4093, 1}, {65536, 7}};
  for (const KindCase& k : kKinds) {
    for (const char* name : {"plain.txt", "joined.txt"}) {
      const std::string plain = file_bytes(name);
      const std::string compressed =
          file_bytes(std::string(name) + "." + k.extension);
      for (const auto& r : reads) {
        SCOPED_TRACE(std::string(k.name) + " " + name + " chunk " +
                     std::to_string(r.chunk) + " count " +
                     std::to_string(r.count));
        const Outcome outcome = decompress({compressed, r.chunk}, r.count);
        EXPECT_EQ(outcome.kind, k.kind);
        if (!readable_here(k.kind)) {
          EXPECT_EQ(outcome.code, kCompressionUnavailable);
          EXPECT_EQ(outcome.bytes, "");
          EXPECT_EQ(decompression_failure_text(outcome.code, outcome.kind),
                    "This build cannot read " + std::string(k.name) + " data.");
          continue;
        }
        EXPECT_EQ(outcome.code, kSuccess);
        EXPECT_EQ(outcome.bytes.size(), plain.size());
        EXPECT_TRUE(outcome.bytes == plain);
      }
    }
  }
}

// A file cut anywhere gives a prefix of the plain bytes, then kDamagedData
// at every read; never a silent end.
TEST(Decompressor, CutFileEndsInDamagedData) {
  for (const KindCase& k : kKinds) {
    if (!readable_here(k.kind)) continue;
    const std::string plain = file_bytes("joined.txt");
    const std::string compressed =
        file_bytes(std::string("joined.txt.") + k.extension);
    for (std::size_t sixteenths = 1; sixteenths < 16; ++sixteenths) {
      const std::size_t size = compressed.size() * sixteenths / 16;
      SCOPED_TRACE(std::string(k.name) + " cut at " + std::to_string(size));
      MemorySource source{compressed.substr(0, size)};
      Decompressor decompressor(MemorySource::read, &source);
      const Outcome outcome = read_through(decompressor, 65536);
      EXPECT_EQ(outcome.code, kDamagedData);
      EXPECT_TRUE(is_prefix(outcome.bytes, plain));
      char byte;
      std::int32_t got = -1;
      EXPECT_EQ(decompressor.read(&byte, 1, &got), kDamagedData);
      EXPECT_EQ(got, 0);
    }
    MemorySource last_byte_missing{compressed.substr(0, compressed.size() - 1)};
    EXPECT_EQ(decompress(last_byte_missing).code, kDamagedData) << k.name;
  }
}

// Bytes after the last stream that begin no stream of the kind: every plain
// byte, then kDamagedData.
TEST(Decompressor, BytesAfterTheLastStreamAreDamagedData) {
  for (const KindCase& k : kKinds) {
    if (!readable_here(k.kind)) continue;
    const std::string plain = file_bytes("plain.txt");
    const std::string compressed =
        file_bytes(std::string("plain.txt.") + k.extension);
    for (const std::string trailer : {"x", "01463 123456\n", "\x1f"}) {
      const Outcome outcome = decompress({compressed + trailer});
      EXPECT_EQ(outcome.code, kDamagedData) << k.name << " " << trailer;
      EXPECT_TRUE(outcome.bytes == plain) << k.name << " " << trailer;
    }
  }
}

// A changed byte is found, if not in its block then by a checksum.
TEST(Decompressor, ChangedByteEndsInDamagedData) {
  for (const KindCase& k : kKinds) {
    if (!readable_here(k.kind)) continue;
    const std::string compressed =
        file_bytes(std::string("plain.txt.") + k.extension);
    for (std::size_t quarter = 1; quarter < 4; ++quarter) {
      std::string changed = compressed;
      changed[changed.size() * quarter / 4] ^= 0x10;
      const Outcome outcome = decompress({changed});
      EXPECT_EQ(outcome.code, kDamagedData) << k.name << " " << quarter;
      EXPECT_STREQ(
          decompression_failure_text(outcome.code, k.kind),
          ("The " + std::string(k.name) + " data is damaged or cut short.")
              .c_str());
    }
  }
}

// The source's failure comes out as it is, with nothing lost: the next read
// asks the source again and the bytes go on where they stopped.
TEST(Decompressor, SourceFailurePassesThroughUnchanged) {
  for (const KindCase& k : kKinds) {
    if (!readable_here(k.kind)) continue;
    const std::string plain = file_bytes("plain.txt");
    const std::string compressed =
        file_bytes(std::string("plain.txt.") + k.extension);
    const struct {
      std::size_t fail_at;
      SystemCode code;
    } failures[] = {{0, 5},
                    {3, 112},
                    {compressed.size() / 2, kInterrupted},
                    {compressed.size(), 30}};
    for (const auto& f : failures) {
      SCOPED_TRACE(std::string(k.name) + " at " + std::to_string(f.fail_at));
      MemorySource source{compressed, 4096, 0, f.fail_at, f.code};
      Decompressor decompressor(MemorySource::read, &source);
      const Outcome before = read_through(decompressor, 8192);
      EXPECT_EQ(before.code, f.code);
      EXPECT_TRUE(is_prefix(before.bytes, plain));
      const Outcome after = read_through(decompressor, 8192);
      EXPECT_EQ(after.code, kSuccess);
      EXPECT_TRUE(before.bytes + after.bytes == plain);
    }
  }
}

int refuse_from = 0;  // the allocation to refuse, counted from 0
int allocations = 0;

SystemCode refuse_one_allocation(PlatformCall call) {
  if (call != PlatformCall::kAllocate) return kSuccess;
  return allocations++ == refuse_from ? 8 : kSuccess;
}

// Every request for memory refused in turn, the Decompressor's own and the
// library's: each refusal is kNoMemoryForDecompression after a prefix of the
// plain bytes, until the requests are all granted.
TEST(Decompressor, RefusedMemoryIsReported) {
  for (const KindCase& k : kKinds) {
    if (!readable_here(k.kind)) continue;
    const std::string plain = file_bytes("joined.txt");
    const std::string compressed =
        file_bytes(std::string("joined.txt.") + k.extension);
    int refusals = 0;
    for (refuse_from = 0; refuse_from < 100; ++refuse_from) {
      allocations = 0;
      set_platform_fault_hook(refuse_one_allocation);
      const Outcome outcome = decompress({compressed, 65536}, 65536);
      set_platform_fault_hook(nullptr);
      if (outcome.code == kSuccess) {
        EXPECT_TRUE(outcome.bytes == plain) << k.name;
        break;
      }
      EXPECT_EQ(outcome.code, kNoMemoryForDecompression)
          << k.name << " refusing request " << refuse_from;
      EXPECT_TRUE(is_prefix(outcome.bytes, plain));
      ++refusals;
    }
    // The Decompressor's block and at least one of the library's.
    EXPECT_GE(refusals, 2) << k.name;
    EXPECT_LT(refuse_from, 100) << k.name << ": never completed";
  }
}

}  // namespace
}  // namespace msgdecode
