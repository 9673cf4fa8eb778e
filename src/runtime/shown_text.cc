#include "runtime/shown_text.h"

#include <cstddef>

namespace msgdecode {
namespace {

// A Windows program's names and arguments are text of its code page, shown
// by the console as they are; on POSIX they are bytes, shown as UTF-8.
#if defined(_WIN32)
constexpr bool kCodePageText = true;
#else
constexpr bool kCodePageText = false;
#endif

// The length of the valid UTF-8 sequence at the start of `text` (shortest
// form, no surrogate, at most U+10FFFF), or 0.
std::size_t utf8_sequence(std::string_view text) {
  const auto byte = [&](std::size_t i) {
    return static_cast<unsigned char>(text[i]);
  };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80;  // the range of the second byte
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

void append_escape(std::string* shown, unsigned char byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  switch (byte) {
    case '\n':
      *shown += "\\n";
      return;
    case '\r':
      *shown += "\\r";
      return;
    case '\t':
      *shown += "\\t";
      return;
    default:
      *shown += "\\x";
      *shown += kDigits[byte >> 4];
      *shown += kDigits[byte & 0xF];
  }
}

}  // namespace

std::string shown_text(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) {
      append_escape(&shown, byte);
      ++i;
      continue;
    }
    if (byte < 0x80 || kCodePageText) {
      shown += static_cast<char>(byte);
      ++i;
      continue;
    }
    const std::size_t length = utf8_sequence(text.substr(i));
    const std::size_t taken = length == 0 ? 1 : length;
    // U+0080 to U+009F, the second set of control characters.
    const bool control = length == 2 && byte == 0xC2 &&
                         static_cast<unsigned char>(text[i + 1]) < 0xA0;
    if (length > 0 && !control) {
      shown.append(text.substr(i, taken));
    } else {
      for (std::size_t k = 0; k < taken; ++k) {
        append_escape(&shown, static_cast<unsigned char>(text[i + k]));
      }
    }
    i += taken;
  }
  return shown;
}

}  // namespace msgdecode
