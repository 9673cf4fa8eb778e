/*
 * Wraps the kernel, internal to each including unit, in one linkable function that
 * MessageReader::next instantiates next_with on.
 */
#include "decoder/block_scan.h"

#include "decoder/block_scan_kernel.h"

namespace msgdecode {

bool scan_block(TextStream* input, const ListingLayouts& layouts,
                MessageRecord* record, BlockResult* result) {
  return scan_block_in_place(input, layouts, record, result);
}

}  // namespace msgdecode
