#include "decoder/driver.h"

#include <new>

#include "decoder/block_reader.h"
#include "decoder/layouts.h"
#include "decoder/message_record.h"
#include "decoder/message_step.h"
#include "decoder/parallel_decode.h"
#include "runtime/connections.h"
#include "textio/text_stream.h"

namespace msgdecode {
namespace {

// The names of the listing and the table as the operating system handed
// them over, whole: a name is never cut, so the file opened is always the
// file the user named. A missing one is empty.
struct FileNames {
  const char* text[2] = {"", ""};
  std::int32_t length[2] = {0, 0};
};

// Runs `body` to the end of the run, catching its stop as run_msgdecode
// tells.
template <typename Body>
int run_to_end(Run& run, RunEnded* stop, Body&& body) {
  try {
    try {
      body();
    } catch (const std::bad_alloc&) {
      fatal_diagnostic(run, kBufferAllocationFailed);
    }
  } catch (const RunEnded& ended) {
    if (stop != nullptr) *stop = ended;
    return ended.status;
  }
  return 0;
}

}  // namespace

void decode_listing(Run& run, const char* listing,
                    std::int32_t listing_length, const char* table,
                    std::int32_t table_length) {
  // The run's stop check is asked when a wait of this thread is
  // interrupted.
  const RunInterruptCheck interrupt_check(run);
  // The input listing is connected before argument 2 is looked at.
  Connection* listing_stream = connect_stream(run, 1, listing, listing_length);
  if (run.listing_connected != nullptr) {
    run.listing_connected(listing_stream, run.listing_connected_context);
  }
  TextStream input(listing_stream);
  run.create_missing_files = true;
  TextStream output(connect_stream(run, 2, table, table_length));

  // Every message of the listing is decoded: there is no limit on the
  // number of messages, however long an unbroken run of blocks is. A large
  // disk listing is decoded by worker threads as well, with the same result.
  ListingLayouts layouts;
  input.reads_early = true;
  MessageReader reader(&input, layouts);
  KeptLayout table_layout(kDecodedLineLayout);
  MessageRecord record;
  if (decode_in_parallel(reader, layouts, table_layout, &input, &output,
                         &record)) {
    return;
  }
  while (decode_next_message(reader, &output, table_layout, &record) !=
         BlockOutcome::kEndOfInput) {
  }
  end_run(run);
}

int run_msgdecode(Run& run, const std::vector<std::string>& arguments,
                  RunEnded* stop) {
  return run_to_end(run, stop, [&] {
    FileNames names;
    for (std::size_t i = 0; i < 2 && i < arguments.size(); ++i) {
      names.text[i] = arguments[i].data();
      names.length[i] = static_cast<std::int32_t>(arguments[i].size());
    }
    decode_listing(run, names.text[0], names.length[0], names.text[1],
                   names.length[1]);
  });
}

int run_msgdecode(Run& run, int argc, char** argv) {
  ProgramArguments arguments;
  return run_to_end(run, nullptr, [&] {
    if (!arguments.take(argc, argv)) {
      fatal_diagnostic(run, kBufferAllocationFailed);
    }
    FileNames names;
    for (std::int32_t i = 0; i < 2 && i < arguments.count(); ++i) {
      names.text[i] = arguments.text(i);
      names.length[i] = arguments.length(i);
    }
    decode_listing(run, names.text[0], names.length[0], names.text[1],
                   names.length[1]);
  });
}

}  // namespace msgdecode
