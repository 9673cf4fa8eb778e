#include "decoder/message_step.h"

#include "decoder/decoded_line.h"
#include "decoder/sensor_word.h"

namespace msgdecode {

BlockOutcome decode_next_message(Connection* input, Connection* output,
                                 MessageRecord* record) {
  const BlockOutcome outcome = read_next_message(input, record).outcome;
  if (outcome == BlockOutcome::kMessage) {
    float decoded[kSensorWords];
    for (int i = 0; i < kSensorWords; ++i) {
      decoded[i] = decode_sensor_word(record->sensor_words[i]);
    }
    write_decoded_line(output, *record, decoded);
  }
  return outcome;
}

}  // namespace msgdecode
