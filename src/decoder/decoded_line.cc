#include "decoder/decoded_line.h"

#include <bit>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include "runtime/run.h"
#include "textio/field_output_fast.h"
#include "textio/line_output.h"

#if defined(__SSE2__) && !defined(MSGDECODE_NO_VECTORS)
#define MSGDECODE_DECODED_LINE_SSE2 1
#include <emmintrin.h>
#else
#define MSGDECODE_DECODED_LINE_SSE2 0
#endif

namespace msgdecode {

namespace {

// The columns of layout "2001(i4,1x,6(i2,1x),I7,f8.0,f8.0,14(f10.3))": I4
// in columns 1-4, six I2 each after one blank (6-7, 9-10, ... 21-22), one
// more blank, I7 in 24-30, two F8.0 in 31-46 and fourteen F10.3 in 47-186.
// Every field is written whole, so the line always ends at column 186.
constexpr int kValuesColumn = 30;  // from 0: the first F8.0 field
static_assert(kDecodedLineFields.field[kDateFields + 1].column ==
              kValuesColumn);

inline void put_blanks16(char* out) {
  static constexpr char kBlanks[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                       ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  std::memcpy(out, kBlanks, 16);
}

// Whether every date field and the header identifier lies in the range
// its column text takes, as a read gives them: the year 0 to 9999, the
// other date fields 0 to 99, the identifier 0 to 9999999.
inline bool in_column_ranges(const MessageRecord& record) {
#if MSGDECODE_DECODED_LINE_SSE2
  // The eight numbers in two vectors, compared as unsigned numbers (both
  // sides with the top bit flipped), so that a negative one is out of range.
  static_assert(offsetof(MessageRecord, date) == 0 &&
                offsetof(MessageRecord, header_identifier) == 28);
  const char* const numbers = reinterpret_cast<const char*>(&record);
  const __m128i flip = _mm_set1_epi32(INT32_MIN);
  const auto below = [&flip](const char* four, __m128i limits) {
    return _mm_cmplt_epi32(
        _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(four)),
                      flip),
        _mm_xor_si128(limits, flip));
  };
  const __m128i in_range = _mm_packs_epi32(
      below(numbers, _mm_setr_epi32(10000, 100, 100, 100)),
      below(numbers + 16, _mm_setr_epi32(100, 100, 100, 10000000)));
  return _mm_movemask_epi8(in_range) == 0xFFFF;
#else
  bool in_range =
      static_cast<std::uint32_t>(record.date[0]) < 10000 &&
      static_cast<std::uint32_t>(record.header_identifier) < 10000000;
  for (int i = 1; i < kDateFields; ++i) {
    in_range = in_range && static_cast<std::uint32_t>(record.date[i]) < 100;
  }
  return in_range;
#endif
}

// Columns 1-30 for date fields and an identifier in their usual ranges
// (in_column_ranges): blanks and the four-column texts of their numbers.
inline void put_usual_date_and_identifier(const MessageRecord& record,
                                          char* text) {
  namespace kernels = field_output_kernels;
  put_blanks16(text);
  put_blanks16(text + 14);
  std::memcpy(text, &kernels::kWholeColumns.text[record.date[0]], 4);
  for (int i = 1; i < kDateFields; ++i) {
    const auto columns = static_cast<std::uint16_t>(
        kernels::kWholeColumns.text[record.date[i]] >> 16);
    std::memcpy(text + 3 * i + 2, &columns, 2);
  }
  // Eight columns from the blank before the field: the first is blank.
  const std::uint64_t columns = kernels::eight_whole_columns(
      static_cast<std::uint32_t>(record.header_identifier));
  std::memcpy(text + kIdentifierColumn - 1, &columns, 8);
}

// Columns 1-30: the date fields and the header identifier, in their usual
// ranges as above; any other number takes the general rule of its field (a
// sign, or asterisks when it does not fit).
inline void put_date_and_identifier(const MessageRecord& record, char* text) {
  if (std::endian::native == std::endian::little && in_column_ranges(record))
      [[likely]] {
    put_usual_date_and_identifier(record, text);
    return;
  }
  format_integer_field(record.date[0], 4, 1, text);
  for (int i = 1; i < kDateFields; ++i) {
    text[3 * i + 1] = ' ';
    format_integer_field(record.date[i], 2, 1, text + 3 * i + 2);
  }
  text[kIdentifierColumn - 1] = ' ';
  format_integer_field(record.header_identifier, kIdentifierWidth, 1,
                       text + kIdentifierColumn);
}

// A value from elsewhere in its field: a value that is not finite is a
// number that does not fit (asterisks), as no decoded value is one.
inline void put_any_value(float value, const DecodedLineField& field,
                          char* text) {
  char* const out = text + field.column;
  if (!std::isfinite(value)) [[unlikely]] {
    std::memset(out, '*', static_cast<std::size_t>(field.width));
    return;
  }
  format_real_field(value, field.width, field.decimals, out);
}

// Columns 31-186 for values from elsewhere (the library's lines): each field
// tested before its short way.
inline void put_any_values(const float decoded[kSensorWords], char* text) {
  for (int i = 0; i < kSensorWords; ++i) {
    put_any_value(decoded[i], kDecodedLineFields.field[kDateFields + 1 + i],
                  text);
  }
}

#if MSGDECODE_DECODED_LINE_SSE2

// Sixteen just-decoded values in two vectors of eight 16-bit lanes each: the
// whole part, the thousandths after it and the sign (all ones for a value
// that shows a minus).
//
// A decoded value x is m / d rounded to single precision (m below 8192, d
// 1, 10, 100 or 1000). Its whole part w = trunc(x) is that of m / d (no
// quotient short of a whole number by 1/d or less rounds up to it), and
// x - w is exact, so 1000 (x - w) lies within 1000 x 2^-24 < 0.05 of the
// whole number of thousandths m / d - w has, and adding one half and
// truncating gives it exactly, even after the rounding of the product.
// These are the digits format_real_field writes. A field shows the
// minus sign of a value that is not shown as zero: in F10.3 every value but
// the two zeros has a thousandth at least, so a value of at most -1/2000
// has one; in F8.0 (kWholeFields, lanes 0 and 1) a value of at most -1/2,
// as every magnitude of 1/2 or more shows a whole number of at least 1 (1/2
// itself included, see kHalfwayShownBelow).
struct ValueLanes {
  __m128i whole;
  __m128i thousandths;
  __m128i negative;
};

template <bool kWholeFields>
inline ValueLanes split_values(const float* values) {
  struct alignas(16) Constants {
    std::uint32_t magnitude[4];
    float thousand[4];
    float half[4];
    float shows_minus[3][4];
  };
  static constexpr float kF8 = -0.5f;
  static constexpr float kF10 = -0.0005f;
  static constexpr Constants kConstants = {
      {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},
      {1000.0f, 1000.0f, 1000.0f, 1000.0f},
      {0.5f, 0.5f, 0.5f, 0.5f},
      {{kF8, kF8, kF10, kF10},
       {kF10, kF10, kF10, kF10},
       {kF10, kF10, kF10, kF10}}};
  const Constants* constants = &kConstants;
  const auto load = [](const auto& four) {
    return _mm_load_ps(reinterpret_cast<const float*>(four));
  };
  __m128i whole[2];
  __m128i thousandths[2];
  __m128i negative[2];
  for (int h = 0; h < 2; ++h) {
    const __m128 value = _mm_loadu_ps(values + 4 * h);
    const __m128 magnitude = _mm_and_ps(value, load(constants->magnitude));
    whole[h] = _mm_cvttps_epi32(magnitude);
    const __m128 fraction = _mm_sub_ps(magnitude, _mm_cvtepi32_ps(whole[h]));
    thousandths[h] = _mm_cvttps_epi32(
        _mm_add_ps(_mm_mul_ps(fraction, load(constants->thousand)),
                   load(constants->half)));
    negative[h] = _mm_castps_si128(_mm_cmple_ps(
        value, load(constants->shows_minus[kWholeFields ? h : 1 + h])));
  }
  return {_mm_packs_epi32(whole[0], whole[1]),
          _mm_packs_epi32(thousandths[0], thousandths[1]),
          _mm_packs_epi32(negative[0], negative[1])};
}

// Lanes 0 and 1, the two F8.0 fields, take the whole number
// format_real_field shows: the nearest one (up from 501
// thousandths, down below 500), and for the halfway values, exactly 500
// thousandths, the one kHalfwayShownBelow gives. No thousandths are shown.
inline void round_whole_fields(const float* values, ValueLanes* lanes) {
  const __m128i whole_fields = _mm_setr_epi16(-1, -1, 0, 0, 0, 0, 0, 0);
  const __m128i up = _mm_cmpgt_epi16(lanes->thousandths, _mm_set1_epi16(499));
  lanes->whole = _mm_sub_epi16(lanes->whole, _mm_and_si128(whole_fields, up));
  const int halfway = _mm_movemask_epi8(_mm_and_si128(
      whole_fields, _mm_cmpeq_epi16(lanes->thousandths, _mm_set1_epi16(500))));
  if (halfway != 0) [[unlikely]] {
    std::int16_t below[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
      if ((halfway >> (2 * i) & 1) == 0) continue;
      const auto n =
          static_cast<std::uint32_t>(std::bit_cast<float>(
              std::bit_cast<std::uint32_t>(values[i]) & 0x7FFFFFFFu)) &
          1023u;
      below[i] = static_cast<std::int16_t>(
          field_output_kernels::kHalfwayShownBelow.bits[n / 64] >> n % 64 & 1u);
    }
    lanes->whole = _mm_sub_epi16(
        lanes->whole, _mm_setr_epi16(below[0], below[1], 0, 0, 0, 0, 0, 0));
  }
  lanes->thousandths = _mm_andnot_si128(whole_fields, lanes->thousandths);
}

// A vector the compiler cannot see into: a multiplication by it stays one
// instruction instead of the three shifts and additions it would make of a
// known small factor (40 instructions per line).
inline __m128i opaque(__m128i v) {
  asm("" : "+x"(v));
  return v;
}

// The characters "wwww.fff" of each value from its lanes, as byte offsets
// from '0' until the end: the four columns of the whole part (its leading
// zeros blank, the last of them the minus sign of a value below 1000 that
// shows one), the point and three decimals; in the F8.0 lanes
// (kWholeFields) the decimals are blanks. pairs[k] holds the characters of
// values 2k and 2k + 1. Gives the lanes whose sign stands before the four
// columns (a whole part of 1000 or more), all ones in 16 bits.
//
// Each 16-bit lane makes two digits of a number x below 100 at once, the
// tens in the low byte: x / 10 + 256 (x % 10) = 256 x - 2559 (x / 10).
// x * 6554 >> 16 is x / 10 for x below 16384, and x * 656 >> 16 is x / 100
// for x below 1000.
template <bool kWholeFields>
inline __m128i group_text(const ValueLanes& lanes, __m128i pairs[4]) {
  const __m128i tenth = _mm_set1_epi16(6554);
  const __m128i hundred = opaque(_mm_set1_epi16(100));
  const __m128i spread = opaque(_mm_set1_epi16(2559));
  const auto two_digits = [&](__m128i x) {
    return _mm_sub_epi16(_mm_slli_epi16(x, 8),
                         _mm_mullo_epi16(_mm_mulhi_epu16(x, tenth), spread));
  };
  const __m128i w = lanes.whole;
  const __m128i w100 = _mm_mulhi_epu16(_mm_mulhi_epu16(w, tenth), tenth);
  __m128i high = two_digits(w100);  // w / 1000, w / 100 % 10
  __m128i low = two_digits(_mm_sub_epi16(w, _mm_mullo_epi16(w100, hundred)));
  const __m128i f = lanes.thousandths;
  const __m128i f100 = _mm_mulhi_epu16(f, _mm_set1_epi16(656));
  __m128i point = _mm_or_si128(_mm_set1_epi16(0xFE),  // '.' - '0'
                               _mm_slli_epi16(f100, 8));
  __m128i decimals =
      two_digits(_mm_sub_epi16(f, _mm_mullo_epi16(f100, hundred)));
  // Blank is ' ' - '0', the minus sign '-' - '0', in the digit's byte.
  const __m128i below10 = _mm_cmplt_epi16(w, _mm_set1_epi16(10));
  const __m128i below100 = _mm_cmplt_epi16(w, _mm_set1_epi16(100));
  const __m128i below1000 = _mm_cmplt_epi16(w, _mm_set1_epi16(1000));
  const __m128i minus = _mm_and_si128(lanes.negative, _mm_set1_epi16(0x0D));
  high = _mm_or_si128(
      high, _mm_or_si128(
                _mm_and_si128(below1000,
                              _mm_or_si128(_mm_set1_epi16(0x00F0),
                                           _mm_andnot_si128(below100, minus))),
                _mm_and_si128(
                    below100,
                    _mm_or_si128(
                        _mm_set1_epi16(static_cast<std::int16_t>(0xF000)),
                        _mm_andnot_si128(below10, _mm_slli_epi16(minus, 8))))));
  low = _mm_or_si128(
      low, _mm_and_si128(below10, _mm_or_si128(_mm_set1_epi16(0x00F0), minus)));
  if constexpr (kWholeFields) {
    const auto in_whole_fields = [](std::int16_t bytes) {
      return _mm_setr_epi16(bytes, bytes, 0, 0, 0, 0, 0, 0);
    };
    point =
        _mm_or_si128(point, in_whole_fields(static_cast<std::int16_t>(0xF000)));
    decimals = _mm_or_si128(decimals,
                            in_whole_fields(static_cast<std::int16_t>(0xF0F0)));
  }
  const __m128i y0 = _mm_unpacklo_epi16(high, low);
  const __m128i y1 = _mm_unpackhi_epi16(high, low);
  const __m128i z0 = _mm_unpacklo_epi16(point, decimals);
  const __m128i z1 = _mm_unpackhi_epi16(point, decimals);
  const __m128i offset = _mm_set1_epi8('0');
  pairs[0] = _mm_add_epi8(_mm_unpacklo_epi32(y0, z0), offset);
  pairs[1] = _mm_add_epi8(_mm_unpackhi_epi32(y0, z0), offset);
  pairs[2] = _mm_add_epi8(_mm_unpacklo_epi32(y1, z1), offset);
  pairs[3] = _mm_add_epi8(_mm_unpackhi_epi32(y1, z1), offset);
  return _mm_andnot_si128(below1000, lanes.negative);
}

// Where each value's eight characters start, from column 31: the F8.0
// fields' after three columns, the F10.3 fields' after two.
constexpr int kGroupColumn[kSensorWords] = {
    3, 11, 18, 28, 38, 48, 58, 68, 78, 88, 98, 108, 118, 128, 138, 148};

// Columns 31-186 of a line of just-decoded values: blanks, then each
// value's eight characters in column order (those of value 1 end with
// blanks where value 2's field begins, value 2's with two blanks and a
// column that value 3's overwrites), then the signs in front of them.
// Always inlined: 7 instructions per line.
[[gnu::always_inline]] inline void put_decoded_values(
    const float decoded[kSensorWords], char* text) {
  for (int i = 0; i < 144; i += 16) put_blanks16(text + i);
  put_blanks16(text + 140);
  // Each group of eight is stored as soon as it is made, so that few
  // vectors are live at once.
  const auto store_pairs = [text](const __m128i pairs[4], int first) {
    for (int k = 0; k < 4; ++k) {
      const int value = first + 2 * k;
      _mm_storel_epi64(reinterpret_cast<__m128i*>(text + kGroupColumn[value]),
                       pairs[k]);
      _mm_storeh_pd(reinterpret_cast<double*>(text + kGroupColumn[value + 1]),
                    _mm_castsi128_pd(pairs[k]));
    }
  };
  __m128i pairs[4];
  ValueLanes first = split_values<true>(decoded);
  round_whole_fields(decoded, &first);
  const __m128i wide_first = group_text<true>(first, pairs);
  store_pairs(pairs, 0);
  const __m128i wide_second =
      group_text<false>(split_values<false>(decoded + 8), pairs);
  store_pairs(pairs, 8);
  auto wide = static_cast<std::uint32_t>(
      _mm_movemask_epi8(_mm_packs_epi16(wide_first, wide_second)));
  for (; wide != 0; wide &= wide - 1) {
    text[kGroupColumn[std::countr_zero(wide)] - 1] = '-';
  }
}

#else

// The same columns field by field.
inline void put_decoded_values(const float decoded[kSensorWords], char* text) {
  format_real_field(decoded[0], 8, 0, text);
  format_real_field(decoded[1], 8, 0, text + 8);
  for (int i = 2; i < kSensorWords; ++i) {
    format_real_field(decoded[i], 10, 3, text + 16 + 10 * (i - 2));
  }
}

#endif

// The line by its steps: place_line_in_block and end_line_in_block in every
// case, and the general rule for date fields and identifiers out of their
// usual ranges. Never inlined, which keeps write_fixed_decoded_line's
// common line free of saved registers: 24 instructions per line.
[[gnu::noinline]] void write_fixed_decoded_line_by_steps(
    TextStream* out, const MessageRecord& record,
    const float decoded[kSensorWords]) {
  char* const text = place_line_in_block(out, kDecodedLineLength);
  put_date_and_identifier(record, text);
  put_decoded_values(decoded, text + kValuesColumn);
  end_line_in_block(out, text, kDecodedLineLength);
}

}  // namespace

// The fields are formatted straight into the block buffer
// (place_line_in_block), with the checks, writes and diagnostics of the
// statement's begin_output_line and end_output_line. The common line, room
// in the block buffer and the date fields and identifier in their usual
// ranges, is decided first, so that its code calls nothing until the block
// buffer goes out.
void write_fixed_decoded_line(TextStream* out, const MessageRecord& record,
                              const float decoded[kSensorWords]) {
  if (std::endian::native != std::endian::little ||
      !line_fits_in_block(out, kDecodedLineLength) || !in_column_ranges(record))
      [[unlikely]] {
    write_fixed_decoded_line_by_steps(out, record, decoded);
    return;
  }
  char* const text = start_line_in_block(out);
  put_usual_date_and_identifier(record, text);
  put_decoded_values(decoded, text + kValuesColumn);
  end_line_in_block(out, text, kDecodedLineLength);
}

void format_just_decoded_line(const MessageRecord& record,
                              const float decoded[kSensorWords], char* text) {
  put_date_and_identifier(record, text);
  put_decoded_values(decoded, text + kValuesColumn);
}

void format_decoded_line(const MessageRecord& record,
                         const float decoded[kSensorWords], char* text) {
  put_date_and_identifier(record, text);
  put_any_values(decoded, text);
}

void write_decoded_line_by_statement(TextStream* out, KeptLayout& layout,
                                     const MessageRecord& record,
                                     const float decoded[kSensorWords]) {
  constexpr int kValues = kDateFields + 1 + kSensorWords;
  OutputValue values[kValues];
  int n = 0;
  for (int i = 0; i < kDateFields; ++i) {
    values[n++] = integer_value(record.date[i]);
  }
  values[n++] = integer_value(record.header_identifier);
  for (int i = 0; i < kSensorWords; ++i) values[n++] = real_value(decoded[i]);
  write_through_layout(out, layout, values, kValues);
}

namespace {

// Whether a field of the table is all asterisks: its number did not fit.
bool all_asterisks(std::string_view field) {
  return field.find_first_not_of('*') == std::string_view::npos;
}

// The number of a field that is blanks and then the number's text, which
// must fill the rest of the field. False for anything else.
template <typename Number>
bool read_after_blanks(std::string_view field, Number* value) {
  const std::size_t start = field.find_first_not_of(' ');
  if (start == std::string_view::npos) return false;
  field.remove_prefix(start);
  const auto [end, error] =
      std::from_chars(field.data(), field.data() + field.size(), *value);
  return error == std::errc() && end == field.data() + field.size();
}

std::string_view field_text(const char* text, const DecodedLineField& field) {
  return {text + field.column, static_cast<std::size_t>(field.width)};
}

}  // namespace

bool read_table_value_by_text(const char* text, int width, float* value) {
  return read_after_blanks(
      std::string_view(text, static_cast<std::size_t>(width)), value);
}

bool read_table_value(const char* text, int width, int decimals, float* value) {
  // The text the table writes: blanks, an optional minus, digits, the point
  // and `decimals` digits. Below 2^24 thousandths (or units) the number and
  // the power of ten are exact in single precision, so one division gives
  // the nearest single to the text, as the conversion of the text does.
  const char* p = text;
  const char* const end = text + width;
  while (p != end && *p == ' ') ++p;
  const bool negative = p != end && *p == '-';
  if (negative) ++p;
  std::uint64_t units = 0;
  int digits = 0;
  const char* const point = end - decimals - 1;
  for (; p < point && static_cast<unsigned char>(*p - '0') < 10; ++p) {
    units = units * 10 + static_cast<std::uint64_t>(*p - '0');
    ++digits;
  }
  if (p == point && *p == '.' && digits > 0 && digits <= 7) {
    for (++p; p != end && static_cast<unsigned char>(*p - '0') < 10; ++p) {
      units = units * 10 + static_cast<std::uint64_t>(*p - '0');
    }
    if (p == end && units < (1u << 24)) {
      static constexpr float kScale[4] = {1.0f, 10.0f, 100.0f, 1000.0f};
      const float magnitude = static_cast<float>(units) / kScale[decimals];
      *value = negative ? -magnitude : magnitude;
      return true;
    }
  }
  return read_table_value_by_text(text, width, value);
}

bool read_decoded_line(const char* text, MessageRecord* record,
                       float decoded[kSensorWords], bool* header_missing) {
  const DecodedLineField* fields = kDecodedLineFields.field;
  for (int i = 0; i < kDateFields; ++i) {
    if (i > 0 && text[fields[i].column - 1] != ' ') return false;
    const std::string_view field = field_text(text, fields[i]);
    if (all_asterisks(field) || !read_after_blanks(field, &record->date[i])) {
      return false;
    }
  }
  const DecodedLineField& identifier = fields[kDateFields];
  if (text[identifier.column - 1] != ' ') return false;
  *header_missing = all_asterisks(field_text(text, identifier));
  record->header_identifier = 0;
  if (!*header_missing && !read_after_blanks(field_text(text, identifier),
                                             &record->header_identifier)) {
    return false;
  }
  for (int i = 0; i < kSensorWords; ++i) {
    const DecodedLineField& field = fields[kDateFields + 1 + i];
    if (text[field.column] == '*' && all_asterisks(field_text(text, field))) {
      decoded[i] = std::numeric_limits<float>::quiet_NaN();
    } else if (!read_table_value(text + field.column, field.width,
                                 field.decimals, &decoded[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace msgdecode
