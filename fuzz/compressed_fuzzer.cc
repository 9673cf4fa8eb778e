// Fuzzes the library's reading of compressed listings, by name through a
// Reader on one thread.
//
// Input: the text of a listing. Invariants:
// - the text compressed in memory (zlib's gzip stream, liblzma's xz,
//   libzstd's frame with its checksum, libbz2's stream), as one stream and
//   as two streams one after another split at a place the input picks,
//   reads as the text itself read with Options::decompress false: the same
//   messages, then the same end (lines and bytes consumed) or the same
//   stop; or, only when four consecutive lines hold more than the 1 MiB a
//   decompressed listing keeps, a prefix of the messages and "Illegal
//   seek" at the BACKSPACE;
// - the input put behind each kind's magic (gzip 1f 8b, xz fd 37 7a 58 5a
//   00, zstd 28 b5 2f fd, bzip2 "BZh" and a digit the input picks) reads to
//   its end or stops with "Damaged compressed data" (10077), "Buffer
//   allocation failed" (10004), a stop the text of a listing can bring
//   ("Illegal character in numeric input", "Attempt to read past end of
//   file") or "Illegal seek" at the BACKSPACE; it never crashes or hangs. A
//   reading is cut off by its cancel after kReadsAtMost asks (some tens of
//   MiB of text): data that decompresses to more is as good as endless.
//
// An xz header may ask for a dictionary of up to 4 GiB, which the library
// allocates as liblzma asks: fuzz with -malloc_limit_mb=4200 or more to
// keep such an allocation from being reported as a finding.
#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "decode_run.h"
#include "fuzz_support.h"
#include "msgdecode/msgdecode.h"
#include "runtime/platform.h"

namespace msgdecode::fuzzing {
namespace {

// The decompressed text a listing keeps for stepping back.
constexpr std::size_t kKeptText = 1 << 20;
// Asks of the cancel before a reading of raw data is cut off.
constexpr int kReadsAtMost = 4096;

std::string gzip_of(const std::string& text) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    fail("deflateInit2");
  }
  std::string out(deflateBound(&z, static_cast<uLong>(text.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) fail("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string xz_of(const std::string& text) {
  std::string out(lzma_stream_buffer_bound(text.size()), '\0');
  std::size_t size = 0;
  if (lzma_easy_buffer_encode(
          0, LZMA_CHECK_CRC64, nullptr,
          reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
          reinterpret_cast<std::uint8_t*>(out.data()), &size,
          out.size()) != LZMA_OK) {
    fail("lzma_easy_buffer_encode");
  }
  out.resize(size);
  return out;
}

std::string zstd_of(const std::string& text) {
  ZSTD_CCtx* context = ZSTD_createCCtx();
  if (context == nullptr) fail("ZSTD_createCCtx");
  ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
  std::string out(ZSTD_compressBound(text.size()), '\0');
  const std::size_t size =
      ZSTD_compress2(context, out.data(), out.size(), text.data(), text.size());
  ZSTD_freeCCtx(context);
  if (ZSTD_isError(size)) fail("ZSTD_compress2");
  out.resize(size);
  return out;
}

std::string bzip2_of(const std::string& text) {
  std::string out(text.size() + text.size() / 100 + 601, '\0');
  auto size = static_cast<unsigned>(out.size());
  if (BZ2_bzBuffToBuffCompress(
          out.data(), &size, const_cast<char*>(text.data()),
          static_cast<unsigned>(text.size()), 1, 0, 0) != BZ_OK) {
    fail("BZ2_bzBuffToBuffCompress");
  }
  out.resize(size);
  return out;
}

struct Kind {
  const char* name;
  std::string (*compress)(const std::string& text);
  const char* magic;
  std::size_t magic_size;
};
const Kind kKinds[] = {{"listing.gz", gzip_of, "\x1f\x8b", 2},
                       {"listing.xz", xz_of, "\xfd\x37\x7a\x58\x5a\x00", 6},
                       {"listing.zst", zstd_of, "\x28\xb5\x2f\xfd", 4},
                       {"listing.bz2", bzip2_of, "BZh", 3}};

// How a reading ended, besides its messages (as text: line, last line,
// identifier, date, the values' bits).
struct Reading {
  std::string messages;
  bool ended = false;  // at the listing's end; otherwise stopped
  std::int64_t lines = 0;
  std::int64_t bytes = 0;
  bool cancelled = false;
  std::string diagnostic;
  std::int32_t code = 0;
};

int g_asks = 0;

Reading read_through(const std::string& path, bool decompress, bool cut_off) {
  Options options;
  options.threads = 1;
  options.tabsize = 8;
  options.decompress = decompress;
  if (cut_off) {
    g_asks = 0;
    options.cancel = [] { return ++g_asks > kReadsAtMost; };
  }
  Reading reading;
  try {
    Reader reader(path, options);
    Message m;
    while (reader.next(&m)) {
      reading.messages += std::to_string(m.line) + ' ' +
                          std::to_string(m.last_line) + ' ' +
                          std::to_string(m.header_identifier);
      for (const std::int32_t field : m.date) {
        reading.messages += ' ' + std::to_string(field);
      }
      for (const float value : m.values) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        reading.messages += ' ' + std::to_string(bits);
      }
      reading.messages += '\n';
    }
    reading.ended = true;
    reading.lines = reader.lines_read();
    reading.bytes = reader.bytes_consumed();
  } catch (const Error& error) {
    reading.diagnostic = error.diagnostic();
    reading.code = error.code();
  } catch (const Cancelled&) {
    reading.cancelled = true;
  }
  return reading;
}

bool same(const Reading& a, const Reading& b) {
  return a.messages == b.messages && a.ended == b.ended && a.lines == b.lines &&
         a.bytes == b.bytes && a.cancelled == b.cancelled &&
         a.diagnostic == b.diagnostic && a.code == b.code;
}

bool illegal_seek(const Reading& reading) {
  if (reading.ended || reading.cancelled) return false;
  const Diagnostic d = parse_diagnostic(reading.diagnostic);
  return !d.runtime && d.message == "Illegal seek" &&
         d.operation == "BACKSPACE" && d.unit == 1;
}

std::string account(const Reading& reading) {
  if (reading.cancelled) return "cancelled";
  if (!reading.ended) return reading.diagnostic;
  return "end: lines " + std::to_string(reading.lines) + " bytes " +
         std::to_string(reading.bytes);
}

// The compressed text against the plain reading.
void check_compressed(const Kind& kind, const std::string& compressed,
                      const std::string& text, const Reading& plain) {
  const std::string path = temp_path(kind.name);
  write_whole_file(path, compressed.data(), compressed.size());
  const Reading reading = read_through(path, true, false);
  if (same(reading, plain)) return;
  if (!illegal_seek(reading) ||
      longest_four_lines(text.data(), text.size()) <= kKeptText ||
      plain.messages.compare(0, reading.messages.size(), reading.messages) !=
          0) {
    fail("a compressed listing reads otherwise than its text",
         std::string(kind.name) + ": " + account(reading) + " / " +
             account(plain));
  }
}

// Raw bytes behind a magic: one of the outcomes documented for any listing.
void check_raw(const Kind& kind, const std::string& bytes) {
  const std::string path = temp_path(kind.name);
  write_whole_file(path, bytes.data(), bytes.size());
  const Reading reading = read_through(path, true, true);
  if (reading.ended || reading.cancelled || illegal_seek(reading)) return;
  const Diagnostic d = parse_diagnostic(reading.diagnostic);
  const bool at_read = d.runtime && d.operation == "READ" && d.unit == 1;
  const bool allowed = (reading.code == 10077 && at_read &&
                        d.message == "Damaged compressed data") ||
                       (reading.code == 10004 && d.runtime &&
                        d.message == "Buffer allocation failed") ||
                       (reading.code == 10016 && at_read &&
                        d.message == "Illegal character in numeric input") ||
                       (reading.code == 10013 && at_read &&
                        d.message == "Attempt to read past end of file");
  if (!allowed) {
    fail("unexpected stop for data behind a magic",
         std::string(kind.name) + ": " + reading.diagnostic);
  }
}

}  // namespace
}  // namespace msgdecode::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace msgdecode::fuzzing;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string plain_path = temp_path("listing.txt");
  write_whole_file(plain_path, text.data(), text.size());
  const Reading plain = read_through(plain_path, false, false);
  // Two streams split where the first byte says: 0 puts every byte in the
  // second, 255 nearly every byte in the first.
  const std::size_t split = size == 0 ? 0 : size * data[0] / 256;
  for (const Kind& kind : kKinds) {
    check_compressed(kind, kind.compress(text), text, plain);
    check_compressed(kind,
                     kind.compress(text.substr(0, split)) +
                         kind.compress(text.substr(split)),
                     text, plain);
    std::string raw(kind.magic, kind.magic_size);
    if (raw == "BZh") raw += static_cast<char>('1' + size % 9);
    check_raw(kind, raw + text);
  }
  return 0;
}
