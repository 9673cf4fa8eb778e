#include "textio/read_statement.h"

#include "runtime/diagnostics.h"
#include "textio/field_input.h"
#include "textio/line_input.h"

namespace msgdecode {
namespace {

// The next value field for `wanted` more variables of one kind, and in
// *run how many of them it serves in a row: its pending repeats are taken
// along, so that twenty check cells through "1001(20a)" cost one step of
// the walk. nullptr when the end entry met end of input.
const LayoutEntry* next_field_run(Walk* walk, InputLine& line, EntryKind kind,
                                  std::int32_t wanted, std::int32_t* run) {
  const LayoutEntry* field = next_value_field(walk, line);
  if (field == nullptr) return nullptr;
  if (field->kind != kind) fatal_diagnostic(kFormatError);
  const std::int32_t more =
      walk->pending < wanted - 1 ? walk->pending : wanted - 1;
  walk->pending -= more;
  *run = more + 1;
  return field;
}

// The items of a free-form read, one after another across lines.
class FreeFormScanner {
 public:
  enum class ItemKind { kValue, kNull, kSlash };
  struct Item {
    ItemKind kind = ItemKind::kNull;
    std::int32_t value = 0;
    std::int64_t repeat = 1;  // from an "r*" prefix
  };

  explicit FreeFormScanner(Connection* stream) { line_.stream = stream; }

  // The statement's first line.
  void start() {
    if (!fetch_line(&line_)) fatal_diagnostic(kReadPastEndOfFile);
  }

  Item next_item() {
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
      if (token.end == '*') fatal_diagnostic(kIllegalNumericCharacter);
    }
    item.kind = ItemKind::kValue;
    if (!parse_integer_field(token.text, token.length, &item.value)) {
      fatal_diagnostic(kIllegalNumericCharacter);
    }
    end_token(token.end);
    return item;
  }

 private:
  static constexpr int kLineEnd = -1;

  struct Token {
    const char* text;
    std::int32_t length;
    int end;  // the character that ended it, or kLineEnd
  };

  static bool is_blank(int c) { return c == ' ' || c == '\t'; }

  // The first character that is not a blank or tab, fetching further lines
  // as needed.
  int skip_to_item() {
    for (;;) {
      const int c = next_character(&line_);
      if (c == kLineEnd) {
        if (!fetch_line(&line_)) fatal_diagnostic(kReadPastEndOfFile);
        continue;
      }
      if (!is_blank(c)) return c;
    }
  }

  // Skips blanks and tabs on the current line only; gives the character
  // after them (left unread) or kLineEnd.
  int skip_blanks_on_line() {
    for (;;) {
      const int c = next_character(&line_);
      if (c == kLineEnd) return c;
      if (!is_blank(c)) {
        put_back(&line_);
        return c;
      }
    }
  }

  // A token runs to the next blank, tab, comma, slash or asterisk, or to
  // the end of the line. The character that ends it is consumed, except a
  // slash.
  Token scan_token() {
    const std::int32_t first = line_.column;
    Token token{line_.text + first, 0, kLineEnd};
    for (;;) {
      const int c = next_character(&line_);
      if (c == kLineEnd || is_blank(c) || c == ',' || c == '/' || c == '*') {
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

  // The count of a repeat prefix: digits only, at least one. "2*" -> 2;
  // "*" and "A*" are no counts. A count of 0 gives the item once.
  static std::int64_t repeat_count(const Token& token) {
    if (token.length == 0) fatal_diagnostic(kIllegalNumericCharacter);
    std::int64_t count = 0;
    for (std::int32_t i = 0; i < token.length; ++i) {
      const char c = token.text[i];
      if (c < '0' || c > '9') fatal_diagnostic(kIllegalNumericCharacter);
      // More repeats than any statement has variables change nothing.
      if (count < INT32_MAX) count = count * 10 + (c - '0');
    }
    return count;
  }

  // After a token: blanks that follow it on its line are passed over, with
  // a comma after them as its separator; a line end there makes the token
  // one that ended its line.
  void end_token(int end) {
    if (end == kLineEnd) {
      ended_at_line_end_ = true;
    } else if (is_blank(end)) {
      const int c = skip_blanks_on_line();
      if (c == kLineEnd) {
        ended_at_line_end_ = true;
      } else if (c == ',') {
        next_character(&line_);
      }
    }
  }

  InputLine line_;
  bool ended_at_line_end_ = false;
};

}  // namespace

ReadResult read_through_layout(Connection* stream, const FieldList& layout,
                               const ReadTarget* targets,
                               std::int32_t target_count) {
  begin_operation(Operation::kRead, stream->number);
  InputLine line;
  line.stream = stream;
  if (!fetch_line(&line)) return ReadResult::kEndOfInput;

  Walk walk;
  start_walk(&walk, &layout);
  const char* text = nullptr;
  std::int32_t run = 0;
  for (std::int32_t t = 0; t < target_count; ++t) {
    const ReadTarget& target = targets[t];
    std::int32_t left = target.count;
    switch (target.kind) {
      case ValueKind::kCharacter: {
        char* cell = static_cast<char*>(target.address);
        while (left > 0) {
          const LayoutEntry* field =
              next_field_run(&walk, line, EntryKind::kCharacter, left, &run);
          if (field == nullptr) return ReadResult::kEndOfInput;
          left -= run;
          const std::int32_t width =
              field->width != 0 ? field->width : target.length;
          for (; run > 0; --run) {
            const std::int32_t size = take_field(&line, width, false, &text);
            convert_character_field(text, size, width, cell, target.length);
            cell += target.length;
          }
        }
        break;
      }
      case ValueKind::kInteger: {
        std::int32_t* value = static_cast<std::int32_t*>(target.address);
        while (left > 0) {
          const LayoutEntry* field =
              next_field_run(&walk, line, EntryKind::kInteger, left, &run);
          if (field == nullptr) return ReadResult::kEndOfInput;
          left -= run;
          for (; run > 0; --run) {
            const std::int32_t size =
                take_field(&line, field->width, true, &text);
            if (!parse_integer_field(text, size, value++)) {
              fatal_diagnostic(kIllegalNumericCharacter);
            }
          }
        }
        break;
      }
      case ValueKind::kReal: {
        float* value = static_cast<float*>(target.address);
        while (left > 0) {
          const LayoutEntry* field =
              next_field_run(&walk, line, EntryKind::kReal, left, &run);
          if (field == nullptr) return ReadResult::kEndOfInput;
          left -= run;
          for (; run > 0; --run) {
            const std::int32_t size =
                take_field(&line, field->width, true, &text);
            if (!parse_real_field(text, size, field->digits, value++)) {
              fatal_diagnostic(kIllegalNumericCharacter);
            }
          }
        }
        break;
      }
    }
  }
  finish_walk(&walk, line);
  // The rest of the line is discarded: the next statement fetches a new one.
  return ReadResult::kDone;
}

void read_integers_free_form(Connection* stream, std::int32_t* const* variables,
                             std::int32_t count) {
  begin_operation(Operation::kRead, stream->number);
  FreeFormScanner scanner(stream);
  scanner.start();
  using Item = FreeFormScanner::Item;
  Item repeated;
  std::int64_t repeats_left = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    if (repeats_left > 0) {
      --repeats_left;
      if (repeated.kind == FreeFormScanner::ItemKind::kValue) {
        *variables[i] = repeated.value;
      }
      continue;
    }
    const Item item = scanner.next_item();
    if (item.kind == FreeFormScanner::ItemKind::kSlash) break;
    if (item.kind == FreeFormScanner::ItemKind::kValue) {
      *variables[i] = item.value;
    }
    if (item.repeat > 1) {
      repeated = item;
      repeats_left = item.repeat - 1;
    }
  }
  // The rest of the current line is discarded.
}

void step_back(Connection* stream) {
  begin_operation(Operation::kBackspace, stream->number);
  move_back_one_line(stream);
}

}  // namespace msgdecode
