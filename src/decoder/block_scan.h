// The message block reader's one pass: a candidate block read straight from
// the input stream's block buffer, each of its lines looked at once.
//
// It stands beside the reader's statements (read_block_by_statements), the
// eleven reads and six steps back that define what a block gives, and takes
// a block only where it gives exactly what they give:
//  - the layouts of the listing have been translated (by an earlier call
//    through the statements), so that no allocation is skipped;
//  - the stream has not met end of input, and every line the statements
//    would fetch lies whole in the block buffer, line feed included, so that
//    no read of the file is needed and stepping back over those lines is
//    only a move within the buffer, on a pipe as on a disk file;
//  - no such line needs gathering: no carriage return but the one before its
//    line feed, and no tab unless the tab width is 0;
//  - the header line holds its two whole numbers the common way (what the
//    free-form read takes in one pass: digits, blanks, then an end), so that
//    the free-form read ends on that line;
//  - no numeric field of the date line or of a continuation line holds a
//    comma, and each converts.
// Anything else (the first blocks of a run, lines crossing the end of the
// buffer, the end of the listing, tabs, carriage returns, commas, unusual
// free-form items, a field that does not convert) is left to the statements.
#ifndef MSGDECODE_DECODER_BLOCK_SCAN_H_
#define MSGDECODE_DECODER_BLOCK_SCAN_H_

#include "decoder/block_reader.h"
#include "decoder/layouts.h"
#include "decoder/message_record.h"
#include "textio/text_stream.h"

namespace msgdecode {

// Reads the block at the stream's read position in one pass when the
// conditions above hold: gives true, with *result, *record and the stream
// (read position, line count, operation under way) exactly as the
// statements leave them. Gives false, changing nothing, otherwise.
bool scan_block(TextStream* input, const ListingLayouts& layouts,
                MessageRecord* record, BlockResult* result);

}  // namespace msgdecode

#endif  // MSGDECODE_DECODER_BLOCK_SCAN_H_
