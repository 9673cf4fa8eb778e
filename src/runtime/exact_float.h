// Every decoded byte depends on single- and double-precision operations
// rounded one at a time. Refuse to build where float or double expressions
// would be evaluated in a wider format (the x87 stack of 32-bit x86 without
// SSE2).
#ifndef MSGDECODE_RUNTIME_EXACT_FLOAT_H_
#define MSGDECODE_RUNTIME_EXACT_FLOAT_H_

#include <cfloat>
#include <limits>

static_assert(FLT_EVAL_METHOD == 0,
              "float and double must be evaluated in their own precision");
static_assert(std::numeric_limits<float>::is_iec559 &&
                  std::numeric_limits<double>::is_iec559,
              "IEEE 754 single and double precision are required");

#endif  // MSGDECODE_RUNTIME_EXACT_FLOAT_H_
