// The message block reader's one pass: a candidate block read straight from
// the input stream's block buffer, each of its lines looked at once.
//
// It stands beside the reader's statements (read_block_by_statements), the
// eleven reads and six steps back that define what a block gives, and takes
// a block only where it gives exactly what they give:
//  - the layouts of the listing have been translated (by an earlier call
//    through the statements), so that no allocation is skipped;
//  - the stream has not met end of input, and every line the statements
//    would fetch lies whole in the window, line feed included, so that no
//    read of the file is needed and stepping back over those lines is only
//    a move within the window, on a pipe as on a disk file;
//  - the columns read from each line are those a fetch gives: a tab or a
//    carriage return inside a line stands after column 8 of a line that is
//    only checked and after column 78 of a line read through a layout (text
//    there is never read), and after the header identifier;
//  - the header line holds its two whole numbers the plain way
//    (take_plain_integers), so that the free-form read ends on that line;
//  - each numeric field converts.
// Each line is read in the order the statements read it, and each step
// looks first for the line's common form where it stands (a header line of
// the tag and a plain number, a line whose columns 1 to 78 hold no control
// character, date and word fields of blanks and digits), taking any other
// form through the general reading of that step.
// Anything else is declined, changing nothing, and left to the statements,
// which alone end a run with a diagnostic, so that rejections and stops
// come in their order. tests/decoder/block_scan_test.cc reads listings of
// every shape both ways and compares every call.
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
