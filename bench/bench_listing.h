// Listings for the micro-benchmarks: a temporary file of generated lines,
// connected as the input listing, that a benchmark can read from its start
// again whenever it reaches the end.
#ifndef MSGDECODE_BENCH_BENCH_LISTING_H_
#define MSGDECODE_BENCH_BENCH_LISTING_H_

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/connections.h"
#include "runtime/platform.h"

namespace msgdecode::bench {

// xorshift64*, as make_listing draws its numbers.
struct Random {
  std::uint64_t state = 20200430u * 0x9E3779B97F4A7C15ULL + 1;
  std::uint32_t next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return static_cast<std::uint32_t>((state * 2685821657736338717ULL) >> 32);
  }
  std::uint32_t below(std::uint32_t n) { return next() % n; }
};

// Four sensor word fields in columns 29-78, as make_listing writes them.
inline std::string sensor_words(Random& random) {
  char text[64];
  std::snprintf(text, sizeof text, "%11u  %11u  %11u  %11u",
                random.below(65536), random.below(65536), random.below(65536),
                random.below(65536));
  return text;
}

inline std::string date_line(Random& random) {
  char text[48];
  std::snprintf(text, sizeof text, "      20%02u-%02u-%02u %02u:%02u:%02u %2u",
                random.below(30), 1 + random.below(12), 1 + random.below(28),
                random.below(24), random.below(60), random.below(60),
                random.below(100));
  return text + sensor_words(random) + "\n";
}

inline std::string continuation_line(Random& random) {
  return std::string(28, ' ') + sensor_words(random) + "\n";
}

// `blocks` message blocks as make_listing writes them, without other lines.
inline std::string message_blocks(int blocks) {
  Random random;
  std::string bytes;
  for (int i = 0; i < blocks; ++i) {
    bytes += "01463 " + std::to_string(random.below(10000000)) + "\n";
    bytes += date_line(random);
    for (int line = 0; line < 3; ++line) bytes += continuation_line(random);
  }
  return bytes;
}

// A temporary file holding `bytes`, connected as the input listing
// (connection 1) of a run of its own on construction.
class BenchListing {
 public:
  explicit BenchListing(const std::string& bytes) {
    char name[] = "/tmp/msgdecode-bench-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) !=
                      static_cast<ssize_t>(bytes.size())) {
      std::abort();
    }
    close(fd);
    name_ = name;
    stream_ = connect_stream(run_, 1, name_.data(),
                             static_cast<std::int32_t>(name_.size()));
  }
  ~BenchListing() { std::remove(name_.c_str()); }
  BenchListing(const BenchListing&) = delete;
  BenchListing& operator=(const BenchListing&) = delete;

  Connection* stream() { return stream_; }
  Run& run() { return run_; }

  // Back to the first byte, as the stream stood when it was connected.
  void restart() {
    if (seek_file(stream_->handle, 0) != kSuccess) std::abort();
    stream_->block_bytes = 0;
    stream_->read_position = 0;
    stream_->window_offset = 0;
    stream_->window_at_end = false;
    stream_->line_count = 0;
    stream_->end_of_input = false;
  }

 private:
  std::string name_;
  Run run_;
  Connection* stream_ = nullptr;
};

}  // namespace msgdecode::bench

#endif  // MSGDECODE_BENCH_BENCH_LISTING_H_
