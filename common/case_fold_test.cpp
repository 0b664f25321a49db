#include "common/case_fold.h"

#include <gtest/gtest.h>

namespace verolin {
namespace {

TEST(CaseFold, MatchesUnderSimpleCaseFolding) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"PrintFullString", "printfullstring", true},
      {"PrintFullString", "PrintFull\u017Ftring", true},   // ſ is an s
      {"kind", "\u212Aind", true},                          // the Kelvin sign is a k
      {"K", "\u212A", true},
      {"\u00C5ngstr\u00F6m", "\u212Bngstr\u00D6m", true},  // the Angstrom sign is an Å
      {"\u03A3\u03C3\u03C2", "\u03C3\u03C2\u03A3", true},   // all three sigmas
      {"\u0416\u0443\u043A", "\u0436\u0423\u041A", true},   // Cyrillic
      {"stra\u00DFe", "STRA\u1E9EE", true},                 // ß and ẞ fold simply into each other
      {"strasse", "stra\u00DFe", false},                    // full folding is not simple folding
      {"i", "\u0130", false},                               // dotted I folds only in Turkish
      {"i", "\u0131", false},
      {"k", "kk", false},
      {"\u212A", "", false},
      {"", "", true},
      {"ab\xff", "AB\xfe", true},                           // bad bytes are all U+FFFD
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EqualFold(c.a, c.b), c.equal) << c.a << " " << c.b;
    EXPECT_EQ(EqualFold(c.b, c.a), c.equal) << c.b << " " << c.a;
  }
  EXPECT_EQ(FoldedChar(U'\u017F'), U'S');
  EXPECT_EQ(FoldedChar(U'\u212A'), U'K');
  EXPECT_EQ(FoldedChar(U'k'), U'K');
  EXPECT_EQ(FoldedChar(U'\u20AC'), U'\u20AC');
}

}  // namespace
}  // namespace verolin
