// The layouts of the decoder's statements: three read statements on the
// listing, which a reader keeps (ListingLayouts), and the write statement
// of the decoded line, which the table's writer keeps. Each is translated
// at its first use, as a part of that statement.
#ifndef MSGDECODE_DECODER_LAYOUTS_H_
#define MSGDECODE_DECODER_LAYOUTS_H_

#include <cstdint>

#include "runtime/run.h"
#include "textio/line_layout.h"

namespace msgdecode {

// Twenty one-column check cells: the first characters of any line.
inline constexpr const char* kCheckCellsLayout = "1001(20a)";

// The date line: a year, six two-digit fields and the first four sensor
// words of eleven columns each.
inline constexpr const char* kDateLineLayout =
    "1002(6x,i4,6(1x,i2),4(f11.0,2x))";

// A continuation line: four more sensor words.
inline constexpr const char* kContinuationLayout = "1003(28x,4(f11.0,2x))";

// The decoded line: year, month, day, hour, minute, second, hundredths,
// the header identifier, then the sixteen decoded values.
inline constexpr const char* kDecodedLineLayout =
    "2001(i4,1x,6(i2,1x),I7,f8.0,f8.0,14(f10.3))";

// The listing's layouts, by what they read.
enum class ListingLayout : std::uint8_t {
  kCheckCells,
  kDateLine,
  kContinuation
};
inline constexpr int kListingLayouts = 3;

// The listing's layouts as a reader keeps them, each translated at its first
// use. Once translated a layout never changes: readers on several threads
// may share one set translated before they start (translate_all).
//   ListingLayouts layouts;
//   layouts[ListingLayout::kDateLine].list(run) -> the field list of 1002
class ListingLayouts {
 public:
  ListingLayouts() = default;
  ListingLayouts(const ListingLayouts&) = delete;
  ListingLayouts& operator=(const ListingLayouts&) = delete;

  KeptLayout& operator[](ListingLayout which) {
    return layouts_[static_cast<int>(which)];
  }

  // Every one of them is translated. Once they all are, a flag says so: one
  // test for each block the block kernel looks at, not three (14.8
  // instructions per message fewer, the kernel laid out anew).
  bool translated() const { return all_translated_ || note_translated(); }

  // Translates every one of them in `run` (a failure ends that run).
  void translate_all(Run& run) {
    for (KeptLayout& layout : layouts_) layout.list(run);
    note_translated();
  }

 private:
  // The flag from the layouts; once set it stays, as a translated layout
  // stays so.
  bool note_translated() const {
    all_translated_ = layouts_[0].translated() && layouts_[1].translated() &&
                      layouts_[2].translated();
    return all_translated_;
  }

  // Written, like the layouts, only by the one reader using them while
  // any is untranslated: a shared set is translated by translate_all
  // first, which sets it.
  mutable bool all_translated_ = false;
  KeptLayout layouts_[kListingLayouts] = {KeptLayout(kCheckCellsLayout),
                                          KeptLayout(kDateLineLayout),
                                          KeptLayout(kContinuationLayout)};
};

}  // namespace msgdecode

#endif  // MSGDECODE_DECODER_LAYOUTS_H_
