// The free-form read of whole numbers, item by item across lines: items
// separated by blanks, tabs, commas or line ends; ",," a null value; "r*" a
// repeat; "/" ends the list. A token ends at a blank, tab, comma, slash,
// asterisk or the line's end, and converts as an integer field.
//   "01463 5001 quality=good" -> 1463, 5001 (the rest of the line unread)
#ifndef MSGDECODE_TEXTIO_FREE_FORM_SCANNER_H_
#define MSGDECODE_TEXTIO_FREE_FORM_SCANNER_H_

#include <cstdint>

#include "textio/line_input.h"
#include "textio/text_stream.h"

namespace msgdecode {

// What ends a token besides the end of its line.
constexpr bool is_item_blank(int c) { return c == ' ' || c == '\t'; }
constexpr bool ends_token(int c) {
  return is_item_blank(c) || c == ',' || c == '/' || c == '*';
}

// A free-form read of one variable where `text` holds it the plain way:
// blanks or tabs, one token, then a blank, tab, comma, slash or the line's
// end (`after`: the byte a fetch gives next, -1 at the end; text cut before
// a CR is not plain). False, storing nothing, for anything else: the
// item-by-item read decides.
//   " +4845771" -> 4845771; " 12,13" -> 12; "", " 2*5", " 12abc" -> false
inline bool take_plain_integer(const char* text, std::int32_t length, int after,
                               std::int32_t* value);

// take_plain_integer for a token that is not a sign and digits: the token
// from `first` on, converted as an integer field.
bool take_plain_token(const char* text, std::int32_t length, int after,
                      std::int32_t first, std::int32_t* value);

inline bool take_plain_integer(const char* text, std::int32_t length, int after,
                               std::int32_t* value) {
  std::int32_t at = 0;
  while (at < length && is_item_blank(text[at])) ++at;
  const std::int32_t first = at;
  // A sign and digits, as most tokens are, are added up on the way, in the
  // 32-bit wrap-around arithmetic of an integer field.
  const bool negative = at < length && text[at] == '-';
  if (at < length && (negative || text[at] == '+')) ++at;
  std::uint32_t number = 0;
  for (; at < length; ++at) {
    const auto digit = static_cast<std::uint32_t>(text[at] - '0');
    if (digit > 9) break;
    number = number * 10u + digit;
  }
  if (at < length) {
    const auto end = static_cast<unsigned char>(text[at]);
    if (!ends_token(end))
      return take_plain_token(text, length, after, first, value);
    if (at == first || end == '*') return false;
  } else if (at == first || (after != -1 && !is_item_blank(after))) {
    return false;
  }
  *value = static_cast<std::int32_t>(negative ? 0u - number : number);
  return true;
}

// The items of one free-form read, fetched from the stream line by line
// from its next line on. End of input while an item is looked for ends the
// run with "Attempt to read past end of file", an item that is not a whole
// number with "Illegal character in numeric input".
class FreeFormScanner {
 public:
  explicit FreeFormScanner(TextStream* stream) { line_.stream = stream; }

  // Fetches the read's first line and stores its items into
  // *variables[0..count-1]: a null value leaves its variable, a slash the
  // rest; the last line's rest is discarded. Gives bit i for each
  // variables[i] that got a value (count <= 32).
  //   "01463,,7" -> 1463, unchanged, 0b01; "2*5" -> 5, 5, 0b11
  std::uint32_t read(std::int32_t* const* variables, std::int32_t count);

 private:
  enum class ItemKind { kValue, kNull, kSlash };
  struct Item {
    ItemKind kind = ItemKind::kNull;
    std::int32_t value = 0;
    std::int64_t repeat = 1;  // from an "r*" prefix
  };
  struct Token {
    const char* text;
    std::int32_t length;
    int end;  // the character that ended it, or -1 at the line end
  };

  [[noreturn]] void fail_at_end();
  [[noreturn]] void fail_on(const Token& token);
  Item next_item();
  int skip_to_item();
  int skip_blanks_on_line();
  Token scan_token();
  std::int64_t repeat_count(const Token& token);
  void end_token(int end);

  InputLine line_;
  bool ended_at_line_end_ = false;
};

}  // namespace msgdecode

#endif  // MSGDECODE_TEXTIO_FREE_FORM_SCANNER_H_
