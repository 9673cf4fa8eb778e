// The threaded engine's test setting and a count of its workers' reads, for
// tests that include only the library's public header (whose names share
// the namespace with the decoder's own).
#ifndef MSGDECODE_TESTS_SUPPORT_ENGINE_SETTING_H_
#define MSGDECODE_TESTS_SUPPORT_ENGINE_SETTING_H_

#include <cstdint>

namespace msgdecode::testing {

// While it lives: chunk edges every `chunk_bytes` bytes of every non-empty
// disk listing, `threads` threads for the default, and the workers'
// positioned reads counted.
//   ForcedChunks forced(17, 4);  // ... forced.worker_reads() > 0
class ForcedChunks {
 public:
  ForcedChunks(std::int64_t chunk_bytes, std::int32_t threads);
  ~ForcedChunks();
  ForcedChunks(const ForcedChunks&) = delete;
  ForcedChunks& operator=(const ForcedChunks&) = delete;

  int worker_reads() const;
};

}  // namespace msgdecode::testing

#endif  // MSGDECODE_TESTS_SUPPORT_ENGINE_SETTING_H_
