// Listings with one long message block, placed around the reads of a pipe
// and around the bytes a piped listing keeps for stepping back: a table
// that the piped listing tests of both platforms run from a disk file and
// through pipes, comparing the outcomes.
#ifndef MSGDECODE_TESTS_SUPPORT_LONG_BLOCK_LISTINGS_H_
#define MSGDECODE_TESTS_SUPPORT_LONG_BLOCK_LISTINGS_H_

#include <cstddef>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace msgdecode::testing {

// What a piped listing may do with its long block. The block reader steps
// back over a header line and the three lines after it: up to 57,344 bytes
// (line ends included) a pipe gives them back wherever they fall; from
// 65,537 bytes on it never can; in between it depends on where the reads
// of the pipe fall.
enum class PipedReach { kReadsAsTheFile, kEither, kStops };

struct LongBlockListing {
  std::string what;     // the shape and where it stands, for failures
  std::string listing;  // ends with 40 ordinary blocks after the long one
  PipedReach reach = PipedReach::kReadsAsTheFile;
  std::size_t blocks_before = 0;  // decoded blocks before the long one
};

// The table: the long block's shapes (a 16,000-byte comment after column
// 78 on each of its five lines in turn, a header line of 16,000 bytes, long
// lines just before it, and its first four lines of 57,344, 57,345 and
// 65,537 bytes in all), each at several places: starting around the first
// pipe read (8192, 16,384 bytes) and around the 64 KiB kept, and with its
// fourth line ending around a later read of 8192 bytes (the tightest place
// for the long shapes).
//   long_block_listings()[0].what ->
//     "comment on line 1 of 16000 bytes, first byte at 8191"
std::vector<LongBlockListing> long_block_listings();

// How a pipe's writer delivers a listing: whole (0) or in writes of 1,
// 4095 and 8193 bytes. Each listing is piped in two of them
// (writer_chunks(i)), so that the table meets every way both through a
// pipe and through a named pipe, with few writes of one byte.
struct WriterChunks {
  std::size_t first;
  std::size_t second;
};
WriterChunks writer_chunks(std::size_t row);

// Checks a piped run of `row` against the run of the same listing from a
// disk file (status 0, no diagnostic): the same status, diagnostic and
// table, or, where the row allows it, the stop of a step back beyond the
// kept bytes (status 255, `stop_message` for BACKSPACE(UNIT=1) with
// exactly the disk table's lines of the blocks before the long one.
// `how` names the pipe and the writer in the failure message.
void expect_piped_run(const LongBlockListing& row, const RunResult& disk,
                      const std::string& disk_table, const RunResult& piped,
                      const std::string& piped_table,
                      const std::string& stop_message, const std::string& how);

}  // namespace msgdecode::testing

#endif  // MSGDECODE_TESTS_SUPPORT_LONG_BLOCK_LISTINGS_H_
