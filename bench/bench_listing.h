// Listings for the micro-benchmarks: a temporary file of generated lines,
// connected as the input listing, that a benchmark can read from its start
// again whenever it reaches the end.
#ifndef MSGDECODE_BENCH_BENCH_LISTING_H_
#define MSGDECODE_BENCH_BENCH_LISTING_H_

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "runtime/connections.h"
#include "runtime/platform.h"
#include "standard_listing.h"
#include "textio/text_stream.h"

namespace msgdecode::bench {

using listing::Random;

inline std::string date_line(Random& random) {
  std::string line;
  listing::append_date_line(random, "\n", &line);
  return line;
}

inline std::string continuation_line(Random& random) {
  std::string line;
  listing::append_continuation_line(random, "\n", &line);
  return line;
}

// `blocks` message blocks as make_listing writes them, without other lines.
inline std::string message_blocks(int blocks) {
  return listing::standard_listing(blocks, listing::kDefaultSeed,
                                   {.unbroken = true});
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
    stream_.emplace(connect_stream(run_, 1, name_.data(),
                                   static_cast<std::int32_t>(name_.size())));
  }
  ~BenchListing() { std::remove(name_.c_str()); }
  BenchListing(const BenchListing&) = delete;
  BenchListing& operator=(const BenchListing&) = delete;

  TextStream* stream() { return &*stream_; }
  Run& run() { return run_; }

  // Back to the first byte, as the stream stood when it was connected.
  void restart() {
    if (stream_->restart_at(0) != kSuccess) std::abort();
  }

 private:
  std::string name_;
  Run run_;
  std::optional<TextStream> stream_;
};

}  // namespace msgdecode::bench

#endif  // MSGDECODE_BENCH_BENCH_LISTING_H_
