// The program driver: connects the input listing and the decoded table named
// on the command line, then decodes every message block of the listing into
// one decoded line each, and ends the run at the end of the listing.
#ifndef MSGDECODE_DECODER_DRIVER_H_
#define MSGDECODE_DECODER_DRIVER_H_

namespace msgdecode {

// argv[1] names the input listing and argv[2] the decoded table, each taken
// whole; further arguments are ignored. Ends the process: status 0 at the end
// of the listing, 255 after a fatal diagnostic.
[[noreturn]] void run_msgdecode(int argc, char** argv);

}  // namespace msgdecode

#endif  // MSGDECODE_DECODER_DRIVER_H_
