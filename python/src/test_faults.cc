// The test copy's hidden functions of msgdecode._core: they make one of the
// library's platform calls fail as if the system had refused it, through
// the platform layer's fault hook, so that the tests can fail each open,
// read and write of a table in turn. Built only into the copy of the
// extension the tests load (MSGDECODE_PYTHON_TEST_FAULTS), never into the
// one that is installed.
//
//   _core._fail_call("write", 2, 112)  # the second write fails: disk full
//   ...                                # a call of the module
//   _core._calls_seen()                # writes seen since _fail_call
//   _core._clear_faults()
#include <pybind11/pybind11.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "runtime/platform.h"

namespace py = pybind11;

namespace {

// The call made to fail, its number among the calls of its kind (from 1;
// 0 only counts them), the code it fails with, and the calls of that kind
// seen so far.
std::atomic<int> g_call{-1};
std::atomic<std::int64_t> g_fail_at{0};
std::atomic<std::int32_t> g_code{0};
std::atomic<std::int64_t> g_seen{0};

msgdecode::SystemCode failing_hook(msgdecode::PlatformCall call) {
  if (static_cast<int>(call) != g_call.load()) return msgdecode::kSuccess;
  const std::int64_t seen = g_seen.fetch_add(1) + 1;
  return seen == g_fail_at.load() ? g_code.load() : msgdecode::kSuccess;
}

msgdecode::PlatformCall call_named(const std::string& name) {
  using msgdecode::PlatformCall;
  static const struct {
    const char* name;
    PlatformCall call;
  } kCalls[] = {
      {"probe", PlatformCall::kProbe},    {"open", PlatformCall::kOpen},
      {"create", PlatformCall::kCreate},  {"size", PlatformCall::kSize},
      {"read", PlatformCall::kRead},      {"write", PlatformCall::kWrite},
      {"set_end", PlatformCall::kSetEnd}, {"close", PlatformCall::kClose},
  };
  for (const auto& entry : kCalls) {
    if (name == entry.name) return entry.call;
  }
  throw py::value_error("no platform call " + name);
}

void fail_call(const std::string& name, std::int64_t nth, std::int32_t code) {
  const msgdecode::PlatformCall call = call_named(name);
  msgdecode::set_platform_fault_hook(nullptr);
  g_call = static_cast<int>(call);
  g_fail_at = nth;
  g_code = code;
  g_seen = 0;
  msgdecode::set_platform_fault_hook(failing_hook);
}

void clear_faults() {
  msgdecode::set_platform_fault_hook(nullptr);
  g_call = -1;
  g_seen = 0;
}

}  // namespace

void add_test_faults(py::module_& module) {
  module.def("_fail_call", &fail_call, py::arg("call"), py::arg("nth"),
             py::arg("code"));
  module.def("_calls_seen", [] { return g_seen.load(); });
  module.def("_clear_faults", &clear_faults);
}
