// Decompresses a file through the library's Decompressor, as the library's
// listing reading will, and writes nothing but one line: the plain bytes
// and a checksum of them (so that no byte goes unread), then the time.
//
//   decompress_file FILE [COUNT]
//
// The file is read with the platform layer's read_file in the
// Decompressor's own blocks; COUNT is the size of each read of plain bytes
// (1 MiB by default, a line reader's window).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "runtime/platform.h"
#include "textio/decompression.h"

namespace {

msgdecode::SystemCode read_handle(void* context, void* buffer,
                                  std::int32_t count, std::int32_t* got) {
  return msgdecode::read_file(*static_cast<msgdecode::FileHandle*>(context),
                              buffer, count, got);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: decompress_file FILE [COUNT]\n");
    return 2;
  }
  const std::int32_t count = argc > 2 ? std::atoi(argv[2]) : 1 << 20;
  msgdecode::FileHandle file = msgdecode::kNoFile;
  if (msgdecode::open_existing_file(argv[1], msgdecode::Access::kRead, &file) !=
      msgdecode::kSuccess) {
    std::fprintf(stderr, "decompress_file: cannot open %s\n", argv[1]);
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  msgdecode::Decompressor decompressor(read_handle, &file);
  std::vector<unsigned char> buffer(static_cast<std::size_t>(count));
  std::uint64_t bytes = 0;
  std::uint32_t sum = 0;
  for (;;) {
    std::int32_t got = 0;
    const msgdecode::SystemCode code =
        decompressor.read(buffer.data(), count, &got);
    if (code != msgdecode::kSuccess) {
      const char* text =
          msgdecode::decompression_failure_text(code, decompressor.kind());
      std::fprintf(stderr, "decompress_file: %s (code %d)\n",
                   text != nullptr ? text : "the file cannot be read",
                   static_cast<int>(code));
      return 1;
    }
    if (got == 0) break;
    bytes += static_cast<std::uint64_t>(got);
    // One byte of every 4 KiB: enough to use the bytes, nothing to time.
    for (std::int32_t i = 0; i < got; i += 4096) sum += buffer[i];
  }
  const std::chrono::duration<double> seconds =
      std::chrono::steady_clock::now() - start;
  msgdecode::close_file(file);
  std::printf("%s: %s, %llu plain bytes, checksum %u, %.3f s\n", argv[1],
              msgdecode::compression_name(decompressor.kind()),
              static_cast<unsigned long long>(bytes), sum, seconds.count());
  return 0;
}
