// One step of the main loop: the next search of the listing, and the decoded
// line of the message it finds.
#ifndef MSGDECODE_DECODER_MESSAGE_STEP_H_
#define MSGDECODE_DECODER_MESSAGE_STEP_H_

#include "decoder/block_reader.h"
#include "decoder/block_scan_kernel.h"
#include "decoder/decoded_line.h"
#include "decoder/message_record.h"
#include "runtime/run.h"
#include "textio/line_layout.h"
#include "textio/text_stream.h"

namespace msgdecode {

// Takes the next result of `reader` from its search line on; a message's
// sixteen sensor words are decoded and its decoded line written to
// `output` through `table_layout` (write_decoded_line). Gives what the
// search found.
//   a listing of one block -> kMessage (one line written), then kEndOfInput
inline BlockOutcome decode_next_message(MessageReader& reader,
                                        TextStream* output,
                                        KeptLayout& table_layout,
                                        MessageRecord* record) {
  // A run asked to stop starts no further line.
  check_stop(*output->run);
  const BlockOutcome outcome =
      reader.next_with<scan_block_in_place>(record).outcome;
  if (outcome == BlockOutcome::kMessage) {
    write_decoded_line(output, table_layout, *record);
  }
  return outcome;
}

}  // namespace msgdecode

#endif  // MSGDECODE_DECODER_MESSAGE_STEP_H_
