#include "decoder/driver.h"
#include "runtime/platform.h"

namespace {

std::int32_t caught_signal(void*) { return msgdecode::caught_stop_signal(); }

}  // namespace

int main(int argc, char** argv) {
  msgdecode::start_process();
  msgdecode::catch_stop_signals();
  msgdecode::Run run;
  run.stop_check = caught_signal;
  run.stop_flag = msgdecode::stop_signal_flag();
  const int status = msgdecode::run_msgdecode(run, argc, argv);
  // A stop signal ends the run as a fatal diagnostic does, whole lines
  // written and files closed, and then the process by that signal.
  if (const std::int32_t signal = msgdecode::caught_stop_signal()) {
    msgdecode::end_by_stop_signal("msgdecode", signal);
  }
  return status;
}
