// One whole run of the program over a listing, in-process, for the decode
// fuzz targets: the listing goes to a temporary file (or through a pipe),
// the decoded table to another file that holds an old table before the
// run.
#ifndef MSGDECODE_FUZZ_DECODE_RUN_H_
#define MSGDECODE_FUZZ_DECODE_RUN_H_

#include <cstddef>
#include <string>

#include "fuzz_support.h"

namespace msgdecode::fuzzing {

// What the decoded table holds before each run: no decoded table can look
// like it, so a table left unchanged is told from one that was written.
extern const std::string kOldTable;

struct DecodeOutcome {
  RunEnd end;
  std::string table;  // the decoded table after the run
};

// Runs the program's driver on the listing in a run of its own. Fails
// unless the run ended with status 0 and nothing written as a diagnostic,
// or with status 255 and a well-formed diagnostic.
DecodeOutcome decode_listing(const char* listing, std::size_t size);

// The same run with the driver's loop made of the plain statements only:
// read_block_by_statements for every block and
// write_decoded_line_by_statement for every decoded line, never the one
// pass of either. The program must give the same table and diagnostic.
DecodeOutcome decode_listing_by_statements(const char* listing,
                                           std::size_t size);

// The same run with the listing read from a pipe instead of a disk file: a
// thread of this process writes it into the pipe in writes of `chunk`
// bytes (0: one write) while the driver reads the pipe by its name
// /dev/fd/N, as `cat listing | msgdecode /dev/stdin table` does.
DecodeOutcome decode_piped_listing(const char* listing, std::size_t size,
                                   std::size_t chunk);

// The most bytes that four consecutive lines of the listing hold together,
// line feeds included (a last line without one counted as if it had it):
// the farthest the block reader steps back. A piped listing reads as the
// file while it is at most 57,344 bytes.
//   longest_four_lines("a\nbb\nc\nd\ne\n", 10) -> 9
std::size_t longest_four_lines(const char* listing, std::size_t size);

}  // namespace msgdecode::fuzzing

#endif  // MSGDECODE_FUZZ_DECODE_RUN_H_
