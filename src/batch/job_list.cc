/*
 * Decides which listings are decoded and where each table goes, working on names without opening a
 * listing. make_jobs first has distinct_listings drop repeats and check "-", then gets one table
 * name per listing, from table_paths with --directory or from --output otherwise, and pairs the
 * two by index. table_paths cuts the absolute names into parts, counts the leading folders they
 * share and hangs the rest below the directory. split_names stands apart: it makes a list of names
 * that make_jobs can be given.
 */
#include "batch/job_list.h"

#include <algorithm>
#include <set>

#include "runtime/platform.h"

namespace msgdecode::batch {
namespace {

#if defined(_WIN32)
constexpr char kSeparator = '\\';
bool is_separator(char c) { return c == '\\' || c == '/'; }
// Windows compares names without regard to case.
bool same_part(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}
#else
constexpr char kSeparator = '/';
bool is_separator(char c) { return c == '/'; }
bool same_part(const std::string& a, const std::string& b) { return a == b; }
#endif

// An absolute name's parts: the root ("" on POSIX, "C:" or "\\server\share"
// on Windows) first, then each folder and the file.
std::vector<std::string> parts_of(const std::string& name) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    // The end of the name counts as a separator, to close the last part. Empty parts are dropped
    // except the first, which is the POSIX root: "/data//x.txt" gives "", "data", "x.txt".
    if (i == name.size() || is_separator(name[i])) {
      if (i > start || parts.empty()) parts.push_back(name.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// How many leading parts of every listing's folder are the same.
std::size_t common_parts(const std::vector<std::vector<std::string>>& names) {
  std::size_t common = names[0].size() - 1;
  for (const std::vector<std::string>& parts : names) {
    common = std::min(common, parts.size() - 1);
    for (std::size_t i = 0; i < common; ++i) {
      if (!same_part(parts[i], names[0][i])) {
        common = i;
        break;
      }
    }
  }
  return common;
}

}  // namespace

bool table_paths(const std::vector<std::string>& listings,
                 const std::string& directory, std::vector<std::string>* tables,
                 std::string* error) {
  std::vector<std::vector<std::string>> names;
  for (const std::string& listing : listings) {
    std::string absolute;
    if (absolute_name(listing, &absolute) != kSuccess) {
      *error = "cannot make an absolute name of '" + listing + "'";
      return false;
    }
    names.push_back(parts_of(absolute));
  }
  const std::size_t common = common_parts(names);
  if (common == 0) {
    *error = "the listings have no common folder";
    return false;
  }
  std::string folder;
  if (absolute_name(directory, &folder) != kSuccess) {
    *error = "cannot make an absolute name of '" + directory + "'";
    return false;
  }
  while (folder.size() > 1 && is_separator(folder.back())) folder.pop_back();
  // Cleared only once nothing can fail, so an error leaves the caller's vector alone.
  tables->clear();
  for (const std::vector<std::string>& parts : names) {
    std::string table = folder;
    for (std::size_t i = common; i < parts.size(); ++i) {
      // A folder that is just the root keeps its separator, so a second one is not added.
      if (table.empty() || !is_separator(table.back())) table += kSeparator;
      table += parts[i];
    }
    tables->push_back(table + ".table");
  }
  return true;
}

bool split_names(const std::string& bytes, const std::string& from,
                 std::vector<std::string>* names, std::string* error) {
  std::size_t start = 0;
  // A NUL at the very end leaves start at bytes.size(), so it adds no empty name; empty input
  // gives no names and true.
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\0', start);
    if (end == std::string::npos) end = bytes.size();
    if (end == start) {
      *error = "invalid zero-length file name in '" + from + "' at name " +
               std::to_string(names->size() + 1);
      return false;
    }
    names->push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return true;
}

namespace {

// The listings once each, "-" refused with --directory or twice.
bool distinct_listings(const BatchCommand& command,
                       const std::vector<std::string>& names,
                       std::vector<std::string>* listings, std::string* error) {
  std::set<std::string> seen;
  bool standard_input = false;
  for (const std::string& name : names) {
    if (name.empty()) {
      *error = "invalid zero-length file name";
      return false;
    }
    // Tested before the name is made absolute; a file really called "-" can be given as "./-".
    if (name == "-") {
      if (command.directory) {
        *error = "the standard input ('-') has no table name in --directory";
        return false;
      }
      if (standard_input) {
        *error = "the standard input ('-') given twice";
        return false;
      }
      standard_input = true;
    } else {
      std::string absolute;
      // A name that cannot be made absolute is compared as given; with --directory, table_paths
      // then reports it.
      if (absolute_name(name, &absolute) != kSuccess) absolute = name;
      if (!seen.insert(absolute).second) continue;
    }
    listings->push_back(name);
  }
  return true;
}

}  // namespace

bool make_jobs(const BatchCommand& command,
               const std::vector<std::string>& names, std::vector<Job>* jobs,
               std::string* error) {
  std::vector<std::string> listings;
  if (!distinct_listings(command, names, &listings, error)) return false;
  if (listings.empty()) {
    *error = "no listing given";
    return false;
  }
  // Repeats are gone by now, so one listing named twice still goes with --output.
  if (listings.size() > 1 && !command.directory) {
    *error = command.output ? "--output takes one listing: use --directory"
                            : "more than one listing: use --directory";
    return false;
  }
  std::vector<std::string> tables;
  if (command.directory) {
    if (!table_paths(listings, *command.directory, &tables, error)) {
      return false;
    }
  } else if (command.output && *command.output != "-") {
    tables.push_back(*command.output);
  } else {
    // No --output and "--output=-" both mean the standard output. One entry is enough, as without
    // --directory there is exactly one listing here.
    tables.push_back("");
  }
  jobs->clear();
  for (std::size_t i = 0; i < listings.size(); ++i) {
    jobs->push_back({listings[i], listings[i] == "-", tables[i]});
  }
  return true;
}

}  // namespace msgdecode::batch
