#include "textio/line_input.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "decoder/layouts.h"
#include "listing_file.h"
#include "runtime/diagnostics.h"
#include "runtime/platform.h"
#include "support/run_program.h"

namespace msgdecode {
namespace {

// The text of the next field of `line`, taken as take_field takes it.
std::string next_field_text(InputLine* line, std::int32_t width, bool numeric) {
  const char* text = nullptr;
  const std::int32_t length = take_field(line, width, numeric, &text);
  return std::string(text, static_cast<std::size_t>(length));
}

using testing::all_lines;
using testing::ListingFile;
using testing::next_line;
using Lines = std::vector<std::string>;

// A window that reads and keeps 4096 bytes: its first load holds 8192
// bytes, and it moves on at every multiple of 4096 after that, so that small
// files reach its edges and lines longer than what it keeps.
constexpr std::int32_t kSmallWindow = 4096;

TEST(FetchLine, LineTerminatorsTabsAndOtherBytes) {
  struct Case {
    const char* name;
    std::string bytes;
    std::int32_t tab_width;
    bool disk;
    Lines lines;
  };
  const Case cases[] = {
      {"empty file", "", 8, true, {}},
      {"CR LF, no final LF", "A\r\nB", 8, true, {"A", "B"}},
      {"a lone CR vanishes", "A\rB\n", 8, true, {"AB"}},
      {"CRs anywhere", "\rA\r\r\n\r\n", 8, true, {"A", ""}},
      {"empty lines", "\n\n", 8, true, {"", ""}},
      {"tab width 8", "ab\tc\n", 8, true, {"ab      c"}},
      {"tab width 4", "ab\tc\n", 4, true, {"ab  c"}},
      {"tab width 0 keeps tabs", "ab\tc\n", 0, true, {"ab\tc"}},
      {"tab after 8 characters",
       "12345678\tx\t\n",
       8,
       true,
       {"12345678        x       "}},
      {"tab after a dropped CR", "a\r\tb\n", 8, true, {"a       b"}},
      {"NUL kept", std::string("a\0b\n", 4), 8, true, {std::string("a\0b", 3)}},
      {"Ctrl-Z after the last LF", "A\n\x1a", 8, true, {"A", "\x1a"}},
      // Not a disk file: the unterminated last line is delivered all the
      // same.
      {"no final LF, not a disk file", "A\nB", 8, false, {"A", "B"}},
      {"final LF, not a disk file", "A\nB\n", 8, false, {"A", "B"}},
  };
  for (const Case& c : cases) {
    ListingFile file(c.bytes, c.tab_width, c.disk);
    EXPECT_EQ(all_lines(file.stream()), c.lines) << c.name;
    // End of input stays until a step back.
    EXPECT_EQ(next_line(file.stream()), std::nullopt) << c.name;
    EXPECT_TRUE(file.stream()->end_of_input) << c.name;
  }
}

TEST(FetchLine, LinesOfAnyLength) {
  const std::string long_line(3 * kBlockSize + 17, 'x');
  std::string tabbed;
  for (int i = 0; i < 500; ++i) tabbed += "ab\t";
  std::string expanded;
  for (int i = 0; i < 500; ++i) expanded += "ab      ";
  ListingFile file("a\n" + long_line + "\r\n" + tabbed + "\nz");
  EXPECT_EQ(all_lines(file.stream()), (Lines{"a", long_line, expanded, "z"}));
}

TEST(FetchLine, TabsBeyondTheExactColumns) {
  const auto exact = static_cast<std::size_t>(kExactTabColumns);
  const std::string blanks(exact, ' ');
  std::string eights;  // 512 times "ab" and a tab of width 8: 4096 columns
  std::string expanded;
  for (std::size_t i = 0; i < exact / 8; ++i) {
    eights += "ab\t";
    expanded += "ab      ";
  }
  struct Case {
    std::string bytes;
    std::int32_t tab_width;
    std::string line;
  };
  const Case cases[] = {
      // Tabs that stop on the last exact column, then tabs past it: one
      // blank each.
      {eights + "x\ty\t\tz\t\n", 8, expanded + "x y  z "},
      // Tabs that would stop past the exact columns stop at the last.
      {std::string(exact - 46, '-') + "\ty\n", 100,
       std::string(exact - 46, '-') + std::string(46, ' ') + "y"},
      {"\tx\ty\t\n", 1 << 30, blanks + "x y "},
      {"ab\tc\td\n", 4095, "ab" + blanks.substr(0, 4093) + "c d"},
      {"ab\tc\n", 4097, "ab" + blanks.substr(0, exact - 2) + "c"},
      {"ab\t\rc\n", 4096, "ab" + blanks.substr(0, exact - 2) + "c"},
      // Characters that are not tabs are kept beyond them as anywhere.
      {std::string(exact + 10, 'y') + "\tz\n", 8,
       std::string(exact + 10, 'y') + " z"},
  };
  for (const Case& c : cases) {
    ListingFile file(c.bytes, c.tab_width);
    const Lines lines = all_lines(file.stream());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0] == c.line) << c.tab_width << " " << lines[0].size();
  }
}

TEST(FetchLine, LayoutsReadWithinTheExactTabColumns) {
  // Every column that a read through the block reader's layouts can look
  // at lies within the exact tab columns: fields are never wider than
  // their layout says and skips stop at the end of the line.
  for (const char* text :
       {kCheckCellsLayout, kDateLineLayout, kContinuationLayout}) {
    const FieldList& layout = testing::layout_of(text);
    for (const FlatPass& pass : {layout.first, layout.again}) {
      ASSERT_GT(pass.count, 0) << text;
      const std::int64_t last = pass.fields[pass.count - 1].end_column;
      EXPECT_LE(last, 78) << text;
      EXPECT_LT(last, kExactTabColumns) << text;
    }
  }
}

TEST(CutField, ShortLinesCommasAndSkips) {
  InputLine line;
  line.text = "12,345";
  line.length = 6;
  const char* text = nullptr;
  // A comma ends a numeric field early and is consumed.
  EXPECT_EQ(next_field_text(&line, 4, true), "12");
  EXPECT_EQ(line.column, 3);
  EXPECT_EQ(next_field_text(&line, 4, true), "345");
  EXPECT_EQ(line.column, 6);
  EXPECT_EQ(take_field(&line, 4, true, &text), 0);

  // In a character field a comma is an ordinary character.
  line.column = 0;
  EXPECT_EQ(next_field_text(&line, 4, false), "12,3");
  // Fewer characters than the width remain.
  EXPECT_EQ(next_field_text(&line, 4, false), "45");

  line.column = 1;
  line.skip(3);
  EXPECT_EQ(line.column, 4);
  line.skip(100);
  EXPECT_EQ(line.column, 6);

  line.column = 5;
  EXPECT_EQ(next_character(&line), '5');
  EXPECT_EQ(next_character(&line), -1);
  put_back(&line);
  EXPECT_EQ(next_character(&line), '5');
}

// The lines a file reads as, by a plain byte-at-a-time reading of the rules.
Lines expected_lines(const std::string& bytes, std::int32_t tab_width) {
  Lines lines;
  std::string line;
  for (char c : bytes) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else if (c == '\t' && tab_width != 0) {
      const auto width = static_cast<std::size_t>(tab_width);
      line.append(width - line.size() % width, ' ');
    } else if (c != '\r') {
      line += c;
    }
  }
  if (!bytes.empty() && bytes.back() != '\n') lines.push_back(line);
  return lines;
}

// Reads through the file with steps back in between and compares each read
// with the line the stream should then stand at.
void check_reads_and_steps_back(const std::string& bytes,
                                const std::string& what,
                                const std::vector<bool>& steps,
                                std::int32_t window) {
  const Lines lines = expected_lines(bytes, 8);
  ListingFile file(bytes, 8, true, window);
  std::size_t next = 0;  // the line the next read gives
  bool at_end = false;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (steps[i]) {
      std::optional<std::string> line = next_line(file.stream());
      if (next < lines.size()) {
        ASSERT_EQ(line, lines[next]) << what << " step " << i;
        ++next;
      } else {
        ASSERT_EQ(line, std::nullopt) << what << " step " << i;
        at_end = true;
      }
    } else {
      move_back_one_line(file.stream());
      if (at_end) {
        at_end = false;
      } else if (next > 0) {
        --next;
      }
    }
  }
}

TEST(StepBack, FourLinesBackStraddlingABlockBoundary) {
  // Four lines (one with a tab, all ended by CR LF) placed so that the block
  // boundary falls at every byte of them in turn: inside a line, between CR
  // and LF, right after a LF.
  const std::string four =
      "first\tline\r\nsecond line of four\r\n3rd\r\n"
      "the fourth line\r\n";
  const Lines four_lines = {"first   line", "second line of four", "3rd",
                            "the fourth line"};
  for (std::int32_t start = kBlockSize - 70; start <= kBlockSize + 1; ++start) {
    // Filler lines of 50 bytes, the first made longer to reach the start.
    const std::int32_t fillers = start / 50;
    std::string bytes(static_cast<std::size_t>(49 + start % 50), 'f');
    bytes += '\n';
    for (std::int32_t i = 1; i < fillers; ++i) {
      bytes += std::string(49, 'g') + '\n';
    }
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(start));
    bytes += four + "after\n";

    ListingFile file(bytes, 8, true, kSmallWindow);
    for (std::int32_t i = 0; i < fillers; ++i) next_line(file.stream());
    Lines read;
    for (int i = 0; i < 4; ++i) read.push_back(*next_line(file.stream()));
    ASSERT_EQ(read, four_lines) << "start " << start;
    for (int i = 0; i < 4; ++i) move_back_one_line(file.stream());
    read.clear();
    for (int i = 0; i < 4; ++i) read.push_back(*next_line(file.stream()));
    EXPECT_EQ(read, four_lines) << "start " << start;
    EXPECT_EQ(next_line(file.stream()), "after") << "start " << start;
    EXPECT_EQ(next_line(file.stream()), std::nullopt);
  }
}

TEST(StepBack, OverALineLongerThanABlock) {
  const std::string long_line(2 * kBlockSize + 100, 'L');
  ListingFile file("first\n" + long_line + "\nlast\n", 8, true, kSmallWindow);
  EXPECT_EQ(next_line(file.stream()), "first");
  EXPECT_EQ(next_line(file.stream()), long_line);
  EXPECT_EQ(next_line(file.stream()), "last");
  move_back_one_line(file.stream());
  move_back_one_line(file.stream());
  EXPECT_EQ(next_line(file.stream()), long_line);
  for (int i = 0; i < 3; ++i) move_back_one_line(file.stream());
  EXPECT_EQ(next_line(file.stream()), "first");
  EXPECT_EQ(next_line(file.stream()), long_line);
}

TEST(StepBack, BeforeTheFirstLine) {
  // Also when the first line spans several blocks.
  for (const std::string& first :
       {std::string("one"), std::string(kBlockSize + 5, 'o')}) {
    ListingFile file(first + "\ntwo\n", 8, true, kSmallWindow);
    EXPECT_EQ(next_line(file.stream()), first);
    move_back_one_line(file.stream());
    EXPECT_EQ(file.stream()->line_count, 0);
    move_back_one_line(file.stream());  // changes nothing
    EXPECT_EQ(file.stream()->line_count, 0);
    EXPECT_EQ(next_line(file.stream()), first);
    EXPECT_EQ(next_line(file.stream()), "two");
  }
}

TEST(StepBack, AfterEndOfInput) {
  for (const char* bytes : {"one\nlast\n", "one\nlast"}) {
    ListingFile file(bytes);
    EXPECT_EQ(all_lines(file.stream()), (Lines{"one", "last"}));
    move_back_one_line(file.stream());
    EXPECT_EQ(next_line(file.stream()), std::nullopt) << bytes;
    move_back_one_line(file.stream());
    move_back_one_line(file.stream());
    EXPECT_EQ(next_line(file.stream()), "last") << bytes;
    EXPECT_EQ(next_line(file.stream()), std::nullopt) << bytes;
  }
  ListingFile empty("");
  EXPECT_EQ(next_line(empty.stream()), std::nullopt);
  move_back_one_line(empty.stream());
  EXPECT_EQ(next_line(empty.stream()), std::nullopt);
  move_back_one_line(empty.stream());
  move_back_one_line(empty.stream());
  EXPECT_EQ(next_line(empty.stream()), std::nullopt);
}

TEST(StepBack, LastLineWithoutLineFeedIsDeliveredAgain) {
  ListingFile file("A\nB");
  EXPECT_EQ(next_line(file.stream()), "A");
  EXPECT_EQ(next_line(file.stream()), "B");
  move_back_one_line(file.stream());
  EXPECT_EQ(next_line(file.stream()), "B");
  move_back_one_line(file.stream());
  move_back_one_line(file.stream());
  EXPECT_EQ(next_line(file.stream()), "A");
  EXPECT_EQ(next_line(file.stream()), "B");
  EXPECT_EQ(next_line(file.stream()), std::nullopt);

  // Where the supplied line feed falls at the end of a block or in a block
  // of its own: no extra line, and stepping back over it stays in the last
  // real block.
  for (std::int32_t size :
       {kBlockSize - 1, kBlockSize, kBlockSize + 1, 2 * kBlockSize}) {
    std::string bytes = "head\n" +
                        std::string(static_cast<std::size_t>(size - 10), 'x') +
                        "\ntail";
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(size));
    const Lines lines = {
        "head", std::string(static_cast<std::size_t>(size - 10), 'x'), "tail"};
    ListingFile sized(bytes, 8, true, kSmallWindow);
    EXPECT_EQ(all_lines(sized.stream()), lines) << size;
    move_back_one_line(sized.stream());
    move_back_one_line(sized.stream());
    EXPECT_EQ(next_line(sized.stream()), "tail") << size;
    move_back_one_line(sized.stream());
    move_back_one_line(sized.stream());
    EXPECT_EQ(all_lines(sized.stream()), Lines(lines.begin() + 1, lines.end()))
        << size;
  }
}

TEST(StepBack, RandomReadsAndStepsBack) {
  // Files of many short lines, empty lines, CRs, tabs and lines longer than
  // a block, around multiples of the block size, with and without a final
  // line feed; random reads and steps back are checked line by line.
  std::mt19937 random(20240501);
  for (int round = 0; round < 40; ++round) {
    std::string bytes;
    const std::size_t size = static_cast<std::size_t>(kBlockSize) *
                                 static_cast<std::size_t>(1 + round % 3) -
                             40 + random() % 80;
    while (bytes.size() < size) {
      const unsigned kind = static_cast<unsigned>(random() % 20);
      if (kind == 0) {
        bytes += std::string(kBlockSize + random() % 300, 'L');
      } else if (kind == 1) {
        bytes += "";
      } else {
        bytes += std::string(random() % 90, 'a' + static_cast<char>(kind));
        if (kind == 2) bytes += "\tt";
      }
      bytes += random() % 2 ? "\r\n" : "\n";
    }
    bytes.resize(size);  // may cut a line, or a CR LF in two
    std::vector<bool> steps;
    for (int i = 0; i < 2500; ++i) steps.push_back(random() % 5 < 3);
    check_reads_and_steps_back(bytes, "round " + std::to_string(round), steps,
                               kSmallWindow);
    check_reads_and_steps_back(bytes, "round " + std::to_string(round), steps,
                               0);
  }
}

int g_reads = 0;
int g_seeks = 0;
int count_calls(PlatformCall call) {
  if (call == PlatformCall::kRead) ++g_reads;
  if (call == PlatformCall::kSeek) ++g_seeks;
  return 0;
}

TEST(StepBack, ReadsTheFileAgainOnlyBeyondTheWindow) {
  std::string bytes;
  for (int i = 0; bytes.size() < 4 * kSmallWindow - 100; ++i) {
    bytes += "line " + std::to_string(i) + "\r\n";
  }
  ListingFile file(bytes, 8, true, kSmallWindow);
  g_reads = g_seeks = 0;
  set_platform_fault_hook(count_calls);
  const Lines lines = all_lines(file.stream());
  // 8192 bytes, then 4096 more, then the short read of the rest.
  EXPECT_EQ(g_reads, 3);
  // After end of input the end of the file is still in the window.
  move_back_one_line(file.stream());
  move_back_one_line(file.stream());
  move_back_one_line(file.stream());
  EXPECT_EQ(next_line(file.stream()), lines[lines.size() - 2]);
  EXPECT_EQ(g_reads, 3);
  EXPECT_EQ(g_seeks, 0);
  // Back to the start: the window holds bytes 8192 on; each step back
  // beyond its first byte reads the 4096 bytes before it, once.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    move_back_one_line(file.stream());
  }
  EXPECT_EQ(file.stream()->read_position, 0);
  EXPECT_EQ(file.stream()->window_offset, 0);
  EXPECT_EQ(g_seeks, 2);
  EXPECT_EQ(g_reads, 5);
  set_platform_fault_hook(nullptr);
  EXPECT_EQ(all_lines(file.stream()), lines);
}

// Steps back as the block reader does, four lines and then one at a time,
// over a listing of 80-column lines: every byte of the file is read once, by
// one read per kWindowRead bytes after the first load, and no step back
// needs a seek or a read.
TEST(StepBack, BlockReaderStepsBackWithinTheWindow) {
  std::string bytes;
  for (int i = 0; bytes.size() < 5 * static_cast<std::size_t>(kWindowRead);
       ++i) {
    char line[96];
    std::snprintf(line, sizeof line, "%-79d\n", i);
    bytes += line;
  }
  const Lines lines = expected_lines(bytes, 8);
  ListingFile file(bytes);
  TextStream* stream = file.stream();
  g_reads = g_seeks = 0;
  set_platform_fault_hook(count_calls);
  std::size_t next = 0;
  auto read = [&] {
    ASSERT_EQ(next_line(stream), lines[next]) << next;
    ++next;
  };
  while (next + 5 <= lines.size()) {
    for (int i = 0; i < 4; ++i) read();
    for (int i = 0; i < 4; ++i) move_back_one_line(stream);
    next -= 4;
    read();
    move_back_one_line(stream);
    --next;
    for (int i = 0; i < 5; ++i) read();
  }
  set_platform_fault_hook(nullptr);
  // The first load holds kWindowRead + kWindowKeep bytes.
  const auto after_first =
      static_cast<std::int64_t>(bytes.size()) - (kWindowRead + kWindowKeep);
  EXPECT_EQ(g_reads, 1 + (after_first + kWindowRead - 1) / kWindowRead);
  EXPECT_EQ(g_seeks, 0);
}

// Two streams read at the same time: the one that read its first block last
// is the one whose lines and left block are remembered; the other one, also
// when it was remembered before, reads as without them.
TEST(StepBack, TwoStreamsAtOnce) {
  auto listing = [](char letter) {
    std::string bytes;
    for (int i = 0; bytes.size() < 3 * kBlockSize; ++i) {
      bytes += std::string(static_cast<std::size_t>(1 + i % 70), letter) +
               std::to_string(i) + "\n";
    }
    return bytes;
  };
  const std::string bytes_a = listing('a');
  const std::string bytes_b = listing('b');
  const Lines lines_a = expected_lines(bytes_a, 8);
  const Lines lines_b = expected_lines(bytes_b, 8);
  ListingFile a(bytes_a, 8, true, kSmallWindow);
  ListingFile b(bytes_b, 8, true, kSmallWindow);
  std::mt19937 random(7);
  std::size_t next_a = 0;
  std::size_t next_b = 0;
  for (int i = 0; i < 20000; ++i) {
    // The first stream alone at first, stepping back over its boundaries,
    // then both in turn.
    const bool on_a = i < 3000 || random() % 2 == 0;
    TextStream* stream = on_a ? a.stream() : b.stream();
    std::size_t& next = on_a ? next_a : next_b;
    const Lines& lines = on_a ? lines_a : lines_b;
    if (random() % 5 < 3) {
      if (next == lines.size()) continue;
      ASSERT_EQ(next_line(stream), lines[next]) << i;
      ++next;
    } else if (next > 0) {
      move_back_one_line(stream);
      --next;
    }
  }
}

int fail_allocation(PlatformCall call) {
  return call == PlatformCall::kAllocate ? 8 : 0;  // not enough memory
}

TEST(FetchLine, NoMemoryForALongLine) {
  // Longer than any line the buffer has held so far.
  ListingFile file(std::string(64 * kBlockSize, 'x') + "\n");
  testing::RunResult result = testing::run_to_end(file.run(), [&] {
    begin_operation(file.run(), Operation::kRead, 1);
    set_platform_fault_hook(fail_allocation);
    next_line(file.stream());
  });
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(result.err, testing::runtime_error_text("Buffer allocation failed",
                                                    "READ(UNIT=1"));
}

// A stream that reads early (read_on_early, tried before every line) gives
// the lines a stream without it gives, and a read that fails early fails
// the run where the window reaches that read's bytes: after the same lines,
// with the same code and system error number, from a read at the same
// offset. Without the failure both read to the end.
TEST(ReadOnEarly, SameLinesAndTheFailureWhereTheWindowMeetsIt) {
  std::string bytes;
  for (int i = 0; i < 400; ++i) {
    const auto tail = static_cast<std::size_t>(i % 23);
    bytes += "line " + std::to_string(1000 + i * 7) + std::string(tail, 'x') +
             "\n";
  }
  struct Outcome {
    Lines lines;
    std::int32_t code = 0;
    std::int32_t system_error = 0;
    int early_reads = 0;
  };
  auto read_all = [&bytes](bool early, std::int64_t fault_at) {
    Outcome outcome;
    set_read_fault_at(fault_at, fault_at > 0 ? 31 : kSuccess);
    ListingFile file(bytes, 8, true, kSmallWindow / 16);
    file.run().diagnostics = [](void*, const char*, std::size_t) {};
    TextStream* stream = file.stream();
    stream->reads_early = early;
    try {
      for (;;) {
        if (early && read_on_early(stream)) ++outcome.early_reads;
        std::optional<std::string> line = next_line(stream);
        if (!line) break;
        outcome.lines.push_back(*line);
      }
    } catch (const RunEnded& ended) {
      outcome.code = ended.code;
      outcome.system_error = ended.system_error;
    }
    set_read_fault_at(0, kSuccess);
    return outcome;
  };
  const auto last = static_cast<std::int64_t>(bytes.size()) - 1;
  for (const std::int64_t fault_at :
       {std::int64_t{0}, std::int64_t{1000}, std::int64_t{3333}, last}) {
    SCOPED_TRACE(fault_at);
    const Outcome plain = read_all(false, fault_at);
    const Outcome early = read_all(true, fault_at);
    EXPECT_EQ(early.lines, plain.lines);
    EXPECT_EQ(early.code, plain.code);
    EXPECT_EQ(early.system_error, plain.system_error);
    EXPECT_EQ(plain.code, fault_at > 0 ? 31 : 0);
    EXPECT_GT(early.early_reads, 0);
    if (fault_at == 0) {
      EXPECT_EQ(plain.lines.size(), 400u);
    }
  }
}

}  // namespace
}  // namespace msgdecode
