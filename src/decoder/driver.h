// The program driver: connects the input listing and the decoded table named
// on the command line, then decodes every message block of the listing into
// one decoded line each, and ends the run at the end of the listing.
#ifndef MSGDECODE_DECODER_DRIVER_H_
#define MSGDECODE_DECODER_DRIVER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/run.h"

namespace msgdecode {

// The program's decoding in `run`: connects `listing` as unit 1 (created
// when missing only with run.create_missing_files) and `table` as unit 2
// (created when missing), writes a table line per decoded message and ends
// the run at the listing's end; a stop unwinds out of it (RunEnded).
//   ("examples/listing.txt", "out.txt") -> out.txt is examples/decoded.txt
void decode_listing(Run& run, const char* listing,
                    std::int32_t listing_length, const char* table,
                    std::int32_t table_length);

// One run of the program: arguments[0] names the listing, arguments[1] the
// table (each whole; a missing one is an empty name, which connecting
// refuses; more are ignored). Gives 0 at the listing's end, -1 (255) after a
// diagnostic, the stop in *stop. The one place that catches RunEnded, where
// memory the C++ library refuses ends the run as "Buffer allocation failed".
int run_msgdecode(Run& run, const std::vector<std::string>& arguments,
                  RunEnded* stop = nullptr);

// The program's entry: the same with the process's arguments, taken into
// the run's memory first. No memory for them ends the run with
//   "? msgdecode Runtime Error:\r\n? Buffer allocation failed\r\n"
// and no third line: no operation is under way yet.
int run_msgdecode(Run& run, int argc, char** argv);

}  // namespace msgdecode

#endif  // MSGDECODE_DECODER_DRIVER_H_
