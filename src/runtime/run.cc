#include "runtime/run.h"

#include <cstring>
#include <string>

#include "runtime/stream.h"

namespace msgdecode {
void standard_error_sink(void*, const char* bytes, std::size_t length) {
  write_standard_error(bytes, length);
}

void stop_run(Run& run) {
  RunEnded ended;
  ended.stopped_by = run.stopped_by != 0 ? run.stopped_by : 1;
  ended.code = kInterrupted;
  ended.operation = run.closing ? Operation::kNone : run.operation;
  if (ended.operation != Operation::kNone) ended.unit = run.operation_number;
  // Lines completed before the stop reach the output file: while closing,
  // the stop check says go on.
  close_all_streams(run);
  throw ended;
}

std::int32_t ask_stop_check(Run& run) {
  if (run.closing || run.stop_check == nullptr) return 0;
  if (run.stopped_by == 0) run.stopped_by = run.stop_check(run.stop_context);
  return run.stopped_by;
}

namespace {
bool run_asks_to_stop(void* run) {
  return stop_asked(*static_cast<Run*>(run)) != 0;
}
}  // namespace

RunInterruptCheck::RunInterruptCheck(Run& run) {
  if (run.stop_check == nullptr) return;
  before_ = set_interrupt_check({run_asks_to_stop, &run, run.stop_wake});
  held_ = true;
}

RunInterruptCheck::~RunInterruptCheck() {
  if (held_) set_interrupt_check(before_);
}

namespace {

// The message line of `code` into `message`; a text longer than the room
// (none of the tables' texts is) keeps its first characters.
void keep_message(std::int32_t code, char (&message)[kFailureMessageSize]) {
  const char* text = failure_message(code);
  std::size_t length = std::strlen(text);
  if (length >= kFailureMessageSize) length = kFailureMessageSize - 1;
  std::memcpy(message, text, length);
  message[length] = '\0';
}

}  // namespace

void fatal_diagnostic(Run& run, std::int32_t code, const StopPlace& place) {
  // A wait the stop check interrupted ends the run as the stop.
  if (code == kInterrupted) stop_run(run);
  RunEnded ended;
  ended.code = code;
  ended.system_failure = !is_runtime_code(code);
  keep_message(code, ended.message);
  ended.operation = run.closing ? Operation::kNone : run.operation;
  if (ended.operation != Operation::kNone) ended.unit = run.operation_number;
  ended.place = place;
  if (ended.system_failure) ended.system_error = last_system_error();
  // Lines completed before the failure reach the output file before the
  // diagnostic is written. A failure while closing replaces this diagnostic:
  // it ends the run from inside close_all_streams.
  close_all_streams(run);
  write_diagnostic(run.diagnostics, run.diagnostics_context,
                   ended.system_failure, ended.message, ended.operation,
                   ended.unit);
  throw ended;
}

void system_failure(Connection* stream, SystemCode code) {
  stream->last_error = code;
  fatal_diagnostic(*stream->run, code);
}

void end_run(Run& run) { close_all_streams(run); }

void close_all_streams(Run& run) {
  if (run.before_closing != nullptr) {
    void (*const before)(void*) = run.before_closing;
    run.before_closing = nullptr;
    before(run.before_closing_context);
  }
  run.closing = true;
  // A failure below ends the run through a second close, which goes on with
  // the records still in the table; so each record leaves the table before
  // its close can fail.
  ConnectionTable& table = run.connections;
  while (table.count() > 0) {
    Connection* stream = table[0];
    if (stream->held_bytes > 0) {
      if (SystemCode code = write_held_bytes(stream)) {
        system_failure(stream, code);
      }
    }
    const FileHandle handle = stream->handle;
    const SystemCode close_error =
        handle != kNoFile ? close_file(handle) : kSuccess;
    table.drop_first();
    if (close_error != kSuccess) fatal_diagnostic(run, close_error);
  }
  table.release_empty();
  run.closing = false;
}

std::int32_t tab_width_setting(Run& run) {
  if (run.tab_width >= 0) return run.tab_width;
  constexpr std::int64_t kWidest = std::int64_t{1} << 30;
  std::int32_t width = 8;
  std::string value;
  if (environment_value("TABSIZE", &value) && !value.empty()) {
    std::int64_t parsed = 0;
    for (const char c : value) {
      if (c < '0' || c > '9') {
        parsed = -1;
        break;
      }
      // A width beyond any line a listing can hold is kept at that bound.
      if (parsed < kWidest) parsed = parsed * 10 + (c - '0');
    }
    if (parsed >= 0) {
      width = static_cast<std::int32_t>(parsed < kWidest ? parsed : kWidest);
    }
  }
  run.tab_width = width;
  return width;
}

}  // namespace msgdecode
