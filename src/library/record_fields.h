// The fields of a decoded message as text, shared by the CSV and JSON Lines
// writers: the names of the Python module's frame columns, integers, values
// in their shortest exact form and the time of the date fields.
#ifndef MSGDECODE_LIBRARY_RECORD_FIELDS_H_
#define MSGDECODE_LIBRARY_RECORD_FIELDS_H_

#include <cstdint>

#include "msgdecode/msgdecode.h"

namespace msgdecode::library {

// The frame's columns, in order: "line", "year", "date2" ... "date7",
// "header_identifier", "value1" ... "value16", "time".
inline constexpr int kRecordColumns = 2 + kDateFields + kDecodedValues + 1;
extern const char* const kRecordColumnNames[kRecordColumns];

// Each of these writes at `out` and gives the end of what it wrote.
//   write_integer(-417, out) -> "-417"
char* write_integer(std::int64_t value, char* out);
// The shortest text that reads back as the same float (at most 15
// characters): 415.3f -> "415.3", 40.0f -> "40", 1e-5f -> "1e-05".
char* write_value(float value, char* out);
// Date fields 1 to 6 as "2020-04-30T12:34:56" (19 characters); nullptr,
// writing nothing, when they make no valid time (message_time).
char* write_time(const std::int32_t* date, char* out);

}  // namespace msgdecode::library

#endif  // MSGDECODE_LIBRARY_RECORD_FIELDS_H_
