// Writes a listing of N message blocks for scale runs and benchmarks (see
// standard_listing.h for what it holds).
//
//   make_listing BLOCKS [SEED] [--unbroken] > listing.txt
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "standard_listing.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_listing BLOCKS [SEED] [--unbroken]\n");
    return 2;
  }
  const long long blocks = std::atoll(argv[1]);
  std::uint64_t seed = msgdecode::listing::kDefaultSeed;
  bool unbroken = false;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--unbroken") == 0) {
      unbroken = true;
    } else {
      seed = std::strtoull(argv[i], nullptr, 10);
    }
  }
  msgdecode::listing::Random random(seed);
  std::string chunk;
  for (long long block = 0; block < blocks; ++block) {
    msgdecode::listing::append_block(random, block, unbroken, &chunk);
    if (chunk.size() >= (1 << 16) || block + 1 == blocks) {
      std::fwrite(chunk.data(), 1, chunk.size(), stdout);
      chunk.clear();
    }
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
