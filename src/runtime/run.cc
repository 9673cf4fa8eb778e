#include "runtime/run.h"

#include <cstring>
#include <string>

#include "runtime/stream.h"

namespace msgdecode {
namespace {

// Takes the first record out of the table and releases it.
void drop_first_connection(Run& run) {
  Connection* stream = run.connections[0];
  --run.connection_count;
  std::memmove(
      run.connections, run.connections + 1,
      static_cast<std::size_t>(run.connection_count) * sizeof(Connection*));
  release_connection(stream);
}

void release_line_buffers(Run& run) {
  release_memory(run.gathered.text);
  run.gathered = GatheredLine{};
  release_memory(run.output.text);
  run.output = OutputLine{};
}

}  // namespace

void standard_error_sink(void*, const char* bytes, std::size_t length) {
  write_standard_error(bytes, length);
}

Run::~Run() {
  for (std::int32_t i = 0; i < connection_count; ++i) {
    Connection* stream = connections[i];
    if (stream->handle != kNoFile) close_file(stream->handle);
    release_connection(stream);
  }
  release_memory(connections);
  release_line_buffers(*this);
  for (FieldList* layout : layouts) release_memory(layout);
}

void fatal_diagnostic(Run& run, std::int32_t code) {
  const bool was_closing = run.closing;
  // Lines completed before the failure reach the output file before the
  // diagnostic is written. A failure while closing replaces this diagnostic:
  // it ends the run from inside close_all_streams.
  close_all_streams(run);
  const Operation operation = was_closing ? Operation::kNone : run.operation;
  const std::int32_t number = was_closing ? 0 : run.operation_number;
  write_diagnostic(run.diagnostics, run.diagnostics_context, code, operation,
                   number);
  throw RunEnded{-1, code, operation, number};
}

void system_failure(Connection* stream, SystemCode code) {
  stream->last_error = code;
  fatal_diagnostic(*stream->run, code);
}

void end_run(Run& run) { close_all_streams(run); }

void close_all_streams(Run& run) {
  run.closing = true;
  // A failure below ends the run through a second close, which goes on with
  // the records still in the table; so each record leaves the table before
  // its close can fail.
  while (run.connection_count > 0) {
    Connection* stream = run.connections[0];
    if (stream->held_bytes > 0) {
      if (SystemCode code = write_held_bytes(stream)) {
        system_failure(stream, code);
      }
    }
    const FileHandle handle = stream->handle;
    const SystemCode close_error =
        handle != kNoFile ? close_file(handle) : kSuccess;
    drop_first_connection(run);
    if (close_error != kSuccess) fatal_diagnostic(run, close_error);
  }
  release_memory(run.connections);
  run.connections = nullptr;
  run.connection_capacity = 0;
  release_line_buffers(run);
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
