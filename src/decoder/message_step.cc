#include "decoder/message_step.h"

#include "decoder/decoded_line.h"
#include "decoder/sensor_word.h"
#include "runtime/run.h"

namespace msgdecode {

BlockOutcome decode_next_message(MessageReader& reader, TextStream* output,
                                 KeptLayout& table_layout,
                                 MessageRecord* record) {
  // A run asked to stop starts no further line.
  check_stop(*output->run);
  const BlockOutcome outcome = reader.next(record).outcome;
  if (outcome == BlockOutcome::kMessage) {
    float decoded[kSensorWords];
    static_assert(kSensorWords == 16);
    decode_sixteen_sensor_words(record->sensor_words, decoded);
    write_decoded_line(output, table_layout, *record, decoded);
  }
  return outcome;
}

}  // namespace msgdecode
