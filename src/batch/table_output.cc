#include "batch/table_output.h"

#include <atomic>

namespace msgdecode::batch {
namespace {

bool is_separator(char c) {
#if defined(_WIN32)
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}

// Numbers for temporary names, unique in the process; a name another
// process holds already is passed over by the exclusive create.
std::atomic<std::uint32_t> g_next_temporary{0};

// Tries this many names before giving up with the last one's failure.
constexpr int kTemporaryNameTries = 100;

}  // namespace

SystemCode make_folders_of(const std::string& name) {
  std::size_t end = name.size();
  while (end > 0 && !is_separator(name[end - 1])) --end;
  // Each folder below the root, from the top; one that exists is passed.
  for (std::size_t i = 1; i < end; ++i) {
    if (!is_separator(name[i]) || is_separator(name[i - 1])) continue;
    const std::string folder = name.substr(0, i);
    if (folder.back() == ':' || names_folder(folder.c_str())) continue;
    const SystemCode code = make_folder(folder.c_str());
    if (code != kSuccess) return code;
  }
  return kSuccess;
}

SystemCode TableOutput::open(const std::string& table) {
  table_ = table;
  if (table.empty()) {
    standard_output_ = true;
    return kSuccess;
  }
  SystemCode code = make_folders_of(table);
  if (code != kSuccess) {
    error_ = last_system_error();
    return code;
  }
  for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
    temporary_ = table + ".partial-" + std::to_string(g_next_temporary++);
    code = create_new_file(temporary_.c_str(), &handle_);
    if (code == kSuccess) return kSuccess;
    error_ = last_system_error();
    FileIdentity identity;
    // Only a name taken already is worth another try.
    if (identity_of_name(temporary_.c_str(), &identity) != kSuccess) break;
  }
  temporary_.clear();
  return code;
}

SystemCode TableOutput::write(const char* bytes, std::size_t length) {
  // A disk file's writes never wait; blocks are far below 2 GiB.
  const SystemCode code =
      standard_output_
          ? write_standard_output(bytes, length)
          : write_file(handle_, bytes, static_cast<std::int32_t>(length));
  if (code != kSuccess) error_ = last_system_error();
  return code;
}

SystemCode TableOutput::commit() {
  if (standard_output_) {
    standard_output_ = false;
    return kSuccess;
  }
  if (handle_ == kNoFile) return kSuccess;
  SystemCode code = close_file(handle_);
  handle_ = kNoFile;
  if (code == kSuccess) code = replace_file(temporary_.c_str(), table_.c_str());
  if (code != kSuccess) {
    error_ = last_system_error();
    static_cast<void>(remove_file(temporary_.c_str()));
  }
  temporary_.clear();
  return code;
}

void TableOutput::abandon() {
  standard_output_ = false;
  if (handle_ != kNoFile) {
    static_cast<void>(close_file(handle_));
    handle_ = kNoFile;
  }
  if (!temporary_.empty()) {
    static_cast<void>(remove_file(temporary_.c_str()));
    temporary_.clear();
  }
}

}  // namespace msgdecode::batch
