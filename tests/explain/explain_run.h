// msgdecode-explain run in-process on a listing, with its standard output
// and standard error streams captured.
#ifndef MSGDECODE_TESTS_EXPLAIN_EXPLAIN_RUN_H_
#define MSGDECODE_TESTS_EXPLAIN_EXPLAIN_RUN_H_

#include <string>
#include <vector>

#include "explain/program.h"

namespace msgdecode::testing {

struct Explained {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string& captured_error_stream() {
  static std::string bytes;
  return bytes;
}

// Runs the program on `arguments` (argv 1 on).
inline Explained run_explain(const std::vector<std::string>& arguments) {
  Explained result;
  captured_error_stream().clear();
  ExplainStreams streams;
  streams.out = [](void* context, const char* bytes,
                   std::size_t length) -> std::int32_t {
    static_cast<std::string*>(context)->append(bytes, length);
    return 0;
  };
  streams.out_context = &result.out;
  streams.err = [](const char* bytes, std::size_t length) {
    captured_error_stream().append(bytes, length);
  };
  result.status = run_msgdecode_explain(arguments, streams);
  result.err = captured_error_stream();
  return result;
}

}  // namespace msgdecode::testing

#endif  // MSGDECODE_TESTS_EXPLAIN_EXPLAIN_RUN_H_
