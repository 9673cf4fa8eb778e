// A user's program over the installed library: decodes a listing through a
// Reader, writes the table with format_table_line and compares it with the
// table the program gives (and decode_file writes).
//
//   consumer LISTING EXPECTED_TABLE WORK_FOLDER
//
// Exits 0 when both tables are the expected one, 1 otherwise.
#include <msgdecode/msgdecode.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace {

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: consumer LISTING EXPECTED_TABLE WORK_FOLDER\n";
    return 2;
  }
  const std::string expected = contents(argv[2]);
  try {
    msgdecode::Reader reader(argv[1]);
    msgdecode::Message message;
    std::string table;
    char line[msgdecode::kTableLineLength];
    while (reader.next(&message)) {
      msgdecode::format_table_line(message, line);
      table.append(line, sizeof line).append("\r\n");
    }
    const std::string written = std::string(argv[3]) + "/consumer_table.txt";
    std::remove(written.c_str());
    msgdecode::decode_file(argv[1], written);
    if (table != expected || contents(written) != expected) {
      std::cerr << "consumer: the tables differ from " << argv[2] << "\n";
      return 1;
    }
    msgdecode::Reader(std::string(argv[3]) + "/no such listing.txt");
    std::cerr << "consumer: a missing listing gave no error\n";
    return 1;
  } catch (const msgdecode::Error& error) {
    if (!error.is_not_found()) {
      std::cerr << "consumer: " << error.diagnostic();
      return 1;
    }
  }
  std::cout << "consumer: the installed library decodes " << argv[1] << "\n";
  return 0;
}
