/*
 * Turns the command line into a list of jobs, decodes them on worker threads and reports their
 * outcomes in job order from the main thread. One Shared object joins the two sides: workers claim
 * indices from an atomic counter and mark each outcome done under the mutex, and Reporter::watch
 * waits for those marks. A job whose table is itself a listing gets its failure before any worker
 * starts, yet still passes through a worker so that it is reported in its turn. A stop, from a
 * signal or from fail_fast, reaches running decodes through the cancel callback and keeps workers
 * from taking up further jobs.
 */
#include "batch/program.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "batch/command_line.h"
#include "batch/job_list.h"
#include "batch/listing_decode.h"
#include "batch/progress.h"
#include "msgdecode/msgdecode.h"
#include "runtime/platform.h"
#include "runtime/shown_text.h"

namespace msgdecode::batch {
namespace {

constexpr char kProgramName[] = "msgdecode-batch";
// Worker threads get the stack a main thread has.
constexpr std::size_t kWorkerStack = std::size_t{8} << 20;

void write_line(const std::string& text) {
  // Prefix, text and newline go out in a single call, so the line is handed over whole.
  const std::string line = std::string(kProgramName) + ": " + text + "\n";
  write_standard_error(line.data(), line.size());
}

int usage_error(const std::string& error) {
  // The error may quote an argument or a file name, so shown_text keeps it on one line.
  write_line(shown_text(error));
  write_standard_error(kBatchUsage, std::strlen(kBatchUsage));
  return 2;
}

// The whole of the file `name` ("-" the standard input).
SystemCode read_whole(const std::string& name, std::string* bytes) {
  FileHandle handle = kNoFile;
  const SystemCode opened =
      name == "-" ? open_standard_input(&handle)
                  : open_existing_file(name.c_str(), Access::kRead, &handle);
  if (opened != kSuccess) return opened;
  // The kind of handle picks the read call for the whole loop; with either call, zero bytes
  // without a failure is the end of the input.
  const bool disk = file_kind_of(handle) == FileKind::kDisk;
  char block[65536];
  SystemCode code = kSuccess;
  for (;;) {
    std::int32_t got = 0;
    code = disk ? read_file(handle, block, sizeof block, &got)
                : read_arrived(handle, block, sizeof block, &got);
    if (code != kSuccess || got == 0) break;
    bytes->append(block, static_cast<std::size_t>(got));
  }
  // The error number is taken before close_file can replace it, then noted again because
  // listing_names asks last_system_error for the text of its diagnostic.
  const std::int32_t error = last_system_error();
  static_cast<void>(close_file(handle));
  if (code != kSuccess) note_failure_code(system_code_of(error));
  return code;
}

// The listings' names: the operands, or those --files0-from gives. False
// with the status in *status when there are none to be had.
bool listing_names(const BatchCommand& command,
                   std::vector<std::string>* names, int* status) {
  if (!command.files0_from) {
    *names = command.listings;
    return true;
  }
  const std::string& from = *command.files0_from;
  std::string bytes;
  if (read_whole(from, &bytes) != kSuccess) {
    write_line(diagnostic_text(from, 0, system_error_text(last_system_error())));
    *status = 1;
    return false;
  }
  std::string error;
  if (!split_names(bytes, from, names, &error)) {
    *status = usage_error(error);
    return false;
  }
  // Standard input has already been read to its end for the names, so it cannot also serve as a
  // listing.
  if (from == "-" && std::find(names->begin(), names->end(), "-") !=
                         names->end()) {
    *status = usage_error("when reading file names from standard input, no "
                          "file name of '-' allowed");
    return false;
  }
  return true;
}

// The state the workers and the main thread share: the jobs, taken one at
// a time; each job's outcome, written once by its worker and read by the
// main thread when it is marked done.
struct Shared {
  const std::vector<Job>* jobs = nullptr;
  DecodeSettings settings;
  bool fail_fast = false;
  // An outcome itself is read without the lock. That is sound because its worker stores it before
  // setting done under the mutex, and does not touch it afterwards.
  std::vector<ListingOutcome> outcomes;
  std::vector<char> refused;  // the outcome is set already: not decoded
  // One counter per job, raised during decoding and read by the progress line without the mutex; a
  // slightly old value only makes the line lag.
  std::unique_ptr<std::atomic<std::int64_t>[]> bytes;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<char> done;     // under mutex
  // Lets watch tell a job still to come from one that no worker will finish any more.
  std::size_t workers_left = 0;  // under mutex

  bool stopping() const {
    // Relaxed order is enough: the flag carries no other data with it, since outcomes are handed
    // over through the mutex.
    return stop.load(std::memory_order_relaxed) || caught_stop_signal() != 0;
  }
};

void work(void* context) {
  auto& shared = *static_cast<Shared*>(context);
  for (;;) {
    // The increment gives each index to one worker only. An index claimed after a stop is dropped
    // without being marked done, which is why watch cannot wait for done alone.
    const std::size_t i = shared.next++;
    if (i >= shared.jobs->size() || shared.stopping()) break;
    // For a refused job this copy already holds the failure, and it goes through the same
    // hand-over as a decoded one.
    ListingOutcome outcome = shared.outcomes[i];
    if (!shared.refused[i]) {
      outcome = decode_listing((*shared.jobs)[i], shared.settings,
                               &shared.bytes[i]);
    }
    const bool failed = outcome.kind == ListingOutcome::Kind::kStopped ||
                        outcome.kind == ListingOutcome::Kind::kFailed;
    // Set before the outcome is published, so the other workers see the stop as early as possible;
    // their running decodes see it through settings.cancel.
    if (failed && shared.fail_fast) shared.stop = true;
    const std::lock_guard<std::mutex> lock(shared.mutex);
    shared.outcomes[i] = std::move(outcome);
    shared.done[i] = 1;
    shared.changed.notify_one();
  }
  const std::lock_guard<std::mutex> lock(shared.mutex);
  // Decremented under the mutex and followed by a notify, so that watch wakes and sees when the
  // last worker has gone.
  --shared.workers_left;
  shared.changed.notify_one();
}

}  // namespace

namespace {

bool same_file(const FileIdentity& a, const FileIdentity& b) {
  // A file index is unique only within its volume, so both must match.
  return a.volume == b.volume && a.index == b.index;
}

// Marks the jobs whose table is one of the listings (the same file, or the
// same name for a listing yet to be made): refused, never written over.
void refuse_listings_as_tables(Shared* shared) {
  // All listings are gathered before any table is checked, because the table of the first job may
  // be the listing of the last. Identity catches one file reached by two names; the absolute name
  // catches a listing that does not exist yet. This writes to Shared without the lock, so it must
  // run before the workers start.
  const std::vector<Job>& jobs = *shared->jobs;
  std::vector<FileIdentity> listings;
  std::vector<std::string> names;
  for (const Job& job : jobs) {
    FileIdentity identity;
    if (!job.standard_input &&
        identity_of_name(job.listing.c_str(), &identity) == kSuccess) {
      listings.push_back(identity);
    }
    std::string absolute;
    if (!job.standard_input && absolute_name(job.listing, &absolute) == kSuccess) {
      names.push_back(absolute);
    }
  }
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    // An empty table name is the standard output, which has no file to compare.
    if (jobs[i].table.empty()) continue;
    FileIdentity identity;
    bool is_listing = false;
    if (identity_of_name(jobs[i].table.c_str(), &identity) == kSuccess) {
      for (const FileIdentity& listing : listings) {
        is_listing = is_listing || same_file(identity, listing);
      }
    }
    std::string absolute;
    if (absolute_name(jobs[i].table, &absolute) == kSuccess) {
      is_listing = is_listing ||
                   std::find(names.begin(), names.end(), absolute) != names.end();
    }
    if (!is_listing) continue;
    shared->refused[i] = 1;
    shared->outcomes[i].kind = ListingOutcome::Kind::kFailed;
    shared->outcomes[i].diagnostic = diagnostic_text(
        jobs[i].table, 0, "is a listing: not written over");
  }
}

// The sizes of the listings by name; -1 for the standard input and any
// that is no disk file.
std::vector<std::int64_t> listing_sizes(const std::vector<Job>& jobs,
                                        std::int64_t* total) {
  std::vector<std::int64_t> sizes;
  *total = 0;
  for (const Job& job : jobs) {
    std::optional<std::int64_t> size;
    if (!job.standard_input) size = disk_file_size(job.listing);
    sizes.push_back(size ? *size : -1);
    // One unknown size makes the total unknown for good: sizes 10, unknown, 5 take it through 10,
    // -1, -1. The test on the next line also keeps an empty size from being dereferenced.
    if (!size) *total = -1;
    if (*total >= 0) *total += *size;
  }
  return sizes;
}

// The main thread's side of the run: outcomes reported in listing order as
// they come, the progress line kept up to date.
class Reporter {
 public:
  Reporter(const BatchCommand& command, Shared* shared, bool show_progress)
      : command_(command), shared_(shared) {
    std::int64_t total = 0;
    sizes_ = listing_sizes(*shared->jobs, &total);
    if (show_progress) {
      progress_.emplace(static_cast<std::int64_t>(sizes_.size()), total,
                        write_standard_error, ProgressLine::steady_milliseconds);
    }
  }

  // Waits for the workers, reporting as they go; gives the status.
  int watch();

 private:
  void report(std::size_t i);
  void say(const std::string& text) {
    // The progress line is cleared before the message and restored after it, and only if it was
    // showing, so the two never share a line.
    const bool shown = progress_ && progress_->hide();
    write_line(text);
    if (shown) progress_->show_again();
  }
  std::int64_t bytes_read(std::size_t reported) const;

  const BatchCommand& command_;
  Shared* shared_;
  std::vector<std::int64_t> sizes_;
  std::optional<BatchProgress> progress_;
  int status_ = 0;
};

// Runs on the main thread without the mutex, for a job already seen as done. The status is settled
// before any return, so quiet silences the diagnostic but not the exit status. A cancelled job
// says nothing and leaves the status alone.
void Reporter::report(std::size_t i) {
  const ListingOutcome& outcome = shared_->outcomes[i];
  using Kind = ListingOutcome::Kind;
  if (outcome.kind == Kind::kStopped || outcome.kind == Kind::kFailed) {
    status_ = 1;
  }
  if (outcome.kind == Kind::kCancelled) return;
  if (!outcome.diagnostic.empty() && !command_.quiet) say(outcome.diagnostic);
  if (!command_.verbose) return;
  std::string text;
  if (outcome.kind == Kind::kSkipped) {
    text = "skipped: its table exists";
  } else {
    text = std::to_string(outcome.messages) + " messages";
    if (outcome.not_decoded) {
      text += ", " + std::to_string(*outcome.not_decoded) +
              " header lines not decoded";
    }
    text += outcome.kind == Kind::kDecoded   ? ", decoded to its end"
            : outcome.kind == Kind::kStopped ? ", stopped"
                                             : ", failed";
  }
  say(diagnostic_text((*shared_->jobs)[i].listing, 0, text));
}

// Sums the bytes for the progress line. A reported listing counts with its full size even if
// decoding ended early, and no listing counts for more than the size taken at the start, so the
// sum cannot pass a known total. With sizes 100, -1, 50, counters 90, 7, 60 and one listing
// reported, it gives 100 + 7 + 50 = 157.
std::int64_t Reporter::bytes_read(std::size_t reported) const {
  std::int64_t bytes = 0;
  for (std::size_t i = 0; i < sizes_.size(); ++i) {
    std::int64_t read = shared_->bytes[i].load(std::memory_order_relaxed);
    if (i < reported && sizes_[i] >= 0) read = sizes_[i];
    if (sizes_[i] >= 0) read = std::min(read, sizes_[i]);
    bytes += read;
  }
  return bytes;
}

// Only the job at `reported` is looked at, which keeps the reports in listing order: if job 2 ends
// before job 1, it waits its turn.
int Reporter::watch() {
  const std::size_t count = shared_->jobs->size();
  std::size_t reported = 0;
  std::unique_lock<std::mutex> lock(shared_->mutex);
  while (reported < count) {
    if (shared_->done[reported]) {
      // Writing to the terminal can be slow, and workers need the mutex to hand in outcomes, so it
      // is released for the report.
      lock.unlock();
      report(reported++);
      lock.lock();
      continue;
    }
    if (shared_->workers_left == 0) break;  // the rest were never started
    // The timeout keeps the progress line moving while no job ends. An early or needless wake-up
    // does no harm, as the loop tests everything again.
    shared_->changed.wait_for(lock, std::chrono::milliseconds(100));
    if (progress_) {
      lock.unlock();
      progress_->update(static_cast<std::int64_t>(reported),
                        bytes_read(reported));
      lock.lock();
    }
  }
  lock.unlock();
  if (progress_) progress_->finish();
  return status_;
}

// The settings of every listing's decoding.
DecodeSettings settings_of(const BatchCommand& command, std::size_t jobs,
                           Shared* shared) {
  DecodeSettings settings;
  settings.format = command.format;
  // One listing alone gets the threaded engine; many share the processors,
  // each on one thread.
  settings.threads = command.threads ? *command.threads : jobs == 1 ? 0 : 1;
  settings.count_not_decoded = command.verbose;
  settings.no_clobber = command.no_clobber;
  // Holds a pointer to Shared and is called from the workers, so Shared must stay in place until
  // they have been joined.
  settings.cancel = [shared] { return shared->stopping(); };
  return settings;
}

// The order matters: the per-job arrays get their final size first, then refused tables are
// marked, then the reporter takes the listing sizes, and only then do threads start. Nothing is
// resized after that, so workers can keep using their elements.
int decode_jobs(const BatchCommand& command, const std::vector<Job>& jobs) {
  Shared shared;
  shared.jobs = &jobs;
  shared.settings = settings_of(command, jobs.size(), &shared);
  shared.fail_fast = command.fail_fast;
  shared.outcomes.resize(jobs.size());
  shared.refused.assign(jobs.size(), 0);
  shared.done.assign(jobs.size(), 0);
  shared.bytes = std::make_unique<std::atomic<std::int64_t>[]>(jobs.size());
  refuse_listings_as_tables(&shared);

  const std::int32_t asked =
      command.jobs > 0 ? command.jobs : usable_processors();
  // More workers than jobs would find nothing to do: 8 asked for with 3 jobs starts 3.
  const std::size_t workers =
      std::min<std::size_t>(static_cast<std::size_t>(asked), jobs.size());
  // A table on the standard output may be on the same terminal: the line
  // is then shown only when asked for.
  const bool table_on_standard_output =
      jobs.size() == 1 && jobs[0].table.empty();
  const bool show_progress =
      command.progress == ProgressShown::kAlways ||
      (command.progress == ProgressShown::kOnTerminal &&
       !table_on_standard_output && standard_error_is_terminal());
  Reporter reporter(command, &shared, show_progress);
  std::vector<Thread> threads(workers);
  std::size_t started = 0;
  for (Thread& thread : threads) {
    thread.body = work;
    thread.context = &shared;
    // Held across the start and the count, so a worker that finishes at once cannot decrement
    // workers_left before it has been incremented.
    const std::lock_guard<std::mutex> lock(shared.mutex);
    if (start_thread(&thread, kWorkerStack) != kSuccess) {
      // The join loop goes by body, so a thread that did not start must have none. Those already
      // started carry on with all the jobs.
      thread.body = nullptr;
      break;
    }
    ++shared.workers_left;
    ++started;
  }
  // No thread to be had: the main thread decodes them itself.
  if (started == 0) {
    // work ends by decrementing this count, so it stands for the main thread here. Reports come
    // only after work returns.
    shared.workers_left = 1;
    work(&shared);
  }
  const int status = reporter.watch();
  // Shared and the jobs are used by the workers until their last step, so every started thread is
  // joined before this function returns.
  for (Thread& thread : threads) {
    if (thread.body != nullptr) join_thread(&thread);
  }
  return status;
}

int run(const std::vector<std::string>& arguments) {
  const BatchCommand command = parse_batch_command(arguments);
  switch (command.action) {
    case BatchCommand::Action::kHelp:
      write_standard_output(kBatchHelp, std::strlen(kBatchHelp));
      return 0;
    case BatchCommand::Action::kVersion: {
      static const char kVersion[] =
          "msgdecode-batch (msgdecode) " MSGDECODE_VERSION "\n";
      write_standard_output(kVersion, std::strlen(kVersion));
      return 0;
    }
    case BatchCommand::Action::kUsageError:
      return usage_error(command.error);
    case BatchCommand::Action::kDecode:
      break;
  }
  std::vector<std::string> names;
  int status = 0;
  if (!listing_names(command, &names, &status)) return status;
  std::vector<Job> jobs;
  std::string error;
  if (!make_jobs(command, names, &jobs, &error)) return usage_error(error);
  return decode_jobs(command, jobs);
}

}  // namespace

int run_msgdecode_batch(const std::vector<std::string>& arguments) {
  try {
    return run(arguments);
  } catch (const std::bad_alloc&) {
    write_line("Buffer allocation failed");
    return 1;
  }
}

}  // namespace msgdecode::batch
