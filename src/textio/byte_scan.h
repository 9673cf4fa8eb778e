// The byte kernels of text input: the scan for the end of a line, the
// backward search for the line feed before a line, and looks at fixed
// bytes (control bytes, line feeds, digit and blank lanes). Each has a
// scalar version and, with SSE2, a vector one giving the same answers;
// `kernels` (at the end) is the one the program runs: scalar in the
// novectors build (MSGDECODE_NO_VECTORS).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(MSGDECODE_NO_VECTORS)
#define MSGDECODE_BYTE_SCAN_SSE2 1
#include <emmintrin.h>
#endif

namespace msgdecode {

// What the scan of a line finds.
//   kNoLineFeed: no line feed before the end of the bytes.
//   kClean:      the line can be read in place: no carriage return in it but
//                one right before its line feed, and no tab when tabs are
//                expanded (tab width not 0).
//   kToGather:   a line feed ends the line, but the line must be gathered.
enum class LineScan { kNoLineFeed, kClean, kToGather };

namespace scalar {

// The scan of a line that starts at p, picked up at `from` (p <= from <=
// end): the bytes [p, from) are known to hold no line feed. Sets *feed to
// the line feed for any result but kNoLineFeed.
inline LineScan finish_line_scan(const unsigned char* p,
                                 const unsigned char* from,
                                 const unsigned char* end,
                                 std::int32_t tab_width,
                                 const unsigned char** feed) {
  const void* found =
      std::memchr(from, '\n', static_cast<std::size_t>(end - from));
  if (found == nullptr) return LineScan::kNoLineFeed;
  *feed = static_cast<const unsigned char*>(found);
  std::size_t size = static_cast<std::size_t>(*feed - p);
  if (size > 0 && (*feed)[-1] == '\r') --size;
  const bool clean = std::memchr(p, '\r', size) == nullptr &&
                     (tab_width == 0 || std::memchr(p, '\t', size) == nullptr);
  return clean ? LineScan::kClean : LineScan::kToGather;
}

// Looks for the line feed that ends the line starting at p, before `end`.
// Example: "AB\r\nC" gives kClean with *feed at the line feed; "A\tB\n"
// gives kToGather with tab width 8 and kClean with tab width 0.
inline LineScan scan_line(const unsigned char* p, const unsigned char* end,
                          std::int32_t tab_width, const unsigned char** feed) {
  return finish_line_scan(p, p, end, tab_width, feed);
}

// Eight characters as one word, the first in the lowest byte.
inline std::uint64_t load_word(const char* text) {
  std::uint64_t word;
  std::memcpy(&word, text, sizeof word);
  return word;
}

inline constexpr std::uint64_t kEachByte = 0x0101010101010101u;

// The high bit of every byte of `word` that is zero.
constexpr std::uint64_t zero_bytes(std::uint64_t word) {
  constexpr std::uint64_t kLowBits = 0x7F7F7F7F7F7F7F7Fu;
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  return ~(((word & kLowBits) + kLowBits) | word) & kHighBits;
}

// Whether every byte of `word` is a digit 0 to 9: high nibble 3, and still
// 3 after adding 6 (which carries into a byte's high nibble only from 10
// on, and into the next byte only from a high nibble that is not 3).
constexpr bool all_digits(std::uint64_t word) {
  constexpr std::uint64_t kHigh = 0xF0 * kEachByte;
  constexpr std::uint64_t kThrees = 0x30 * kEachByte;
  return (((word & kHigh) ^ kThrees) |
          (((word + 0x06 * kEachByte) & kHigh) ^ kThrees)) == 0;
}

// Whether the bytes marked in `marks` (high bit set) are the lowest bytes of
// the word, the first characters: the marks widened to whole bytes form a
// run of ones from bit 0.
constexpr bool leading_bytes(std::uint64_t marks) {
  const std::uint64_t bytes = (marks << 1) - (marks >> 7);
  return (bytes & (bytes + 1)) == 0;
}

// The value of eight digit characters, the first (lowest byte) the most
// significant: "00012345" -> 12345. Pairs, then fours, then the eight, each
// step one multiply-add in every lane.
constexpr std::uint64_t eight_digits_value(std::uint64_t word) {
  word -= 0x30 * kEachByte;
  word = (word * 10 + (word >> 8)) & 0x00FF00FF00FF00FFu;
  word = (word * 100 + (word >> 16)) & 0x0000FFFF0000FFFFu;
  return (word * 10000 + (word >> 32)) & 0xFFFFFFFFu;
}

// The last of the first `count` bytes of `bytes` that equals `byte`, or
// nullptr when none does (the C library's memrchr, which not every system
// has).
//   find_last_byte("ab\ncd\nef", 8, '\n') -> bytes + 5
//   find_last_byte("abc", 3, '\n')          -> nullptr
inline const unsigned char* find_last_byte(const unsigned char* bytes,
                                           std::size_t count,
                                           unsigned char byte) {
  while (count > 0) {
    --count;
    if (bytes[count] == byte) return bytes + count;
  }
  return nullptr;
}

// Whether the kCount bytes at p (at least 16) hold no byte from 0 to 13:
// no line feed, carriage return or tab, nor another low control byte. Each
// word is tested for a byte below 14 (exact as a whole: a borrow only
// spreads from a byte that is below 14 itself).
//   78 digits and blanks -> true; a tab at byte 40 -> false.
template <int kCount>
inline bool no_low_control(const unsigned char* p) {
  static_assert(kCount >= 16);
  constexpr std::uint64_t kFourteen = 14 * kEachByte;
  std::uint64_t found = 0;
  auto look = [&found, p](int at) {
    const std::uint64_t word = load_word(reinterpret_cast<const char*>(p + at));
    found |= (word - kFourteen) & ~word;
  };
  for (int at = 0; at + 8 <= kCount; at += 8) look(at);
  if (kCount % 8 != 0) look(kCount - 8);
  return (found & 0x80 * kEachByte) == 0;
}

// The index of the first line feed among the 16 bytes at p, or 16 when
// none is.   "\r\nx..." -> 1.
inline int first_line_feed_in_16(const unsigned char* p) {
  const void* found = std::memchr(p, '\n', 16);
  return found != nullptr
             ? static_cast<int>(static_cast<const unsigned char*>(found) - p)
             : 16;
}

// Bit i set for each of the 16 bytes at p that is a digit 0 to 9; and for
// each that is a blank.   "  12" + 12 'x' -> digits 0b1100, blanks 0b11.
inline std::uint32_t digit_lanes(const unsigned char* p) {
  std::uint32_t lanes = 0;
  for (int i = 0; i < 16; ++i) {
    if (static_cast<unsigned>(p[i] - '0') <= 9) lanes |= 1u << i;
  }
  return lanes;
}
inline std::uint32_t blank_lanes(const unsigned char* p) {
  std::uint32_t lanes = 0;
  for (int i = 0; i < 16; ++i) {
    if (p[i] == ' ') lanes |= 1u << i;
  }
  return lanes;
}

}  // namespace scalar

#if MSGDECODE_BYTE_SCAN_SSE2
namespace sse2 {

// As scalar::scan_line: sixteen bytes are compared at a time against the
// line feed, the carriage return and the tab; the last bytes go by the
// scalar scan.
inline LineScan scan_line(const unsigned char* p, const unsigned char* end,
                          std::int32_t tab_width, const unsigned char** feed) {
  const unsigned char* scan = p;
  const __m128i line_feed = _mm_set1_epi8('\n');
  const __m128i carriage_return = _mm_set1_epi8('\r');
  // With a tab width of 0 a tab is an ordinary byte: compare against the
  // carriage return twice instead.
  const __m128i tab = _mm_set1_epi8(tab_width != 0 ? '\t' : '\r');
  const unsigned char* first_special = nullptr;
  const __m128i highest = _mm_set1_epi8('\r');
  for (; end - scan >= 16; scan += 16) {
    const __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(scan));
    // One test for the common chunk: no byte up to the carriage return
    // (tab 9, line feed 10 and carriage return 13 are all among them).
    if (_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_min_epu8(bytes, highest), bytes)) == 0) {
      continue;
    }
    const int feeds = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, line_feed));
    const int specials = _mm_movemask_epi8(_mm_or_si128(
        _mm_cmpeq_epi8(bytes, carriage_return), _mm_cmpeq_epi8(bytes, tab)));
    if (specials != 0 && first_special == nullptr) {
      first_special = scan + std::countr_zero(static_cast<unsigned>(specials));
    }
    if (feeds != 0) {
      *feed = scan + std::countr_zero(static_cast<unsigned>(feeds));
      const unsigned char* last = *feed;  // one past the line's characters
      if (last > p && last[-1] == '\r') --last;
      return first_special != nullptr && first_special < last
                 ? LineScan::kToGather
                 : LineScan::kClean;
    }
  }
  // The line feed, if any, is in the last bytes; the scalar scan looks at
  // the whole line again for the bytes that make it gathered.
  return scalar::finish_line_scan(p, scan, end, tab_width, feed);
}

// As scalar::find_last_byte: sixteen bytes at a time from the end while
// sixteen remain; the first bytes go by the scalar search.
inline const unsigned char* find_last_byte(const unsigned char* bytes,
                                           std::size_t count,
                                           unsigned char byte) {
  const __m128i wanted = _mm_set1_epi8(static_cast<char>(byte));
  while (count >= 16) {
    const __m128i chunk =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + count - 16));
    const auto mask =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, wanted)));
    if (mask != 0) return bytes + count - 16 + (std::bit_width(mask) - 1);
    count -= 16;
  }
  return scalar::find_last_byte(bytes, count, byte);
}

// As scalar::no_low_control: the least byte of each lane over loads of
// sixteen (the last ending at kCount) compared with 13 once.
template <int kCount>
inline bool no_low_control(const unsigned char* p) {
  static_assert(kCount >= 16);
  auto load = [p](int at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
  };
  __m128i least = load(kCount - 16);
  for (int at = 0; at + 16 < kCount; at += 16) {
    least = _mm_min_epu8(least, load(at));
  }
  return _mm_movemask_epi8(_mm_cmpeq_epi8(
             _mm_min_epu8(least, _mm_set1_epi8(13)), least)) == 0;
}

// As scalar::first_line_feed_in_16.
inline int first_line_feed_in_16(const unsigned char* p) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const auto feeds = static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
  return std::countr_zero(feeds | 0x10000u);
}

// As scalar::digit_lanes and scalar::blank_lanes.
inline std::uint32_t digit_lanes(const unsigned char* p) {
  const __m128i values = _mm_sub_epi8(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi8('0'));
  return static_cast<std::uint32_t>(_mm_movemask_epi8(
      _mm_cmpeq_epi8(_mm_min_epu8(values, _mm_set1_epi8(9)), values)));
}
inline std::uint32_t blank_lanes(const unsigned char* p) {
  return static_cast<std::uint32_t>(_mm_movemask_epi8(
      _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                     _mm_set1_epi8(' '))));
}

}  // namespace sse2
#endif

// The versions the program runs, called as kernels::scan_line and so on.
#if MSGDECODE_BYTE_SCAN_SSE2
namespace kernels = sse2;
#else
namespace kernels = scalar;
#endif

}  // namespace msgdecode
