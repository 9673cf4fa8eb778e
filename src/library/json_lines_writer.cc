// JsonLinesWriter: decoded messages as JSON objects, one per line, named
// as the Python module's frame columns.
#include <cmath>
#include <cstring>

#include "library/record_fields.h"
#include "msgdecode/msgdecode.h"

namespace msgdecode {
namespace {

// `"name":` for column `column`.
char* write_name(int column, char* out) {
  const char* name = library::kRecordColumnNames[column];
  const std::size_t n = std::strlen(name);
  *out++ = '"';
  std::memcpy(out, name, n);
  out += n;
  *out++ = '"';
  *out++ = ':';
  return out;
}

}  // namespace

bool JsonLinesWriter::add(const Message& message) {
  if (full()) return false;
  char* out = buffer_ + size_;
  int column = 0;
  *out++ = '{';
  out = write_name(column++, out);
  out = library::write_integer(message.line, out);
  for (const std::int32_t field : message.date) {
    *out++ = ',';
    out = write_name(column++, out);
    out = library::write_integer(field, out);
  }
  *out++ = ',';
  out = write_name(column++, out);
  out = library::write_integer(message.header_identifier, out);
  for (const float value : message.values) {
    *out++ = ',';
    out = write_name(column++, out);
    // JSON has no word for a value that is not finite (no decoded value
    // is one): null, as for a missing number.
    if (std::isfinite(value)) {
      out = library::write_value(value, out);
    } else {
      std::memcpy(out, "null", 4);
      out += 4;
    }
  }
  *out++ = ',';
  out = write_name(column, out);
  *out++ = '"';
  if (char* end = library::write_time(message.date, out)) {
    out = end;
    *out++ = '"';
  } else {
    std::memcpy(out - 1, "null", 4);
    out += 3;
  }
  *out++ = '}';
  *out++ = '\n';
  size_ = static_cast<std::size_t>(out - buffer_);
  return true;
}

}  // namespace msgdecode
