/*
 * Turns record numbers and date fields into text in buffers the caller supplies. The writers
 * return the position after their last character and add no terminating NUL, so calls can be
 * chained. A time is checked before any of it is written, which also keeps each part within its
 * fixed digit count.
 */
#include "library/record_fields.h"

#include <charconv>

namespace msgdecode::library {

const char* const kRecordColumnNames[kRecordColumns] = {
    "line",    "year",    "date2",   "date3",   "date4",
    "date5",   "date6",   "date7",   "header_identifier",
    "value1",  "value2",  "value3",  "value4",  "value5",
    "value6",  "value7",  "value8",  "value9",  "value10",
    "value11", "value12", "value13", "value14", "value15",
    "value16", "time"};

char* write_integer(std::int64_t value, char* out) {
  // The longest value, -9223372036854775808, fills exactly these 20 characters.
  return std::to_chars(out, out + 20, value).ptr;
}

char* write_value(float value, char* out) {
  return std::to_chars(out, out + 32, value).ptr;
}

namespace {

// `value` as exactly `digits` decimal digits (0 <= value < 10^digits).
char* write_digits(std::int32_t value, int digits, char* out) {
  // Runs from the last place back, so 7 in two digits stores '7', then '0', giving "07".
  for (int i = digits - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return out + digits;
}

}  // namespace

char* write_time(const std::int32_t* date, char* out) {
  if (!message_time_is_valid(date)) return nullptr;
  out = write_digits(date[0], 4, out);
  *out++ = '-';
  out = write_digits(date[1], 2, out);
  *out++ = '-';
  out = write_digits(date[2], 2, out);
  *out++ = 'T';
  out = write_digits(date[3], 2, out);
  *out++ = ':';
  out = write_digits(date[4], 2, out);
  *out++ = ':';
  return write_digits(date[5], 2, out);
}

}  // namespace msgdecode::library

namespace msgdecode {

bool message_time_is_valid(const std::int32_t* date) {
  const std::int32_t year = date[0], month = date[1], day = date[2];
  const std::int32_t hour = date[3], minute = date[4], second = date[5];
  // The month must be within 1 to 12 before it indexes the table below.
  if (year < 1678 || year > 2261 || month < 1 || month > 12 || day < 1 ||
      hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
      second > 59) {
    return false;
  }
  static constexpr int kDaysInMonth[] = {31, 28, 31, 30, 31, 30,
                                         31, 31, 30, 31, 30, 31};
  // February 2000 gets 28 + 1 = 29 days, February 1900 only 28.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDaysInMonth[month - 1] + (month == 2 && leap ? 1 : 0);
}

}  // namespace msgdecode
