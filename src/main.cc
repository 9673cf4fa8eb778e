/*
 * Calls start_process first, then returns run_msgdecode's result as the exit status.
 */
#include "decoder/driver.h"
#include "runtime/platform.h"

int main(int argc, char** argv) {
  msgdecode::start_process();
  msgdecode::Run run;
  return msgdecode::run_msgdecode(run, argc, argv);
}
