// A count of the threaded engine's worker reads, for tests that include
// only the library's public header (whose names share the namespace with
// the decoder's own).
#ifndef MSGDECODE_TESTS_SUPPORT_ENGINE_SETTING_H_
#define MSGDECODE_TESTS_SUPPORT_ENGINE_SETTING_H_

namespace msgdecode::testing {

// While it lives: the threaded engine's reads of the listing counted, made
// on a thread of its own by the ring the workers decode from (through the
// workers' fault hook, which it holds).
//   WorkerReads reads;  // a threaded run ... reads.count() > 0
class WorkerReads {
 public:
  WorkerReads();
  ~WorkerReads();
  WorkerReads(const WorkerReads&) = delete;
  WorkerReads& operator=(const WorkerReads&) = delete;

  int count() const;
};

}  // namespace msgdecode::testing

#endif  // MSGDECODE_TESTS_SUPPORT_ENGINE_SETTING_H_
