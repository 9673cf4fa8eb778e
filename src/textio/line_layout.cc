// Translation of layout texts into field lists, and their flattening by a
// walk that records the fields it gives.
#include "textio/line_layout.h"

#include <algorithm>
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

// What a walk of the entries translated so far costs: the steps it takes
// (an entry acted on, a group's pass) and the uses of value fields it
// gives, each kept at most at kMaxWalkSteps + 1.
struct WalkCost {
  std::int64_t steps = 0;
  std::int64_t uses = 0;
};

constexpr std::int64_t kCostCap = kMaxWalkSteps + 1;

constexpr std::int64_t capped_cost(std::int64_t cost) {
  return cost < kCostCap ? cost : kCostCap;
}

void record_order(Walk* walk, FieldList* list, FlatField* fields);

class Translator {
 public:
  Translator(Run& run, const char* text) : run_(run), next_(text) {}
  // A translation that ended the run leaves nothing behind.
  ~Translator() {
    release_memory(work_);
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
    // for the open groups. The entries are gathered in a working area with
    // the open groups and their costs, then copied to the list's block.
    const std::size_t bound = std::strlen(next_) + 1;
    const std::size_t costs_offset =
        round_up(bound * sizeof(std::int32_t), alignof(WalkCost));
    const std::size_t entries_offset = round_up(
        costs_offset + (bound + 1) * sizeof(WalkCost), alignof(LayoutEntry));
    work_ = allocate_memory(entries_offset + bound * sizeof(LayoutEntry));
    if (work_ == nullptr) fail(kBufferAllocationFailed);
    char* const work = static_cast<char*>(work_);
    open_groups_ = reinterpret_cast<std::int32_t*>(work);
    costs_ = reinterpret_cast<WalkCost*>(work + costs_offset);
    costs_[0] = WalkCost{};
    entries_ = reinterpret_cast<LayoutEntry*>(work + entries_offset);

    translate_items();

    LayoutEntry end;
    end.kind = EntryKind::kEnd;
    end.target = reversion_point_ < 0 ? 0 : reversion_point_;
    entries_[size_++] = end;
    if (costs_[0].steps + 1 > kMaxWalkSteps || costs_[0].uses > kMaxFlatUses) {
      fail(kFormatError);
    }

    // The block: the list record, its entries, then the uses of its two
    // passes, each with the entry after its last; the pass from the
    // reversion point gives no more uses than the pass from the start.
    const auto size = static_cast<std::size_t>(size_);
    const auto fields = static_cast<std::size_t>(costs_[0].uses) + 1;
    const std::size_t list_entries =
        round_up(sizeof(FieldList), alignof(LayoutEntry));
    const std::size_t list_fields =
        round_up(list_entries + size * sizeof(LayoutEntry), alignof(FlatField));
    block_ = allocate_memory(list_fields + 2 * fields * sizeof(FlatField));
    if (block_ == nullptr) fail(kBufferAllocationFailed);
    char* const bytes = static_cast<char*>(block_);
    auto* list = new (bytes) FieldList;
    list->label = label;
    list->entries = reinterpret_cast<LayoutEntry*>(bytes + list_entries);
    std::memcpy(static_cast<void*>(list->entries), entries_,
                size * sizeof(LayoutEntry));
    list->size = size_;
    Walk walk;
    start_walk(&walk, list, run_);
    record_order(&walk, list,
                 reinterpret_cast<FlatField*>(bytes + list_fields));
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

  // Adds an entry that the walk acts on once per pass of its group.
  void add(const LayoutEntry& entry) {
    entries_[size_++] = entry;
    add_cost({1, entry.kind == EntryKind::kSkip ? 0 : entry.count});
  }

  // The cost of the innermost open group's body (or the list's) grows.
  void add_cost(const WalkCost& cost) {
    WalkCost& total = costs_[depth_];
    total.steps = capped_cost(total.steps + cost.steps);
    total.uses = capped_cost(total.uses + cost.uses);
  }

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
        entries_[size_++] = entry;
        costs_[depth_] = WalkCost{};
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
    const WalkCost body_cost = costs_[depth_];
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
      add_cost({1, folded.count});  // one step gives every use
      return;
    }
    LayoutEntry close;
    close.kind = EntryKind::kGroupClose;
    entries_[size_++] = close;
    // The open, then each pass: the body and the close.
    const std::int64_t passes = group.count;
    add_cost({capped_cost(1 + passes * (body_cost.steps + 1)),
              capped_cost(passes * body_cost.uses)});
  }

  Run& run_;
  const char* next_;
  void* work_ = nullptr;   // the working area, released with the translator
  void* block_ = nullptr;  // owned until translate hands it over
  LayoutEntry* entries_ = nullptr;
  std::int32_t size_ = 0;
  std::int32_t* open_groups_ = nullptr;  // entry index of each open group
  // The cost of the list's top level (index 0) and of each open group's
  // body so far (index = its depth).
  WalkCost* costs_ = nullptr;
  std::int32_t depth_ = 0;
  // The last group open that stands directly in the outermost list.
  std::int32_t reversion_point_ = -1;
};

// The line side of a walk that records the fields it gives: the skips
// add up until the next value field, and the end entry's new line starts
// the next pass.
class RecordingSide {
 public:
  void skip(std::int32_t columns) { skipped_ += columns; }
  bool advance_line() { return true; }
  std::int64_t take_skipped() {
    const std::int64_t skipped = skipped_;
    skipped_ = 0;
    return skipped;
  }

 private:
  std::int64_t skipped_ = 0;
};

constexpr std::int32_t capped_skip(std::int64_t skip) {
  return skip < INT32_MAX ? static_cast<std::int32_t>(skip) : INT32_MAX;
}

// Records the uses of value fields that the walk gives from where it
// stands up to the end entry into `fields`, then the entry after the last
// use; `given` is the field the walk has just given (its skips are in
// `side`), or nullptr. A field is taken with its pending uses at once.
FlatPass record_pass(Walk* walk, RecordingSide& side, const LayoutEntry* given,
                     FlatField* fields) {
  FlatPass pass;
  pass.fields = fields;
  std::int64_t column = 0;
  for (;;) {
    const LayoutEntry* field = given;
    given = nullptr;
    if (field == nullptr) {
      finish_walk(walk, side);  // the skips up to the next field
      if (walk->list->entries[walk->entry].kind == EntryKind::kEnd) break;
      field = next_value_field(walk, side);
    }
    const std::int32_t uses = walk->pending + 1;
    walk->pending = 0;
    const std::int64_t width = field->width > 0 ? field->width : 0;
    for (std::int32_t use = 0; use < uses; ++use) {
      FlatField& flat = fields[pass.count++];
      flat.kind = field->kind;
      flat.width = field->width;
      const ValueDigits digits = value_digits(field->kind, field->digits);
      flat.min_digits = digits.min_digits;
      flat.decimals = digits.decimals;
      flat.run = uses - use;
      const std::int64_t skip = use == 0 ? side.take_skipped() : 0;
      flat.skip_before = capped_skip(skip);
      column = std::min(column + skip + width, kLineColumnsCap);
      flat.end_column = column;
    }
  }
  FlatField& after = fields[pass.count];
  after = FlatField{};
  after.run = 0;
  const std::int64_t skip = side.take_skipped();
  after.skip_before = capped_skip(skip);
  after.end_column = std::min(column + skip, kLineColumnsCap);
  return pass;
}

// Flattens the list by walking it: once from its start to the end entry,
// then, when it reverts, through the end entry's new line from the
// reversion point to the end entry again; both passes are the same on
// every later line.
void record_order(Walk* walk, FieldList* list, FlatField* fields) {
  RecordingSide side;
  list->first = record_pass(walk, side, nullptr, fields);
  const LayoutEntry& end = list->entries[list->size - 1];
  list->reverts = layout_walk::has_value_field_from(list, end.target);
  if (list->reverts) {
    const LayoutEntry* field = next_value_field(walk, side);
    list->again =
        record_pass(walk, side, field, fields + list->first.count + 1);
  }
}

}  // namespace

FieldList* translate_layout(Run& run, const char* text) {
  return Translator(run, text).translate();
}

const FieldList& KeptLayout::translate(Run& run) {
  list_ = translate_layout(run, text);
  return *list_;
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
