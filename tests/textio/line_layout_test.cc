#include "textio/line_layout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "decoder/layouts.h"
#include "listing_file.h"
#include "runtime/platform.h"
#include "support/run_program.h"
#include "textio/listing_file.h"

namespace msgdecode {
namespace {

using testing::run_in_process;
using testing::TranslatedLayout;

// The program's layouts, translated once for the whole test.
const FieldList& program_layout(const char* layout) {
  return testing::layout_of(layout);
}

// The field list written out: "skip6 i4.1 (6 skip1 i2.1 ) end->0".
std::string render(const FieldList& list) {
  std::string text;
  for (std::int32_t i = 0; i < list.size; ++i) {
    const LayoutEntry& entry = list.entries[i];
    std::string item;
    const std::string count =
        entry.count != 1 ? std::to_string(entry.count) + "*" : "";
    switch (entry.kind) {
      case EntryKind::kCharacter:
        item = count + "a" + (entry.width ? std::to_string(entry.width) : "");
        break;
      case EntryKind::kInteger:
        item = count + "i" + std::to_string(entry.width) + "." +
               std::to_string(entry.digits);
        break;
      case EntryKind::kReal:
        item = count + "f" + std::to_string(entry.width) + "." +
               std::to_string(entry.digits);
        break;
      case EntryKind::kSkip:
        item = "skip" + std::to_string(entry.width);
        break;
      case EntryKind::kGroupOpen:
        item = "(" + std::to_string(entry.count);
        break;
      case EntryKind::kGroupClose:
        item = ")";
        break;
      case EntryKind::kEnd:
        item = "end->" + std::to_string(entry.target);
        break;
    }
    text += (text.empty() ? "" : " ") + item;
  }
  return text;
}

TEST(TranslateLayout, TheProgramsLayouts) {
  struct Case {
    const char* layout;
    std::int32_t label;
    const char* field_list;
  };
  const Case cases[] = {
      {kCheckCellsLayout, 1001, "20*a end->0"},
      {kDateLineLayout, 1002,
       "skip6 i4.1 (6 skip1 i2.1 ) (4 f11.0 skip2 ) end->6"},
      {kContinuationLayout, 1003, "skip28 (4 f11.0 skip2 ) end->1"},
      {kDecodedLineLayout, 2001,
       "i4.1 skip1 (6 i2.1 skip1 ) i7.1 f8.0 f8.0 14*f10.3 end->9"},
  };
  msgdecode::Run run;
  for (const Case& c : cases) {
    KeptLayout kept(c.layout);
    EXPECT_FALSE(kept.translated());
    const FieldList& list = kept.list(run);
    EXPECT_TRUE(kept.translated());
    EXPECT_EQ(list.label, c.label);
    EXPECT_EQ(render(list), c.field_list) << c.label;
    // Translated once and kept.
    EXPECT_EQ(&kept.list(run), &list);
  }
}

TEST(TranslateLayout, NotationForms) {
  struct Case {
    const char* text;
    const char* field_list;
  };
  const Case cases[] = {
      // Case, blanks (also inside numbers) and optional commas.
      {"1002 ( 6 X , I 4 , 6 ( 1x , i 2 ) , 4 ( F 1 1 . 0 , 2 x ) )",
       "skip6 i4.1 (6 skip1 i2.1 ) (4 f11.0 skip2 ) end->6"},
      {"1002(6xi4,6(1x i2)4(f11.0,2x))",
       "skip6 i4.1 (6 skip1 i2.1 ) (4 f11.0 skip2 ) end->6"},
      {"7(i4)", "i4.1 end->0"},
      {"7(I4)", "i4.1 end->0"},
      {"7(i 4)", "i4.1 end->0"},
      // Text behind the outermost list is never looked at.
      {"7(a)junk((", "a end->0"},
      // Blanks vanish also between numbers: "i4 6" is i46.
      {"(i4 6x)", "i46.1 skip1 end->0"},
      {"(x,3x,a5,i4.3,I6.0,f8.2,0x)",
       "skip1 skip3 a5 i4.3 i6.0 f8.2 skip0 end->0"},
      {"(3i2,2a)", "3*i2.1 2*a end->0"},
      // The reversion point is the last group directly in the outermost
      // list, inner groups notwithstanding.
      {"(a,2(i3,x),3(f4.1,2(x,a)),i1)",
       "a (2 i3.1 skip1 ) (3 f4.1 (2 skip1 a ) ) i1.1 end->5"},
      // A group around one value field is that field repeated.
      {"(x,14(f10.3))", "skip1 14*f10.3 end->1"},
      {"(2(3(a)))", "6*a end->0"},
      {"()", "end->0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(render(TranslatedLayout(c.text).list()), c.field_list) << c.text;
  }
}

// One pass of the flattened order written out, one "skip:field*run@end" per
// use and the skips after the last: "6:i4*1@10 1:i2*1@13 ... |2".
std::string render_pass(const FlatPass& pass) {
  std::string text;
  for (std::int32_t i = 0; i < pass.count; ++i) {
    const FlatField& field = pass.fields[i];
    const char kind = field.kind == EntryKind::kCharacter ? 'a'
                      : field.kind == EntryKind::kInteger ? 'i'
                                                          : 'f';
    text += std::to_string(field.skip_before) + ":" + kind +
            std::to_string(field.width) + "*" + std::to_string(field.run) +
            "@" + std::to_string(field.end_column) + " ";
  }
  return text + "|" + std::to_string(pass.fields[pass.count].skip_before);
}

// Both passes: "first / again", or "first / stops" for a list that does
// not revert.
std::string render_order(const FieldList& list) {
  return render_pass(list.first) + " / " +
         (list.reverts ? render_pass(list.again) : "stops");
}

TEST(TranslateLayout, FlattenedOrder) {
  struct Case {
    const char* text;
    std::string order;
  };
  std::string twenty_cells;
  for (int i = 20; i >= 1; --i) {
    twenty_cells += "0:a0*" + std::to_string(i) + "@0 ";
  }
  const std::string four_reals =
      "0:f11*1@11 2:f11*1@24 2:f11*1@37 2:f11*1@50 |2";
  const std::string three_thousand_skips = "3000:a0*1@3000 |0";
  const Case cases[] = {
      {kDateLineLayout,
       ("6:i4*1@10 1:i2*1@13 1:i2*1@16 1:i2*1@19 1:i2*1@22 1:i2*1@25 "
        "1:i2*1@28 0:f11*1@39 2:f11*1@52 2:f11*1@65 2:f11*1@78 |2 / " +
        four_reals)},
      {kContinuationLayout,
       "28:f11*1@39 2:f11*1@52 2:f11*1@65 2:f11*1@78 |2 / " + four_reals},
      // Without groups the list reverts to its start.
      {"(2x,i3,0x,f6.2,3x)", "2:i3*1@5 0:f6*1@11 |3 / 2:i3*1@5 0:f6*1@11 |3"},
      {"(3i2,2(x,a))",
       "0:i2*3@2 0:i2*2@4 0:i2*1@6 1:a0*1@7 1:a0*1@8 |0 / "
       "1:a0*1@1 1:a0*1@2 |0"},
      {"()", "|0 / stops"},
      {"(3x)", "|3 / stops"},
      {"(i2,(1x))", "0:i2*1@2 |1 / stops"},
      // A group without fields walked many times adds up its skips.
      {"(3000(x),a)", three_thousand_skips + " / " + three_thousand_skips},
  };
  EXPECT_EQ(render_order(program_layout(kCheckCellsLayout)),
            twenty_cells + "|0 / " + twenty_cells + "|0");
  for (const Case& c : cases) {
    EXPECT_EQ(render_order(TranslatedLayout(c.text).list()), c.order) << c.text;
  }
}

int fail_allocation(PlatformCall call) {
  return call == PlatformCall::kAllocate ? 8 : 0;  // not enough memory
}

TEST(TranslateLayout, MalformedTextsEndTheRun) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"1001 20a)", "Format string missing opening ("},
      {"", "Format string missing opening ("},
      {"10a1(a)", "Format string missing opening ("},
      {"1001(20a", "Format string has unmatched parens"},
      {"1001(2(a)", "Format string has unmatched parens"},
      {"1001(a,3", "Format string has unmatched parens"},
      {"1001(q)", "Error in format string"},
      {"1001(f10)", "Error in format string"},
      {"1001(f10.)", "Error in format string"},
      {"1001(i)", "Error in format string"},
      {"1001(i4.)", "Error in format string"},
      {"1001(i-4)", "Error in format string"},
      {"1001(a-1)", "Error in format string"},
      {"1001(-2x)", "Error in format string"},
      {"1001(0(a))", "Illegal repeat count"},
      {"1001(0a)", "Illegal repeat count"},
      {"1001(-2(a))", "Illegal repeat count"},
      {"1001(a,2)", "Illegal repeat count"},
      // Lists that cannot be flattened: too many uses of fields, too many
      // steps of the walk (too many open groups: see WalkLayout).
      {"(4097a)", "Error in format string"},
      {"(2(2049i2))", "Error in format string"},
      {"(9999(9999(1x)),i2)", "Error in format string"},
      {"1(2147483647())", "Error in format string"},
  };
  for (const Case& c : cases) {
    testing::RunResult result = run_in_process([&](msgdecode::Run& run) {
      release_memory(translate_layout(run, c.text));
    });
    EXPECT_EQ(result.status, 255) << c.text;
    // No operation is under way: no third line.
    EXPECT_EQ(result.err, testing::runtime_error_text(c.message)) << c.text;
  }
  testing::RunResult result = run_in_process([](msgdecode::Run& run) {
    set_platform_fault_hook(fail_allocation);
    release_memory(translate_layout(run, "1001(20a)"));
  });
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(result.err,
            testing::runtime_error_text("Buffer allocation failed"));
}

// A line side that records where each value field lies: line number and
// 1-based first and last column, taking a field advances the column.
struct RecordingLine {
  std::int32_t line = 1;
  std::int32_t column = 0;
  std::int32_t lines_left = 100;  // new lines available before end of input

  void skip(std::int32_t columns) { column += columns; }
  bool advance_line() {
    if (lines_left == 0) return false;
    --lines_left;
    ++line;
    column = 0;
    return true;
  }
};

struct Placed {
  std::int32_t line, first, last;
  bool operator==(const Placed&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Placed& p) {
  return out << "line " << p.line << " columns " << p.first << "-" << p.last;
}

// Walks `values` values through the list in `run` (a fresh one when none is
// given) and finishes the walk.
std::vector<Placed> walk(const FieldList& list, int values, RecordingLine* side,
                         Run* run = nullptr) {
  Run own;
  Walk state;
  start_walk(&state, &list, run != nullptr ? *run : own);
  std::vector<Placed> placed;
  for (int i = 0; i < values; ++i) {
    const LayoutEntry* field = next_value_field(&state, *side);
    if (field == nullptr) break;
    const std::int32_t width = field->width == 0 ? 1 : field->width;
    placed.push_back({side->line, side->column + 1, side->column + width});
    side->column += width;
  }
  finish_walk(&state, *side);
  return placed;
}

TEST(WalkLayout, Layout1002WithElevenValues) {
  RecordingLine side;
  const std::vector<Placed> expected = {{1, 7, 10},  {1, 12, 13}, {1, 15, 16},
                                        {1, 18, 19}, {1, 21, 22}, {1, 24, 25},
                                        {1, 27, 28}, {1, 29, 39}, {1, 42, 52},
                                        {1, 55, 65}, {1, 68, 78}};
  EXPECT_EQ(walk(program_layout(kDateLineLayout), 11, &side), expected);
  // The trailing skip of two columns is performed; no new line.
  EXPECT_EQ(side.column, 80);
  EXPECT_EQ(side.line, 1);
}

TEST(WalkLayout, Layout1002WithFifteenValuesRevertsToTheGroupOfReals) {
  RecordingLine side;
  const std::vector<Placed> placed =
      walk(program_layout(kDateLineLayout), 15, &side);
  ASSERT_EQ(placed.size(), 15u);
  const std::vector<Placed> tail(placed.begin() + 11, placed.end());
  const std::vector<Placed> expected = {
      {2, 1, 11}, {2, 14, 24}, {2, 27, 37}, {2, 40, 50}};
  EXPECT_EQ(tail, expected);
  EXPECT_EQ(side.column, 52);
}

TEST(WalkLayout, Layout1003) {
  RecordingLine side;
  const std::vector<Placed> expected = {
      {1, 29, 39}, {1, 42, 52}, {1, 55, 65}, {1, 68, 78}};
  EXPECT_EQ(walk(program_layout(kContinuationLayout), 4, &side), expected);
}

TEST(WalkLayout, Layout1001WithFewerAndMoreValuesThanFields) {
  RecordingLine side;
  std::vector<Placed> placed =
      walk(program_layout(kCheckCellsLayout), 8, &side);
  ASSERT_EQ(placed.size(), 8u);
  EXPECT_EQ(placed.back(), (Placed{1, 8, 8}));
  EXPECT_EQ(side.column, 8);  // stopped with 12 repeats left

  side = RecordingLine();
  placed = walk(program_layout(kCheckCellsLayout), 21, &side);
  ASSERT_EQ(placed.size(), 21u);
  EXPECT_EQ(placed[19], (Placed{1, 20, 20}));
  EXPECT_EQ(placed[20], (Placed{2, 1, 1}));
}

TEST(WalkLayout, EndOfInputAtTheEndEntry) {
  RecordingLine side;
  side.lines_left = 0;
  EXPECT_EQ(walk(program_layout(kCheckCellsLayout), 25, &side).size(), 20u);
}

TEST(WalkLayout, FinishingPerformsTrailingSkips) {
  struct Case {
    const char* text;
    int values;
    std::int32_t column;  // where the finished walk leaves the column
  };
  const Case cases[] = {
      // One value of 1002: the "1x" of the group after it is performed.
      {kDateLineLayout, 1, 11},
      {kDateLineLayout, 0, 6},
      {"(a,2(3x),4x)", 1, 11},
      // A group with passes left leads back into its body.
      {"(2(a,3x),5x)", 1, 4},
      {"(2(a,3x),5x)", 2, 13},
      // Repeats left stop the walk at once.
      {"(2a,5x)", 1, 1},
      {"(a,5x,3(2x,a))", 4, 15},
  };
  for (const Case& c : cases) {
    RecordingLine side;
    walk(TranslatedLayout(c.text).list(), c.values, &side);
    EXPECT_EQ(side.column, c.column) << c.text << " with " << c.values;
    EXPECT_EQ(side.line, 1) << c.text;
  }
}

std::string nested(int depth) {
  std::string text = "1(";
  for (int i = 0; i < depth; ++i) text += "1(";
  text += "a,a";
  for (int i = 0; i < depth; ++i) text += ")";
  return text + ")";
}

TEST(WalkLayout, TwentyOneOpenGroupsOverflow) {
  RecordingLine side;
  EXPECT_EQ(walk(TranslatedLayout(nested(20).c_str()).list(), 3, &side).size(),
            3u);
  // The translator's own walk meets the overflow: such a list is refused,
  // also when the innermost group holds a single value field.
  const std::string single_field =
      "(" + std::string(21, '(') + "a" + std::string(21, ')') + ")";
  for (const std::string& text : {nested(21), single_field}) {
    testing::RunResult result = run_in_process([&](msgdecode::Run& run) {
      release_memory(translate_layout(run, text.c_str()));
    });
    EXPECT_EQ(result.status, 255) << text;
    EXPECT_EQ(result.err,
              testing::runtime_error_text("Format group table overflow"))
        << text;
  }
}

TEST(WalkLayout, NoValueFieldAfterTheReversionPoint) {
  // Such a layout would start new lines for ever without giving a field.
  const TranslatedLayout no_value_field("(2x)");
  testing::RunResult result = run_in_process([&](msgdecode::Run& run) {
    RecordingLine side;
    walk(no_value_field.list(), 1, &side, &run);
  });
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(result.err, testing::runtime_error_text("Error in format string"));
}

}  // namespace
}  // namespace msgdecode
