/*
 * Carries one listing through a run of its own: connects it, feeds its blocks to the account and
 * sorts the way the reading finished into a state. open must succeed and start must be called
 * before read, which uses the reader made by the one and the account made by the other. Stops of
 * the run are caught as RunEnded, and callers learn of them from the state and the kept stop. A
 * stop inside a block can lead to a second run over the same listing, to find the lines that block
 * consumed.
 */
#include "explain/listing_explanation.h"

#include "runtime/connections.h"
#include "runtime/diagnostics.h"
#include "runtime/platform.h"

namespace msgdecode {
namespace {

// Appends, so that a diagnostic handed over in several pieces is kept whole.
void keep_diagnostic(void* context, const char* bytes, std::size_t length) {
  static_cast<std::string*>(context)->append(bytes, length);
}

// A run of msgdecode-explain's: its diagnostic kept in *diagnostic, no
// missing file created.
void prepare_run(Run& run, std::string* diagnostic, std::int32_t tab_width,
                 bool names_as_given) {
  run.diagnostics = keep_diagnostic;
  run.diagnostics_context = diagnostic;
  run.create_missing_files = false;
  run.names_as_given = names_as_given;
  if (tab_width >= 0) run.tab_width = tab_width;
}

}  // namespace

bool ListingExplanation::open(const char* name, std::int32_t length,
                              std::int32_t tab_width, bool names_as_given) {
  name_ = name;
  name_length_ = length;
  tab_width_ = tab_width;
  names_as_given_ = names_as_given;
  prepare_run(run_, &diagnostic_, tab_width, names_as_given);
  // Counted before the work, because kBufferAllocationFailed alone does not show that the system
  // refused memory; a changed count does.
  const std::uint64_t refused = refused_memory_requests();
  const RunInterruptCheck interrupt_check(run_);
  try {
    Connection* listing = connect_stream(run_, 1, name_, name_length_);
    disk_file_ = listing->disk_file;
    // Called before the TextStream is made, so that the callback gets the connection ahead of the
    // stream that reads it.
    if (run_.listing_connected != nullptr) {
      run_.listing_connected(listing, run_.listing_connected_context);
    }
    input_.emplace(listing);
  } catch (const RunEnded& ended) {
    stop_ = ended;
    memory_ran_out_ = ended.code == kBufferAllocationFailed &&
                      refused_memory_requests() != refused;
    state_ = ExplanationState::kCannotBeRead;
    return false;
  }
  reader_.emplace(&*input_);
  reader_->find_tags(true);
  return true;
}

void ListingExplanation::note_compression(Connection* listing,
                                          void* explanation) {
  unsigned char first[kBlockSize];
  const std::int32_t count = look_at_start(
      listing, first, static_cast<std::int32_t>(kCompressionMagicBytes));
  static_cast<ListingExplanation*>(explanation)->compression_ =
      compression_kind_of(reinterpret_cast<const char*>(first),
                          static_cast<std::size_t>(count));
}

std::int64_t ListingExplanation::listing_size() const {
  return disk_file_size(input_->connection);
}

void ListingExplanation::start(ReportWriter* writer, bool list_decoded,
                               Progress* progress) {
  writer_ = writer;
  progress_ = progress;
  account_.emplace(writer, list_decoded, progress);
}

bool ListingExplanation::read(bool to_end) {
  // A finished reading stays finished: a further call changes nothing, so the stop records cannot
  // be written twice.
  if (state_ != ExplanationState::kReading) return false;
  const std::uint64_t refused = refused_memory_requests();
  const RunInterruptCheck interrupt_check(run_);
  try {
    if (to_end) {
      account_->read_to_end(*reader_);
    } else if (account_->read_next(*reader_)) {
      // Leaves before end_run, since the run must stay open for the next block.
      return true;
    }
    end_run(run_);
    state_ = ExplanationState::kEnded;
  } catch (const RunEnded& ended) {
    stop_ = ended;
    if (progress_ != nullptr) progress_->finish();
    // Tested ahead of the failures, so that a stop from outside gives no Stop record.
    if (ended.stopped_by != 0) {
      // Stopped from outside: what was reported up to here stays reported.
      state_ = ExplanationState::kCancelled;
      return false;
    }
    // With kBufferAllocationFailed, a count of 0 both before and after leaves this false, and the
    // stop counts as the run's own unless it is a system failure; a count gone from 0 to 1 gives
    // kCannotBeRead.
    memory_ran_out_ = ended.code == kBufferAllocationFailed &&
                      refused_memory_requests() != refused;
    if (ended.system_failure || memory_ran_out_) {
      // What was reported up to here stays reported.
      state_ = ExplanationState::kCannotBeRead;
    } else {
      state_ = ExplanationState::kStopped;
      account_for_stop();
    }
  }
  return false;
}

void ListingExplanation::account_for_stop() {
  Stop said;
  said.line = stop_.place.line;
  said.first_column = stop_.place.first_column;
  said.last_column = stop_.place.last_column;
  said.message = stop_.message;
  said.end_of_listing = stop_.code == kReadPastEndOfFile;
  said.diagnostic = diagnostic_;
  if (stop_.place.line > 0) {
    // The lines the stopping block consumed are read once more, from the
    // start of the listing, when the listing can be read twice. A failure
    // of that second reading leaves them unreported.
    std::string again_diagnostic;
    // Keeps its diagnostic in a separate string, so that a failure of the second reading adds
    // nothing to diagnostic_.
    Run again;
    prepare_run(again, &again_diagnostic, tab_width_, names_as_given_);
    again.listing_connected = run_.listing_connected;
    again.listing_connected_context = run_.listing_connected_context;
    std::optional<TextStream> again_input;
    if (disk_file_) {
      try {
        Connection* listing = connect_stream(again, 1, name_, name_length_);
        if (again.listing_connected != nullptr) {
          again.listing_connected(listing, again.listing_connected_context);
        }
        again_input.emplace(listing);
      } catch (const RunEnded&) {
      }
    }
    try {
      // Called even when the second connection failed, since the record of the block's header line
      // needs no second reading.
      account_->read_stopping_block(
          *reader_, reader_->stopped(stop_), stop_.place.line,
          again_input.has_value() ? &*again_input : nullptr);
      if (again_input.has_value()) end_run(again);
    } catch (const RunEnded&) {
    }
  }
  // Stands outside both try blocks, so that the Stop record follows the block's records even when
  // the second reading ended early.
  writer_->stop(said);
  account_->summary().exit_status = 255;
}

}  // namespace msgdecode
