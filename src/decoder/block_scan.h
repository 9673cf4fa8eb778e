// The block kernel: a candidate block read in one pass straight from the
// window, each line looked at once in its common form, and taken only where
// it gives what the statements (read_block_by_statements) give; anything
// else is declined, changing nothing. Its preconditions and why they
// suffice: docs/performance.md, "Fast paths".
#ifndef MSGDECODE_DECODER_BLOCK_SCAN_H_
#define MSGDECODE_DECODER_BLOCK_SCAN_H_

#include "decoder/block_reader.h"
#include "decoder/layouts.h"
#include "decoder/message_record.h"
#include "textio/text_stream.h"

namespace msgdecode {

// Reads the block at the read position in one pass: true, with *result,
// *record and the stream (read position, line count, operation under way)
// as the statements leave them; false, changing nothing, otherwise.
//   "01463 4845771\n      2012-05-23 17:07:55  2      22854 ..." -> true
//   "01463 4845771\n      2012-05-23 17:07:55 -2 ..." -> false
bool scan_block(TextStream* input, const ListingLayouts& layouts,
                MessageRecord* record, BlockResult* result);

}  // namespace msgdecode

#endif  // MSGDECODE_DECODER_BLOCK_SCAN_H_
