// Where one listing's table goes, written so that no reader ever sees a
// torn table: a file is written under a temporary name in the table's own
// folder, created new (never a name that exists: another party's file or
// link of that name is never written through), and given the table's name
// in one step when the listing is done; or the standard output, written
// as it comes.
//   TableOutput out;
//   out.open("out/x.txt.table");  // creates out/x.txt.table.partial-N
//   out.write(bytes, n) ...
//   out.commit();                 // renamed over out/x.txt.table
#ifndef MSGDECODE_BATCH_TABLE_OUTPUT_H_
#define MSGDECODE_BATCH_TABLE_OUTPUT_H_

#include <cstddef>
#include <string>

#include "runtime/platform.h"

namespace msgdecode::batch {

class TableOutput {
 public:
  TableOutput() = default;
  // Abandons a table neither committed nor abandoned.
  ~TableOutput() { abandon(); }
  TableOutput(const TableOutput&) = delete;
  TableOutput& operator=(const TableOutput&) = delete;

  // Starts the table `table` ("" the standard output): its folders made
  // as needed, its temporary file created. 0 or the failure's code, the
  // system's error number then in system_error().
  SystemCode open(const std::string& table);
  // Appends bytes.
  SystemCode write(const char* bytes, std::size_t length);
  // Closes the temporary file and gives it the table's name; on a failure
  // the temporary file is removed and the table left as it was.
  SystemCode commit();
  // Closes and removes the temporary file; the table is left as it was.
  void abandon();

  const std::string& temporary_name() const { return temporary_; }
  // The system's error number of the last failure here.
  std::int32_t system_error() const { return error_; }

 private:
  std::string table_;
  std::string temporary_;
  FileHandle handle_ = kNoFile;
  bool standard_output_ = false;
  std::int32_t error_ = 0;
};

// Makes the folders of `name` that are missing, from the first down to
// the one that holds it. 0 or the code of the first that cannot be made.
SystemCode make_folders_of(const std::string& name);

}  // namespace msgdecode::batch

#endif  // MSGDECODE_BATCH_TABLE_OUTPUT_H_
