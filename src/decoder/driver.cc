#include "decoder/driver.h"

#include "decoder/block_reader.h"
#include "decoder/decoded_line.h"
#include "decoder/message_record.h"
#include "decoder/sensor_word.h"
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
  // number of messages, however long an unbroken run of blocks is.
  MessageReader reader(input);
  MessageRecord record;
  float decoded[kSensorWords];
  for (;;) {
    switch (reader.next(&record).outcome) {
      case BlockOutcome::kEndOfInput:
        end_run(run);
        return;
      case BlockOutcome::kRejection:
      case BlockOutcome::kStop:  // never a result of next()
        break;
      case BlockOutcome::kMessage:
        for (int i = 0; i < kSensorWords; ++i) {
          decoded[i] = decode_sensor_word(record.sensor_words[i]);
        }
        write_decoded_line(output, record, decoded);
        break;
    }
  }
}

}  // namespace

int run_msgdecode(Run& run, const std::vector<std::string>& arguments,
                  RunEnded* stop) {
  try {
    decode_listing(run, arguments);
  } catch (const RunEnded& ended) {
    if (stop != nullptr) *stop = ended;
    return ended.status;
  }
  return 0;
}

}  // namespace msgdecode
