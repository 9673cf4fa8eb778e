// One step of the main loop: the next search of the listing, and the decoded
// line of the message it finds.
#ifndef MSGDECODE_DECODER_MESSAGE_STEP_H_
#define MSGDECODE_DECODER_MESSAGE_STEP_H_

#include "decoder/block_reader.h"
#include "decoder/message_record.h"
#include "runtime/connections.h"

namespace msgdecode {

// Reads the next message from the search line of `input` on
// (read_next_message); a message's sixteen sensor words are decoded and its
// decoded line written to `output`. Gives what the search found.
//   a listing of one block -> kMessage (one line written), then kEndOfInput
BlockOutcome decode_next_message(Connection* input, Connection* output,
                                 MessageRecord* record);

}  // namespace msgdecode

#endif  // MSGDECODE_DECODER_MESSAGE_STEP_H_
