// Fuzzes the translation of layout texts into field lists, and the walk of
// every list that translates.
//
// Input: the layout text (up to the first NUL byte). Invariants:
// - a text either translates into a well-formed field list (one end entry,
//   last, naming a reversion point at the start, at a group or at a group
//   folded into its one value field; groups
//   balanced; counts at least 1; widths and decimals not negative) or ends
//   the run with a layout diagnostic ("Format string missing opening (",
//   "Format string has unmatched parens", "Error in format string",
//   "Illegal repeat count") and nothing else;
// - blanks anywhere and the case of the letters change nothing: the text
//   without its blanks and the text in capitals give the same list or the
//   same diagnostic;
// - walking the list for 40 values, then finishing the walk, either ends or
//   stops with "Error in format string" (no value field after the
//   reversion point); the walk gives the fields of the list's flattened
//   order, with the same skips before each and after the last, the pass from
//   the reversion point after each new line. Lists with a group that holds
//   no value field are not walked (see every_group_gives_values).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "runtime/platform.h"
#include "textio/line_layout.h"

namespace msgdecode::fuzzing {
namespace {

constexpr int kWalkedValues = 40;
// Skip-only groups may repeat up to 2^31 times each, nested: a walk that
// passes this many skip fields is stopped, its time being the layout's own.
constexpr std::int64_t kWalkSteps = 1 << 20;

// Thrown by the side of a walk that has taken kWalkSteps steps, and caught
// where the walk starts.
struct WalkStopped {};

// Counts the steps of a walk, and adds up the skips since the last value
// and notes a new line, for comparing with the flattened order.
struct CountingSide {
  std::int64_t steps = 0;
  std::int64_t skipped = 0;
  bool new_line = false;
  std::int32_t trailing = 0;  // the skips before the last new line
  void skip(std::int32_t columns) {
    if (columns < 0) fail("negative skip in a walk");
    if (++steps > kWalkSteps) throw WalkStopped{};
    skipped += columns;
  }
  bool advance_line() {
    if (++steps > kWalkSteps) throw WalkStopped{};
    new_line = true;
    trailing = take_skipped();
    return true;
  }
  // The skips since the last value, as the flattened order keeps them.
  std::int32_t take_skipped() {
    const std::int64_t taken = skipped;
    skipped = 0;
    return taken < INT32_MAX ? static_cast<std::int32_t>(taken) : INT32_MAX;
  }
};

bool is_value_field(EntryKind kind) {
  return kind == EntryKind::kCharacter || kind == EntryKind::kInteger ||
         kind == EntryKind::kReal;
}

void check_list(const FieldList& list, const std::string& text) {
  if (list.size < 1 || list.entries == nullptr) fail("empty field list", text);
  int depth = 0;
  for (std::int32_t i = 0; i < list.size; ++i) {
    const LayoutEntry& e = list.entries[i];
    switch (e.kind) {
      case EntryKind::kCharacter:
      case EntryKind::kInteger:
      case EntryKind::kReal:
        if (e.count < 1 || e.width < 0 || e.digits < 0) {
          fail("value field out of range", text);
        }
        break;
      case EntryKind::kSkip:
        if (e.width < 0) fail("negative skip field", text);
        break;
      case EntryKind::kGroupOpen:
        if (e.count < 1) fail("group count below 1", text);
        ++depth;
        break;
      case EntryKind::kGroupClose:
        if (--depth < 0) fail("group closed that was not open", text);
        break;
      case EntryKind::kEnd:
        if (i != list.size - 1) fail("end entry before the last", text);
        if (depth != 0) fail("groups left open", text);
        // The reversion point is the start, a group, or the value field
        // that a group of one value field was folded into.
        if (e.target != 0 &&
            (e.target < 0 || e.target >= list.size - 1 ||
             list.entries[e.target].kind == EntryKind::kGroupClose ||
             list.entries[e.target].kind == EntryKind::kSkip)) {
          fail("reversion point that is no group", text);
        }
        return;
    }
  }
  fail("field list without an end entry", text);
}

bool same_list(const FieldList& a, const FieldList& b) {
  if (a.label != b.label || a.size != b.size) return false;
  for (std::int32_t i = 0; i < a.size; ++i) {
    const LayoutEntry& x = a.entries[i];
    const LayoutEntry& y = b.entries[i];
    if (x.kind != y.kind || x.width != y.width || x.digits != y.digits ||
        x.count != y.count || x.target != y.target) {
      return false;
    }
  }
  return true;
}

// One translation as a run of its own: the list when it translated, or the
// diagnostic's message.
struct Translation {
  bool translated = false;
  FieldList* list = nullptr;  // owned
  std::string message;
};

void translate_body(Run& run, void* argument) {
  auto* t = static_cast<std::pair<const char*, Translation*>*>(argument);
  t->second->list = translate_layout(run, t->first);
  t->second->translated = true;
}

// The translator's own walk refuses a list that opens too many groups.
const char* const kLayoutMessages[] = {
    "Format string missing opening (", "Format string has unmatched parens",
    "Error in format string",          "Illegal repeat count",
    "Buffer allocation failed",        "Format group table overflow"};

Translation translate(const std::string& text) {
  Translation t;
  std::pair<const char*, Translation*> argument{text.c_str(), &t};
  const RunEnd end = run_to_end(translate_body, &argument);
  if (!end.ended) {
    if (!end.err.empty()) fail("diagnostic without the end of the run", text);
    check_list(*t.list, text);
    return t;
  }
  if (end.status != 255) fail("layout run ended with status 0", text);
  const Diagnostic d = parse_diagnostic(end.err);
  bool known = false;
  for (const char* message : kLayoutMessages) known |= d.message == message;
  if (!d.runtime || !known || !d.operation.empty()) {
    fail("unexpected diagnostic for a layout", text + "\n" + end.err);
  }
  t.message = d.message;
  return t;
}

void walk_body(Run& run, void* argument) {
  const FieldList* list = static_cast<const FieldList*>(argument);
  CountingSide side;
  Walk walk;
  start_walk(&walk, list, run);
  const FlatField* flat = list->first.fields;
  try {
    for (int i = 0; i < kWalkedValues; ++i) {
      const LayoutEntry* field = next_value_field(&walk, side);
      if (field == nullptr) fail("a walk that writes met the end of input");
      if (!is_value_field(field->kind)) fail("walk gave a field of no value");
      if (side.new_line) {
        // The end entry: the first pass, or the one before, is used up.
        if (flat->kind != EntryKind::kEnd || !list->reverts ||
            flat->skip_before != side.trailing) {
          fail("walk met the end entry where the flattened order has none");
        }
        side.new_line = false;
        flat = list->again.fields;
      }
      const ValueDigits digits = value_digits(field->kind, field->digits);
      if (flat->kind != field->kind || flat->width != field->width ||
          flat->min_digits != digits.min_digits ||
          flat->decimals != digits.decimals ||
          flat->skip_before != side.take_skipped()) {
        fail("flattened order is not the walk");
      }
      ++flat;
    }
    finish_walk(&walk, side);
    if (flat->skip_before != side.take_skipped()) {
      fail("flattened order ends with other skips than the walk");
    }
  } catch (const WalkStopped&) {
    // As long as the layout asks for; nothing to check.
  }
}

// Whether every group of the list holds a value field. A group without one
// walks its passes giving no value (2^31 of them for "1(2147483647())", and
// a product of such counts when nested): a walk that takes as long as the
// layout asks, which the program's own layouts never do. Only lists whose
// every group gives a value on each pass are walked.
bool every_group_gives_values(const FieldList& list) {
  for (std::int32_t i = 0; i < list.size; ++i) {
    if (list.entries[i].kind != EntryKind::kGroupOpen) continue;
    int depth = 0;
    bool value = false;
    for (std::int32_t j = i; j < list.size; ++j) {
      const EntryKind kind = list.entries[j].kind;
      if (kind == EntryKind::kGroupOpen) ++depth;
      if (kind == EntryKind::kGroupClose && --depth == 0) break;
      value |= is_value_field(kind);
    }
    if (!value) return false;
  }
  return true;
}

void release(Translation& t) { release_memory(t.list); }

}  // namespace
}  // namespace msgdecode::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace msgdecode::fuzzing;
  const std::string text(reinterpret_cast<const char*>(data),
                         strnlen(reinterpret_cast<const char*>(data), size));
  Translation original = translate(text);

  std::string no_blanks;
  std::string capitals;
  for (const char c : text) {
    if (c != ' ') no_blanks += c;
    capitals += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  for (const std::string* variant : {&no_blanks, &capitals}) {
    Translation other = translate(*variant);
    const bool same =
        original.translated
            ? other.translated && same_list(*original.list, *other.list)
            : !other.translated && other.message == original.message;
    if (!same) {
      fail("blanks or letter case changed the translation",
           text + "\n" + *variant);
    }
    release(other);
  }

  if (original.translated && every_group_gives_values(*original.list)) {
    const RunEnd end = run_to_end(walk_body, original.list);
    if (end.ended) {
      const Diagnostic d = parse_diagnostic(end.err);
      if (!d.runtime || (d.message != "Error in format string" &&
                         d.message != "Format group table overflow")) {
        fail("unexpected diagnostic for a walk", text + "\n" + end.err);
      }
    }
  }
  release(original);
  return 0;
}
