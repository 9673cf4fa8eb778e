// The plain reader and writer of a layout statement: each walks the field
// list itself, one value field after another, as the notation defines it.
// The program reads and writes through the flattened order instead
// (textio/read_statement, textio/line_output); tests compare the two.
#ifndef MSGDECODE_TESTS_SUPPORT_WALK_REFERENCE_H_
#define MSGDECODE_TESTS_SUPPORT_WALK_REFERENCE_H_

#include <cstdint>

#include "textio/line_layout.h"
#include "textio/line_output.h"
#include "textio/read_statement.h"
#include "textio/text_stream.h"

namespace msgdecode::testing {

// What read_through_layout gives, by walking the list.
ReadResult read_by_walk(TextStream* stream, const FieldList& layout,
                        const ReadTarget* targets, std::int32_t target_count);

// What write_through_layout writes, by walking the list.
void write_by_walk(TextStream* stream, const FieldList& layout,
                   const OutputValue* values, std::int32_t count);

}  // namespace msgdecode::testing

#endif  // MSGDECODE_TESTS_SUPPORT_WALK_REFERENCE_H_
