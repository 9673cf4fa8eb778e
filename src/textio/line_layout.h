// Line layouts: the fixed-column field lists through which one read or write
// statement turns a text line into values or values into a text line.
//
// A layout text such as "1002(6x,i4,6(1x,i2),4(f11.0,2x))" is translated once
// into a field list. One walk per statement pairs the list's value fields
// with the statement's values, performing skip fields and the end entry's
// new-line action on the statement's line side on the way.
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

// Most statements use only the value fields that a field list gives before
// its end entry; walked, those are always the same fields after the same
// skips. The sequence lists them in walking order, so that such a statement
// takes its fields by index instead of walking the list.
inline constexpr std::int32_t kMaxSequencedFields = 32;

struct SequencedField {
  const LayoutEntry* field = nullptr;  // the value field of the list
  // Its kind, width and decimals or minimum digits, copied from it.
  EntryKind kind = EntryKind::kEnd;
  std::int32_t width = 0;
  std::int32_t digits = 0;
  // Columns skipped after the previous value field (after the start of the
  // line for the first), before this one. Skips in a row add up: on input a
  // skip stops at the end of the line, on output it only moves the column.
  std::int32_t skip_before = 0;
  // Uses of the same field in a row from this one on, with no skip between:
  // "1001(20a)" gives 20 at the first of its twenty uses, 1 at the last.
  std::int32_t run = 1;
  // Where this field ends, counted from the start of the line, when every
  // skip before it and every field before it takes its whole width (on
  // output).
  std::int32_t end_column = 0;
};

struct FieldSequence {
  std::int32_t count = 0;  // value fields before the end entry
  // fields[count].skip_before holds the skips after the last of them, up to
  // the end entry; its field is nullptr.
  SequencedField fields[kMaxSequencedFields + 1];
};

// A field list lives in one block of memory with its entries and its field
// sequence (see translate_layout).
struct FieldList {
  std::int32_t label = 0;
  LayoutEntry* entries = nullptr;
  std::int32_t size = 0;
  // The value fields before the end entry in walking order, or nullptr when
  // the list has more than kMaxSequencedFields of them or opens more groups
  // than a walk can hold.
  const FieldSequence* sequence = nullptr;
};

// The program's four layouts.
inline constexpr const char kLayout1001[] = "1001(20a)";
inline constexpr const char kLayout1002[] = "1002(6x,i4,6(1x,i2),4(f11.0,2x))";
inline constexpr const char kLayout1003[] = "1003(28x,4(f11.0,2x))";
inline constexpr const char kLayout2001[] =
    "2001(i4,1x,6(i2,1x),I7,f8.0,f8.0,14(f10.3))";

// Translates a layout text into a field list: one block of memory that
// starts with the list and holds its entries and its field sequence, owned
// by the caller, who gives it back with release_memory. A malformed text ends
// the run with its fatal diagnostic ("Format string missing opening (",
// "Format string has unmatched parens", "Error in format string", "Illegal
// repeat count"); no memory for the list: "Buffer allocation failed".
FieldList* translate_layout(Run& run, const char* text);

// The index in Run::layouts of one of the program's layouts, or -1.
constexpr int standard_layout_index(std::int32_t label) {
  switch (label) {
    case 1001:
      return 0;
    case 1002:
      return 1;
    case 1003:
      return 2;
    case 2001:
      return 3;
    default:
      return -1;
  }
}

// Translates one of the program's layouts at its first use in the run; any
// other label ends the run with "Error in format string".
const FieldList& translate_standard_layout(Run& run, std::int32_t label);

// The field list of one of the program's layouts (1001, 1002, 1003, 2001),
// translated at its first use in the run and owned by the run.
inline const FieldList& standard_layout(Run& run, std::int32_t label) {
  const int index = standard_layout_index(label);
  if (index >= 0 && run.layouts[index] != nullptr) return *run.layouts[index];
  return translate_standard_layout(run, label);
}

// Whether statements of the run through the program's layouts take their
// fields from the field sequences (the default) or walk the field lists.
// Both give the same values and the same lines; the switch lets tests
// compare the two.
void use_field_sequences(Run& run, bool use);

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
//   bool new_line();                  // the end entry's new-line action;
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
