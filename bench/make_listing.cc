// Writes a listing of N message blocks for scale runs and benchmarks.
//
//   make_listing BLOCKS [SEED] [--unbroken] > listing.txt
//
// The same seed always gives the same listing. Unless --unbroken is given,
// about one block in eight is followed by a line of another kind (a remark,
// a blank line or a rejected header line), and about one block in fifty
// uses CR LF line ends.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// xorshift64*: small, fast and the same on every platform.
struct Random {
  std::uint64_t state;
  std::uint32_t next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return static_cast<std::uint32_t>((state * 2685821657736338717ULL) >> 32);
  }
  std::uint32_t below(std::uint32_t n) { return next() % n; }
};

void write_sensor_words(Random& random, const char* end) {
  for (int i = 0; i < 4; ++i) {
    std::printf(i == 0 ? "%11u" : "  %11u", random.below(65536));
  }
  std::fputs(end, stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_listing BLOCKS [SEED] [--unbroken]\n");
    return 2;
  }
  const long long blocks = std::atoll(argv[1]);
  std::uint64_t seed = 20200430;
  bool unbroken = false;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--unbroken") == 0) {
      unbroken = true;
    } else {
      seed = std::strtoull(argv[i], nullptr, 10);
    }
  }
  Random random{seed * 0x9E3779B97F4A7C15ULL + 1};
  static char buffer[1 << 16];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);

  for (long long block = 0; block < blocks; ++block) {
    const char* end = !unbroken && random.below(50) == 0 ? "\r\n" : "\n";
    std::printf("01463 %u%s", random.below(10000000), end);
    std::printf("      20%02u-%02u-%02u %02u:%02u:%02u %2u", random.below(30),
                1 + random.below(12), 1 + random.below(28), random.below(24),
                random.below(60), random.below(60), random.below(100));
    write_sensor_words(random, end);
    for (int line = 0; line < 3; ++line) {
      std::printf("%28s", "");
      write_sensor_words(random, end);
    }
    if (!unbroken && random.below(8) == 0) {
      switch (random.below(3)) {
        case 0:
          std::printf("-- station report %lld --\n", block);
          break;
        case 1:
          std::printf("\n");
          break;
        default:
          std::printf("01463 %u\n01463 %u\n", random.below(100),
                      random.below(100));
          break;
      }
    }
  }
  return 0;
}
