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

struct FieldList {
  std::int32_t label = 0;
  LayoutEntry* entries = nullptr;  // owned; lives for the whole run
  std::int32_t size = 0;
};

// The program's four layouts.
inline constexpr const char kLayout1001[] = "1001(20a)";
inline constexpr const char kLayout1002[] = "1002(6x,i4,6(1x,i2),4(f11.0,2x))";
inline constexpr const char kLayout1003[] = "1003(28x,4(f11.0,2x))";
inline constexpr const char kLayout2001[] =
    "2001(i4,1x,6(i2,1x),I7,f8.0,f8.0,14(f10.3))";

// Translates a layout text into a field list. A malformed text ends the run
// with its fatal diagnostic ("Format string missing opening (", "Format string
// has unmatched parens", "Error in format string", "Illegal repeat count");
// no memory for the list: "Buffer allocation failed".
FieldList translate_layout(const char* text);

// The field list of one of the program's layouts (1001, 1002, 1003, 2001),
// translated at its first use and kept for the run.
const FieldList& standard_layout(std::int32_t label);

inline constexpr std::int32_t kMaxOpenGroups = 20;

struct GroupSlot {
  std::int32_t count = 0;
  std::int32_t passes_left = 0;
  std::int32_t body = 0;  // index of the first entry of the group body
};

// One walk per statement.
struct Walk {
  const FieldList* list = nullptr;
  std::int32_t entry = 0;    // index of the next entry to act on
  std::int32_t pending = 0;  // further uses of the current value field
  const LayoutEntry* field = nullptr;  // the current value field
  std::int32_t depth = 0;
  GroupSlot groups[kMaxOpenGroups];
};

void start_walk(Walk* walk, const FieldList* list);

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
