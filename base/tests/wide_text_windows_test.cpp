// Windows wide-text conversion: UTF-16 from Windows to UTF-8, unpaired surrogates replaced.
#include "velmora/wide_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

TEST(WideToString, DecodesUtf16AndReplacesUnpairedSurrogates) {
  struct Case {
    std::vector<wchar_t> units;  // without the closing NUL
    std::string expected;
  };
  const Case cases[] = {
      {{}, ""},
      {{L'C', L'O', L'M', L'1'}, "COM1"},
      {{L'O', 0x2018, L'z'}, "O\xe2\x80\x98z"},
      {{0x00E9, 0x0416, 0x20AC}, "\xc3\xa9\xd0\x96\xe2\x82\xac"},
      {{0xD83D, 0xDDA8}, "\xf0\x9f\x96\xa8"},  // one character above U+FFFF
      {{0xD800, L'A'},
       "\xef\xbf\xbd"
       "A"},  // high surrogate, no low after it
      {{0xDC00, L'B'},
       "\xef\xbf\xbd"
       "B"},                                                       // lone low surrogate
      {{0xD800, 0xD83D, 0xDDA8}, "\xef\xbf\xbd\xf0\x9f\x96\xa8"},  // the unit after is decoded
      {{L'x', 0xDBFF}, "x\xef\xbf\xbd"},                           // high surrogate at the end
      {{0xDDA8, 0xD83D}, "\xef\xbf\xbd\xef\xbf\xbd"},              // pair in the wrong order
  };
  for (const Case& c : cases) {
    std::vector<wchar_t> text = c.units;
    text.push_back(L'\0');
    EXPECT_EQ(wide_to_string(text.data()), c.expected);
  }
  EXPECT_EQ(wide_to_string(static_cast<const wchar_t*>(nullptr)), "");
  const wchar_t stops_at_nul[] = {L'a', L'\0', L'b', L'\0'};
  EXPECT_EQ(wide_to_string(stops_at_nul), "a");
}

}  // namespace
}  // namespace velmora
