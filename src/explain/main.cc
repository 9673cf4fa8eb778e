#include "explain/program.h"
#include "runtime/platform.h"

namespace {

std::int32_t caught_signal(void*) { return msgdecode::caught_stop_signal(); }

}  // namespace

int main(int argc, char** argv) {
  msgdecode::start_process();
  msgdecode::catch_stop_signals();
  msgdecode::ExplainStreams streams = msgdecode::standard_streams();
  streams.stop = caught_signal;
  const int status = msgdecode::run_msgdecode_explain(argc, argv, streams);
  // A stop signal ends the report after a whole line, and then the process
  // by that signal.
  if (const std::int32_t signal = msgdecode::caught_stop_signal()) {
    msgdecode::end_by_stop_signal("msgdecode-explain", signal);
  }
  return status;
}
