// Conversion of one input field's text into the value a read statement
// stores. The parse_* routines never end the run: they report text that
// their field kind does not allow by returning false, and the read
// statements turn that into "Illegal character in numeric input".
#ifndef MSGDECODE_TEXTIO_FIELD_INPUT_H_
#define MSGDECODE_TEXTIO_FIELD_INPUT_H_

#include <bit>
#include <cstdint>

#include "runtime/exact_float.h"
#include "textio/byte_scan.h"

namespace msgdecode {

// Integer field: blanks (and tabs) removed wherever they stand, then an
// optional sign and the digits 0 to 9 only; built in 32-bit wrap-around
// arithmetic. Empty text or a sign alone gives 0.
//   "  12" -> 12, "1 2 " -> 12, "-  7" -> -7, "+" -> 0, "12-" -> false
bool parse_integer_field(const char* text, std::int32_t length,
                         std::int32_t* value);

// Real field with d decimals, converted by the exact decimal-to-binary steps
// (64-bit mantissa, 53-bit truncation, square-and-multiply power of ten,
// final rounding to single precision). Words beginning with I or N give
// infinity or the NaN 0x7FFFFFFF.
//   "      12345", d 0 -> 12345.0f; "1.5+2" -> 150.0f; "0.1" -> 0x3DCCCCCD;
//   "1.2.3" -> false
bool parse_real_field(const char* text, std::int32_t length,
                      std::int32_t decimals, float* value);

// A real field of eleven columns in d = 0 that holds blanks and then only
// digits ("      12345", "00000000042", or all blank for 0). Gives false,
// storing nothing, for any other text; otherwise the value parse_real_field
// gives. Up to eleven digits the mantissa stays below 2^53, so the
// conversion is exact.
// Defined below, inline: the read loops call it for every sensor word.
inline bool parse_right_aligned_digits11(const char* text, float* value);

// Four real fields of eleven columns in d = 0, 13 columns apart (the sensor
// word fields of a line, two skipped columns between them), in the 50
// columns at `text`: when each holds blanks and then only digits, stores the
// four values parse_right_aligned_digits11 gives and returns true; otherwise
// returns false and stores nothing.
//   "      12345  " "        678  " "           " "00000000042"
//   -> {12345, 678, 0, 42}
// Defined below, inline, for the one pass's sensor word lines.
inline bool parse_four_word_fields(const char* text, float words[4]);

// The same conversion through all of its steps, without the shortcuts that
// parse_real_field takes for whole numbers: what parse_real_field does for
// any other text, and what tests compare the shortcuts with.
bool parse_real_field_in_full(const char* text, std::int32_t length,
                              std::int32_t decimals, float* value);

// Character field of width w into a value of value_length characters:
// the rightmost value_length of the w columns when value_length < w,
// otherwise the w characters followed by blanks. `text` holds the `length`
// characters the line still had (length <= w); missing columns are blanks.
void convert_character_field(const char* text, std::int32_t length,
                             std::int32_t width, char* value,
                             std::int32_t value_length);

// The eleven characters are looked at as two overlapping words, columns 1-8
// and columns 4-11, with blanks turned into the digit 0 (byte_scan.h). When
// columns 1-3 are zeros, as in every field of a number below 10^8, the value
// is that of the last word alone; otherwise it is read from the first word
// and the last three columns.
inline bool parse_right_aligned_digits11(const char* text, float* value) {
  if constexpr (std::endian::native != std::endian::little) return false;
  std::uint64_t first_digits;
  std::uint64_t last_digits;
  if (!eleven_column_digits(text, &first_digits, &last_digits)) return false;
  std::uint64_t mantissa;
  if ((first_digits & 0xFFFFFFu) == 0x303030u) {
    mantissa = scalar::eight_digits_value(last_digits);
  } else {
    const std::uint64_t tail =
        last_digits - 0x30 * scalar::kEachByte;  // columns 9-11
    mantissa = scalar::eight_digits_value(first_digits) * 1000 +
               ((tail >> 40) & 0xFF) * 100 + ((tail >> 48) & 0xFF) * 10 +
               (tail >> 56);
  }
  *value = static_cast<float>(static_cast<double>(mantissa));
  return true;
}

#if MSGDECODE_BYTE_SCAN_SSE2
namespace word_field_lanes {

// The eleven columns of field k (0 to 3) at text + 13 k as the last eleven
// of sixteen byte lanes, five blanks before them. The loads stay inside the
// 50 columns: fields 0 to 2 are loaded from their first column and moved up
// five lanes, field 3 is loaded from five columns before it.
inline __m128i sixteen_columns(const char* text, int k) {
  const __m128i lead =
      _mm_setr_epi8(' ', ' ', ' ', ' ', ' ', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  __m128i bytes;
  if (k < 3) {
    bytes = _mm_slli_si128(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 13 * k)), 5);
  } else {
    const __m128i keep = _mm_setr_epi8(0, 0, 0, 0, 0, -1, -1, -1, -1, -1, -1,
                                       -1, -1, -1, -1, -1);
    bytes = _mm_and_si128(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 34)), keep);
  }
  return _mm_or_si128(bytes, lead);
}

// The value of sixteen digit lanes (0 to 9, the first the most significant)
// as the four 4-digit groups in 32-bit lanes: pairs by one multiply-add of
// 16-bit lanes, then fours by another.
inline __m128i digit_groups(__m128i digits) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i tens = _mm_set1_epi32(0x0001000A);      // (10, 1)
  const __m128i hundreds = _mm_set1_epi32(0x00010064);  // (100, 1)
  const __m128i pairs =
      _mm_packs_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(digits, zero), tens),
                      _mm_madd_epi16(_mm_unpackhi_epi8(digits, zero), tens));
  return _mm_madd_epi16(pairs, hundreds);
}

// Two fields' groups as four 32-bit lanes: for each, the eight digits
// before its last eight (below 10^4, the first five lanes being blanks), then
// its last eight.
inline __m128i halves(__m128i groups_a, __m128i groups_b) {
  const __m128i ten_thousands = _mm_set1_epi32(0x00012710);  // (10000, 1)
  return _mm_madd_epi16(_mm_packs_epi32(groups_a, groups_b), ten_thousands);
}

// The common line's four fields, each below 10^8 with blanks in its first
// three columns: their last eight columns side by side, two fields to a
// vector, checked (each lane a digit or a blank, a field's blanks a run
// from its first lane) and converted through 16- and 32-bit lanes: pairs
// by one multiply, fours, then each field's two fours by one multiply-add.
// The
// exact integer (below 10^8) is rounded to single precision once, as the
// double of the general path is. False, storing nothing, when the first
// three columns of a field are not all blanks or the rest is not of that
// form; the general path then looks at all eleven columns.
//   "      12345  " "        678  " "           " "   00000042"
//   -> {12345, 678, 0, 42}; "00000000042" in any field -> false.
inline bool parse_four_short_fields(const char* text, float words[4]) {
  auto load = [text](int at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
  };
  auto load8 = [text](int at) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(text + at));
  };
  const __m128i blank = _mm_set1_epi8(' ');
  // Lanes 0-2 and 13-15 of these are the first three columns of the fields:
  // any of them not a blank is a fault.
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
  // high byte (the product's other terms are below 256 or multiples of
  // 65536); fours by one multiply-add.
  // The compiler is kept from turning the one multiply into four shifts
  // and adds by hiding the constant's value from it.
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

}  // namespace word_field_lanes
#endif

// With SSE2 the four fields are checked together (blanks turned into the
// digit 0, every lane a digit, each field's blanks a run from its first
// lane) and their values formed side by side: upper * 10^8 + lower in
// double precision, exact below 2^53, then rounded to single as
// parse_right_aligned_digits11 rounds its mantissa.
inline bool parse_four_word_fields(const char* text, float words[4]) {
#if MSGDECODE_BYTE_SCAN_SSE2
  namespace lanes = word_field_lanes;
  if (lanes::parse_four_short_fields(text, words)) return true;
  const __m128i nine = _mm_set1_epi8(9);
  __m128i digits[4];
  __m128i all_digits = _mm_set1_epi8(-1);
  std::uint32_t misplaced_blanks = 0;
  for (int k = 0; k < 4; ++k) {
    const __m128i columns = lanes::sixteen_columns(text, k);
    const __m128i blanks = _mm_cmpeq_epi8(columns, _mm_set1_epi8(' '));
    digits[k] = _mm_sub_epi8(
        _mm_or_si128(columns, _mm_and_si128(blanks, _mm_set1_epi8(0x10))),
        _mm_set1_epi8('0'));
    all_digits = _mm_and_si128(
        all_digits, _mm_cmpeq_epi8(_mm_max_epu8(digits[k], nine), nine));
    const auto marks = static_cast<std::uint32_t>(_mm_movemask_epi8(blanks));
    misplaced_blanks |= marks & (marks + 1);
  }
  if (_mm_movemask_epi8(all_digits) != 0xFFFF || misplaced_blanks != 0) {
    return false;
  }
  const __m128 halves01 = _mm_castsi128_ps(lanes::halves(
      lanes::digit_groups(digits[0]), lanes::digit_groups(digits[1])));
  const __m128 halves23 = _mm_castsi128_ps(lanes::halves(
      lanes::digit_groups(digits[2]), lanes::digit_groups(digits[3])));
  const __m128i upper = _mm_castps_si128(
      _mm_shuffle_ps(halves01, halves23, _MM_SHUFFLE(2, 0, 2, 0)));
  const __m128i lower = _mm_castps_si128(
      _mm_shuffle_ps(halves01, halves23, _MM_SHUFFLE(3, 1, 3, 1)));
  const __m128d scale = _mm_set1_pd(1e8);
  const __m128d value01 = _mm_add_pd(_mm_mul_pd(_mm_cvtepi32_pd(upper), scale),
                                     _mm_cvtepi32_pd(lower));
  const __m128d value23 = _mm_add_pd(
      _mm_mul_pd(_mm_cvtepi32_pd(_mm_unpackhi_epi64(upper, upper)), scale),
      _mm_cvtepi32_pd(_mm_unpackhi_epi64(lower, lower)));
  _mm_storeu_ps(words,
                _mm_movelh_ps(_mm_cvtpd_ps(value01), _mm_cvtpd_ps(value23)));
  return true;
#else
  float values[4];
  for (int k = 0; k < 4; ++k) {
    if (!parse_right_aligned_digits11(text + 13 * k, values + k)) return false;
  }
  for (int k = 0; k < 4; ++k) words[k] = values[k];
  return true;
#endif
}

}  // namespace msgdecode

#endif  // MSGDECODE_TEXTIO_FIELD_INPUT_H_
