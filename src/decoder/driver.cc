#include "decoder/driver.h"

#include "decoder/message_record.h"
#include "decoder/message_step.h"
#include "decoder/parallel_decode.h"
#include "runtime/connections.h"

namespace msgdecode {
namespace {

// Argument n (from 1) as the operating system handed it over, whole: a name
// is never cut, so the file opened is always the file the user named.
Connection* connect_argument(Run& run,
                             const std::vector<std::string>& arguments,
                             std::int32_t n) {
  const std::size_t index = static_cast<std::size_t>(n - 1);
  const std::string none;
  const std::string& name = index < arguments.size() ? arguments[index] : none;
  return connect_stream(run, n, name.data(),
                        static_cast<std::int32_t>(name.size()));
}

void decode_listing(Run& run, const std::vector<std::string>& arguments) {
  // The input listing is connected before argument 2 is looked at.
  Connection* input = connect_argument(run, arguments, 1);
  Connection* output = connect_argument(run, arguments, 2);

  // Every message of the listing is decoded: there is no limit on the
  // number of messages, however long an unbroken run of blocks is. A large
  // disk listing is decoded by worker threads as well, with the same result.
  MessageRecord record;
  if (decode_in_parallel(run, input, output, &record)) return;
  while (decode_next_message(input, output, &record) !=
         BlockOutcome::kEndOfInput) {
  }
  end_run(run);
}

}  // namespace

int run_msgdecode(Run& run, const std::vector<std::string>& arguments) {
  try {
    decode_listing(run, arguments);
  } catch (const RunEnded& ended) {
    return ended.status;
  }
  return 0;
}

}  // namespace msgdecode
