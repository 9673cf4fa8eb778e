#include "batch/program.h"
#include "runtime/platform.h"

int main(int argc, char** argv) {
  msgdecode::start_process();
  msgdecode::catch_stop_signals();
  const int status = msgdecode::batch::run_msgdecode_batch(
      msgdecode::program_arguments(argc, argv));
  // A stop signal ends the run with no torn table, and then the process by
  // that signal.
  if (const std::int32_t signal = msgdecode::caught_stop_signal()) {
    msgdecode::end_by_stop_signal("msgdecode-batch", signal);
  }
  return status;
}
