// Pulls every message of a listing through the library's Reader, as a
// program analysing the values would, and writes nothing but one line: the
// count of messages and a checksum of their values (so that no value goes
// unread).
//
//   library_pull LISTING [--not-decoded] [--threads N]
//
// With --not-decoded the Reader also gives the header lines with no message
// (msgdecode-explain's account, on one thread). --threads N sets
// Options::threads: 1 (the default here) one thread, 0 the library's
// default (msgdecode's rule), n that many.
#include <msgdecode/msgdecode.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: library_pull LISTING [--not-decoded] [--threads N]\n");
    return 2;
  }
  msgdecode::Options options;
  options.threads = 1;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--not-decoded") == 0) {
      options.not_decoded = true;
    } else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
      options.threads = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "library_pull: unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  try {
    msgdecode::Reader reader(argv[1], options);
    msgdecode::Message message;
    long long messages = 0;
    double sum = 0;
    while (reader.next(&message)) {
      ++messages;
      for (const float value : message.values) sum += value;
    }
    std::printf("%lld messages, values sum to %.3f\n", messages, sum);
  } catch (const msgdecode::Error& error) {
    std::fputs(error.diagnostic().c_str(), stderr);
    return 1;
  }
  return 0;
}
