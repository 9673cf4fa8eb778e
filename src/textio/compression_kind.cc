/*
 * Matches the leading bytes against fixed signatures, then against bzip2's partly variable one,
 * and turns a kind into its static name.
 */
#include "textio/compression_kind.h"

#include <cstring>

namespace msgdecode {
namespace {

struct Magic {
  CompressionKind kind;
  const char* bytes;
  // Kept explicitly because xz's magic ends in a zero byte, where strlen would give 5, not 6.
  std::size_t size;
};

constexpr Magic kMagics[] = {
    {CompressionKind::kGzip, "\x1f\x8b", 2},
    {CompressionKind::kXz, "\xfd\x37\x7a\x58\x5a\x00", 6},
    {CompressionKind::kZstd, "\x28\xb5\x2f\xfd", 4},
};

}  // namespace

CompressionKind compression_kind_of(const char* bytes, std::size_t size) {
  for (const Magic& magic : kMagics) {
    // The size is tested first so that memcmp never reads past a short input.
    if (size >= magic.size &&
        std::memcmp(bytes, magic.bytes, magic.size) == 0) {
      return magic.kind;
    }
  }
  // The fourth byte is a range, which a table entry cannot express.
  if (size >= 4 && std::memcmp(bytes, "BZh", 3) == 0 && bytes[3] >= '1' &&
      bytes[3] <= '9') {
    return CompressionKind::kBzip2;
  }
  return CompressionKind::kNone;
}

const char* compression_name(CompressionKind kind) {
  switch (kind) {
    case CompressionKind::kGzip:
      return "gzip";
    case CompressionKind::kXz:
      return "xz";
    case CompressionKind::kZstd:
      return "zstd";
    case CompressionKind::kBzip2:
      return "bzip2";
    // Also takes values outside the enumeration, so the result is never null.
    default:
      return "none";
  }
}

}  // namespace msgdecode
