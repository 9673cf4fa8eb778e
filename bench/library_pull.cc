// Pulls every message of a listing through the library's Reader, as a
// program analysing the values would, and writes nothing but one line: the
// count of messages and a checksum of their values (so that no value goes
// unread).
//
//   library_pull LISTING [--not-decoded]
//
// With --not-decoded the Reader also gives the header lines with no message
// (msgdecode-explain's account).
#include <msgdecode/msgdecode.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: library_pull LISTING [--not-decoded]\n");
    return 2;
  }
  msgdecode::Options options;
  options.threads = 1;
  options.not_decoded = argc > 2 && std::strcmp(argv[2], "--not-decoded") == 0;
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
