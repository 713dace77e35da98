/*
 * Checks the choice of legacy code pages from the locale and the conversions between those pages,
 * UTF-8 and UTF-16. Text outside ASCII is written as escapes, so the tests do not depend on the
 * encoding of the source file. The environment and the code page override are process-wide, so a
 * test that changes them puts them back before it ends.
 */
#include "platform/rtl/code_page.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Leaves only the given language in the locale variables for as long as the object lives; null
// leaves all three unset. The destructor brings back the earlier values, even over what a test has
// set in between.
class LocaleEnv {
 public:
  explicit LocaleEnv(const char* lang) {
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
      const char* old = std::getenv(var);
      // The old value is copied, since the pointer from getenv may not survive the later setenv or
      // unsetenv.
      saved_.push_back({var, old ? std::optional<std::string>(old) : std::nullopt});
      unsetenv(var);
    }
    if (lang) setenv("LANG", lang, 1);
  }
  ~LocaleEnv() {
    for (auto& [var, value] : saved_) {
      if (value) setenv(var, value->c_str(), 1);
      else unsetenv(var);
    }
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(LocaleCodePages, FollowWindowsChoiceForTheLocale) {
  struct Case {
    const char* lang;
    int oem, ansi;
  } const kCases[] = {
      {nullptr, 437, 1252},        {"C", 437, 1252},           {"POSIX", 437, 1252},
      {"en_US.UTF-8", 437, 1252},  {"en_GB.UTF-8", 850, 1252}, {"de_DE.UTF-8@euro", 850, 1252},
      {"zh_CN.UTF-8", 936, 936},   {"zh_TW.UTF-8", 950, 950},  {"zh_HK", 950, 950},
      {"ru_RU.UTF-8", 866, 1251},  {"ja_JP.eucJP", 932, 932},  {"ko_KR.UTF-8", 949, 949},
      {"pl_PL.UTF-8", 852, 1250},  {"el_GR.UTF-8", 737, 1253}, {"tr_TR.UTF-8", 857, 1254},
      {"he_IL.UTF-8", 862, 1255},  {"xx_YY", 437, 1252},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.lang ? c.lang : "(unset)");
    // Rebuilt for each row, so LocaleCodePages has to read the environment on every call; an
    // answer kept from the first row would fail at en_GB.
    LocaleEnv env(c.lang);
    TLegacyCodePages pages = LocaleCodePages();
    EXPECT_EQ(pages.Oem, c.oem);
    EXPECT_EQ(pages.Ansi, c.ansi);
  }
  LocaleEnv env("ru_RU.UTF-8");
  setenv("LC_ALL", "zh_CN.UTF-8", 1);  // LC_ALL wins over LANG
  EXPECT_EQ(LocaleCodePages().Oem, 936);
  // The override wins over LC_ALL until it is cleared; then the environment decides again and 936
  // returns.
  OverrideLocaleCodePages(TLegacyCodePages{850, 1252});
  EXPECT_EQ(LocaleCodePages().Oem, 850);
  OverrideLocaleCodePages(std::nullopt);
  EXPECT_EQ(LocaleCodePages().Oem, 936);
}

TEST(CodePages, ConvertBothWaysAndMarkWhatIsMissing) {
  struct Case {
    int code_page;
    std::string bytes;
    std::string utf8;
  } const kCases[] = {
      {437, "\x82t\xE9", "\xC3\xA9t\xCE\x98"},                    // é t Θ
      {850, "\x9D", "\xC3\x98"},                                  // Ø
      {1252, "\x80\xE9", "\xE2\x82\xAC\xC3\xA9"},                 // € é
      {866, "\x8F\xE0\xA8", "\xD0\x9F\xD1\x80\xD0\xB8"},          // При
      {1251, "\xCF\xF0\xE8", "\xD0\x9F\xD1\x80\xD0\xB8"},
      {936, "\xD6\xD0\xCE\xC4", "\xE4\xB8\xAD\xE6\x96\x87"},      // 中文
      {950, "\xA4\xA4\xA4\xE5", "\xE4\xB8\xAD\xE6\x96\x87"},
      {65001, "plain \xE4\xB8\xAD", "plain \xE4\xB8\xAD"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.code_page);
    EXPECT_EQ(CodePageToUtf8(c.bytes, c.code_page), c.utf8);
    EXPECT_EQ(Utf8ToCodePage(c.utf8, c.code_page), c.bytes);
  }
  // The literal is split before b, a hex digit that would otherwise become part of the escape.
  EXPECT_EQ(Utf8ToCodePage("a\xE4\xB8\xAD" "b", 1252), "a?b");  // one character, one mark
  EXPECT_EQ(Utf8ToCodePage("a\xFF" "b", 1252), "a?b");           // broken input
  EXPECT_EQ(Utf8ToCodePage("a\xE4" "bc", 1252), "a?bc");         // a lead byte alone loses no more
  EXPECT_EQ(Utf8ToCodePage("\xC3\xA9\xE4\xB8", 1252), "\xE9?");   // cut short at the end
  EXPECT_EQ(CodePageToUtf8("a\xD6", 936), "a?");                 // a lead byte without its trail
  EXPECT_EQ(CodePageToUtf8("x\x81y", 1252), "x?y");              // unassigned in 1252
  EXPECT_EQ(CodePageToUtf8("ok\xE9", 99999), "ok?");             // a code page this system lacks
  EXPECT_EQ(ConvertCodePage("\x82", 437, 1252), "\xE9");         // OemToChar
  EXPECT_EQ(ConvertCodePage("\xE9", 1252, 437), "\x82");
  // The explicit length carries the zero byte through; a plain literal would stop at a.
  EXPECT_EQ(ConvertCodePage(std::string("a\0b", 3), 437, 1252), std::string("a\0b", 3));
}

TEST(Utf8, ValidityIsStrict) {
  struct Case {
    std::string text;
    bool valid;
  } const kCases[] = {
      {"", true},
      {"ascii", true},
      {"\xC3\xA9", true},
      {"\xF0\x9F\x98\x80", true},           // U+1F600, four bytes
      {"\xC0\xAF", false},                  // overlong "/"
      {"\xE0\x80\xAF", false},              // overlong three bytes
      {"\xED\xA0\x80", false},              // a surrogate
      {"\xF4\x90\x80\x80", false},          // above U+10FFFF
      {"\xC3", false},                      // cut short
      {"\x80", false},                      // stray continuation
      {"\xF0\x9F\x98", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(IsValidUtf8(c.text), c.valid);
  }
}

TEST(Utf16, ConvertsPairsAndReplacesLoneSurrogates) {
  EXPECT_EQ(Utf16ToUtf8(u"a\u00E9\u4E2D"), "a\xC3\xA9\xE4\xB8\xAD");
  EXPECT_EQ(Utf16ToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
  // A lone surrogate cannot be written as an escape in a literal, so it is built from its number;
  // it comes out as U+FFFD, EF BF BD in UTF-8.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
  EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80" "b"), u"\U0001F600b");
  // Each broken byte gets a U+FFFD of its own here, C0 and AF alike.
  EXPECT_EQ(Utf8ToUtf16("a\xC0\xAF"), std::u16string(u"a\uFFFD\uFFFD"));
}

TEST(TextBytes, KeepUtf8AndDecodeLegacyText) {
  OverrideLocaleCodePages(TLegacyCodePages{936, 936});
  EXPECT_EQ(TextBytesToUtf8("\xE4\xB8\xAD"), "\xE4\xB8\xAD");
  // D6 opens a two-byte sequence but D0 cannot continue it, so this is not UTF-8 and is read as
  // 936.
  EXPECT_EQ(TextBytesToUtf8("\xD6\xD0"), "\xE4\xB8\xAD");
  OverrideLocaleCodePages(std::nullopt);
}

}  // namespace
