#include "runtime/arguments.h"

#include <cstring>

namespace msgdecode {
namespace {

bool is_separator(char c) { return c == ' ' || c == '\t'; }

// Where one token's characters lie in the command line.
struct Token {
  const char* begin;
  const char* end;
};

// Finds the token that starts at or after *scan and moves *scan to where the
// next search starts; false when the command line holds no further token.
bool next_token(const char** scan, Token* token) {
  const char* p = *scan;
  while (is_separator(*p)) ++p;
  if (*p == '\0') {
    *scan = p;
    return false;
  }
  if (*p == '"' || *p == '\'') {
    const char quote = *p++;
    token->begin = p;
    while (*p != '\0' && *p != quote) ++p;
    token->end = p;
    if (*p == quote) ++p;  // the next token may start right after it
  } else {
    token->begin = p;
    while (*p != '\0' && !is_separator(*p)) ++p;
    token->end = p;
  }
  *scan = p;
  return true;
}

}  // namespace

void take_argument(const char* command_line, std::int32_t n, char* buffer,
                   std::int32_t length) {
  std::memset(buffer, ' ', static_cast<std::size_t>(length));
  const char* scan = command_line;
  Token token;
  for (std::int32_t i = 0; i <= n; ++i) {
    if (!next_token(&scan, &token)) return;
  }
  std::int64_t size = token.end - token.begin;
  if (size > length) size = length;
  std::memcpy(buffer, token.begin, static_cast<std::size_t>(size));
}

std::vector<std::string> command_line_arguments(const char* command_line) {
  std::vector<std::string> arguments;
  const char* scan = command_line;
  Token token;
  if (!next_token(&scan, &token)) return arguments;  // no program name either
  while (next_token(&scan, &token))
    arguments.emplace_back(token.begin, token.end);
  return arguments;
}

}  // namespace msgdecode
