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

#include "decoder/sensor_word.h"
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
inline constexpr std::uint32_t kWholeTextCount = 8192;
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
  bool in_range =
      static_cast<std::uint32_t>(record.date[0]) < 10000 &&
      static_cast<std::uint32_t>(record.header_identifier) < 10000000;
  for (int i = 1; i < kDateFields; ++i) {
    in_range = in_range && static_cast<std::uint32_t>(record.date[i]) < 100;
  }
  return in_range;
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

// Columns 31-186 for values from elsewhere (the library's lines), each field
// by format_real_field.
inline void put_any_values(const float decoded[kSensorWords], char* text) {
  for (int i = 0; i < kSensorWords; ++i) {
    put_any_value(decoded[i], kDecodedLineFields.field[kDateFields + 1 + i],
                  text);
  }
}

// The columns of a value field but its decimals, by the shown whole number
// w (below 8192) and whether the field shows a minus, text[w + 8192 minus]:
// a blank, w right-justified in five columns with the sign before its first
// digit, the point and a blank, as F10.3 writes its columns 1-8.
//   text[415] -> "   415. ", text[8192 + 417] -> "  -417. "
struct WholeTexts {
  std::uint64_t text[2 * kWholeTextCount];
};
constexpr WholeTexts make_whole_texts() {
  namespace kernels = field_output_kernels;
  WholeTexts table{};
  for (std::uint32_t w = 0; w < kWholeTextCount; ++w) {
    const std::uint32_t columns = kernels::kWholeColumns.text[w];
    const std::uint64_t text =
        0x2020u | std::uint64_t{columns} << 16 |
        std::uint64_t{kernels::characters4(0, 0, '.', ' ')} << 32;
    table.text[w] = text;
    // '-' is ' ' + 13, in the column before the first digit.
    const int sign = 1 + kernels::first_digit_column(columns);
    table.text[kWholeTextCount + w] = text + (std::uint64_t{13} << (8 * sign));
  }
  return table;
}
inline constexpr WholeTexts kWholeTexts = make_whole_texts();

// A message's sixteen value fields as they show: the index in kWholeTexts
// and the thousandths (0 in the F8.0 fields, values 1 and 2). A word of
// magnitude m, divisor d and sign shows w = m / d and 1000 (m mod d) / d,
// F8.0 that rounded, with a minus unless it shows as 0:
//   45131 (m 4171, d 10, minus) -> whole 8192 + 417, thousandths 100
struct ShownValues {
  alignas(16) std::uint16_t whole[kSensorWords];
  alignas(16) std::uint16_t thousandths[kSensorWords];
};

// 1 where F8.0 shows the value w + 1/2 as w rather than w + 1.
inline std::uint32_t halfway_shown_below(std::uint32_t whole) {
  const std::uint32_t n = whole & 1023u;
  return static_cast<std::uint32_t>(
      field_output_kernels::kHalfwayShownBelow.bits[n / 64] >> n % 64 & 1u);
}

#if MSGDECODE_DECODED_LINE_SSE2

// A vector the compiler cannot see into: a multiplication by it stays one
// instruction instead of the shifts and additions it would make of a known
// factor (10 instructions per line).
inline __m128i opaque(__m128i v) {
  asm("" : "+x"(v));
  return v;
}

// Eight words' codes, clamped as decode_sixteen_sensor_words clamps them,
// as 16-bit lanes: the magnitude m and the top three bits, sign and scale.
struct WordLanes {
  __m128i m;
  __m128i top;
};
inline WordLanes word_lanes(const float* words) {
  const auto codes = [words](int i) {
    return _mm_cvttps_epi32(
        _mm_min_ps(_mm_max_ps(_mm_loadu_ps(words + i), _mm_setzero_ps()),
                   _mm_set1_ps(65535.0f)));
  };
  const __m128i low = codes(0);
  const __m128i high = codes(4);
  const __m128i magnitude_bits = _mm_set1_epi32(0x1FFF);
  return {_mm_packs_epi32(_mm_and_si128(low, magnitude_bits),
                          _mm_and_si128(high, magnitude_bits)),
          _mm_packs_epi32(_mm_srli_epi32(low, 13), _mm_srli_epi32(high, 13))};
}

// w = m / 10^s (x * 6554 >> 16 is x / 10 for x below 16384) and the
// thousandths m 1000 / 10^s - 1000 w, taken modulo 2^16.
inline void whole_and_thousandths(const WordLanes& words, __m128i* whole,
                                  __m128i* thousandths) {
  const __m128i m = words.m;
  const __m128i s = _mm_and_si128(words.top, _mm_set1_epi16(3));
  const __m128i s1 = _mm_cmpgt_epi16(s, _mm_setzero_si128());
  const __m128i s2 = _mm_cmpgt_epi16(s, _mm_set1_epi16(1));
  const __m128i s3 = _mm_cmpeq_epi16(s, _mm_set1_epi16(3));
  const __m128i tenth = _mm_set1_epi16(6554);
  const __m128i q1 = _mm_mulhi_epu16(m, tenth);
  const __m128i q2 = _mm_mulhi_epu16(q1, tenth);
  const __m128i q3 = _mm_mulhi_epu16(q2, tenth);
  __m128i w = _mm_sub_epi16(m, _mm_and_si128(_mm_sub_epi16(m, q1), s1));
  w = _mm_sub_epi16(w, _mm_and_si128(_mm_sub_epi16(q1, q2), s2));
  w = _mm_sub_epi16(w, _mm_and_si128(_mm_sub_epi16(q2, q3), s3));
  const __m128i per_unit =
      _mm_sub_epi16(_mm_sub_epi16(_mm_set1_epi16(1000),
                                  _mm_and_si128(s1, _mm_set1_epi16(900))),
                    _mm_add_epi16(_mm_and_si128(s2, _mm_set1_epi16(90)),
                                  _mm_and_si128(s3, _mm_set1_epi16(9))));
  *whole = w;
  *thousandths =
      _mm_sub_epi16(_mm_mullo_epi16(m, per_unit),
                    _mm_mullo_epi16(w, opaque(_mm_set1_epi16(1000))));
}

// ShownValues of words[0..7]; lanes 0 and 1 F8.0 fields if kWholeFields.
template <bool kWholeFields>
inline void split_eight_words(const float* words, std::uint16_t* whole,
                              std::uint16_t* thousandths) {
  const WordLanes lanes = word_lanes(words);
  __m128i w;
  __m128i f;
  whole_and_thousandths(lanes, &w, &f);
  const __m128i sign = _mm_cmpgt_epi16(lanes.top, _mm_set1_epi16(3));
  __m128i minus =
      _mm_andnot_si128(_mm_cmpeq_epi16(lanes.m, _mm_setzero_si128()), sign);
  int halfway = 0;
  if constexpr (kWholeFields) {
    // Rounded to the nearest whole number, 500 thousandths up for now; the
    // minus of one that is not 0.
    const __m128i fields = _mm_setr_epi16(-1, -1, 0, 0, 0, 0, 0, 0);
    w = _mm_sub_epi16(
        w, _mm_and_si128(fields, _mm_cmpgt_epi16(f, _mm_set1_epi16(499))));
    halfway = _mm_movemask_epi8(
        _mm_and_si128(fields, _mm_cmpeq_epi16(f, _mm_set1_epi16(500))));
    const __m128i shown_minus =
        _mm_andnot_si128(_mm_cmpeq_epi16(w, _mm_setzero_si128()), sign);
    minus = _mm_or_si128(_mm_andnot_si128(fields, minus),
                         _mm_and_si128(fields, shown_minus));
    f = _mm_andnot_si128(fields, f);
  }
  _mm_store_si128(
      reinterpret_cast<__m128i*>(whole),
      _mm_or_si128(w, _mm_and_si128(minus, _mm_set1_epi16(kWholeTextCount))));
  _mm_store_si128(reinterpret_cast<__m128i*>(thousandths), f);
  if (halfway != 0) [[unlikely]] {
    for (int i = 0; i < 2; ++i) {
      if ((halfway >> (2 * i) & 1) == 0) continue;
      // w + 1/2 was taken up to w + 1.
      const std::uint32_t truncated = whole[i] % kWholeTextCount - 1;
      whole[i] =
          static_cast<std::uint16_t>(whole[i] - halfway_shown_below(truncated));
    }
  }
}

inline void split_sensor_words(const float words[kSensorWords],
                               ShownValues* shown) {
  split_eight_words<true>(words, shown->whole, shown->thousandths);
  split_eight_words<false>(words + 8, shown->whole + 8, shown->thousandths + 8);
}

#else

inline void split_sensor_words(const float words[kSensorWords],
                               ShownValues* shown) {
  constexpr std::uint32_t kTens[4] = {1, 10, 100, 1000};
  for (int i = 0; i < kSensorWords; ++i) {
    float clamped = words[i] >= 0.0f ? words[i] : 0.0f;  // and a NaN
    clamped = clamped < 65535.0f ? clamped : 65535.0f;
    const auto code = static_cast<std::uint32_t>(clamped);
    const std::uint32_t m = code & 0x1FFFu;
    const std::uint32_t divisor = kTens[(code >> 13) & 3u];
    std::uint32_t whole = m / divisor;
    const std::uint32_t rest = m - whole * divisor;
    const bool sign = (code & 0x8000u) != 0;
    std::uint32_t thousandths = rest * (1000 / divisor);
    bool minus = sign && m != 0;
    if (i < 2) {
      if (2 * rest == divisor) {
        whole += 1 - halfway_shown_below(whole);
      } else if (2 * rest > divisor) {
        ++whole;
      }
      minus = sign && whole != 0;
      thousandths = 0;
    }
    shown->whole[i] =
        static_cast<std::uint16_t>(whole + (minus ? kWholeTextCount : 0));
    shown->thousandths[i] = static_cast<std::uint16_t>(thousandths);
  }
}

#endif

// Columns 31-186 of the line of a message's sensor words: each field's
// columns from its whole part's text and its decimals' (F8.0 its whole
// part's text one column on, whose last blank is the next field's first).
inline void put_decoded_values(const float words[kSensorWords], char* text) {
  ShownValues shown;
  split_sensor_words(words, &shown);
  text[0] = ' ';
  for (int i = 0; i < 2; ++i) {
    std::memcpy(text + 8 * i + 1, &kWholeTexts.text[shown.whole[i]], 8);
  }
  for (int i = 2; i < kSensorWords; ++i) {
    char* const field = text + 16 + 10 * (i - 2);
    std::memcpy(field, &kWholeTexts.text[shown.whole[i]], 8);
    std::memcpy(
        field + 6,
        &field_output_kernels::kPointAndDecimals.text[shown.thousandths[i]], 4);
  }
}

// The line by its steps: place_line_in_block and end_line_in_block in every
// case, and the general rule for date fields and identifiers out of their
// usual ranges. Never inlined, which keeps write_fixed_decoded_line's
// common line free of saved registers: 30 instructions per line.
[[gnu::noinline]] void write_fixed_decoded_line_by_steps(
    TextStream* out, const MessageRecord& record) {
  char* const text = place_line_in_block(out, kDecodedLineLength);
  put_date_and_identifier(record, text);
  put_decoded_values(record.sensor_words, text + kValuesColumn);
  end_line_in_block(out, text, kDecodedLineLength);
}

}  // namespace

// The common line, room in the block buffer and the date fields and
// identifier in their usual ranges, is decided first: it then calls nothing
// until the block buffer goes out.
void write_fixed_decoded_line(TextStream* out, const MessageRecord& record) {
  if (std::endian::native != std::endian::little ||
      !line_fits_in_block(out, kDecodedLineLength) || !in_column_ranges(record))
      [[unlikely]] {
    write_fixed_decoded_line_by_steps(out, record);
    return;
  }
  char* const text = start_line_in_block(out);
  put_usual_date_and_identifier(record, text);
  put_decoded_values(record.sensor_words, text + kValuesColumn);
  end_line_in_block(out, text, kDecodedLineLength);
}

void format_just_decoded_line(const MessageRecord& record, char* text) {
  put_date_and_identifier(record, text);
  put_decoded_values(record.sensor_words, text + kValuesColumn);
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

void write_decoded_line_by_statement(TextStream* out, KeptLayout& layout,
                                     const MessageRecord& record) {
  float decoded[kSensorWords];
  decode_sixteen_sensor_words(record.sensor_words, decoded);
  write_decoded_line_by_statement(out, layout, record, decoded);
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
