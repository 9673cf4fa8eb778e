/*
 * Prepares the process before taking its streams, then returns the program's status.
 */
#include "explain/program.h"
#include "runtime/platform.h"

int main(int argc, char** argv) {
  msgdecode::start_process();
  return msgdecode::run_msgdecode_explain(argc, argv,
                                          msgdecode::standard_streams());
}
