#include "decoder/driver.h"

#include <cstring>

#include "decoder/block_reader.h"
#include "decoder/decoded_line.h"
#include "decoder/message_record.h"
#include "decoder/sensor_word.h"
#include "runtime/connections.h"
#include "runtime/diagnostics.h"

namespace msgdecode {
namespace {

// Argument n as the operating system handed it over, whole: a name is never
// cut, so the file opened is always the file the user named. A missing
// argument is an empty name, which connecting refuses.
Connection* connect_argument(int argc, char** argv, int n) {
  const char* name = n < argc ? argv[n] : "";
  return connect_stream(n, name, static_cast<std::int32_t>(std::strlen(name)));
}

}  // namespace

void run_msgdecode(int argc, char** argv) {
  // The input listing is connected before argument 2 is looked at.
  Connection* input = connect_argument(argc, argv, 1);
  Connection* output = connect_argument(argc, argv, 2);

  // Every message of the listing is decoded: there is no limit on the
  // number of messages, however long an unbroken run of blocks is.
  MessageRecord record;
  float decoded[kSensorWords];
  for (;;) {
    switch (read_next_message(input, &record)) {
      case BlockOutcome::kEndOfInput:
        end_run();
      case BlockOutcome::kRejection:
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

}  // namespace msgdecode
