#include "decoder/message_step.h"

#include "decoder/decoded_line.h"
#include "runtime/run.h"

namespace msgdecode {

BlockOutcome decode_next_message(MessageReader& reader, TextStream* output,
                                 KeptLayout& table_layout,
                                 MessageRecord* record) {
  // A run asked to stop starts no further line.
  check_stop(*output->run);
  const BlockOutcome outcome = reader.next(record).outcome;
  if (outcome == BlockOutcome::kMessage) {
    write_decoded_line(output, table_layout, *record);
  }
  return outcome;
}

}  // namespace msgdecode
