// The text input routines on listing lines: fetching lines and stepping
// back over them, and reading lines through the layouts of the block reader.
// Each iteration is one line (or one statement); a stream that reaches the
// end of its listing starts again from its first byte.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench_listing.h"
#include "decoder/layouts.h"
#include "textio/line_input.h"
#include "textio/line_layout.h"
#include "textio/read_statement.h"

namespace {

using msgdecode::bench::BenchListing;

// Lines fetched once each, in order.
void BM_FetchLine(benchmark::State& state) {
  BenchListing listing(msgdecode::bench::message_blocks(20000));
  msgdecode::InputLine line;
  line.stream = listing.stream();
  for (auto _ : state) {
    if (!msgdecode::fetch_line(&line)) {
      listing.restart();
      msgdecode::fetch_line(&line);
    }
    benchmark::DoNotOptimize(line.text);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FetchLine);

// The pattern of the block reader for one block of five lines: four lines
// read, four steps back, then the lines read and stepped back over as the
// reader's further statements do; eleven fetches and six steps back per
// iteration.
void BM_FetchAndStepBackAsTheBlockReader(benchmark::State& state) {
  BenchListing listing(msgdecode::bench::message_blocks(20000));
  msgdecode::TextStream* stream = listing.stream();
  msgdecode::InputLine line;
  line.stream = stream;
  auto fetch = [&] {
    if (!msgdecode::fetch_line(&line)) {
      listing.restart();
      msgdecode::fetch_line(&line);
    }
  };
  for (auto _ : state) {
    for (int i = 0; i < 4; ++i) fetch();
    for (int i = 0; i < 4; ++i) msgdecode::move_back_one_line(stream);
    fetch();  // the header line, free form
    fetch();  // date line, check cells
    msgdecode::move_back_one_line(stream);
    fetch();  // date line, layout 1002
    fetch();  // first continuation line, check cells
    msgdecode::move_back_one_line(stream);
    fetch();
    fetch();
    fetch();
    benchmark::DoNotOptimize(line.text);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FetchAndStepBackAsTheBlockReader);

// Reads lines of `bytes` through `layout` into the targets, one statement
// per iteration, from the start again at the end of the listing.
void read_lines(benchmark::State& state, const std::string& bytes,
                const char* layout_text, const msgdecode::ReadTarget* targets,
                std::int32_t count, const void* values) {
  BenchListing listing(bytes);
  msgdecode::KeptLayout kept(layout_text);
  const msgdecode::FieldList& layout = kept.list(listing.run());
  for (auto _ : state) {
    if (msgdecode::read_through_layout(listing.stream(), layout, targets,
                                       count) ==
        msgdecode::ReadResult::kEndOfInput) {
      listing.restart();
    }
    benchmark::DoNotOptimize(values);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}

// 50,000 continuation lines: 28 blanks and four sensor words.
std::string continuation_lines() {
  msgdecode::bench::Random random;
  std::string bytes;
  for (int i = 0; i < 50000; ++i) {
    bytes += msgdecode::bench::continuation_line(random);
  }
  return bytes;
}

// Date lines through layout 1002: seven integer fields and four real fields.
void BM_ReadThroughLayout1002(benchmark::State& state) {
  msgdecode::bench::Random random;
  std::string bytes;
  for (int i = 0; i < 50000; ++i) bytes += msgdecode::bench::date_line(random);
  std::int32_t date[7];
  float words[4];
  const msgdecode::ReadTarget targets[2] = {msgdecode::integer_values(date, 7),
                                            msgdecode::real_values(words, 4)};
  read_lines(state, bytes, msgdecode::kDateLineLayout, targets, 2, words);
}
BENCHMARK(BM_ReadThroughLayout1002);

// Continuation lines through layout 1003: four real fields.
void BM_ReadThroughLayout1003(benchmark::State& state) {
  float words[4];
  const msgdecode::ReadTarget target = msgdecode::real_values(words, 4);
  read_lines(state, continuation_lines(), msgdecode::kContinuationLayout,
             &target, 1, words);
}
BENCHMARK(BM_ReadThroughLayout1003);

// Twenty check cells through layout 1001 from continuation lines.
void BM_ReadThroughLayout1001(benchmark::State& state) {
  char cells[20];
  const msgdecode::ReadTarget target = msgdecode::character_values(cells, 20);
  read_lines(state, continuation_lines(), msgdecode::kCheckCellsLayout, &target,
             1, cells);
}
BENCHMARK(BM_ReadThroughLayout1001);

}  // namespace
