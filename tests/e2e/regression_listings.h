// Seeded listings for whole-program regression runs, and the SHA-256 digest
// that their decoded tables are compared by.
//
// standard_listing (bench/standard_listing.h) gives the bytes of
// `make_listing BLOCKS SEED`.
// varied_listing mixes well-formed blocks with every kind of line the block
// reader and the field conversions have a separate way for (tabs, carriage
// returns inside lines, commas in numeric columns, signs, decimals,
// exponents, special words, short and very long lines, rejected blocks,
// null values and repeat prefixes in header lines), and never holds text
// that would end the run with a diagnostic, with a tab width of 8, 4 or 0.
#ifndef MSGDECODE_TESTS_E2E_REGRESSION_LISTINGS_H_
#define MSGDECODE_TESTS_E2E_REGRESSION_LISTINGS_H_

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "standard_listing.h"

namespace msgdecode::testing {

using listing::append_format;
using ListingRandom = listing::Random;
using listing::standard_listing;

namespace varied {

// A sensor word field's text (at most 11 characters). Words with letters,
// points or signs only go on lines without tabs and commas, so that no tab
// width shifts part of them into another field.
inline std::string word_text(ListingRandom& random, bool digits_only) {
  static constexpr const char* kWords[] = {
      "3.5",     "65535.9", "123.45", "1.5E+02", "1.5+2", "1.5d2",  "2Q1",
      "-12",     "-0",      "+77",    "N/A",     "INF",   "-inf",   "nan",
      ".5",      "5.",      "1e-3",   "1E2",     "-8191", "0.001",  "+",
      "-",       ".",       "9.9996", "8191.",   "1 2 3", "- 5",    "1.5e+3",
      "12345.6", "0.1",     "Inf9",   "n",       "7e0",   "1.0E-40"};
  const std::uint32_t kind = random.below(digits_only ? 12 : 16);
  char text[16];
  switch (kind) {
    case 0:
      return "";
    case 1:
      std::snprintf(text, sizeof text, "%u", 65536 + random.below(1000000));
      return text;
    case 2:
      std::snprintf(text, sizeof text, "%011u", random.below(65536));
      return text;
    case 3:
      return "99999999999";
    case 4: {
      // Drawn second to first, the same whatever order a compiler
      // evaluates arguments in.
      const std::uint32_t second = random.below(1000);
      std::snprintf(text, sizeof text, "%u %u", random.below(100), second);
      return text;
    }
    default:
      if (kind >= 12) {
        return kWords[random.below(sizeof kWords / sizeof kWords[0])];
      }
      std::snprintf(text, sizeof text, "%u", random.below(65536));
      return text;
  }
}

// Four sensor word fields in columns 29-78 (from the line's 29th column),
// right-justified, or left-justified now and then.
inline std::string words_area(ListingRandom& random, bool digits_only,
                              std::int32_t year) {
  std::string area;
  for (int i = 0; i < 4; ++i) {
    std::string word = word_text(random, digits_only);
    if (i == 1 && year != 0 && random.below(10) == 0) {
      word = std::to_string(year - 1);  // the year rule
    }
    char field[16];
    if (random.below(10) == 0) {
      std::snprintf(field, sizeof field, "%-11s", word.c_str());
    } else {
      std::snprintf(field, sizeof field, "%11s", word.c_str());
    }
    if (i > 0) area += "  ";
    area += field;
  }
  if (digits_only) {
    switch (random.below(6)) {
      case 0: {
        // A comma ends a numeric field early and shifts the later fields.
        const std::size_t at = 1 + random.below(48);
        if (area[at] == ' ') area[at] = ',';
        break;
      }
      case 1: {
        const std::size_t at = 1 + random.below(48);
        area.insert(at, 1, random.below(2) == 0 ? '\t' : '\r');
        break;
      }
      default:
        break;
    }
  }
  return area;
}

inline const char* line_end(ListingRandom& random) {
  return random.below(20) == 0 ? "\r\n" : "\n";
}

// A line that is no header line: a remark, an empty line, control bytes,
// tabs, or a line longer than a block.
inline void other_line(ListingRandom& random, std::string* out) {
  switch (random.below(7)) {
    case 0:
      append_format(out, "-- station report %u --\n", random.next());
      break;
    case 1:
      *out += "\n";
      break;
    case 2:
      *out += "\r\n";
      break;
    case 3:
      *out += std::string("x\0y\x1a\tz", 6) + "\n";
      break;
    case 4: {
      const std::size_t length = random.below(4) == 0
                                     ? 8000 + random.below(12000)
                                     : 100 + random.below(400);
      std::string line(length, ' ');
      for (char& c : line) c = static_cast<char>('!' + random.below(90));
      *out += line + "\n";
      break;
    }
    case 5:
      *out += "\t\t01463 5\n";
      break;
    default:
      *out += " 01463 5\nO1463 6\n";
      break;
  }
}

inline void header_line(ListingRandom& random, std::string* out) {
  const std::uint32_t id = random.below(10000000);
  switch (random.below(14)) {
    case 0:
      append_format(out, "01463 %u  XYZ extra", id);
      break;
    case 1:
      append_format(out, "01463,%u", id);
      break;
    case 2:
      append_format(out, "01463\t%u", id);
      break;
    case 3:
      *out += "01463 ,,";
      break;
    case 4:
      *out += "01463 /";
      break;
    case 5:
      append_format(out, "01463 3*%u", id % 100);
      break;
    case 6:
      append_format(out, "01463 -%u", id);
      break;
    case 7:
      append_format(out, "01463 %u", 10000000 + random.next());
      break;
    case 8:
      append_format(out, "01463   +%u , 12", id);
      break;
    default:
      append_format(out, "01463 %u", id);
      break;
  }
  *out += line_end(random);
}

inline void date_line(ListingRandom& random, std::string* out,
                      std::int32_t* year) {
  static constexpr char kSeparators[] = "-: /.T;x";
  std::uint32_t shape = random.below(30);
  *year = 2000 + static_cast<std::int32_t>(random.below(100));
  if (shape == 0) {
    *out += "      1999-04-30 12:34:56  1";
    *year = 0;
  } else if (shape == 1) {
    *out += "\t  ";  // 8 blanks with tabs of 8; 6 with tabs of 4
    append_format(out, "%d-04-30 12:34:56  1", *year);
  } else {
    append_format(out, "      %d", *year);
    for (int field = 0; field < 5; ++field) {
      out->push_back(kSeparators[random.below(8)]);
      switch (random.below(12)) {
        case 0:
          append_format(out, "%2u", random.below(10));
          break;
        case 1:
          append_format(out, "-%u", random.below(10));
          break;
        case 2:
          *out += "  ";
          break;
        default:
          append_format(out, "%02u", random.below(100));
          break;
      }
    }
    append_format(out, " %2u", random.below(100));
  }
  const bool digits_only = random.below(4) == 0;
  *out += words_area(random, digits_only, *year);
  *out += line_end(random);
}

inline void continuation_line(ListingRandom& random, std::string* out) {
  const bool with_tabs = random.below(20) == 0;
  const bool digits_only = with_tabs || random.below(3) == 0;
  std::string line = with_tabs ? "\t\t\t    " : std::string(28, ' ');
  std::string area = words_area(random, digits_only, 0);
  switch (random.below(12)) {
    case 0:
      area.resize(random.below(static_cast<std::uint32_t>(area.size())));
      break;
    case 2:
      // Now and then a line longer than a block: stepping back over the
      // block's lines then crosses more than one block boundary.
      if (!with_tabs && random.below(30) == 0) {
        area += "  ";
        area += std::string(8192 + random.below(9000), '=');
      }
      break;
    case 1:
      // Beyond column 78, unless tabs narrower than 8 columns bring it in.
      if (!with_tabs) area += "  trailing remark 99999 ABC";
      break;
    default:
      break;
  }
  *out += line + area + line_end(random);
}

}  // namespace varied

// `blocks` message blocks of many shapes among other lines, ending with a
// block cut short by the end of the listing and no final line feed.
inline std::string varied_listing(long long blocks, std::uint64_t seed) {
  ListingRandom random(seed);
  std::string out;
  std::int32_t year = 0;
  for (long long block = 0; block < blocks; ++block) {
    varied::header_line(random, &out);
    switch (random.below(40)) {
      case 0:  // an empty line before the date line
        out += "\n";
        break;
      case 1:  // a header line directly after the header line
        out += "01463 77\n";
        break;
      default:
        break;
    }
    varied::date_line(random, &out, &year);
    // Only a block followed directly by the next header line may lack its
    // third continuation line: that header line is then read in its place.
    const bool short_block = random.below(30) == 0;
    for (int line = 0; line < (short_block ? 2 : 3); ++line) {
      varied::continuation_line(random, &out);
    }
    if (!short_block && random.below(6) == 0) {
      varied::other_line(random, &out);
    }
  }
  out += "01463 5\n";
  varied::date_line(random, &out, &year);
  varied::continuation_line(random, &out);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// SHA-256 of `bytes`, as 64 lower-case hexadecimal digits.
inline std::string sha256_hex(const std::string& bytes) {
  static constexpr std::uint32_t kRound[64] = {
      0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1,
      0x923f82a4, 0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3,
      0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786,
      0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
      0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147,
      0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13,
      0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
      0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
      0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a,
      0x5b9cca4f, 0x682e6ff3, 0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208,
      0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
  std::array<std::uint32_t, 8> h = {0x6a09e667, 0xbb67ae85, 0x3c6ef372,
                                    0xa54ff53a, 0x510e527f, 0x9b05688c,
                                    0x1f83d9ab, 0x5be0cd19};
  auto rotr = [](std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); };
  std::string message = bytes;
  const std::uint64_t bit_length = std::uint64_t{bytes.size()} * 8;
  message.push_back('\x80');
  while (message.size() % 64 != 56) message.push_back('\0');
  for (int i = 7; i >= 0; --i) {
    message.push_back(static_cast<char>((bit_length >> (8 * i)) & 0xFF));
  }
  for (std::size_t chunk = 0; chunk < message.size(); chunk += 64) {
    std::uint32_t w[64];
    for (std::size_t i = 0; i < 16; ++i) {
      w[i] = 0;
      for (std::size_t j = 0; j < 4; ++j) {
        w[i] = (w[i] << 8) |
               static_cast<unsigned char>(message[chunk + 4 * i + j]);
      }
    }
    for (int i = 16; i < 64; ++i) {
      const std::uint32_t s0 =
          rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const std::uint32_t s1 =
          rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::array<std::uint32_t, 8> v = h;
    for (int i = 0; i < 64; ++i) {
      const std::uint32_t s1 = rotr(v[4], 6) ^ rotr(v[4], 11) ^ rotr(v[4], 25);
      const std::uint32_t choose = (v[4] & v[5]) ^ (~v[4] & v[6]);
      const std::uint32_t t1 = v[7] + s1 + choose + kRound[i] + w[i];
      const std::uint32_t s0 = rotr(v[0], 2) ^ rotr(v[0], 13) ^ rotr(v[0], 22);
      const std::uint32_t majority =
          (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
      const std::uint32_t t2 = s0 + majority;
      v = {t1 + t2, v[0], v[1], v[2], v[3] + t1, v[4], v[5], v[6]};
    }
    for (std::size_t i = 0; i < 8; ++i) h[i] += v[i];
  }
  std::string hex;
  for (std::uint32_t word : h) {
    char text[9];
    std::snprintf(text, sizeof text, "%08x", word);
    hex += text;
  }
  return hex;
}

}  // namespace msgdecode::testing

#endif  // MSGDECODE_TESTS_E2E_REGRESSION_LISTINGS_H_
