// Compressed listings: a Decompressor reads the plain bytes out of a source
// of compressed ones, its kind told by their first bytes (compression_kind.h),
// through a read of the source's own shape (ByteRead), so that the window
// above never knows the kind: gzip (zlib), xz (liblzma), zstd (libzstd),
// bzip2 (libbz2), those a build found (compression_available; Windows: gzip).
#ifndef MSGDECODE_TEXTIO_DECOMPRESSION_H_
#define MSGDECODE_TEXTIO_DECOMPRESSION_H_

#include <cstddef>
#include <cstdint>

#include "runtime/platform.h"
#include "textio/compression_kind.h"

namespace msgdecode {

// Whether this build can read the kind (kNone always).
bool compression_available(CompressionKind kind);

// A source of bytes: up to count bytes into buffer, *got of them given; *got
// 0 is the end. A non-zero SystemCode is a failure, *got then 0.
using ByteRead = SystemCode (*)(void* context, void* buffer, std::int32_t count,
                                std::int32_t* got);

// The outcomes of a Decompressor's read besides the source's own codes:
// the compressed data is damaged or cut short (a bad header, a bad block, a
// checksum that does not match, the source's end inside a stream); the
// listing is of a kind this build cannot read; no memory was left for the
// decompression (the system table's code 8).
inline constexpr SystemCode kDamagedData = -2;
inline constexpr SystemCode kCompressionUnavailable = -3;
inline constexpr SystemCode kNoMemoryForDecompression = 8;

// The sentence that tells a Decompressor's own outcome for a listing of
// `kind` (code 8 with the system table's text), or nullptr for any other
// code, whose text is the system's:
//   decompression_failure_text(kDamagedData, kGzip)
//     -> "The gzip data is damaged or cut short."
//   decompression_failure_text(kCompressionUnavailable, kXz)
//     -> "This build cannot read xz data."
const char* decompression_failure_text(SystemCode code, CompressionKind kind);

// The plain bytes of a compressed source (its bytes unchanged without a
// magic: kNone); streams written one after another read as one, bytes after
// them that begin no stream are kDamagedData (docs/library.md). Memory comes
// from allocate_memory, so a fault hook sees it. One thread at a time.
//   Decompressor d(read_file_source, &file);   // "hello\n" gzipped
//   d.read(buffer, 65536, &got) -> 0, got 6, d.kind() kGzip; again -> 0, got 0
class Decompressor {
 public:
  Decompressor(ByteRead source, void* context);
  ~Decompressor();
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;

  // Up to count plain bytes into buffer, *got of them (0 at the end; fewer
  // before it when what the source gave decompresses to less: a read waits
  // on the source only with nothing to give). A failure gives *got 0: a
  // source's code passes unchanged (the next read asks again); kDamagedData,
  // kCompressionUnavailable and kNoMemoryForDecompression are final.
  SystemCode read(void* buffer, std::int32_t count, std::int32_t* got);

  // read() as a ByteRead, `decompressor` being the Decompressor.
  static SystemCode read_from(void* decompressor, void* buffer,
                              std::int32_t count, std::int32_t* got);

  // The kind told at the first read (kNone before it).
  CompressionKind kind() const { return kind_; }

  struct State;  // the input buffer and the library's state (decompression.cc)

 private:
  SystemCode start();
  SystemCode fill(char* out, std::int32_t count, std::int32_t* got);
  SystemCode pass_through(char* out, std::int32_t count, std::int32_t* got);
  SystemCode refill();

  ByteRead source_;
  void* context_;
  CompressionKind kind_ = CompressionKind::kNone;
  bool started_ = false;
  SystemCode final_ = kSuccess;  // a final outcome, given at every read
  State* state_ = nullptr;
};

}  // namespace msgdecode

#endif  // MSGDECODE_TEXTIO_DECOMPRESSION_H_
