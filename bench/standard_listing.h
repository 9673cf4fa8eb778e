// The listing generator: seeded message blocks as make_listing writes them,
// used by make_listing itself, the micro-benchmarks and the regression
// tests, so that all of them mean the same bytes by "the listing of N
// blocks".
//
// Each block is a header line "01463 N", a date line and three continuation
// lines of four sensor words in columns 29-78. Unless `unbroken`, about one
// block in eight is followed by a line of another kind (a remark, a blank
// line or two rejected header lines), and about one block in fifty uses
// CR LF line ends. The same seed always gives the same bytes.
#ifndef MSGDECODE_BENCH_STANDARD_LISTING_H_
#define MSGDECODE_BENCH_STANDARD_LISTING_H_

#include <cstdint>
#include <cstdio>
#include <string>

namespace msgdecode::listing {

inline constexpr std::uint64_t kDefaultSeed = 20200430;

// xorshift64*: small, fast and the same on every platform.
struct Random {
  std::uint64_t state;
  explicit Random(std::uint64_t seed = kDefaultSeed)
      : state(seed * 0x9E3779B97F4A7C15ULL + 1) {}
  std::uint32_t next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return static_cast<std::uint32_t>((state * 2685821657736338717ULL) >> 32);
  }
  std::uint32_t below(std::uint32_t n) { return next() % n; }
};

// Appends printf-style text of at most 255 characters.
template <typename... Args>
void append_format(std::string* out, const char* format, Args... args) {
  char text[256];
  const int n = std::snprintf(text, sizeof text, format, args...);
  out->append(text, static_cast<std::size_t>(n));
}

// Four sensor word fields, right-justified in 11 columns two apart, then
// `end`.
inline void append_sensor_words(Random& random, const char* end,
                                std::string* out) {
  for (int i = 0; i < 4; ++i) {
    append_format(out, i == 0 ? "%11u" : "  %11u", random.below(65536));
  }
  *out += end;
}

// A date line: "      20YY-MM-DD hh:mm:ss cc" and four sensor words.
inline void append_date_line(Random& random, const char* end,
                             std::string* out) {
  // The fields are drawn last to first, so that the listing of a seed is
  // the same whatever order a compiler evaluates arguments in.
  const std::uint32_t code = random.below(100);
  const std::uint32_t second = random.below(60);
  const std::uint32_t minute = random.below(60);
  const std::uint32_t hour = random.below(24);
  const std::uint32_t day = 1 + random.below(28);
  const std::uint32_t month = 1 + random.below(12);
  const std::uint32_t year = random.below(30);
  append_format(out, "      20%02u-%02u-%02u %02u:%02u:%02u %2u", year, month,
                day, hour, minute, second, code);
  append_sensor_words(random, end, out);
}

// A continuation line: 28 blanks and four sensor words.
inline void append_continuation_line(Random& random, const char* end,
                                     std::string* out) {
  out->append(28, ' ');
  append_sensor_words(random, end, out);
}

// Block number `block` of the listing, with what follows it.
inline void append_block(Random& random, long long block, bool unbroken,
                         std::string* out) {
  const char* end = !unbroken && random.below(50) == 0 ? "\r\n" : "\n";
  append_format(out, "01463 %u%s", random.below(10000000), end);
  append_date_line(random, end, out);
  for (int line = 0; line < 3; ++line) {
    append_continuation_line(random, end, out);
  }
  if (!unbroken && random.below(8) == 0) {
    switch (random.below(3)) {
      case 0:
        append_format(out, "-- station report %lld --\n", block);
        break;
      case 1:
        *out += "\n";
        break;
      default: {
        // Drawn second to first, as for the date line.
        const std::uint32_t second = random.below(100);
        append_format(out, "01463 %u\n01463 %u\n", random.below(100),
                      second);
        break;
      }
    }
  }
}

// The whole listing of `make_listing blocks seed [--unbroken]`.
inline std::string standard_listing(long long blocks,
                                    std::uint64_t seed = kDefaultSeed,
                                    bool unbroken = false) {
  Random random(seed);
  std::string out;
  for (long long block = 0; block < blocks; ++block) {
    append_block(random, block, unbroken, &out);
  }
  return out;
}

}  // namespace msgdecode::listing

#endif  // MSGDECODE_BENCH_STANDARD_LISTING_H_
