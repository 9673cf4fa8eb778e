// CsvWriter: decoded messages as CSV rows, the Python module's frame
// columns in its order.
#include <cstring>

#include "library/record_fields.h"
#include "msgdecode/msgdecode.h"

namespace msgdecode {

// Measures the whole header first, so it is written complete or not at all; false leaves the
// buffer and size_ as they were.
bool CsvWriter::add_header() {
  std::size_t length = 0;
  for (const char* name : library::kRecordColumnNames) {
    // One more for the comma after each name. The last comma gives way to '\r', so the line end
    // needs only one byte beyond this sum.
    length += std::strlen(name) + 1;
  }
  if (capacity_ - size_ < length + 1) return false;
  char* out = buffer_ + size_;
  for (const char* name : library::kRecordColumnNames) {
    const std::size_t n = std::strlen(name);
    std::memcpy(out, name, n);
    out += n;
    *out++ = ',';
  }
  out[-1] = '\r';
  *out++ = '\n';
  size_ = static_cast<std::size_t>(out - buffer_);
  return true;
}

// The fields must follow the order of kRecordColumnNames, or values land under the wrong heading.
bool CsvWriter::add(const Message& message) {
  if (full()) return false;
  char* out = library::write_integer(message.line, buffer_ + size_);
  for (const std::int32_t field : message.date) {
    *out++ = ',';
    out = library::write_integer(field, out);
  }
  *out++ = ',';
  out = library::write_integer(message.header_identifier, out);
  for (const float value : message.values) {
    *out++ = ',';
    out = library::write_value(value, out);
  }
  *out++ = ',';
  // A null result leaves `out` where it was, so the row ends with an empty time field.
  if (char* end = library::write_time(message.date, out)) out = end;
  *out++ = '\r';
  *out++ = '\n';
  size_ = static_cast<std::size_t>(out - buffer_);
  return true;
}

}  // namespace msgdecode
