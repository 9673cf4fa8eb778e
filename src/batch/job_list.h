// The job list of msgdecode-batch: which listings are decoded, and where
// each one's table goes.
//
// With --directory, a listing's table is DIR/<its path relative to the
// listings' common folder>.table, as msgdecode.dask names an archive's
// tables: every name made absolute ("." and ".." taken out without looking
// at the files), the common folder the longest run of whole folders that
// begins every listing's folder (compared without regard to case on
// Windows), the table below DIR as the listing is below it.
//   a/x.txt, a/b/y.txt, -d out -> out/x.txt.table, out/b/y.txt.table
//   one listing /data/2024/x.txt, -d out -> out/x.txt.table
#ifndef MSGDECODE_BATCH_JOB_LIST_H_
#define MSGDECODE_BATCH_JOB_LIST_H_

#include <cstdint>
#include <string>
#include <vector>

#include "batch/command_line.h"

namespace msgdecode::batch {

struct Job {
  std::string listing;          // as given ("-" for the standard input)
  bool standard_input = false;  // the listing "-"
  std::string table;            // where the table goes; "" the standard output
};

// The jobs of `command` for the listings `names` (its operands, or the
// names --files0-from read), one per name in their order, a name given
// twice once. False with *error set for a usage error: "-" with
// --directory, "-" twice, an empty name, more than one listing without
// --directory, listings whose common folder cannot be had (on two drives),
// a name the system cannot make absolute.
bool make_jobs(const BatchCommand& command,
               const std::vector<std::string>& names, std::vector<Job>* jobs,
               std::string* error);

// The table names of `listings` below `directory`, all absolute (see
// above); false with *error set when they cannot be had.
bool table_paths(const std::vector<std::string>& listings,
                 const std::string& directory, std::vector<std::string>* tables,
                 std::string* error);

// The names of --files0-from's bytes: each ended by a NUL, the last one
// maybe not. False with *error set for an empty name, given by its place:
// "invalid zero-length file name in F at name 3".
bool split_names(const std::string& bytes, const std::string& from,
                 std::vector<std::string>* names, std::string* error);

}  // namespace msgdecode::batch

#endif  // MSGDECODE_BATCH_JOB_LIST_H_
