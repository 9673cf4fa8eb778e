// The listing's own columns as the block kernel (block_scan) looks at them
// in place: the 78 columns its layouts read, the digit lanes of a date
// line and the four sensor word fields of a line, columns 29 to 78.
#ifndef MSGDECODE_DECODER_LISTING_COLUMNS_H_
#define MSGDECODE_DECODER_LISTING_COLUMNS_H_

#include <cstdint>
#include <cstring>

#include "textio/byte_scan.h"

namespace msgdecode {

// The last column that a read of the block looks at through a layout.
inline constexpr std::int32_t kLastFieldColumn = 78;

// No byte from 0 to 13 in columns 1 to 78 of the line at p.
inline bool no_low_control_in_78(const unsigned char* p) {
  return kernels::no_low_control<kLastFieldColumn>(p);
}

// Bit i set for each of the 16 bytes at p that is a digit, or a blank in a
// lane of `blanks`.   " 1 x" + 12 'x', blanks 0b101 -> 0b0011.
inline std::uint32_t date_lanes(const unsigned char* p, std::uint32_t blanks) {
  return kernels::digit_lanes(p) | (kernels::blank_lanes(p) & blanks);
}

namespace scalar {

// As four_word_fields below, one field at a time.
inline bool four_word_fields(const char* text, float words[4]) {
  float values[4];
  for (int k = 0; k < 4; ++k) {
    const char* field = text + 13 * k;
    if (std::memcmp(field, "   ", 3) != 0) return false;
    const std::uint64_t word = load_word(field + 3);
    const std::uint64_t blanks = zero_bytes(word ^ (' ' * kEachByte));
    const std::uint64_t digits = word | blanks >> 3;  // a blank as 0
    if (!all_digits(digits) || !leading_bytes(blanks)) return false;
    values[k] = static_cast<float>(eight_digits_value(digits));
  }
  std::memcpy(words, values, sizeof values);
  return true;
}

}  // namespace scalar

#if MSGDECODE_BYTE_SCAN_SSE2
namespace sse2 {

// As four_word_fields below: the last eight columns of the four fields side
// by side, two to a vector, checked and converted through 16- and 32-bit
// lanes (pairs by one multiply, fours, then eights by a multiply-add).
// Inlined with the four_word_fields that calls it (the figure there).
[[gnu::always_inline]] inline bool four_word_fields(const char* text,
                                                    float words[4]) {
  auto load = [text](int at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
  };
  auto load8 = [text](int at) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(text + at));
  };
  const __m128i blank = _mm_set1_epi8(' ');
  // Lanes 0-2 and 13-15 of these are the first three columns of the fields.
  const __m128i upper =
      _mm_setr_epi8(-1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1);
  __m128i faults =
      _mm_andnot_si128(_mm_and_si128(_mm_cmpeq_epi8(load(0), blank),
                                     _mm_cmpeq_epi8(load(26), blank)),
                       upper);
  const __m128i fields[2] = {_mm_unpacklo_epi64(load8(3), load8(16)),
                             _mm_unpacklo_epi64(load8(29), load8(42))};
  __m128i digits[2];
  __m128i blanks_after_digits = _mm_setzero_si128();
  for (int k = 0; k < 2; ++k) {
    const __m128i blanks = _mm_cmpeq_epi8(fields[k], blank);
    digits[k] =
        _mm_andnot_si128(blanks, _mm_sub_epi8(fields[k], _mm_set1_epi8('0')));
    faults = _mm_or_si128(faults, _mm_subs_epu8(digits[k], _mm_set1_epi8(9)));
    blanks_after_digits =
        _mm_or_si128(blanks_after_digits,
                     _mm_andnot_si128(_mm_slli_si128(blanks, 1), blanks));
  }
  // A field's first lane follows its blank columns.
  const __m128i inner = _mm_setr_epi8(0, -1, -1, -1, -1, -1, -1, -1, 0, -1, -1,
                                      -1, -1, -1, -1, -1);
  faults = _mm_or_si128(faults, _mm_and_si128(blanks_after_digits, inner));
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(faults, _mm_setzero_si128())) !=
      0xFFFF) {
    return false;
  }
  // Pairs: a 16-bit lane d0 + 256 d1 times 0x0A01 holds 10 d0 + d1 in its
  // high byte. The empty asm hides the constant, so that the compiler keeps
  // the one multiply rather than four shifts and adds: 33 instructions per
  // message fewer.
  __m128i ten_and_one = _mm_set1_epi16(0x0A01);
  __asm__("" : "+x"(ten_and_one));
  auto groups = [ten_and_one](__m128i lanes) {
    const __m128i pairs =
        _mm_srli_epi16(_mm_mullo_epi16(lanes, ten_and_one), 8);
    return _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));  // (100, 1)
  };
  const __m128i fours = _mm_packs_epi32(groups(digits[0]), groups(digits[1]));
  const __m128i values = _mm_madd_epi16(fours, _mm_set1_epi32(0x00012710));
  _mm_storeu_ps(words, _mm_cvtepi32_ps(values));
  return true;
}

}  // namespace sse2
#endif

// The four F11.0 fields of a date or continuation line, 13 columns apart in
// the 50 columns at `text`, when each is three blanks and then blanks and
// digits (below 10^8): stores what parse_real_field gives for each and
// returns true; otherwise false, storing nothing.
//   "      12345  " "        678  " "           " "   00000042"
//   -> {12345, 678, 0, 42}; "00000000042" or " -5" in any field -> false.
// Inlined, and the vector kernel into it: 20 instructions per message
// fewer (GCC 12 calls them otherwise).
[[gnu::always_inline]] inline bool four_word_fields(const char* text,
                                                    float words[4]) {
  return kernels::four_word_fields(text, words);
}

}  // namespace msgdecode

#endif  // MSGDECODE_DECODER_LISTING_COLUMNS_H_
