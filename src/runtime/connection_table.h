// The connection table of a run: the records of its connections in the
// order they were made, each owned by the table from the moment it is added
// until it is dropped, with everything it owns (its name, its buffer and a
// pipe's history) released with it in one place.
#ifndef MSGDECODE_RUNTIME_CONNECTION_TABLE_H_
#define MSGDECODE_RUNTIME_CONNECTION_TABLE_H_

#include <cstdint>

#include "runtime/stream.h"

namespace msgdecode {

class ConnectionTable {
 public:
  ConnectionTable() = default;
  // Drops every record still held, closing its file without writing the
  // bytes its buffer holds: the run was left before its end.
  ~ConnectionTable();
  ConnectionTable(const ConnectionTable&) = delete;
  ConnectionTable& operator=(const ConnectionTable&) = delete;

  std::int32_t count() const { return count_; }
  Connection* operator[](std::int32_t i) const { return records_[i]; }

  // Adds a fresh record with the default settings at the end; nullptr,
  // changing nothing, when no memory is left for it.
  //   table.add() -> a record with no file; table.count() 1
  Connection* add();

  // Takes the first record out of the table and releases it and what it
  // owns but its file handle, which the caller has closed.
  void drop_first();

  // Releases the table itself once it is empty: a later add starts afresh.
  void release_empty();

 private:
  Connection** records_ = nullptr;
  std::int32_t count_ = 0;
  std::int32_t capacity_ = 0;
};

}  // namespace msgdecode

#endif  // MSGDECODE_RUNTIME_CONNECTION_TABLE_H_
