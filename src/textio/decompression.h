// Compressed listings: a Decompressor that reads the plain bytes out of a
// source of compressed ones, of the kind their first bytes tell
// (textio/compression_kind.h). The Decompressor's read has the shape
// of the source it reads (ByteRead), so that it stands wherever a source
// does, and the reader above it never knows which kind it reads.
//
// gzip goes through zlib, xz through liblzma, zstd through libzstd and
// bzip2 through libbz2. A build holds the kinds its libraries were found for
// (compression_available): every kind on Linux, gzip alone on Windows.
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

// The plain bytes of a compressed source, or the source's bytes unchanged
// when they begin with no magic (kNone). The kind is told at the first
// read. Streams written one after another are read as one, as their tools
// read them: gzip members, xz streams, zstd frames, bzip2 streams. Bytes
// after a stream that begin no stream of the kind are damaged data (the
// tools warn of them and drop them; a listing is not to lose its end
// unseen).
//
// Memory (its input buffer and the libraries' state) comes from
// allocate_memory, so that a fault hook that refuses it is seen, as
// kNoMemoryForDecompression. Not copyable; one thread at a time.
//   Decompressor d(read_file_source, &file);   // a file of "hello\n" gzipped
//   d.read(buffer, 65536, &got) -> 0, got 6; d.kind() kGzip
//   d.read(buffer, 65536, &got) -> 0, got 0 (the end)
class Decompressor {
 public:
  Decompressor(ByteRead source, void* context);
  ~Decompressor();
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;

  // Up to count plain bytes into buffer, *got of them; *got 0 at the end.
  // *got < count happens before the end too, when the bytes decompressed
  // so far from what the source gave fall short of count: a read waits on
  // the source only when it has nothing to give. A failure gives *got 0,
  // every byte before it having been given by the reads before: a code of
  // the source is passed on unchanged (the next read asks the source
  // again); kDamagedData, kCompressionUnavailable and
  // kNoMemoryForDecompression are final, and every later read gives the
  // same.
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
