// The long options of a program's command line, GNU style: "--NAME" or
// "--NAME=VALUE", where NAME may be cut short to any prefix that only one
// option begins with.
#ifndef MSGDECODE_RUNTIME_LONG_OPTIONS_H_
#define MSGDECODE_RUNTIME_LONG_OPTIONS_H_

#include <cstddef>
#include <cstring>
#include <string>

namespace msgdecode {

// The option of `options` (each with its `name`) that `argument`, which
// begins with "--", names: the one whose whole name it is, otherwise the
// only one whose name begins with it; nullptr when none does, or several do
// (*ambiguous then true).
//   "--js" among {"all", "json"} -> json
//   "--output=t" among {"output", "output-format"} -> output (a whole name)
//   "--out" among {"output", "output-format"} -> nullptr, ambiguous
template <typename Option, std::size_t N>
const Option* find_long_option(const std::string& argument,
                               const Option (&options)[N], bool* ambiguous) {
  const std::string name = argument.substr(2, argument.find('=') - 2);
  const Option* match = nullptr;
  int matches = 0;
  for (const Option& option : options) {
    if (std::strncmp(option.name, name.c_str(), name.size()) != 0) continue;
    if (name.size() == std::strlen(option.name)) {
      *ambiguous = false;
      return &option;
    }
    ++matches;
    match = &option;
  }
  *ambiguous = matches > 1;
  return matches == 1 ? match : nullptr;
}

}  // namespace msgdecode

#endif  // MSGDECODE_RUNTIME_LONG_OPTIONS_H_
