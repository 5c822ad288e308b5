#include "gerber/quote.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using gerber::Quote;

TEST(Quote, EscapesLikeTheOptionMessages) {
  struct Case {
    std::string Text;
    std::string Quoted;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"abc", R"("abc")"},
      {"a b", R"("a b")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(C:\dir)", R"("C:\\dir")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\0", 1), R"("\x00")"},
      {"\x01\x1b\x1f\x7f", R"("\x01\x1b\x1f\x7f")"},
      // Printable UTF-8 stays as it is.
      {"\xc2\xb5m", "\"\xc2\xb5m\""},                // µm
      {"\xe2\x82\xac", "\"\xe2\x82\xac\""},          // euro sign
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},  // emoji
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},          // a well-formed U+FFFD
      // Characters that show nothing.
      {"\xc2\x80", R"("\u0080")"},              // C1 control
      {"\xc2\xa0", R"("\u00a0")"},              // no-break space
      {"\xc2\xad", R"("\u00ad")"},              // soft hyphen
      {"\xe2\x80\x8b", R"("\u200b")"},          // zero-width space
      {"\xe2\x80\xa8", R"("\u2028")"},          // line separator
      {"\xe3\x80\x80", R"("\u3000")"},          // ideographic space
      {"\xef\xbb\xbf", R"("\ufeff")"},          // byte-order mark
      {"\xee\x80\x80", R"("\ue000")"},          // private use
      {"\xef\xbf\xbe", R"("\ufffe")"},          // noncharacter
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},  // language tag
      {"\xf4\x8f\xbf\xbf", R"("\U0010ffff")"},
      // Bytes that are not valid UTF-8, one escape per byte.
      {"\xff", R"("\xff")"},
      {"a\x80z", R"("a\x80z")"},
      {"\xc3", R"("\xc3")"},                          // cut short
      {"\xc3(", R"("\xc3(")"},                        // bad continuation
      {"\xc0\xaf", R"("\xc0\xaf")"},                  // overlong "/"
      {"\xe0\x80\xaf", R"("\xe0\x80\xaf")"},          // overlong
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},          // surrogate
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},  // beyond U+10FFFF
      {"\xf0\x9f\x98", R"("\xf0\x9f\x98")"},          // cut short
      {"\xe2\x82\xac\xe2\x82", "\"\xe2\x82\xac\\xe2\\x82\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Quote(c.Text), c.Quoted) << c.Quoted;
  }
}

}  // namespace
