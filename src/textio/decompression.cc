#include "textio/decompression.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#if defined(MSGDECODE_HAVE_XZ)
#include <lzma.h>
#endif
#if defined(MSGDECODE_HAVE_ZSTD)
// ZSTD_createDStream_advanced and ZSTD_customMem, for the run's own memory.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>
#endif
#if defined(MSGDECODE_HAVE_BZIP2)
#include <bzlib.h>
#endif

namespace msgdecode {
namespace {

// The compressed bytes are read from the source in blocks of this size:
// large enough that a disk source's reads and the library's calls cost
// nothing beside the decompression itself.
constexpr std::size_t kInputBytes = 256 * 1024;

// The libraries' memory, from the run's own (allocate_memory), so that a
// fault hook's refusal reaches them.
void* memory_of(std::size_t count, std::size_t size) {
  if (size != 0 && count > std::numeric_limits<std::size_t>::max() / size) {
    return nullptr;
  }
  return allocate_memory(count * size);
}

void* zlib_allocate(void*, uInt count, uInt size) {
  return memory_of(count, size);
}
void zlib_release(void*, void* block) { release_memory(block); }

#if defined(MSGDECODE_HAVE_XZ)
void* lzma_allocate(void*, std::size_t count, std::size_t size) {
  return memory_of(count, size);
}
void lzma_release(void*, void* block) { release_memory(block); }
const lzma_allocator kLzmaAllocator = {lzma_allocate, lzma_release, nullptr};
#endif

#if defined(MSGDECODE_HAVE_ZSTD)
void* zstd_allocate(void*, std::size_t size) { return allocate_memory(size); }
void zstd_release(void*, void* block) { release_memory(block); }
#endif

#if defined(MSGDECODE_HAVE_BZIP2)
void* bzip2_allocate(void*, int count, int size) {
  if (count < 0 || size < 0) return nullptr;
  return memory_of(static_cast<std::size_t>(count),
                   static_cast<std::size_t>(size));
}
void bzip2_release(void*, void* block) { release_memory(block); }
#endif

// What one call of a library did: compressed bytes taken, plain bytes made,
// and whether a stream (member, frame) ended there.
struct Step {
  std::size_t used = 0;
  std::size_t made = 0;
  bool stream_end = false;
};

// The bytes a call of a library is given and may fill.
struct Window {
  const unsigned char* in;
  std::size_t in_size;
  unsigned char* out;
  std::size_t out_size;
  bool finish;  // the source has ended: no byte follows `in`
};

}  // namespace

struct Decompressor::State {
  unsigned char* in = nullptr;  // kInputBytes, after the State in its block
  std::size_t in_pos = 0;
  std::size_t in_end = 0;
  bool source_ended = false;
  bool between_streams = false;  // a stream ended at in_pos
  bool open = false;             // the library's state is made
  z_stream gzip{};
#if defined(MSGDECODE_HAVE_XZ)
  lzma_stream xz = LZMA_STREAM_INIT;
#endif
#if defined(MSGDECODE_HAVE_ZSTD)
  ZSTD_DStream* zstd = nullptr;
#endif
#if defined(MSGDECODE_HAVE_BZIP2)
  bz_stream bzip2{};
#endif
};

namespace {

using State = Decompressor::State;

// gzip: zlib's inflate on gzip headers only, one member at a time.
SystemCode open_gzip(State& s) {
  s.gzip = z_stream{};
  s.gzip.zalloc = zlib_allocate;
  s.gzip.zfree = zlib_release;
  const int status = inflateInit2(&s.gzip, 16 + MAX_WBITS);
  if (status == Z_OK) return kSuccess;
  return status == Z_MEM_ERROR ? kNoMemoryForDecompression
                               : kCompressionUnavailable;
}

SystemCode run_gzip(State& s, const Window& w, Step* step) {
  s.gzip.next_in = const_cast<unsigned char*>(w.in);
  s.gzip.avail_in = static_cast<uInt>(w.in_size);
  s.gzip.next_out = w.out;
  s.gzip.avail_out = static_cast<uInt>(w.out_size);
  const int status = inflate(&s.gzip, Z_NO_FLUSH);
  step->used = w.in_size - s.gzip.avail_in;
  step->made = w.out_size - s.gzip.avail_out;
  step->stream_end = status == Z_STREAM_END;
  switch (status) {
    case Z_OK:
    case Z_STREAM_END:
    case Z_BUF_ERROR:  // no progress: more input is needed
      return kSuccess;
    case Z_MEM_ERROR:
      return kNoMemoryForDecompression;
    default:
      return kDamagedData;
  }
}

#if defined(MSGDECODE_HAVE_XZ)
// xz: liblzma reads concatenated streams itself (and the padding between
// them); the end is told only once the source's end is given (LZMA_FINISH).
SystemCode open_xz(State& s) {
  s.xz = LZMA_STREAM_INIT;
  s.xz.allocator = &kLzmaAllocator;
  const lzma_ret status = lzma_stream_decoder(
      &s.xz, std::numeric_limits<std::uint64_t>::max(), LZMA_CONCATENATED);
  if (status == LZMA_OK) return kSuccess;
  return status == LZMA_MEM_ERROR ? kNoMemoryForDecompression
                                  : kCompressionUnavailable;
}

SystemCode run_xz(State& s, const Window& w, Step* step) {
  s.xz.next_in = w.in;
  s.xz.avail_in = w.in_size;
  s.xz.next_out = w.out;
  s.xz.avail_out = w.out_size;
  const lzma_ret status = lzma_code(&s.xz, w.finish ? LZMA_FINISH : LZMA_RUN);
  step->used = w.in_size - s.xz.avail_in;
  step->made = w.out_size - s.xz.avail_out;
  step->stream_end = status == LZMA_STREAM_END;
  switch (status) {
    case LZMA_OK:
    case LZMA_STREAM_END:
    case LZMA_BUF_ERROR:  // no progress: more input is needed
      return kSuccess;
    case LZMA_MEM_ERROR:
    case LZMA_MEMLIMIT_ERROR:
      return kNoMemoryForDecompression;
    default:
      return kDamagedData;
  }
}
#endif

#if defined(MSGDECODE_HAVE_ZSTD)
// zstd: one decompression stream reads frame after frame by itself; a frame
// ends where a call returns 0.
SystemCode open_zstd(State& s) {
  s.zstd = ZSTD_createDStream_advanced({zstd_allocate, zstd_release, nullptr});
  return s.zstd != nullptr ? kSuccess : kNoMemoryForDecompression;
}

SystemCode run_zstd(State& s, const Window& w, Step* step) {
  ZSTD_inBuffer in = {w.in, w.in_size, 0};
  ZSTD_outBuffer out = {w.out, w.out_size, 0};
  const std::size_t result = ZSTD_decompressStream(s.zstd, &out, &in);
  step->used = in.pos;
  step->made = out.pos;
  if (ZSTD_isError(result)) {
    return ZSTD_getErrorCode(result) == ZSTD_error_memory_allocation
               ? kNoMemoryForDecompression
               : kDamagedData;
  }
  step->stream_end = result == 0;
  return kSuccess;
}
#endif

#if defined(MSGDECODE_HAVE_BZIP2)
// bzip2: one stream per state; the next stream needs a state of its own.
SystemCode open_bzip2(State& s) {
  s.bzip2 = bz_stream{};
  s.bzip2.bzalloc = bzip2_allocate;
  s.bzip2.bzfree = bzip2_release;
  const int status = BZ2_bzDecompressInit(&s.bzip2, 0, 0);
  if (status == BZ_OK) return kSuccess;
  return status == BZ_MEM_ERROR ? kNoMemoryForDecompression
                                : kCompressionUnavailable;
}

SystemCode run_bzip2(State& s, const Window& w, Step* step) {
  s.bzip2.next_in = reinterpret_cast<char*>(const_cast<unsigned char*>(w.in));
  s.bzip2.avail_in = static_cast<unsigned>(w.in_size);
  s.bzip2.next_out = reinterpret_cast<char*>(w.out);
  s.bzip2.avail_out = static_cast<unsigned>(w.out_size);
  const int status = BZ2_bzDecompress(&s.bzip2);
  step->used = w.in_size - s.bzip2.avail_in;
  step->made = w.out_size - s.bzip2.avail_out;
  step->stream_end = status == BZ_STREAM_END;
  if (status == BZ_OK || status == BZ_STREAM_END) return kSuccess;
  return status == BZ_MEM_ERROR ? kNoMemoryForDecompression : kDamagedData;
}
#endif

SystemCode open_codec(State& s, CompressionKind kind) {
  SystemCode code = kCompressionUnavailable;
  switch (kind) {
    case CompressionKind::kGzip:
      code = open_gzip(s);
      break;
#if defined(MSGDECODE_HAVE_XZ)
    case CompressionKind::kXz:
      code = open_xz(s);
      break;
#endif
#if defined(MSGDECODE_HAVE_ZSTD)
    case CompressionKind::kZstd:
      code = open_zstd(s);
      break;
#endif
#if defined(MSGDECODE_HAVE_BZIP2)
    case CompressionKind::kBzip2:
      code = open_bzip2(s);
      break;
#endif
    default:
      break;
  }
  s.open = code == kSuccess;
  return code;
}

void close_codec(State& s, CompressionKind kind) {
  if (!s.open) return;
  s.open = false;
  switch (kind) {
    case CompressionKind::kGzip:
      inflateEnd(&s.gzip);
      break;
#if defined(MSGDECODE_HAVE_XZ)
    case CompressionKind::kXz:
      lzma_end(&s.xz);
      break;
#endif
#if defined(MSGDECODE_HAVE_ZSTD)
    case CompressionKind::kZstd:
      ZSTD_freeDStream(s.zstd);
      s.zstd = nullptr;
      break;
#endif
#if defined(MSGDECODE_HAVE_BZIP2)
    case CompressionKind::kBzip2:
      BZ2_bzDecompressEnd(&s.bzip2);
      break;
#endif
    default:
      break;
  }
}

// Makes the state ready for the stream that begins at in_pos.
SystemCode next_stream(State& s, CompressionKind kind) {
  switch (kind) {
    case CompressionKind::kGzip:
      return inflateReset(&s.gzip) == Z_OK ? kSuccess : kDamagedData;
    case CompressionKind::kBzip2:
      close_codec(s, kind);
      return open_codec(s, kind);
    default:  // xz and zstd read on by themselves
      return kSuccess;
  }
}

SystemCode run_codec(State& s, CompressionKind kind, const Window& w,
                     Step* step) {
  switch (kind) {
    case CompressionKind::kGzip:
      return run_gzip(s, w, step);
#if defined(MSGDECODE_HAVE_XZ)
    case CompressionKind::kXz:
      return run_xz(s, w, step);
#endif
#if defined(MSGDECODE_HAVE_ZSTD)
    case CompressionKind::kZstd:
      return run_zstd(s, w, step);
#endif
#if defined(MSGDECODE_HAVE_BZIP2)
    case CompressionKind::kBzip2:
      return run_bzip2(s, w, step);
#endif
    default:
      return kCompressionUnavailable;
  }
}

}  // namespace

bool compression_available(CompressionKind kind) {
  switch (kind) {
    case CompressionKind::kXz:
#if defined(MSGDECODE_HAVE_XZ)
      return true;
#else
      return false;
#endif
    case CompressionKind::kZstd:
#if defined(MSGDECODE_HAVE_ZSTD)
      return true;
#else
      return false;
#endif
    case CompressionKind::kBzip2:
#if defined(MSGDECODE_HAVE_BZIP2)
      return true;
#else
      return false;
#endif
    default:  // kNone, and gzip, which every build reads
      return true;
  }
}

const char* decompression_failure_text(SystemCode code, CompressionKind kind) {
  static const char* const kDamaged[] = {
      "The data is damaged or cut short.",
      "The gzip data is damaged or cut short.",
      "The xz data is damaged or cut short.",
      "The zstd data is damaged or cut short.",
      "The bzip2 data is damaged or cut short."};
  static const char* const kUnavailable[] = {
      "This build cannot read the data.", "This build cannot read gzip data.",
      "This build cannot read xz data.", "This build cannot read zstd data.",
      "This build cannot read bzip2 data."};
  const auto index = static_cast<std::size_t>(kind);
  if (code == kDamagedData) return kDamaged[index];
  if (code == kCompressionUnavailable) return kUnavailable[index];
  if (code == kNoMemoryForDecompression) {
    return "There is not enough memory for this operation.";
  }
  return nullptr;
}

Decompressor::Decompressor(ByteRead source, void* context)
    : source_(source), context_(context) {}

Decompressor::~Decompressor() {
  if (state_ == nullptr) return;
  close_codec(*state_, kind_);
  state_->~State();
  release_memory(state_);
}

SystemCode Decompressor::read_from(void* decompressor, void* buffer,
                                   std::int32_t count, std::int32_t* got) {
  return static_cast<Decompressor*>(decompressor)->read(buffer, count, got);
}

// The next compressed bytes after those of the input buffer, which keeps
// the bytes not yet taken.
SystemCode Decompressor::refill() {
  State& s = *state_;
  if (s.in_pos == s.in_end) s.in_pos = s.in_end = 0;
  std::int32_t got = 0;
  const SystemCode code =
      source_(context_, s.in + s.in_end,
              static_cast<std::int32_t>(kInputBytes - s.in_end), &got);
  if (code != kSuccess) return code;
  if (got == 0) s.source_ended = true;
  s.in_end += static_cast<std::size_t>(got);
  return kSuccess;
}

// The input buffer, then the first bytes of the source, until they tell the
// kind; then the library's state for that kind.
SystemCode Decompressor::start() {
  if (state_ == nullptr) {
    void* block = allocate_memory(sizeof(State) + kInputBytes);
    if (block == nullptr) return final_ = kNoMemoryForDecompression;
    state_ = new (block) State();
    state_->in = static_cast<unsigned char*>(block) + sizeof(State);
  }
  State& s = *state_;
  while (s.in_end < kCompressionMagicBytes && !s.source_ended) {
    if (const SystemCode code = refill()) return code;
  }
  started_ = true;
  kind_ = compression_kind_of(reinterpret_cast<const char*>(s.in), s.in_end);
  if (kind_ == CompressionKind::kNone) return kSuccess;
  if (const SystemCode code = open_codec(s, kind_)) return final_ = code;
  return kSuccess;
}

SystemCode Decompressor::read(void* buffer, std::int32_t count,
                              std::int32_t* got) {
  *got = 0;
  if (final_ != kSuccess) return final_;
  if (!started_) {
    if (const SystemCode code = start()) return code;
  }
  if (count <= 0) return kSuccess;
  char* out = static_cast<char*>(buffer);
  if (kind_ == CompressionKind::kNone) return pass_through(out, count, got);
  return fill(out, count, got);
}

// A plain source: the bytes read to tell the kind, then the source's own.
SystemCode Decompressor::pass_through(char* out, std::int32_t count,
                                      std::int32_t* got) {
  State& s = *state_;
  if (s.in_pos < s.in_end) {
    const std::size_t size =
        std::min(s.in_end - s.in_pos, static_cast<std::size_t>(count));
    std::memcpy(out, s.in + s.in_pos, size);
    s.in_pos += size;
    *got = static_cast<std::int32_t>(size);
    return kSuccess;
  }
  if (s.source_ended) return kSuccess;
  return source_(context_, out, count, got);
}

// Decompresses into out until count bytes are made, the compressed bytes
// read so far are used up with something made, or the data ends. A failure
// after bytes were made is kept for the next read.
SystemCode Decompressor::fill(char* out, std::int32_t count,
                              std::int32_t* got) {
  State& s = *state_;
  const auto want = static_cast<std::size_t>(count);
  std::size_t made = 0;
  SystemCode failure = kSuccess;
  while (made < want && failure == kSuccess) {
    const bool input_empty = s.in_pos == s.in_end;
    if (s.between_streams && !input_empty) {
      failure = next_stream(s, kind_);
      s.between_streams = false;
      continue;
    }
    if (!s.between_streams) {
      const Window window = {s.in + s.in_pos, s.in_end - s.in_pos,
                             reinterpret_cast<unsigned char*>(out) + made,
                             want - made, input_empty && s.source_ended};
      Step step;
      failure = run_codec(s, kind_, window, &step);
      s.in_pos += step.used;
      made += step.made;
      s.between_streams = step.stream_end;
      if (failure != kSuccess || step.stream_end) continue;
      if (step.used > 0 || step.made > 0) continue;
      // Nothing could be done with the bytes there are: more are needed,
      // and none come after the source's end.
      if (!input_empty || s.source_ended) {
        failure = kDamagedData;
        continue;
      }
    } else if (s.source_ended) {
      break;  // the end, after a whole stream
    }
    if (made > 0) break;
    if (const SystemCode code = refill()) return code;
  }
  *got = static_cast<std::int32_t>(made);
  if (failure == kSuccess) return kSuccess;
  final_ = failure;
  return made > 0 ? kSuccess : failure;
}

}  // namespace msgdecode
