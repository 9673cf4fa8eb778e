// Writes a seeded listing of the regression tests to the standard output, for
// the tests of the Python module.
//
//   write_listing varied BLOCKS SEED    varied_listing(BLOCKS, SEED)
//   write_listing standard BLOCKS       the listing of `make_listing BLOCKS`
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "e2e/regression_listings.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: write_listing varied|standard BLOCKS [SEED]\n");
    return 2;
  }
  const long long blocks = std::atoll(argv[2]);
  std::string listing;
  if (std::strcmp(argv[1], "varied") == 0 && argc == 4) {
    listing = msgdecode::testing::varied_listing(
        blocks, std::strtoull(argv[3], nullptr, 10));
  } else if (std::strcmp(argv[1], "standard") == 0) {
    listing = msgdecode::testing::standard_listing(blocks);
  } else {
    std::fprintf(stderr,
                 "usage: write_listing varied|standard BLOCKS [SEED]\n");
    return 2;
  }
  return std::fwrite(listing.data(), 1, listing.size(), stdout) ==
                     listing.size() &&
                 std::fflush(stdout) == 0
             ? 0
             : 1;
}
