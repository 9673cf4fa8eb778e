// The walk of a field list: pairs its value fields with the values of one
// statement. Included at the end of line_layout.h; the line side (input or
// output) is a template parameter so that skips and new lines cost no
// indirect call.
#ifndef MSGDECODE_TEXTIO_LINE_LAYOUT_WALK_H_
#define MSGDECODE_TEXTIO_LINE_LAYOUT_WALK_H_

#include <cstdint>

#include "runtime/run.h"
#include "textio/line_layout.h"

namespace msgdecode {
namespace layout_walk {

// True when an entry from `index` to the end of the list is a value field.
// A reversion point with no value field after it would start new lines
// forever without ever giving a field.
bool has_value_field_from(const FieldList* list, std::int32_t index);

// Enters the group that opens at the current entry, with its full count.
inline void open_group(Walk* walk, const LayoutEntry& entry) {
  if (walk->depth == kMaxOpenGroups)
    fatal_diagnostic(*walk->run, kFormatGroupOverflow);
  GroupSlot& slot = walk->groups[walk->depth++];
  slot.count = entry.count;
  slot.passes_left = entry.count;
  slot.body = walk->entry + 1;
  ++walk->entry;
}

// Acts on a skip field, a group open or a group close at the current entry
// (a close leads back into the body while passes are left, else out of the
// group). False, doing nothing, for a value field or the end entry.
template <class LineSide>
bool step_over(Walk* walk, LineSide& side) {
  const LayoutEntry& entry = walk->list->entries[walk->entry];
  switch (entry.kind) {
    case EntryKind::kSkip:
      side.skip(entry.width);
      ++walk->entry;
      return true;
    case EntryKind::kGroupOpen:
      open_group(walk, entry);
      return true;
    case EntryKind::kGroupClose: {
      GroupSlot& slot = walk->groups[walk->depth - 1];
      if (--slot.passes_left > 0) {
        walk->entry = slot.body;
      } else {
        --walk->depth;
        ++walk->entry;
      }
      return true;
    }
    default:
      return false;
  }
}

}  // namespace layout_walk

// Walking layout 1002 "6x,i4,6(1x,i2),4(f11.0,2x)" against an input line
// gives the integer field on columns 7-10 (after skipping 6), six integer
// fields on 12-13, 15-16, ..., 27-28, then four real fields on 29-39, 42-52,
// 55-65 and 68-78. A 12th value starts a new line and goes on at the group
// of four real fields, the reversion point.
template <class LineSide>
const LayoutEntry* next_value_field(Walk* walk, LineSide& side) {
  if (walk->pending > 0) {
    --walk->pending;
    return walk->field;
  }
  for (;;) {
    if (layout_walk::step_over(walk, side)) continue;
    const LayoutEntry& entry = walk->list->entries[walk->entry];
    if (entry.kind == EntryKind::kEnd) {
      if (!layout_walk::has_value_field_from(walk->list, entry.target)) {
        fatal_diagnostic(*walk->run, kFormatError);
      }
      if (!side.advance_line()) return nullptr;
      walk->entry = entry.target;
      continue;
    }
    walk->pending = entry.count - 1;
    walk->field = &entry;
    ++walk->entry;
    return &entry;
  }
}

// After the last value: a field with repeats left stops the walk at once;
// otherwise the skip fields up to the next value field or the end entry are
// performed, passing into the body of a group that has passes left and out
// of one on its last pass. Reading one value through "1002(6x,i4,...)"
// therefore also performs the "1x" of the group after it (column 11) and
// stops at its first i2; reading all eleven performs the last "2x" and stops
// at the end entry without a new line.
template <class LineSide>
void finish_walk(Walk* walk, LineSide& side) {
  if (walk->pending > 0) return;
  while (layout_walk::step_over(walk, side)) {
  }
}

}  // namespace msgdecode

#endif  // MSGDECODE_TEXTIO_LINE_LAYOUT_WALK_H_
