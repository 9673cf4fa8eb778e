#include "decoder/message_step.h"

#include "decoder/decoded_line.h"
#include "decoder/sensor_word.h"

namespace msgdecode {

BlockOutcome decode_next_message(MessageReader& reader, TextStream* output,
                                 KeptLayout& table_layout,
                                 MessageRecord* record) {
  const BlockOutcome outcome = reader.next(record).outcome;
  if (outcome == BlockOutcome::kMessage) {
    float decoded[kSensorWords];
    for (int i = 0; i < kSensorWords; ++i) {
      decoded[i] = decode_sensor_word(record->sensor_words[i]);
    }
    write_decoded_line(output, table_layout, *record, decoded);
  }
  return outcome;
}

}  // namespace msgdecode
