// The layouts of the decoder's statements: three read statements on the
// listing and the write statement of the decoded line. Each is translated
// at its first use in a run, as a part of that statement, and kept in its
// own slot of the run.
#ifndef MSGDECODE_DECODER_LAYOUTS_H_
#define MSGDECODE_DECODER_LAYOUTS_H_

#include "textio/line_layout.h"

namespace msgdecode {

// Twenty one-column check cells: the first characters of any line.
inline constexpr KeptLayout kCheckCellsLayout{"1001(20a)", 0};

// The date line: a year, six two-digit fields and the first four sensor
// words of eleven columns each.
inline constexpr KeptLayout kDateLineLayout{"1002(6x,i4,6(1x,i2),4(f11.0,2x))",
                                            1};

// A continuation line: four more sensor words.
inline constexpr KeptLayout kContinuationLayout{"1003(28x,4(f11.0,2x))", 2};

// The decoded line: year, month, day, hour, minute, second, hundredths,
// the header identifier, then the sixteen decoded values.
inline constexpr KeptLayout kDecodedLineLayout{
    "2001(i4,1x,6(i2,1x),I7,f8.0,f8.0,14(f10.3))", 3};

}  // namespace msgdecode

#endif  // MSGDECODE_DECODER_LAYOUTS_H_
