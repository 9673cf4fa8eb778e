// The message block reader: finds the next five-line message block of the
// input listing, checks its shape column by column and gathers its values.
//
// A block is a header line ("01463 " in columns 1 to 6, then the header
// identifier), a date line (six blanks, "20" in columns 7 and 8), and three
// continuation lines (the first two with six blanks in front). The reader
// looks ahead by reading lines and goes back by stepping back on the stream;
// it keeps no line in memory.
#ifndef MSGDECODE_DECODER_BLOCK_READER_H_
#define MSGDECODE_DECODER_BLOCK_READER_H_

#include "decoder/message_record.h"
#include "runtime/connections.h"

namespace msgdecode {

// Columns 1 to 6 of a header line.
inline constexpr char kHeaderTag[] = "01463 ";

enum class BlockOutcome {
  kMessage,     // the record holds an accepted block; the stream stands
                // after its third continuation line
  kRejection,   // a check failed; the stream stands after the failing line
  kEndOfInput,  // nothing more to read
};

// Reads from the search line on. Text that a number field cannot hold ends
// the run with "Illegal character in numeric input"; the end of the listing
// inside a header line's numbers ends it with "Attempt to read past end of
// file". The header identifier of `record` is left unchanged when the header
// line gives none.
BlockOutcome read_next_message(Connection* input, MessageRecord* record);

}  // namespace msgdecode

#endif  // MSGDECODE_DECODER_BLOCK_READER_H_
