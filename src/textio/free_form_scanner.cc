#include "textio/free_form_scanner.h"

#include "runtime/run.h"
#include "textio/field_input.h"

namespace msgdecode {
namespace {

constexpr int kLineEnd = -1;

}  // namespace

bool take_plain_token(const char* text, std::int32_t length, int after,
                      std::int32_t first, std::int32_t* value) {
  std::int32_t at = first;
  while (at < length && !ends_token(static_cast<unsigned char>(text[at]))) ++at;
  const int end = at < length ? static_cast<unsigned char>(text[at]) : after;
  if (end == '*' || (at == length && end != kLineEnd && !is_item_blank(end))) {
    return false;
  }
  return parse_integer_field(text + first, at - first, value);
}

std::uint32_t FreeFormScanner::read(std::int32_t* const* variables,
                                    std::int32_t count) {
  if (!fetch_line(&line_)) fail_at_end();
  Item repeated;
  std::int64_t repeats_left = 0;
  std::uint32_t given = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    if (repeats_left > 0) {
      --repeats_left;
      if (repeated.kind == ItemKind::kValue) {
        *variables[i] = repeated.value;
        given |= std::uint32_t{1} << i;
      }
      continue;
    }
    const Item item = next_item();
    if (item.kind == ItemKind::kSlash) break;
    if (item.kind == ItemKind::kValue) {
      *variables[i] = item.value;
      given |= std::uint32_t{1} << i;
    }
    if (item.repeat > 1) {
      repeated = item;
      repeats_left = item.repeat - 1;
    }
  }
  return given;
}

// The end of the listing met while an item is looked for: the place is the
// last line there is.
void FreeFormScanner::fail_at_end() {
  fatal_diagnostic(*line_.stream->run, kReadPastEndOfFile,
                   {line_.stream->line_count - 1, 0, 0});
}

// A token that is no whole number (or no repeat count): the place is its
// columns, or the column of the asterisk of an empty count.
void FreeFormScanner::fail_on(const Token& token) {
  const auto first = static_cast<std::int32_t>(token.text - line_.text) + 1;
  fatal_diagnostic(*line_.stream->run, kIllegalNumericCharacter,
                   {line_.stream->line_count, first,
                    first + (token.length > 0 ? token.length - 1 : 0)});
}

FreeFormScanner::Item FreeFormScanner::next_item() {
  int c = skip_to_item();
  if (c == ',' && ended_at_line_end_) {
    // The comma is the separator of the item that ended its line.
    ended_at_line_end_ = false;
    skip_blanks_on_line();
    c = skip_to_item();
  }
  ended_at_line_end_ = false;
  Item item;
  if (c == '/') {
    put_back(&line_);  // stays unread: it ends the list
    item.kind = ItemKind::kSlash;
    return item;
  }
  if (c == ',') return item;  // a null value

  put_back(&line_);
  Token token = scan_token();
  if (token.end == '*') {
    item.repeat = repeat_count(token);
    c = skip_to_item();
    if (c == '/') {
      put_back(&line_);
      item.kind = ItemKind::kSlash;
      return item;
    }
    if (c == ',') return item;  // r null values
    put_back(&line_);
    token = scan_token();
    // A second prefix in a row is no whole number.
    if (token.end == '*') fail_on(token);
  }
  item.kind = ItemKind::kValue;
  if (!parse_integer_field(token.text, token.length, &item.value)) {
    fail_on(token);
  }
  end_token(token.end);
  return item;
}

// The first character that is not a blank or tab, fetching further lines
// as needed.
int FreeFormScanner::skip_to_item() {
  for (;;) {
    const int c = next_character(&line_);
    if (c == kLineEnd) {
      if (!fetch_line(&line_)) fail_at_end();
      continue;
    }
    if (!is_item_blank(c)) return c;
  }
}

// Skips blanks and tabs on the current line only; gives the character after
// them (left unread) or kLineEnd.
int FreeFormScanner::skip_blanks_on_line() {
  for (;;) {
    const int c = next_character(&line_);
    if (c == kLineEnd) return c;
    if (!is_item_blank(c)) {
      put_back(&line_);
      return c;
    }
  }
}

// The character that ends a token is consumed, except a slash.
FreeFormScanner::Token FreeFormScanner::scan_token() {
  const std::int32_t first = line_.column;
  Token token{line_.text + first, 0, kLineEnd};
  for (;;) {
    const int c = next_character(&line_);
    if (c == kLineEnd || ends_token(c)) {
      token.end = c;
      break;
    }
  }
  token.length = line_.column - first;
  if (token.end != kLineEnd) {
    --token.length;
    if (token.end == '/') put_back(&line_);
  }
  return token;
}

// The count of a repeat prefix: digits only, at least one. "2*" -> 2; "*"
// and "A*" are no counts. A count of 0 gives the item once.
std::int64_t FreeFormScanner::repeat_count(const Token& token) {
  if (token.length == 0) fail_on(token);
  std::int64_t count = 0;
  for (std::int32_t i = 0; i < token.length; ++i) {
    const char c = token.text[i];
    if (c < '0' || c > '9') fail_on(token);
    // More repeats than any statement has variables change nothing.
    if (count < INT32_MAX) count = count * 10 + (c - '0');
  }
  return count;
}

// After a token: blanks that follow it on its line are passed over, with a
// comma after them as its separator; a line end there makes the token one
// that ended its line.
void FreeFormScanner::end_token(int end) {
  if (end == kLineEnd) {
    ended_at_line_end_ = true;
  } else if (is_item_blank(end)) {
    const int c = skip_blanks_on_line();
    if (c == kLineEnd) {
      ended_at_line_end_ = true;
    } else if (c == ',') {
      next_character(&line_);
    }
  }
}

}  // namespace msgdecode
