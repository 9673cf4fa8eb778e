// msgdecode-batch: many listings decoded from the shell. The program's
// entry: its command line, the job list, the listings decoded on worker
// threads (-j at once), their outcomes reported in listing order by the
// main thread, which also shows the progress line and watches the stop
// signals.
#ifndef MSGDECODE_BATCH_PROGRAM_H_
#define MSGDECODE_BATCH_PROGRAM_H_

#include <string>
#include <vector>

namespace msgdecode::batch {

// Runs the program on its arguments (argv 1 on) and gives the exit
// status: 0 when every listing was decoded to its end (or skipped by -n),
// 1 when one stopped or failed, 2 for a usage error, 0 after --help and
// --version. A stop signal caught during the run cancels the listings in
// flight (their temporary tables removed, their tables left as they were)
// and starts no other; the caller then ends the process by that signal.
int run_msgdecode_batch(const std::vector<std::string>& arguments);

}  // namespace msgdecode::batch

#endif  // MSGDECODE_BATCH_PROGRAM_H_
