// The decoder's routines per message: reading a message block, and writing
// its decoded line through layout 2001.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench_listing.h"
#include "decoder/block_reader.h"
#include "decoder/decoded_line.h"
#include "decoder/layouts.h"
#include "decoder/message_record.h"
#include "decoder/sensor_word.h"
#include "runtime/connections.h"
#include "textio/line_layout.h"
#include "textio/text_stream.h"

namespace {

using msgdecode::bench::BenchListing;

using Reader = msgdecode::BlockResult (*)(msgdecode::TextStream*,
                                          msgdecode::ListingLayouts&,
                                          msgdecode::MessageRecord*);

// A block reader over unbroken message blocks: one accepted block per
// iteration.
void read_blocks(benchmark::State& state, Reader reader) {
  BenchListing listing(msgdecode::bench::message_blocks(20000));
  msgdecode::ListingLayouts layouts;
  msgdecode::MessageRecord record;
  for (auto _ : state) {
    if (reader(listing.stream(), layouts, &record).outcome !=
        msgdecode::BlockOutcome::kMessage) {
      listing.restart();
      reader(listing.stream(), layouts, &record);
    }
    benchmark::DoNotOptimize(record);
  }
  state.SetItemsProcessed(state.iterations());
}

// The program's reader: the one pass over the block's lines.
void BM_ReadNextMessage(benchmark::State& state) {
  read_blocks(state, msgdecode::read_next_message);
}
BENCHMARK(BM_ReadNextMessage);

// The statements alone: eleven reads, six steps back.
void BM_ReadBlockByStatements(benchmark::State& state) {
  read_blocks(state, msgdecode::read_block_by_statements);
}
BENCHMARK(BM_ReadBlockByStatements);

using Writer = void (*)(msgdecode::TextStream*, msgdecode::KeptLayout&,
                        const msgdecode::MessageRecord&);

// A decoded line writer for messages whose sixteen words go through every
// decoded value in turn. The table goes to /dev/null in blocks, as it would
// to a disk file.
void write_decoded_lines(benchmark::State& state, Writer writer) {
  msgdecode::Run run;
  msgdecode::Connection* connection =
      msgdecode::connect_stream(run, 2, "/dev/null", 9);
  connection->pass_through = false;
  msgdecode::TextStream out(connection);
  msgdecode::KeptLayout layout(msgdecode::kDecodedLineLayout);
  msgdecode::MessageRecord record;
  const std::int32_t date[msgdecode::kDateFields] = {2020, 4,  30, 12,
                                                     34,   56, 1};
  for (int i = 0; i < msgdecode::kDateFields; ++i) record.date[i] = date[i];
  record.header_identifier = 1234567;
  std::uint32_t word = 0;
  for (auto _ : state) {
    for (float& value : record.sensor_words) {
      value = static_cast<float>(word);
      word = (word + 40503) & 0xFFFF;
    }
    writer(&out, layout, record);
  }
  msgdecode::end_run(run);
  state.SetItemsProcessed(state.iterations());
}

// The program's writer: the one-pass line after the first.
void BM_WriteDecodedLine(benchmark::State& state) {
  write_decoded_lines(state, msgdecode::write_decoded_line);
}
BENCHMARK(BM_WriteDecodedLine);

// The write statement through the flattened order of layout 2001.
void BM_WriteDecodedLineByStatement(benchmark::State& state) {
  write_decoded_lines(state, msgdecode::write_decoded_line_by_statement);
}
BENCHMARK(BM_WriteDecodedLineByStatement);

}  // namespace
