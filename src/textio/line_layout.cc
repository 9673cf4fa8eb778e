// Translation of layout texts into field lists, and the program's four
// layouts, each translated at its first use.
#include "textio/line_layout.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "runtime/run.h"

namespace msgdecode {
namespace {

// A number of the notation: blanks between its digits are ignored, and a
// sign in front of it is kept so that a negative count or width can be
// refused with its own message.
struct Number {
  bool present = false;  // digits were written
  bool signed_ = false;  // a sign was written
  std::int64_t value = 0;
};

bool sequence_fields(const FieldList& list, FieldSequence* sequence);

class Translator {
 public:
  Translator(Run& run, const char* text) : run_(run), next_(text) {}
  // A translation that ended the run leaves nothing behind.
  ~Translator() {
    release_memory(open_groups_);
    release_memory(block_);
  }
  Translator(const Translator&) = delete;
  Translator& operator=(const Translator&) = delete;

  // The list, in one block that the caller then owns.
  FieldList* translate() {
    const std::int32_t label = read_label();
    if (peek() != '(') fail(kFormatMissingOpeningParen);
    ++next_;

    // Every entry but the end entry stands for at least one character of
    // the text, so the text's length bounds the list; the same bound holds
    // for the open groups. The block holds the list record, its entries and
    // its field sequence, in that order.
    const std::size_t bound = std::strlen(next_) + 1;
    const std::size_t entries_offset =
        round_up(sizeof(FieldList), alignof(LayoutEntry));
    const std::size_t sequence_offset = round_up(
        entries_offset + bound * sizeof(LayoutEntry), alignof(FieldSequence));
    block_ = allocate_memory(sequence_offset + sizeof(FieldSequence));
    open_groups_ = static_cast<std::int32_t*>(
        allocate_memory(bound * sizeof(std::int32_t)));
    if (block_ == nullptr || open_groups_ == nullptr) {
      fail(kBufferAllocationFailed);
    }
    char* const bytes = static_cast<char*>(block_);
    entries_ = reinterpret_cast<LayoutEntry*>(bytes + entries_offset);

    translate_items();

    LayoutEntry end;
    end.kind = EntryKind::kEnd;
    end.target = reversion_point_ < 0 ? 0 : reversion_point_;
    entries_[size_++] = end;

    auto* list = new (bytes) FieldList;
    list->label = label;
    list->entries = entries_;
    list->size = size_;
    auto* sequence = new (bytes + sequence_offset) FieldSequence;
    if (sequence_fields(*list, sequence)) list->sequence = sequence;
    block_ = nullptr;
    return list;
  }

 private:
  static std::size_t round_up(std::size_t size, std::size_t alignment) {
    return (size + alignment - 1) / alignment * alignment;
  }

  [[noreturn]] void fail(std::int32_t code) { fatal_diagnostic(run_, code); }

  // The next character that is not a blank; '\0' at the end of the text.
  char peek() {
    while (*next_ == ' ') ++next_;
    return *next_;
  }

  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  static char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }

  // Digits with blanks among them; values beyond 32 bits are refused.
  std::int64_t read_digits() {
    std::int64_t value = 0;
    while (is_digit(peek())) {
      value = value * 10 + (*next_ - '0');
      if (value > INT32_MAX) fail(kFormatError);
      ++next_;
    }
    return value;
  }

  std::int32_t read_label() {
    std::int64_t label = 0;
    while (is_digit(peek())) {
      // A label plays no part in walking; an absurdly long one just wraps.
      label = (label * 10 + (*next_ - '0')) % 1000000000;
      ++next_;
    }
    return static_cast<std::int32_t>(label);
  }

  Number read_number() {
    Number number;
    char c = peek();
    if (c == '+' || c == '-') {
      number.signed_ = true;
      ++next_;
      if (!is_digit(peek())) fail(kFormatError);
      number.present = true;
      number.value = read_digits();
      if (c == '-') number.value = -number.value;
      return number;
    }
    if (is_digit(c)) {
      number.present = true;
      number.value = read_digits();
    }
    return number;
  }

  // A width, minimum or decimals that the item form requires.
  std::int32_t read_required() {
    Number number = read_number();
    if (!number.present || number.value < 0) fail(kFormatError);
    return static_cast<std::int32_t>(number.value);
  }

  void add(const LayoutEntry& entry) { entries_[size_++] = entry; }

  // The items of the outermost list, up to and including the parenthesis
  // that closes it; what follows that parenthesis is never looked at.
  void translate_items() {
    for (;;) {
      char c = peek();
      if (c == '\0') fail(kFormatUnmatchedParens);
      if (c == ',') {  // commas between items are optional
        ++next_;
        continue;
      }
      if (c == ')') {
        ++next_;
        if (depth_ == 0) return;
        close_group();
        continue;
      }
      translate_item();
    }
  }

  void translate_item() {
    const Number count = read_number();
    const char c = lower(peek());
    if (c == '\0') fail(kFormatUnmatchedParens);
    if (c == 'x') {
      // The number in front of x is the column count, not a repeat count.
      ++next_;
      if (count.value < 0) fail(kFormatError);
      LayoutEntry skip;
      skip.kind = EntryKind::kSkip;
      skip.width = count.present ? static_cast<std::int32_t>(count.value) : 1;
      add(skip);
      return;
    }
    if (c != 'a' && c != 'i' && c != 'f' && c != '(' && c != ')') {
      fail(kFormatError);
    }
    if (count.present && count.value <= 0) {
      fail(kIllegalRepeatCount);
    }
    if (c == ')') fail(kIllegalRepeatCount);  // "2)"
    const std::int32_t repeat =
        count.present ? static_cast<std::int32_t>(count.value) : 1;
    ++next_;

    LayoutEntry entry;
    entry.count = repeat;
    switch (c) {
      case '(':
        entry.kind = EntryKind::kGroupOpen;
        if (depth_ == 0) reversion_point_ = size_;
        open_groups_[depth_++] = size_;
        add(entry);
        return;
      case 'a': {
        entry.kind = EntryKind::kCharacter;
        Number width = read_number();
        if (width.present && width.value < 0) fail(kFormatError);
        entry.width = static_cast<std::int32_t>(width.value);
        break;
      }
      case 'i':
        entry.kind = EntryKind::kInteger;
        entry.width = read_required();
        entry.digits = 1;
        if (peek() == '.') {
          ++next_;
          entry.digits = read_required();
        }
        break;
      default:  // 'f'
        entry.kind = EntryKind::kReal;
        entry.width = read_required();
        if (peek() != '.') fail(kFormatError);
        ++next_;
        entry.digits = read_required();
        break;
    }
    add(entry);
  }

  // Closes the innermost group. A group whose body is one value field is
  // stored as that field with the group's count folded into its repeat
  // count ("14(f10.3)" as f10.3 used 14 times), which walks the same, but
  // only where the group could be opened without passing the walk's limit of
  // open groups: a group nested too deep must still end the walk.
  void close_group() {
    const std::int32_t open = open_groups_[--depth_];
    LayoutEntry& group = entries_[open];
    const LayoutEntry& body = entries_[open + 1];
    const bool single_value_field =
        size_ == open + 2 &&
        (body.kind == EntryKind::kCharacter ||
         body.kind == EntryKind::kInteger || body.kind == EntryKind::kReal);
    if (single_value_field && depth_ + 1 <= kMaxOpenGroups &&
        static_cast<std::int64_t>(group.count) * body.count <= INT32_MAX) {
      LayoutEntry folded = body;
      folded.count = group.count * body.count;
      group = folded;
      size_ = open + 1;
      return;
    }
    LayoutEntry close;
    close.kind = EntryKind::kGroupClose;
    add(close);
  }

  Run& run_;
  const char* next_;
  void* block_ = nullptr;  // owned until translate hands it over
  LayoutEntry* entries_ = nullptr;
  std::int32_t size_ = 0;
  std::int32_t* open_groups_ = nullptr;  // entry index of each open group
  std::int32_t depth_ = 0;
  // The last group open that stands directly in the outermost list.
  std::int32_t reversion_point_ = -1;
};

// Walks the list from its start to its end entry as a statement's values
// would, recording each value field with the skips before it. False when the
// list gives more than kMaxSequencedFields value fields before its end entry,
// when a walk would open more groups than it can hold (a statement then ends
// with "Format group table overflow" where the walk meets it), or when the
// walk to the end entry takes too many steps (a group without value fields
// and a large count).
bool sequence_fields(const FieldList& list, FieldSequence* sequence) {
  constexpr std::int32_t kMaxSteps = 4096;
  GroupSlot groups[kMaxOpenGroups];
  std::int32_t depth = 0;
  std::int32_t count = 0;
  std::int64_t skip = 0;
  std::int64_t column = 0;  // the end column of the last field
  std::int32_t entry = 0;
  for (std::int32_t step = 0; step < kMaxSteps; ++step) {
    const LayoutEntry& e = list.entries[entry];
    switch (e.kind) {
      case EntryKind::kCharacter:
      case EntryKind::kInteger:
      case EntryKind::kReal:
        for (std::int32_t use = 0; use < e.count; ++use) {
          if (count == kMaxSequencedFields) return false;
          column += skip + (e.width > 0 ? e.width : 0);
          if (column > INT32_MAX) return false;
          SequencedField& field = sequence->fields[count++];
          field.field = &e;
          field.kind = e.kind;
          field.width = e.width;
          field.digits = e.digits;
          field.skip_before = static_cast<std::int32_t>(skip);
          field.end_column = static_cast<std::int32_t>(column);
          skip = 0;
        }
        ++entry;
        break;
      case EntryKind::kSkip:
        skip += e.width;
        if (skip > INT32_MAX) return false;
        ++entry;
        break;
      case EntryKind::kGroupOpen:
        if (depth == kMaxOpenGroups) return false;
        groups[depth++] = {e.count, e.count, entry + 1};
        ++entry;
        break;
      case EntryKind::kGroupClose:
        if (--groups[depth - 1].passes_left > 0) {
          entry = groups[depth - 1].body;
        } else {
          --depth;
          ++entry;
        }
        break;
      case EntryKind::kEnd: {
        sequence->count = count;
        if (column + skip > INT32_MAX) return false;
        SequencedField& after = sequence->fields[count];
        after.field = nullptr;
        after.kind = EntryKind::kEnd;
        after.skip_before = static_cast<std::int32_t>(skip);
        after.run = 0;
        after.end_column = static_cast<std::int32_t>(column + skip);
        for (std::int32_t i = count - 1; i >= 0; --i) {
          SequencedField& field = sequence->fields[i];
          const SequencedField& next = sequence->fields[i + 1];
          field.run = next.field == field.field && next.skip_before == 0
                          ? next.run + 1
                          : 1;
        }
        return true;
      }
    }
  }
  return false;
}

}  // namespace

FieldList* translate_layout(Run& run, const char* text) {
  return Translator(run, text).translate();
}

namespace {

constexpr const char* kStandardLayoutTexts[kStandardLayouts] = {
    kLayout1001, kLayout1002, kLayout1003, kLayout2001};

}  // namespace

const FieldList& translate_standard_layout(Run& run, std::int32_t label) {
  const int index = standard_layout_index(label);
  // The program names no other layout.
  if (index < 0) fatal_diagnostic(run, kFormatError);
  FieldList* layout = run.layouts[index];
  if (layout == nullptr) {
    layout = translate_layout(run, kStandardLayoutTexts[index]);
    run.layouts[index] = layout;
    run.layout_sequences[index] = layout->sequence;
    if (!run.use_field_sequences) layout->sequence = nullptr;
  }
  return *layout;
}

void use_field_sequences(Run& run, bool use) {
  run.use_field_sequences = use;
  for (int i = 0; i < kStandardLayouts; ++i) {
    if (run.layouts[i] != nullptr) {
      run.layouts[i]->sequence = use ? run.layout_sequences[i] : nullptr;
    }
  }
}

namespace layout_walk {

bool has_value_field_from(const FieldList* list, std::int32_t index) {
  for (std::int32_t i = index; i < list->size; ++i) {
    switch (list->entries[i].kind) {
      case EntryKind::kCharacter:
      case EntryKind::kInteger:
      case EntryKind::kReal:
        return true;
      default:
        break;
    }
  }
  return false;
}

}  // namespace layout_walk

void start_walk(Walk* walk, const FieldList* list, Run& run) {
  walk->run = &run;
  walk->list = list;
  walk->entry = 0;
  walk->pending = 0;
  walk->field = nullptr;
  walk->depth = 0;
}

}  // namespace msgdecode
