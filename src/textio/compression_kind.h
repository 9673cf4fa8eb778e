// The kinds of compressed data a listing may be, told by its first bytes
// (never by its name). Telling needs no decompression library: msgdecode-
// explain names the kind of a listing msgdecode would read as text, and the
// library (textio/decompression.h) reads it decompressed.
#ifndef MSGDECODE_TEXTIO_COMPRESSION_KIND_H_
#define MSGDECODE_TEXTIO_COMPRESSION_KIND_H_

#include <cstddef>

namespace msgdecode {

enum class CompressionKind { kNone, kGzip, kXz, kZstd, kBzip2 };

// The most bytes compression_kind_of looks at (xz's magic).
inline constexpr std::size_t kCompressionMagicBytes = 6;

// The kind whose magic bytes `bytes` begins with: gzip 1f 8b, xz fd 37 7a 58
// 5a 00, zstd 28 b5 2f fd, bzip2 "BZh" and a digit 1 to 9; kNone for
// anything else, a magic cut short by the end of `size` included.
//   compression_kind_of("\x1f\x8b\x08", 3) -> kGzip
//   compression_kind_of("BZh9", 4) -> kBzip2; ("BZh0", 4) -> kNone
//   compression_kind_of("\xfd" "7zXZ", 5) -> kNone (the 00 is missing)
CompressionKind compression_kind_of(const char* bytes, std::size_t size);

// The kind's name as its tool is called: "gzip", "xz", "zstd", "bzip2";
// "none" for kNone.
const char* compression_name(CompressionKind kind);

}  // namespace msgdecode

#endif  // MSGDECODE_TEXTIO_COMPRESSION_KIND_H_
