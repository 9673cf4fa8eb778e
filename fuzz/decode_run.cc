#include "decode_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "decoder/block_reader.h"
#include "decoder/decoded_line.h"
#include "decoder/driver.h"
#include "decoder/layouts.h"
#include "decoder/parallel_decode.h"
#include "decoder/sensor_word.h"
#include "runtime/connections.h"
#include "textio/text_stream.h"

namespace msgdecode::fuzzing {
namespace {

std::string old_table() {
  std::string table;
  for (int i = 0; i < 30; ++i) table += "old table\r\n";
  return table;
}

// The driver's loop (run_msgdecode) with the plain statements.
int run_by_statements(Run& run, const std::vector<std::string>& arguments) {
  try {
    TextStream input(
        connect_stream(run, 1, arguments[0].data(),
                       static_cast<std::int32_t>(arguments[0].size())));
    TextStream output(
        connect_stream(run, 2, arguments[1].data(),
                       static_cast<std::int32_t>(arguments[1].size())));
    ListingLayouts layouts;
    KeptLayout table_layout(kDecodedLineLayout);
    MessageRecord record;
    float decoded[kSensorWords];
    for (;;) {
      const BlockOutcome outcome =
          read_block_by_statements(&input, layouts, &record).outcome;
      if (outcome == BlockOutcome::kEndOfInput) break;
      if (outcome != BlockOutcome::kMessage) continue;
      decode_sixteen_sensor_words(record.sensor_words, decoded);
      write_decoded_line_by_statement(&output, table_layout, record, decoded);
    }
    end_run(run);
  } catch (const RunEnded& ended) {
    return ended.status;
  }
  return 0;
}

// Runs the program on the listing named `listing_name`; the listing's
// bytes go to that file first unless it is given as nullptr (a pipe).
// The program's own entry, by the plain signature the runs below take.
int run_program(Run& run, const std::vector<std::string>& arguments) {
  return run_msgdecode(run, arguments);
}

DecodeOutcome decode(const char* listing, std::size_t size,
                     int (*program)(Run&, const std::vector<std::string>&),
                     const std::string& listing_name,
                     const ParallelTestSetting& parallel = {}) {
  const std::vector<std::string> arguments = {listing_name,
                                              temp_path("table.txt")};
  if (listing != nullptr) write_whole_file(arguments[0], listing, size);
  write_whole_file(arguments[1], kOldTable.data(), kOldTable.size());

  DecodeOutcome outcome;
  {
    CapturedRun captured;
    captured.run.parallel_test = parallel;
    outcome.end.status = program(captured.run, arguments) & 0xFF;
    outcome.end.ended = true;
    outcome.end.err = captured.err;
  }
  if (outcome.end.status == 0) {
    if (!outcome.end.err.empty()) {
      fail("diagnostic with status 0", outcome.end.err);
    }
  } else if (outcome.end.status == 255) {
    parse_diagnostic(outcome.end.err);
  } else {
    fail("exit status other than 0 and 255",
         std::to_string(outcome.end.status));
  }
  outcome.table = read_whole_file(arguments[1]);
  return outcome;
}

}  // namespace

const std::string kOldTable = old_table();

DecodeOutcome decode_listing(const char* listing, std::size_t size) {
  return decode(listing, size, run_program, temp_path("listing.txt"), {0, 1});
}

DecodeOutcome decode_listing_threaded(const char* listing, std::size_t size,
                                      std::int64_t chunk_bytes) {
  return decode(listing, size, run_program, temp_path("listing.txt"),
                {chunk_bytes, 4});
}

DecodeOutcome decode_listing_by_statements(const char* listing,
                                           std::size_t size) {
  return decode(listing, size, run_by_statements, temp_path("listing.txt"));
}

DecodeOutcome decode_piped_listing(const char* listing, std::size_t size,
                                   std::size_t chunk) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) fail("pipe2");
  // The run is given the pipe's reading end as a shell gives a descriptor:
  // open when its process starts, which start_process notes.
  start_process();
  // The writer stops at its first failed write: once the run has ended and
  // the reading end is closed, a write fails with EPIPE (the signal is
  // ignored since start_process).
  std::thread writer([=] {
    std::size_t done = 0;
    while (done < size) {
      std::size_t want = size - done;
      if (chunk != 0 && want > chunk) want = chunk;
      const ssize_t n = ::write(ends[1], listing + done, want);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(ends[1]);
  });
  DecodeOutcome outcome =
      decode(nullptr, 0, run_program, "/dev/fd/" + std::to_string(ends[0]));
  ::close(ends[0]);
  writer.join();
  return outcome;
}

std::size_t longest_four_lines(const char* listing, std::size_t size) {
  std::size_t lengths[4] = {0, 0, 0, 0};  // the last four lines, a ring
  std::size_t longest = 0;
  std::size_t count = 0;
  std::size_t start = 0;
  while (start < size) {
    const void* feed = std::memchr(listing + start, '\n', size - start);
    const std::size_t next =
        feed != nullptr ? static_cast<std::size_t>(
                              static_cast<const char*>(feed) - listing) +
                              1
                        : size + 1;
    lengths[count++ % 4] = next - start;
    const std::size_t four = lengths[0] + lengths[1] + lengths[2] + lengths[3];
    if (four > longest) longest = four;
    start = next;
  }
  return longest;
}

}  // namespace msgdecode::fuzzing
