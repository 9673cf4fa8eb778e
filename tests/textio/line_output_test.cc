#include "textio/line_output.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "decoder/layouts.h"
#include "runtime/connections.h"
#include "runtime/platform.h"
#include "runtime/run.h"
#include "support/run_program.h"
#include "support/walk_reference.h"
#include "textio/line_layout.h"
#include "textio/listing_file.h"

namespace msgdecode {
namespace {

using ::msgdecode::testing::run_in_process;
using ::msgdecode::testing::RunResult;
using ::msgdecode::testing::TempDir;
using ::msgdecode::testing::TranslatedLayout;

constexpr char kCrLf[] = "\r\n";
constexpr char kDiskFull[] = "There is not enough space on the disk.";

// Connection 2 of the run to `path`, and a text stream over it that lasts
// as long as the test program.
TextStream* connect_output(msgdecode::Run& run, const std::string& path) {
  static std::vector<std::unique_ptr<TextStream>> streams;
  Connection* connection = connect_stream(
      run, 2, path.data(), static_cast<std::int32_t>(path.size()));
  streams.push_back(std::make_unique<TextStream>(connection));
  return streams.back().get();
}

// One write statement of integer values.
void write_integers(TextStream* out, const FieldList& list,
                    const std::vector<std::int32_t>& integers) {
  std::vector<OutputValue> values;
  for (std::int32_t v : integers) values.push_back(integer_value(v));
  write_through_layout(out, list, values.data(),
                       static_cast<std::int32_t>(values.size()));
}

// A line of `width` characters: blanks and a final "7".
std::string line_of(int width) {
  return std::string(static_cast<std::size_t>(width - 1), ' ') + "7" + kCrLf;
}

std::string width_layout(int width) {
  return "9000(i" + std::to_string(width) + ")";
}

void write_line_of(TextStream* out, int width) {
  write_integers(out, TranslatedLayout(width_layout(width).c_str()).list(),
                 {7});
}

// What a test traced while its run went on.
std::string g_trace;
void trace(const std::string& text) { g_trace += text; }

// The output stream whose writes trace_writes traces.
const TextStream* g_traced = nullptr;

// Traces every write of the output stream as "W<position>/<file size> ", the
// position and size before the bytes go out.
int trace_writes(PlatformCall call) {
  if (call != PlatformCall::kWrite) return 0;
  std::int64_t position = 0;
  std::int64_t size = 0;
  testing::position_and_size(g_traced->connection->handle, &position, &size);
  char text[64];
  const int length = std::snprintf(text, sizeof text, "W%lld/%lld ",
                                   static_cast<long long>(position),
                                   static_cast<long long>(size));
  trace(std::string(text, static_cast<std::size_t>(length)));
  return 0;
}

int fail_writes(PlatformCall call) {
  return call == PlatformCall::kWrite ? 112 : 0;  // disk full
}

int fail_allocations(PlatformCall call) {
  return call == PlatformCall::kAllocate ? 8 : 0;  // not enough memory
}

// Refuses the first open of a file, the one for reading and writing, as
// access denied: the file is then opened for reading only.
int g_opens = 0;
int refuse_first_open(PlatformCall call) {
  if (call != PlatformCall::kOpen) return 0;
  return g_opens++ == 0 ? 5 : 0;
}

struct LayoutCase {
  const char* layout;
  std::vector<std::int32_t> values;
  std::string expected;
};

TEST(WriteThroughLayoutTest, PlacesFieldsSkipsAndLines) {
  const LayoutCase cases[] = {
      // A skip between fields gives blanks; a skip at the end adds nothing.
      {"9001(i3,2x,i2,3x)", {7, 42}, "  7  42\r\n"},
      // More values than fields: new lines from the reversion point.
      {"9002(2i3)", {1, 2, 3}, "  1  2\r\n  3\r\n"},
      {"9003(i1,2(1x,i1))", {1, 2, 3, 4, 5, 6, 7}, "1 2 3\r\n 4 5\r\n 6 7\r\n"},
      // The first character is data like any other.
      {"9004(i2)", {-5}, "-5\r\n"},
      {"9004(i2)", {1}, " 1\r\n"},
      // No values: only the leading skip, which adds nothing.
      {"9005(3x,i2)", {}, "\r\n"},
      // Lines beyond the first size of the line buffer, grown by a skip and
      // by a field, then reused.
      {"9006(i4,3000x,i4)",
       {1, 2},
       "   1" + std::string(3000, ' ') + "   2" + kCrLf},
      {"9007(i1500)",
       {1, 2, 3},
       std::string(1499, ' ') + "1\r\n" + std::string(1499, ' ') + "2\r\n" +
           std::string(1499, ' ') + "3\r\n"},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.layout);
    TempDir dir;
    const TranslatedLayout list(c.layout);
    const RunResult result = run_in_process([&](msgdecode::Run& run) {
      write_integers(connect_output(run, dir.file("out")), list.list(),
                     c.values);
      end_run(run);
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(dir.read("out"), c.expected);
  }
}

// A write statement through a layout's flattened order places the same
// texts in the same columns as the walk of the list: layouts with skips
// before, between and after fields, a field of no width, repeats and groups,
// with up to as many values as the fields before the end entry and more.
TEST(WriteThroughLayoutTest, FlattenedOrderWritesAsTheWalkOfTheList) {
  const char* const layouts[] = {
      kDecodedLineLayout,  "9101(2x,i3,0x,f6.2,3x)", "9102(i0,2x,i2,4x)",
      "9103(3(i2,1x),2x)", "9104(f5.1,i3.2,4x,a)",   "9105(14(f10.3))"};
  std::uint64_t state = 0x2545F4914F6CDD1Du;
  auto draw = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (const char* text : layouts) {
    SCOPED_TRACE(text);
    const TranslatedLayout translated(text);
    const FieldList& list = translated.list();
    // The same statements for both: integers for integer fields, reals for
    // the others, 0 up to 30 of them.
    std::vector<std::vector<OutputValue>> statements;
    for (int i = 0; i < 300; ++i) {
      std::vector<OutputValue> values;
      const int count = static_cast<int>(draw() % 31);
      msgdecode::Run walk_run;
      Walk walk;
      start_walk(&walk, &list, walk_run);
      struct NoLine {
        void skip(std::int32_t) {}
        bool advance_line() { return true; }
      } side;
      for (int v = 0; v < count; ++v) {
        const LayoutEntry* field = next_value_field(&walk, side);
        const std::uint64_t bits = draw();
        if (field->kind == EntryKind::kInteger) {
          values.push_back(integer_value(
              static_cast<std::int32_t>(bits % 2000001) - 1000000));
        } else {
          const float magnitude = static_cast<float>(bits % 8192);
          values.push_back(
              real_value(((bits >> 20) & 1 ? -magnitude : magnitude) /
                         (1.0f + static_cast<float>((bits >> 24) % 4 * 333))));
        }
      }
      statements.push_back(values);
    }
    TempDir dir;
    for (const bool by_order : {true, false}) {
      const RunResult result = run_in_process([&](msgdecode::Run& run) {
        TextStream* out =
            connect_output(run, dir.file(by_order ? "order" : "walk"));
        for (const std::vector<OutputValue>& values : statements) {
          const auto count = static_cast<std::int32_t>(values.size());
          if (by_order) {
            write_through_layout(out, list, values.data(), count);
          } else {
            testing::write_by_walk(out, list, values.data(), count);
          }
        }
        end_run(run);
      });
      EXPECT_EQ(result.status, 0);
    }
    EXPECT_EQ(dir.read("order"), dir.read("walk"));
  }
}

TEST(LineOutputTest, LineEndsAtRightmostWrittenColumn) {
  TempDir dir;
  const RunResult result = run_in_process([&](msgdecode::Run& run) {
    TextStream* out = connect_output(run, dir.file("out"));
    begin_output_line(out);
    put_field_text(out, "ab", 2);
    skip_columns(out, 3);
    put_field_text(out, "c", 1);
    skip_columns(out, 4);
    end_output_line(out);
    begin_output_line(out);  // the next line starts empty
    skip_columns(out, 2);
    put_field_text(out, "d", 1);
    end_output_line(out);
    end_run(run);
  });
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(dir.read("out"), "ab   c\r\n  d\r\n");
}

struct BlockCase {
  const char* name;
  std::vector<int> widths;  // line widths, terminator not counted
  std::string trace;        // "L " after each line, "W<pos>/<size> " writes
};

std::string lines_traced(int count) {
  std::string t;
  for (int i = 0; i < count; ++i) t += "L ";
  return t;
}

TEST(LineOutputTest, DiskBlocksEndAtALineEnd) {
  // 348 lines of 188 bytes hold 65424 bytes, short of a block; the 349th
  // brings the buffer to 65612 and it goes out with that line.
  const std::vector<int> lines_348(348, 186);
  std::vector<int> lines_349 = lines_348;
  lines_349.push_back(186);
  std::vector<int> then_wide = lines_348;
  then_wide.push_back(69998);  // 70000 bytes: more than the buffer has left
  const BlockCase cases[] = {
      {"short of a block: written at the close", lines_348,
       lines_traced(348) + "W0/0 "},
      {"a block's worth: written with the line that makes it", lines_349,
       lines_traced(348) + "W0/0 L "},
      // The held lines go out whole before the wide line is stored; it then
      // makes a block of its own.
      {"a line that does not fit the rest of the buffer", then_wide,
       lines_traced(348) + "W0/0 W65424/65424 L "},
      // Only a line longer than the whole buffer is split: the full buffer
      // goes out when a further byte comes, the rest once stored.
      {"a line longer than the buffer", {199998}, "W0/0 W131072/131072 L "},
      {"after it, a short line waits for the close",
       {199998, 186},
       "W0/0 W131072/131072 L L W200000/200000 "},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    g_trace.clear();
    const RunResult result = run_in_process([&](msgdecode::Run& run) {
      TextStream* out = connect_output(run, dir.file("out"));
      g_traced = out;
      set_platform_fault_hook(trace_writes);
      for (int width : c.widths) {
        write_line_of(out, width);
        trace("L ");
      }
      end_run(run);
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(g_trace, c.trace);
    std::string expected;
    for (int width : c.widths) expected += line_of(width);
    EXPECT_EQ(dir.read("out"), expected);
  }
}

// The write trace and the table of a run that writes its lines through
// write_lines(out, way), way 0 or 1, over an old longer table or into a
// fresh one.
struct TracedRun {
  std::string trace;
  std::string table;
};
template <typename WriteLines>
TracedRun traced_run(bool old_table, int way, const WriteLines& write_lines) {
  TempDir dir;
  if (old_table) dir.write("out", std::string(300000, 'x'));
  g_trace.clear();
  const RunResult result = run_in_process([&](msgdecode::Run& run) {
    TextStream* out = connect_output(run, dir.file("out"));
    g_traced = out;
    set_platform_fault_hook(trace_writes);
    write_lines(out, way);
    end_run(run);
  });
  EXPECT_EQ(result.status, 0);
  return {g_trace, dir.read("out")};
}

// Ended lines stored by put_ended_lines go out as the write statements of
// the same lines send them: the same writes at the same places, the same
// bytes, over an old longer table and into a fresh one.
TEST(LineOutputTest, EndedLinesGoOutAsTheirWriteStatements) {
  const std::string line = line_of(186);
  std::string lines;
  for (int i = 0; i < 1000; ++i) lines += line;
  // Runs of lines as a caller hands them over: one, several, many.
  const int runs[] = {1, 2, 346, 1, 3, 500, 147};
  const auto write_lines = [&](TextStream* out, int way) {
    write_line_of(out, 186);
    const char* next = lines.data();
    for (const int count : runs) {
      if (way == 0) {
        for (int i = 0; i < count; ++i) write_line_of(out, 186);
      } else {
        put_ended_lines(out, next, count, 188);
      }
      next += count * 188;
      trace("R ");
    }
  };
  for (const bool old_table : {false, true}) {
    SCOPED_TRACE(old_table ? "over an old table" : "fresh table");
    const TracedRun statements = traced_run(old_table, 0, write_lines);
    const TracedRun ended = traced_run(old_table, 1, write_lines);
    EXPECT_EQ(ended.trace, statements.trace);
    EXPECT_EQ(ended.table.size(), 1001u * 188u);
    EXPECT_TRUE(ended.table == statements.table);
  }
}

// Lines formatted straight into the block buffer go out as write
// statements of the same lines: the same writes at the same places and the
// same bytes, with lines that fill blocks, one that does not fit what is
// left and one longer than the whole buffer (placed in the line buffer).
TEST(LineOutputTest, LinesPlacedInTheBlockGoOutAsTheirWriteStatements) {
  std::vector<int> widths(1200, 186);
  widths[340] = 69998;  // after 63920 bytes, more than the 131072 leave
  widths[800] = 199998;
  widths[801] = 1;
  const auto write_lines = [&](TextStream* out, int way) {
    for (const int width : widths) {
      if (way == 0) {
        write_line_of(out, width);
      } else {
        char* room = place_line_in_block(out, width);
        const std::string line = line_of(width);
        std::memcpy(room, line.data(), static_cast<std::size_t>(width));
        end_line_in_block(out, room, width);
      }
      trace("L ");
    }
  };
  for (const bool old_table : {false, true}) {
    SCOPED_TRACE(old_table ? "over an old table" : "fresh table");
    const TracedRun statements = traced_run(old_table, 0, write_lines);
    const TracedRun placed = traced_run(old_table, 1, write_lines);
    EXPECT_EQ(placed.trace, statements.trace);
    EXPECT_TRUE(placed.table == statements.table);
  }
}

// A line placed in the block buffer ends the run as the write statement's
// begin does: on a stream that may not be written, and when the line buffer
// of the first statement cannot be had.
TEST(LineOutputTest, PlacedLineFailsAsTheStatementWould) {
  const auto place_one = [](TextStream* out) {
    char* room = place_line_in_block(out, 2);
    std::memcpy(room, " 1", 2);
    end_line_in_block(out, room, 2);
  };
  struct Case {
    const char* name;
    int (*hook)(PlatformCall);
    bool from_the_open;
    const char* message;
  };
  const Case cases[] = {
      {"read only", refuse_first_open, true, "File not open for write"},
      {"no line buffer", fail_allocations, false, "Buffer allocation failed"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("out", "kept\n");
    g_opens = 0;
    const RunResult result = run_in_process([&](msgdecode::Run& run) {
      if (c.from_the_open) set_platform_fault_hook(c.hook);
      TextStream* out = connect_output(run, dir.file("out"));
      set_platform_fault_hook(c.hook);
      place_one(out);
      end_run(run);
    });
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.err,
              testing::runtime_error_text(c.message, "WRITE(UNIT=2"));
    EXPECT_EQ(dir.read("out"), "kept\n");
  }
}

TEST(LineOutputTest, ExistingFileIsCutAtTheFirstWrite) {
  struct {
    int lines;
    std::string trace;
  } const cases[] = {
      // Less than a block: the only write is at the close.
      {2, "W0/100000 "},
      // The second write sees the file already cut after the first block.
      {400, "W0/100000 W65612/65612 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    TempDir dir;
    dir.write("out", std::string(100000, 'x'));
    g_trace.clear();
    const RunResult result = run_in_process([&](msgdecode::Run& run) {
      TextStream* out = connect_output(run, dir.file("out"));
      g_traced = out;
      set_platform_fault_hook(trace_writes);
      for (int i = 0; i < c.lines; ++i) write_line_of(out, 186);
      end_run(run);
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(g_trace, c.trace);
    std::string expected;
    for (int i = 0; i < c.lines; ++i) expected += line_of(186);
    EXPECT_EQ(dir.read("out"), expected);
  }
}

TEST(LineOutputTest, ExistingFileUntouchedWhenNoLineIsWritten) {
  TempDir dir;
  const std::string old = "old content\r\nwithout a final line feed";
  dir.write("out", old);
  g_trace.clear();
  const RunResult result = run_in_process([&](msgdecode::Run& run) {
    g_traced = connect_output(run, dir.file("out"));
    set_platform_fault_hook(trace_writes);
    end_run(run);
  });
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(g_trace, "");  // no write at all
  EXPECT_EQ(dir.read("out"), old);
}

TEST(LineOutputTest, EndedLinesReachTheFileBeforeADiagnostic) {
  TempDir dir;
  const TranslatedLayout list("9004(i2)");
  const RunResult result = run_in_process([&](msgdecode::Run& run) {
    TextStream* out = connect_output(run, dir.file("out"));
    write_integers(out, list.list(), {1, 2});
    // A line whose statement stops before its end is lost.
    begin_output_line(out);
    put_field_text(out, "zz", 2);
    begin_operation(run, Operation::kRead, 1);
    fatal_diagnostic(run, kReadPastEndOfFile);
  });
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(result.err, testing::runtime_error_text(
                            "Attempt to read past end of file", "READ(UNIT=1"));
  EXPECT_EQ(dir.read("out"), " 1\r\n 2\r\n");
}

// A device that is always full and an unnamed pipe are POSIX means; the
// Windows build meets a full disk and pipes in its own end-to-end cases.
#if !defined(_WIN32)
TEST(LineOutputTest, FullDeviceFailsAtTheFirstLine) {
  const TranslatedLayout list("9004(i2)");
  g_trace.clear();
  const RunResult result = run_in_process([&](msgdecode::Run& run) {
    TextStream* out = connect_output(run, "/dev/full");
    write_integers(out, list.list(), {1});
    trace("not reached");
    end_run(run);
  });
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(g_trace, "");
  EXPECT_EQ(result.err, testing::system_error_text(kDiskFull, "WRITE(UNIT=2"));
}
#endif

TEST(LineOutputTest, WriteFailureAtTheCloseHasNoOperationLine) {
  TempDir dir;
  const TranslatedLayout list("9004(i2)");
  const RunResult result = run_in_process([&](msgdecode::Run& run) {
    TextStream* out = connect_output(run, dir.file("out"));
    set_platform_fault_hook(fail_writes);
    write_integers(out, list.list(), {1, 2});
    end_run(run);
  });
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(result.err, testing::system_error_text(kDiskFull));
  EXPECT_EQ(dir.read("out"), "");
}

TEST(LineOutputTest, LineBufferThatCannotGrowEndsTheRun) {
  TempDir dir;
  const TranslatedLayout list("9004(i2)");
  const TranslatedLayout wide(width_layout(1500).c_str());
  const RunResult result = run_in_process([&](msgdecode::Run& run) {
    TextStream* out = connect_output(run, dir.file("out"));
    write_integers(out, list.list(), {1});
    set_platform_fault_hook(fail_allocations);
    write_integers(out, wide.list(), {7});
    end_run(run);
  });
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(result.err, testing::runtime_error_text("Buffer allocation failed",
                                                    "WRITE(UNIT=2"));
  EXPECT_EQ(dir.read("out"), " 1\r\n");
}

// A file this run may not write to (the end-to-end tests show it for a
// file of another user): the open for reading and writing is refused.
TEST(LineOutputTest, ReadOnlyOutputFailsAtTheFirstLineOnly) {
  const std::string old = "kept\n";
  const TranslatedLayout list("9004(i2)");
  {
    TempDir dir;
    dir.write("out", old);
    g_opens = 0;
    const RunResult result = run_in_process([&](msgdecode::Run& run) {
      set_platform_fault_hook(refuse_first_open);
      TextStream* out = connect_output(run, dir.file("out"));
      write_integers(out, list.list(), {1});
      end_run(run);
    });
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.err, testing::runtime_error_text("File not open for write",
                                                      "WRITE(UNIT=2"));
    EXPECT_EQ(dir.read("out"), old);
  }
  {
    TempDir dir;
    dir.write("out", old);
    g_opens = 0;
    const RunResult result = run_in_process([&](msgdecode::Run& run) {
      set_platform_fault_hook(refuse_first_open);
      connect_output(run, dir.file("out"));
      end_run(run);
    });
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(dir.read("out"), old);
  }
}

#if !defined(_WIN32)  // an unnamed pipe, as above
TEST(LineOutputTest, PipeReceivesEachLineAsItEnds) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
  const TranslatedLayout list("9004(i2)");
  g_trace.clear();
  const RunResult result = run_in_process([&](msgdecode::Run& run) {
    // Show what the pipe holds after each line, then "|".
    auto drain = [&] {
      char bytes[512];
      ssize_t n = ::read(ends[0], bytes, sizeof bytes);
      if (n > 0) trace(std::string(bytes, static_cast<std::size_t>(n)));
      trace("|");
    };
    TextStream* out = connect_output(run, "/dev/fd/" + std::to_string(ends[1]));
    write_integers(out, list.list(), {1});
    drain();
    write_integers(out, list.list(), {2, 3});
    drain();
    // A line placed in the block buffer goes out as it ends too.
    char* room = place_line_in_block(out, 2);
    std::memcpy(room, " 4", 2);
    end_line_in_block(out, room, 2);
    drain();
    end_run(run);  // nothing is left to write, and a pipe is never cut
  });
  ::close(ends[0]);
  ::close(ends[1]);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(g_trace, " 1\r\n| 2\r\n 3\r\n| 4\r\n|");
}
#endif

}  // namespace
}  // namespace msgdecode
