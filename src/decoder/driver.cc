#include "decoder/driver.h"

#include <cstring>

#include "runtime/connections.h"
#include "runtime/diagnostics.h"

namespace msgdecode {
namespace {

// Argument n as the operating system handed it over, whole: a name is never
// cut, so the file opened is always the file the user named. A missing
// argument is an empty name, which connecting refuses.
void connect_argument(int argc, char** argv, int n) {
  const char* name = n < argc ? argv[n] : "";
  connect_stream(n, name, static_cast<std::int32_t>(std::strlen(name)));
}

}  // namespace

void run_msgdecode(int argc, char** argv) {
  // The input listing is connected before argument 2 is looked at.
  connect_argument(argc, argv, 1);
  connect_argument(argc, argv, 2);
  end_run();
}

}  // namespace msgdecode
