// Writes a listing of N message blocks for scale runs and benchmarks (see
// standard_listing.h for what it holds).
//
//   make_listing BLOCKS [SEED] [--unbroken] [--tab-after-78]
//                [--signed-identifier] > listing.txt
//
// --tab-after-78 ends every date line with "\tnote" after column 78,
// --signed-identifier writes every header identifier with a plus sign.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "standard_listing.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: make_listing BLOCKS [SEED] [--unbroken] "
                 "[--tab-after-78] [--signed-identifier]\n");
    return 2;
  }
  const long long blocks = std::atoll(argv[1]);
  std::uint64_t seed = msgdecode::listing::kDefaultSeed;
  msgdecode::listing::Shape shape;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--unbroken") == 0) {
      shape.unbroken = true;
    } else if (std::strcmp(argv[i], "--tab-after-78") == 0) {
      shape.tab_after_78 = true;
    } else if (std::strcmp(argv[i], "--signed-identifier") == 0) {
      shape.signed_identifier = true;
    } else {
      seed = std::strtoull(argv[i], nullptr, 10);
    }
  }
  msgdecode::listing::Random random(seed);
  std::string chunk;
  for (long long block = 0; block < blocks; ++block) {
    msgdecode::listing::append_block(random, block, shape, &chunk);
    if (chunk.size() >= (1 << 16) || block + 1 == blocks) {
      std::fwrite(chunk.data(), 1, chunk.size(), stdout);
      chunk.clear();
    }
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
