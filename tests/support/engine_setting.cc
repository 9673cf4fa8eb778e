/*
 * Counts the workers' reads in one process-wide atomic, zeroed before the hook goes in, so objects
 * whose lifetimes overlap would share a count and a hook.
 */
#include "support/engine_setting.h"

#include <atomic>

#include "runtime/platform.h"

namespace msgdecode::testing {
namespace {

std::atomic<int> g_worker_reads{0};

SystemCode count_worker_reads(PlatformCall call) {
  if (call == PlatformCall::kRead) ++g_worker_reads;
  return kSuccess;
}

}  // namespace

WorkerReads::WorkerReads() {
  g_worker_reads = 0;
  set_worker_fault_hook(count_worker_reads);
}

WorkerReads::~WorkerReads() { set_worker_fault_hook(nullptr); }

int WorkerReads::count() const { return g_worker_reads; }

}  // namespace msgdecode::testing
