/*
 * Puts process-wide test settings in force for one object's lifetime, counting positioned reads
 * through a fault hook that always reports success.
 */
#include "support/engine_setting.h"

#include <atomic>

#include "decoder/parallel_decode.h"
#include "runtime/platform.h"

namespace msgdecode::testing {
namespace {

// One count for all instances: a second object's constructor zeroes it.
std::atomic<int> g_worker_reads{0};

SystemCode count_worker_reads(PlatformCall call) {
  if (call == PlatformCall::kReadAt) ++g_worker_reads;
  return kSuccess;
}

}  // namespace

ForcedChunks::ForcedChunks(std::int64_t chunk_bytes, std::int32_t threads) {
  g_worker_reads = 0;
  set_parallel_test_setting({chunk_bytes, threads});
  set_worker_fault_hook(count_worker_reads);
}

ForcedChunks::~ForcedChunks() {
  set_worker_fault_hook(nullptr);
  // Puts back a value-initialized setting, not the one before construction, so nesting fails to
  // restore.
  set_parallel_test_setting({});
}

int ForcedChunks::worker_reads() const { return g_worker_reads; }

}  // namespace msgdecode::testing
