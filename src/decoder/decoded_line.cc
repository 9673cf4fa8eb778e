#include "decoder/decoded_line.h"

#include "runtime/run.h"
#include "textio/line_layout.h"
#include "textio/line_output.h"

namespace msgdecode {

void write_decoded_line(Connection* out, const MessageRecord& record,
                        const float decoded[kSensorWords]) {
  constexpr int kValues = kDateFields + 1 + kSensorWords;
  OutputValue values[kValues];
  int n = 0;
  for (int i = 0; i < kDateFields; ++i) {
    values[n++] = integer_value(record.date[i]);
  }
  values[n++] = integer_value(record.header_identifier);
  for (int i = 0; i < kSensorWords; ++i) values[n++] = real_value(decoded[i]);
  // The first use in the run translates the layout, which belongs to this
  // WRITE: a failure to allocate the field list is reported for
  // "WRITE(UNIT=2".
  Run& run = *out->run;
  begin_operation(run, Operation::kWrite, out->number);
  const FieldList& layout = standard_layout(run, 2001);
  write_through_layout(out, layout, values, kValues);
}

}  // namespace msgdecode
