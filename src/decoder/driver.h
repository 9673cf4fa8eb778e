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

// The program's decoding in `run`: connects `listing` as unit 1 (a missing
// one is created only when run.create_missing_files is set) and then
// `table` as unit 2 (created when missing), writes one table line for each
// decoded message of the listing and ends the run at the end of the
// listing. A stop unwinds out of it (RunEnded).
//   "examples/listing.txt", "decoded.txt" -> decoded.txt holds the bytes of
//   examples/decoded.txt
void decode_listing(Run& run, const char* listing,
                    std::int32_t listing_length, const char* table,
                    std::int32_t table_length);

// One run of the program in `run`. arguments[0] names the input listing and
// arguments[1] the decoded table (argv 1 on, each taken whole; a missing one
// is an empty name, which connecting refuses); further arguments are
// ignored. Returns the exit status: 0 at the end of the listing, -1 after a
// fatal diagnostic (seen as 255), with the stop in *stop when it is given.
// The one place that catches RunEnded.
//
// Memory that the C++ library fails to give (a name's copy, a setting read
// from the environment) ends the run as memory refused by the platform
// does: "Buffer allocation failed", naming the operation under way.
int run_msgdecode(Run& run, const std::vector<std::string>& arguments,
                  RunEnded* stop = nullptr);

// The program's entry: the same with the process's arguments, taken into
// the run's memory first. No memory for them ends the run with
//   "? msgdecode Runtime Error:\r\n? Buffer allocation failed\r\n"
// and no third line: no operation is under way yet.
int run_msgdecode(Run& run, int argc, char** argv);

}  // namespace msgdecode

#endif  // MSGDECODE_DECODER_DRIVER_H_
