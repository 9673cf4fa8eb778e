#include "textio/read_statement.h"

#include <cstring>

#include "runtime/run.h"
#include "textio/field_input.h"
#include "textio/line_input.h"

namespace msgdecode {
namespace {

// Ends the run for a numeric field of `width` columns whose `size`
// characters at `text` cannot be converted, recording where it stands: its
// columns as the layout places it, or up to the comma that ended it early.
[[noreturn]] void field_failure(const InputLine& line, const char* text,
                                std::int32_t size, std::int32_t width) {
  const auto first = static_cast<std::int32_t>(text - line.text) + 1;
  const bool cut = size < width && text + size < line.text + line.length &&
                   text[size] == ',';
  fatal_diagnostic(
      *line.stream->run, kIllegalNumericCharacter,
      {line.stream->line_count, first, first + (cut ? size : width) - 1});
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

  explicit FreeFormScanner(TextStream* stream) { line_.stream = stream; }

  [[noreturn]] void fail(std::int32_t code, const StopPlace& place = {}) {
    fatal_diagnostic(*line_.stream->run, code, place);
  }

  // The end of the listing met while an item is looked for: the place is
  // the last line there is.
  [[noreturn]] void fail_at_end() {
    fail(kReadPastEndOfFile, {line_.stream->line_count - 1, 0, 0});
  }

  // The statement's first line.
  void start() {
    if (!fetch_line(&line_)) fail_at_end();
  }

  // The common header line, "01463 12345": when the first line holds a
  // whole number of digits for every variable, separated by blanks or tabs,
  // the last one ended by a blank, tab, comma, slash or the end of the
  // line, the items are those numbers and nothing else on the line matters.
  // Fills the variables and gives true then; otherwise changes nothing.
  bool take_plain_numbers(std::int32_t* const* variables, std::int32_t count) {
    constexpr std::int32_t kMost = 8;
    if (count > kMost) return false;
    std::uint32_t numbers[kMost];
    const char* const text = line_.text;
    const std::int32_t length = line_.length;
    std::int32_t at = 0;
    for (std::int32_t i = 0; i < count; ++i) {
      while (at < length && is_blank(text[at])) ++at;
      const std::int32_t first = at;
      std::uint32_t number = 0;  // wraps like the 32-bit integer it fills
      for (; at < length; ++at) {
        const auto digit = static_cast<std::uint32_t>(text[at] - '0');
        if (digit > 9) break;
        number = number * 10u + digit;
      }
      if (at == first) return false;
      numbers[i] = number;
      const int end = at < length ? static_cast<unsigned char>(text[at]) : -1;
      if (i + 1 < count) {
        if (!is_blank(end)) return false;  // the next item follows blanks
      } else if (end != -1 && !is_blank(end) && end != ',' && end != '/') {
        return false;
      }
    }
    for (std::int32_t i = 0; i < count; ++i) {
      *variables[i] = static_cast<std::int32_t>(numbers[i]);
    }
    return true;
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
      if (token.end == '*') fail_on(token);
    }
    item.kind = ItemKind::kValue;
    if (!parse_integer_field(token.text, token.length, &item.value)) {
      fail_on(token);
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

  // A token that is no whole number (or no repeat count): the place is its
  // columns, or the column of the asterisk of an empty count.
  [[noreturn]] void fail_on(const Token& token) {
    const auto first = static_cast<std::int32_t>(token.text - line_.text) + 1;
    fail(kIllegalNumericCharacter,
         {line_.stream->line_count, first,
          first + (token.length > 0 ? token.length - 1 : 0)});
  }

  static bool is_blank(int c) { return c == ' ' || c == '\t'; }

  // The first character that is not a blank or tab, fetching further lines
  // as needed.
  int skip_to_item() {
    for (;;) {
      const int c = next_character(&line_);
      if (c == kLineEnd) {
        if (!fetch_line(&line_)) fail_at_end();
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
  std::int64_t repeat_count(const Token& token) {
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

// Copies `count` characters; runs of up to 32, like the check cells of a
// listing line, as two overlapping fixed-size copies instead of a call.
[[gnu::always_inline]] inline void copy_characters(char* to, const char* from,
                                                   std::int32_t count) {
  const auto n = static_cast<std::size_t>(count);
  if (n >= 8 && n <= 16) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n > 16 && n <= 32) {
    std::memcpy(to, from, 16);
    std::memcpy(to + n - 16, from + n - 16, 16);
  } else if (n >= 4 && n < 8) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else {
    std::memcpy(to, from, n);
  }
}

// An integer field of up to eight columns that the line holds whole and that
// holds only digits and blanks, like the date fields "2020" and " 4": its
// value, the column moved past it. False, changing nothing, for any other
// field (a sign, a comma, a tab, a short line).
inline bool take_plain_integer(InputLine& line, std::int32_t width,
                               std::int32_t* value) {
  if (width > 8 || width > line.length - line.column) return false;
  const char* text = line.text + line.column;
  if (width == 2) {
    // The six two-digit date fields, most often two digits.
    const auto tens = static_cast<std::uint32_t>(text[0] - '0');
    const auto units = static_cast<std::uint32_t>(text[1] - '0');
    if (tens <= 9 && units <= 9) {
      *value = static_cast<std::int32_t>(tens * 10 + units);
      line.column += 2;
      return true;
    }
  }
  std::int32_t number = 0;
  for (std::int32_t i = 0; i < width; ++i) {
    const auto digit = static_cast<std::uint32_t>(text[i] - '0');
    if (digit <= 9) {
      number = number * 10 + static_cast<std::int32_t>(digit);
    } else if (text[i] != ' ') {
      return false;
    }
  }
  *value = number;
  line.column += width;
  return true;
}

// Sets `count` characters to blanks; up to 32 by overlapping fixed-size
// stores, like copy_characters.
[[gnu::always_inline]] inline void fill_blanks(char* to, std::int32_t count) {
  static constexpr char kBlanks[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                       ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  if (count > 0 && count <= 32) {
    copy_characters(to, kBlanks, count <= 16 ? count : 16);
    if (count > 16) copy_characters(to + count - 16, kBlanks, 16);
  } else if (count > 32) {
    std::memset(to, ' ', static_cast<std::size_t>(count));
  }
}

// The uses of a layout's fields for one read statement, one after another,
// across the end entry's new lines.
class FieldCursor {
 public:
  FieldCursor(const FieldList& layout, InputLine& line)
      : layout_(layout), line_(line), next_(layout.first.fields) {}

  // The use for the next variable, of `kind`, with the skips before it
  // performed. At the end entry the next line is fetched first: nullptr when
  // that met end of input. A field of another kind ends the run with "Error
  // in format string", as does a list that does not revert.
  [[gnu::always_inline]] const FlatField* next(EntryKind kind) {
    const FlatField* field = next_++;
    if (field->kind != kind) [[unlikely]] {
      // The entry after a pass's last use is of kind kEnd.
      if (field->kind != EntryKind::kEnd || !layout_.reverts) {
        fatal_diagnostic(*line_.stream->run, kFormatError);
      }
      if (!fetch_line(&line_)) return nullptr;
      field = layout_.again.fields;
      next_ = field + 1;
      if (field->kind != kind)
        fatal_diagnostic(*line_.stream->run, kFormatError);
    }
    line_.skip(field->skip_before);
    return field;
  }

  // Passes over `count` further uses of the field just given, which has at
  // least that many uses left in its run.
  void pass_over(std::int32_t count) { next_ += count; }

 private:
  const FieldList& layout_;
  InputLine& line_;
  const FlatField* next_;
};

// Reads `count` one-column character cells of `length` 1 through a field of
// width 1 used `count` times in a row: the characters the line still has,
// then blanks.
[[gnu::always_inline]] inline void read_cell_run(InputLine& line, char* cells,
                                                 std::int32_t count) {
  const std::int32_t room = line.length - line.column;
  const std::int32_t taken = count < room ? count : room;
  copy_characters(cells, line.text + line.column, taken);
  fill_blanks(cells + taken, count - taken);
  line.column += taken;
}

// Reads one real variable through `field` at the current column.
inline void read_real_value(InputLine& line, const FlatField& field,
                            float* value) {
  const std::int32_t width = field.width;
  const std::int32_t decimals = field.decimals;
  // A field of eleven columns of blanks and digits holds no comma.
  if (width == 11 && decimals == 0 && line.length - line.column >= 11 &&
      parse_right_aligned_digits11(line.text + line.column, value)) {
    line.column += 11;
    return;
  }
  const char* text = nullptr;
  const std::int32_t size = take_field(&line, width, true, &text);
  if (!parse_real_field(text, size, decimals, value)) {
    field_failure(line, text, size, width);
  }
}

// Reads one integer variable through `field` at the current column.
inline void read_integer_value(InputLine& line, const FlatField& field,
                               std::int32_t* value) {
  if (take_plain_integer(line, field.width, value)) return;
  const char* text = nullptr;
  const std::int32_t size = take_field(&line, field.width, true, &text);
  if (!parse_integer_field(text, size, value)) {
    field_failure(line, text, size, field.width);
  }
}

// Each of these reads the variables of one target through the next uses
// of the cursor; false when a new line met end of input.
[[gnu::always_inline]] inline bool read_characters(FieldCursor& cursor,
                                                   InputLine& line,
                                                   const ReadTarget& target) {
  char* cell = static_cast<char*>(target.address);
  std::int32_t left = target.count;
  while (left > 0) {
    const FlatField* field = cursor.next(EntryKind::kCharacter);
    if (field == nullptr) return false;
    const std::int32_t width = field->width != 0 ? field->width : target.length;
    if (width == 1 && target.length == 1) {
      // A run of one-column cells takes one column each.
      const std::int32_t cells = left < field->run ? left : field->run;
      read_cell_run(line, cell, cells);
      cursor.pass_over(cells - 1);
      cell += cells;
      left -= cells;
      continue;
    }
    const char* text = nullptr;
    const std::int32_t size = take_field(&line, width, false, &text);
    convert_character_field(text, size, width, cell, target.length);
    cell += target.length;
    --left;
  }
  return true;
}

[[gnu::always_inline]] inline bool read_integers(FieldCursor& cursor,
                                                 InputLine& line,
                                                 const ReadTarget& target) {
  std::int32_t* value = static_cast<std::int32_t*>(target.address);
  for (std::int32_t left = target.count; left > 0; --left) {
    const FlatField* field = cursor.next(EntryKind::kInteger);
    if (field == nullptr) return false;
    read_integer_value(line, *field, value++);
  }
  return true;
}

[[gnu::always_inline]] inline bool read_reals(FieldCursor& cursor,
                                              InputLine& line,
                                              const ReadTarget& target) {
  float* value = static_cast<float*>(target.address);
  for (std::int32_t left = target.count; left > 0; --left) {
    const FlatField* field = cursor.next(EntryKind::kReal);
    if (field == nullptr) return false;
    read_real_value(line, *field, value++);
  }
  return true;
}

// Reads the variables of the targets, in order, through the layout's
// fields from the start of the line. The skips after the last variable only
// move the column of a line that is discarded: the next statement fetches a
// new one.
[[gnu::noinline]] ReadResult read_fields(const FieldList& layout,
                                         InputLine& line,
                                         const ReadTarget* targets,
                                         std::int32_t target_count) {
  FieldCursor cursor(layout, line);
  for (std::int32_t t = 0; t < target_count; ++t) {
    const ReadTarget& target = targets[t];
    bool read = false;
    switch (target.kind) {
      case ValueKind::kCharacter:
        read = read_characters(cursor, line, target);
        break;
      case ValueKind::kInteger:
        read = read_integers(cursor, line, target);
        break;
      case ValueKind::kReal:
        read = read_reals(cursor, line, target);
        break;
    }
    if (!read) return ReadResult::kEndOfInput;
  }
  return ReadResult::kDone;
}

// The variables of a free-form read, item by item from the statement's
// first line on.
[[gnu::noinline]] void read_items(FreeFormScanner& scanner,
                                  std::int32_t* const* variables,
                                  std::int32_t count) {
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
}

// read_through_layout once the operation has begun.
[[gnu::always_inline]] inline ReadResult read_line_through(
    TextStream* stream, const FieldList& layout, const ReadTarget* targets,
    std::int32_t target_count) {
  InputLine line;
  line.stream = stream;
  if (!fetch_line(&line)) return ReadResult::kEndOfInput;

  // One-column cells that the first field serves in a row from the start
  // of the line, like twenty check cells through "(20a)": the line's first
  // characters, then blanks. (A list without value fields has only the
  // entry after the last use, of kind kEnd.)
  const FlatField& first = layout.first.fields[0];
  if (target_count == 1) {
    const ReadTarget& target = targets[0];
    if (target.kind == ValueKind::kCharacter && target.length == 1 &&
        target.count >= 0 && target.count <= first.run &&
        first.skip_before == 0 && first.kind == EntryKind::kCharacter &&
        first.width <= 1) {
      read_cell_run(line, static_cast<char*>(target.address), target.count);
      return ReadResult::kDone;
    }
  }
  // One target of reals, like four sensor words: read_fields without its
  // loop over targets.
  if (target_count == 1 && targets[0].kind == ValueKind::kReal) {
    FieldCursor cursor(layout, line);
    return read_reals(cursor, line, targets[0]) ? ReadResult::kDone
                                                : ReadResult::kEndOfInput;
  }
  return read_fields(layout, line, targets, target_count);
}

}  // namespace

ReadResult read_through_layout(TextStream* stream, const FieldList& layout,
                               const ReadTarget* targets,
                               std::int32_t target_count) {
  begin_operation(*stream->run, Operation::kRead, stream->number);
  return read_line_through(stream, layout, targets, target_count);
}

ReadResult read_through_layout(TextStream* stream, KeptLayout& layout,
                               const ReadTarget* targets,
                               std::int32_t target_count) {
  // The first use translates the layout, a part of this statement.
  Run& run = *stream->run;
  begin_operation(run, Operation::kRead, stream->number);
  return read_line_through(stream, layout.list(run), targets, target_count);
}

void read_integers_free_form(TextStream* stream, std::int32_t* const* variables,
                             std::int32_t count) {
  begin_operation(*stream->run, Operation::kRead, stream->number);
  FreeFormScanner scanner(stream);
  scanner.start();
  if (scanner.take_plain_numbers(variables, count)) return;
  read_items(scanner, variables, count);
  // The rest of the current line is discarded.
}

void step_back(TextStream* stream) {
  begin_operation(*stream->run, Operation::kBackspace, stream->number);
  move_back_one_line(stream);
}

}  // namespace msgdecode
