#include "runtime/connection_table.h"

#include <cstring>

namespace msgdecode {
namespace {

// The one release of a record: its name, its buffer (with a pipe's history
// in the same allocation) and the record itself.
void release_record(Connection* record) {
  release_memory(record->file_name);
  release_memory(record->block);
  release_memory(record);
}

}  // namespace

ConnectionTable::~ConnectionTable() {
  while (count_ > 0) {
    Connection* record = records_[0];
    if (record->handle != kNoFile) close_file(record->handle);
    drop_first();
  }
  release_empty();
}

Connection* ConnectionTable::add() {
  if (count_ == capacity_) {
    const std::int32_t capacity = capacity_ == 0 ? 4 : capacity_ * 2;
    void* grown = reallocate_memory(
        records_, static_cast<std::size_t>(capacity) * sizeof(Connection*));
    if (grown == nullptr) return nullptr;
    records_ = static_cast<Connection**>(grown);
    capacity_ = capacity;
  }
  // A record holds only numbers and pointers: the memory takes a fresh one
  // by assignment.
  auto* record = static_cast<Connection*>(allocate_memory(sizeof(Connection)));
  if (record == nullptr) return nullptr;
  *record = Connection{};
  records_[count_++] = record;
  return record;
}

void ConnectionTable::drop_first() {
  Connection* record = records_[0];
  --count_;
  std::memmove(records_, records_ + 1,
               static_cast<std::size_t>(count_) * sizeof(Connection*));
  release_record(record);
}

void ConnectionTable::release_empty() {
  if (count_ != 0) return;
  release_memory(records_);
  records_ = nullptr;
  capacity_ = 0;
}

}  // namespace msgdecode
