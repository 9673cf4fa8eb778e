// Line layouts: the fixed-column field lists through which one read or write
// statement turns a text line into values or values into a text line. A
// layout text is translated once into a field list; its walk pairs value
// fields with a statement's values and defines the notation (the terms, from
// value field to flattened order, are in docs/glossary.md).
//   "1002(6x,i4,6(1x,i2),4(f11.0,2x))" -> 6x, i4, six (1x,i2), four f11.0
#ifndef MSGDECODE_TEXTIO_LINE_LAYOUT_H_
#define MSGDECODE_TEXTIO_LINE_LAYOUT_H_

#include <cstdint>

#include "runtime/run.h"

namespace msgdecode {

enum class EntryKind : std::uint8_t {
  kCharacter,   // a, aw
  kInteger,     // iw, iw.m
  kReal,        // fw.d
  kSkip,        // nx
  kGroupOpen,   // r(
  kGroupClose,  // )
  kEnd,         // end of the list; target is the reversion point
};

struct LayoutEntry {
  EntryKind kind = EntryKind::kEnd;
  // Value fields: the width w (0 for a character field without width: the
  // receiving value's length). Skip fields: the column count n.
  std::int32_t width = 0;
  // Real fields: the decimals d. Integer fields: the minimum digits m.
  std::int32_t digits = 0;
  // Value fields: the repeat count. Group opens: the group count.
  std::int32_t count = 1;
  // End entry: index of the reversion point.
  std::int32_t target = 0;
};

// One use of a value field, in the order a walk gives them: "20a" gives
// twenty uses of one field, "4(f11.0,2x)" four uses of one field with a
// skip of 2 before the second, third and fourth.
struct FlatField {
  EntryKind kind = EntryKind::kEnd;
  std::int32_t width = 0;
  // What a value gets from the field (see value_digits).
  std::int32_t min_digits = 1;
  std::int32_t decimals = 0;
  // Uses of the same field in a row from this one on, with no skip between:
  // "20a" gives 20 at the first of its twenty uses, 1 at the last.
  std::int32_t run = 1;
  // Columns skipped before this use (after the previous one, or from the
  // start of the line for the first), at most INT32_MAX: skips in a row add
  // up. On input a skip stops at the end of the line; on output it only
  // moves the column, and a line beyond 2^30 columns is never made.
  std::int32_t skip_before = 0;
  // The column after this use on output, when every skip and every field
  // before it takes its whole width (at most kLineColumnsCap).
  std::int64_t end_column = 0;
};

// The digits a value gets from a field of `kind` with `digits`: an integer
// value its minimum digits (those of an integer field, at least 1), a real
// value its decimals (those of a real field, 0 for any other). A value may
// meet a field of the other kind on output; it is written by its own kind.
//   i4.2 -> minimum digits 2; f10.3 -> decimals 3; i4 -> 1 and 0.
struct ValueDigits {
  std::int32_t min_digits;
  std::int32_t decimals;
};
constexpr ValueDigits value_digits(EntryKind kind, std::int32_t digits) {
  return {kind == EntryKind::kInteger && digits > 1 ? digits : 1,
          kind == EntryKind::kReal ? digits : 0};
}

// A column count above this is kept as this: no line buffer grows past
// 2^30 bytes anyway.
inline constexpr std::int64_t kLineColumnsCap = std::int64_t{1} << 40;

// The uses of value fields that one line of a statement meets, from where
// the walk starts on that line up to the end entry: fields[0] to
// fields[count - 1], then fields[count], which holds in skip_before the
// skips after the last use (its kind is kEnd).
struct FlatPass {
  const FlatField* fields = nullptr;
  std::int32_t count = 0;
};

// The most uses of value fields a walk may give from the start of a list to
// its end entry, and the most steps it may take on the way (an entry acted
// on, or a pass of a group): a list beyond either, such as "(5000i2)" or
// "(9999(9999(1x)),i2)", is refused by the translator.
inline constexpr std::int64_t kMaxFlatUses = 4096;
inline constexpr std::int64_t kMaxWalkSteps = std::int64_t{1} << 16;

// A field list lives in one block of memory with its entries and its
// flattened order (see translate_layout). A statement with more values than
// `first` holds meets the end entry: a new line, then `again`, the fields
// from the reversion point, as often as values remain.
struct FieldList {
  std::int32_t label = 0;
  LayoutEntry* entries = nullptr;
  std::int32_t size = 0;
  FlatPass first;  // from the start of the list
  FlatPass again;  // from the reversion point, after each new line
  // Whether a value field stands at or after the reversion point. A
  // statement that meets the end entry with values left of a list without
  // one ends the run with "Error in format string": it would start new lines
  // forever without ever giving a field.
  bool reverts = false;
};

// Translates a layout text into one block of memory holding the field list,
// its entries and its flattened order (the caller's: release_memory). A
// malformed text, or one past kMaxOpenGroups, kMaxFlatUses or kMaxWalkSteps,
// ends the run with its diagnostic ("Illegal repeat count", "Format group
// table overflow", "Error in format string" ...).
//   "9001(i3,2x,i2,3x)" -> first: i3 ending at column 3, i2 after a skip of
//   2 ending at 7, then a skip of 3; again the same (no group: the start)
FieldList* translate_layout(Run& run, const char* text);

// A layout text that its owner's statements translate at their first use
// and keep: the field list is one block of memory owned here, released with
// it. Once translated it never changes, so that readers on several threads
// may share one (translated before they start).
//   KeptLayout layout("9001(i3,2x,i2,3x)");
//   layout.translated() -> false; layout.list(run) translates it;
//   layout.translated() -> true, and list(run) gives the same list again
class KeptLayout {
 public:
  explicit KeptLayout(const char* layout_text) : text(layout_text) {}
  ~KeptLayout() { release_memory(list_); }
  KeptLayout(const KeptLayout&) = delete;
  KeptLayout& operator=(const KeptLayout&) = delete;

  bool translated() const { return list_ != nullptr; }

  // The field list, translated in `run` at its first use: a malformed text
  // or no memory ends that run (see translate_layout).
  const FieldList& list(Run& run) {
    return list_ != nullptr ? *list_ : translate(run);
  }

  const char* const text;

 private:
  const FieldList& translate(Run& run);

  FieldList* list_ = nullptr;
};

inline constexpr std::int32_t kMaxOpenGroups = 20;

// A slot is set when its group is opened and read only while it is open.
struct GroupSlot {
  std::int32_t count;
  std::int32_t passes_left;
  std::int32_t body;  // index of the first entry of the group body
};

// One walk per statement; start_walk sets what the walk reads first, and
// the group slots are left unset until their groups open.
struct Walk {
  Run* run;  // the run a malformed list ends
  const FieldList* list;
  std::int32_t entry;        // index of the next entry to act on
  std::int32_t pending;      // further uses of the current value field
  const LayoutEntry* field;  // the current value field
  std::int32_t depth;
  GroupSlot groups[kMaxOpenGroups];
};

void start_walk(Walk* walk, const FieldList* list, Run& run);

// A line side is a type with
//   void skip(std::int32_t columns);  // a skip field
//   bool advance_line();              // the end entry's new-line action;
//                                     // false when input met end of input
// Next value field: gives the field for the statement's next value, or
// nullptr when the end entry's new-line action met end of input. More than
// kMaxOpenGroups open groups end the run with "Format group table overflow".
template <class LineSide>
const LayoutEntry* next_value_field(Walk* walk, LineSide& side);

// Finish a walk: performs the skip fields that follow the last value; the end
// entry's new-line action is never performed here.
template <class LineSide>
void finish_walk(Walk* walk, LineSide& side);

}  // namespace msgdecode

#include "textio/line_layout_walk.h"  // template definitions

#endif  // MSGDECODE_TEXTIO_LINE_LAYOUT_H_
