// Reading a book's window settings: the settings file's structure rules and encodings, the
// number syntax, and the text loader behind "index.html".
#include "app/book_settings.h"

#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/rtl/code_page.h"

namespace {

// Gives the settings read from the bytes, or nullopt when LoadFromStream throws EXMLDocError, so
// malformed XML and a missing element look the same to the tests. The stream isn't rewound after
// the write: the load begins with the position at the end and depends on LoadFromStream going back
// to the start itself.
std::optional<TExeConfigInfo> Load(const std::string& bytes) {
  TMemoryStream stream;
  // Empty input skips the write and leaves a stream of size 0, which is the "empty file" case.
  if (!bytes.empty()) stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  TExeConfigInfo info;
  try {
    info.LoadFromStream(&stream);
  } catch (const EXMLDocError&) {
    // Only this exception counts as a refusal; another type would leave Load and fail the test.
    return std::nullopt;
  }
  return info;
}

// The values go in unescaped, so a case can place markup, CDATA, entities or bytes of another
// encoding inside an element. The XML declaration is exactly 21 characters long, and callers that
// need a different prologue cut it off with substr(21).
std::string Config(const std::string& caption, const std::string& mode, const std::string& width,
                   const std::string& height) {
  return "<?xml version=\"1.0\"?><ExeConfig><ExeCaption>" + caption + "</ExeCaption><WindowOpenMode>" +
         mode + "</WindowOpenMode><WindowOpenWidth>" + width + "</WindowOpenWidth><WindowOpenHeight>" +
         height + "</WindowOpenHeight></ExeConfig>";
}

// Puts the byte order mark first, then each 16-bit unit in the chosen order: U+4E66 becomes 66 4E
// in little endian and 4E 66 in big endian.
std::string Utf16(const std::u16string& text, bool big_endian) {
  std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t c : text) {
    const char lo = static_cast<char>(c & 0xFF);
    const char hi = static_cast<char>(c >> 8);
    bytes += big_endian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return bytes;
}

// One settings file and what loading it must give. Where ok is false, the caption and numbers are
// fillers that are not compared.
struct ConfigCase {
  const char* what;
  std::string xml;
  bool ok;
  std::string caption;
  int32_t mode, width, height;
};

TEST(ExeConfigInfoTest, StructureAndValues) {
  const std::string full = Config("My Atlas", "1", "1024", "768");
  // A mode that isn't a number becomes 2, while numbers such as 0 and 4 pass through unchanged.
  // Sizes that aren't numbers become 800 by 600, and hexadecimal ones are accepted: $400 is 1024
  // and 0x300 is 768. The four elements must be direct children of an unprefixed ExeConfig root,
  // and each may hold plain text or one CDATA section, not a mixture.
  const ConfigCase kCases[] = {
      {"given size", full, true, "My Atlas", 1, 1024, 768},
      {"empty mode counts as maximised", Config("T", "", "1", "2"), true, "T", 2, 1, 2},
      {"lettered mode counts as maximised", Config("T", "max", "1", "2"), true, "T", 2, 1, 2},
      {"mode 0 kept", Config("T", "0", "1", "2"), true, "T", 0, 1, 2},
      {"mode 4 kept", Config("T", "4", "1", "2"), true, "T", 4, 1, 2},
      {"lettered sizes fall back", Config("T", "1", "wide", ""), true, "T", 1, 800, 600},
      {"hexadecimal size", Config("T", "1", "$400", "0x300"), true, "T", 1, 1024, 768},
      {"empty caption", Config("", "3", "1", "2"), true, "", 3, 1, 2},
      {"self-closed caption", "<ExeConfig><ExeCaption/><WindowOpenMode>1</WindowOpenMode>"
                              "<WindowOpenWidth>5</WindowOpenWidth><WindowOpenHeight>6</WindowOpenHeight></ExeConfig>",
       true, "", 1, 5, 6},
      {"CDATA caption", Config("<![CDATA[<b>&x]]>", "1", "1", "2"), true, "<b>&x", 1, 1, 2},
      {"predefined entities decoded", Config("A &amp; B &#x41;", "1", "1", "2"), true, "A & B A", 1, 1, 2},
      {"any order, attributes and other elements ignored",
       "<ExeConfig v='2'><Other><ExeCaption>deep</ExeCaption></Other><WindowOpenHeight>9</WindowOpenHeight>"
       "<WindowOpenWidth>8</WindowOpenWidth><ExeCaption lang='en'>top</ExeCaption>"
       "<WindowOpenMode>1</WindowOpenMode></ExeConfig>",
       true, "top", 1, 8, 9},
      {"first occurrence counts",
       "<ExeConfig><ExeCaption>one</ExeCaption><ExeCaption>two</ExeCaption><WindowOpenMode>2</WindowOpenMode>"
       "<WindowOpenMode>1</WindowOpenMode><WindowOpenWidth>1</WindowOpenWidth><WindowOpenHeight>1</WindowOpenHeight>"
       "</ExeConfig>",
       true, "one", 2, 1, 1},
      {"missing element",
       "<ExeConfig><ExeCaption>T</ExeCaption><WindowOpenMode>1</WindowOpenMode>"
       "<WindowOpenWidth>1</WindowOpenWidth></ExeConfig>",
       false, "", 0, 0, 0},
      {"element only deeper down",
       "<ExeConfig><ExeCaption>T</ExeCaption><WindowOpenMode>1</WindowOpenMode><WindowOpenWidth>1</WindowOpenWidth>"
       "<x><WindowOpenHeight>1</WindowOpenHeight></x></ExeConfig>",
       false, "", 0, 0, 0},
      {"element names are case-sensitive",
       "<ExeConfig><exeCaption>T</exeCaption><WindowOpenMode>1</WindowOpenMode>"
       "<WindowOpenWidth>1</WindowOpenWidth><WindowOpenHeight>1</WindowOpenHeight></ExeConfig>",
       false, "", 0, 0, 0},
      {"other root", "<Config><ExeCaption>T</ExeCaption></Config>", false, "", 0, 0, 0},
      {"prefixed root", "<a:ExeConfig xmlns:a='urn:x'><ExeCaption>T</ExeCaption><WindowOpenMode>1</WindowOpenMode>"
                        "<WindowOpenWidth>1</WindowOpenWidth><WindowOpenHeight>1</WindowOpenHeight></a:ExeConfig>",
       false, "", 0, 0, 0},
      {"child element in caption", Config("<b>T</b>", "1", "1", "2"), false, "", 0, 0, 0},
      {"text beside CDATA", Config("A<![CDATA[B]]>", "1", "1", "2"), false, "", 0, 0, 0},
      {"comment in mode", Config("T", "1<!-- c -->", "1", "2"), false, "", 0, 0, 0},
      {"processing instruction in width", Config("T", "1", "<?pi x?>1", "2"), false, "", 0, 0, 0},
      {"not well-formed", "<ExeConfig><ExeCaption>T</ExeConfig>", false, "", 0, 0, 0},
      {"not XML at all", "PK\x03\x04 binary", false, "", 0, 0, 0},
      {"empty file", "", false, "", 0, 0, 0},
  };
  for (const ConfigCase& c : kCases) {
    SCOPED_TRACE(c.what);
    std::optional<TExeConfigInfo> info = Load(c.xml);
    // Must be an ASSERT: with a plain EXPECT, a refused file that should load would go on to
    // dereference an empty optional below.
    ASSERT_EQ(info.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(info->ExeCaption, c.caption);
    EXPECT_EQ(info->WindowOpenMode, c.mode);
    EXPECT_EQ(info->WindowOpenWidth, c.width);
    EXPECT_EQ(info->WindowOpenHeight, c.height);
  }
}

TEST(ExeConfigInfoTest, DeclaredEncodingsAndByteOrderMarks) {
  // The text declares UTF-16 without naming a byte order, so the same string serves both orders
  // and only the mark in front tells them apart.
  const std::u16string wide = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>"
                              u"<ExeConfig><ExeCaption>\u4E66\u00E9</ExeCaption><WindowOpenMode>2</WindowOpenMode>"
                              u"<WindowOpenWidth>1</WindowOpenWidth><WindowOpenHeight>1</WindowOpenHeight></ExeConfig>";
  // Every encoding must end up as UTF-8 in ExeCaption: the GB2312 bytes CA E9 become E4 B9 A6, and
  // the windows-1252 byte E9 becomes C3 A9.
  const std::string book_e = "\xE4\xB9\xA6\xC3\xA9";  // U+4E66 U+00E9 in UTF-8
  struct Case {
    const char* what;
    std::string bytes;
    std::string caption;
  } const kCases[] = {
      {"UTF-8 with signature", "\xEF\xBB\xBF" + Config(book_e, "2", "1", "1"), book_e},
      {"UTF-16LE with mark", Utf16(wide, false), book_e},
      {"UTF-16BE with mark", Utf16(wide, true), book_e},
      {"GB2312 declaration",
       "<?xml version=\"1.0\" encoding=\"GB2312\"?>" + Config("\xCA\xE9", "2", "1", "1").substr(21),
       "\xE4\xB9\xA6"},
      {"windows-1252 declaration",
       "<?xml version=\"1.0\" encoding=\"windows-1252\"?>" + Config("caf\xE9", "2", "1", "1").substr(21),
       "caf\xC3\xA9"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::optional<TExeConfigInfo> info = Load(c.bytes);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->ExeCaption, c.caption);
    EXPECT_EQ(info->WindowOpenMode, 2);
  }
}

TEST(ExeConfigInfoTest, UntrustedEntitiesReadNothingAndExpandNothing) {
  // A DOCTYPE has to stand between the XML declaration and the root, hence the declaration written
  // by hand and the one from Config cut off. The file must be refused as a whole, not loaded with
  // an empty caption.
  const std::string external =
      "<?xml version=\"1.0\"?><!DOCTYPE ExeConfig [<!ENTITY e SYSTEM \"file:///etc/hostname\">]>" +
      Config("&e;", "1", "1", "1").substr(21);
  EXPECT_FALSE(Load(external).has_value());

  std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE ExeConfig [<!ENTITY a0 \"lol\">";
  // Each entity repeats the one before it ten times, so a9 would expand to 10^9 copies of "lol",
  // about 3 GB of text.
  for (int i = 1; i < 10; ++i) {
    const std::string prev = "&a" + std::to_string(i - 1) + ";";
    laughs += "<!ENTITY a" + std::to_string(i) + " \"" + prev + prev + prev + prev + prev + prev +
              prev + prev + prev + prev + "\">";
  }
  laughs += "]>" + Config("&a9;", "1", "1", "1").substr(21);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Load(laughs).has_value());
  // A refusal that came only after the expansion would satisfy the check above too; the time limit
  // tells the two apart.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(ExeConfigInfoTest, LoadsFromTheStartWhateverThePosition) {
  const std::string xml = Config("T", "1", "3", "4");
  TMemoryStream stream;
  stream.WriteBuffer(xml.data(), static_cast<int32_t>(xml.size()));
  TExeConfigInfo info;
  info.LoadFromStream(&stream);
  // The height is the last element of the file, and 4 differs from the fallback of 600, so this
  // value shows that the document was read through to its end.
  EXPECT_EQ(info.WindowOpenHeight, 4);
  EXPECT_EQ(TExeConfigInfo::ConfigFileName(), "ExeConfig.xml");
}

// Leading spaces are allowed, but not a tab, trailing spaces or a space after the sign. Decimal
// values must fit in int32_t, whereas hexadecimal ones may fill all 32 bits and wrap: $FFFFFFFF
// gives -1, while 2147483648 gives nothing.
TEST(ParseWholeNumberTest, Syntax) {
  struct Case {
    const char* text;
    std::optional<int32_t> value;
  } const kCases[] = {
      {"12", 12},          {"  12", 12},         {"+7", 7},
      {"-7", -7},          {"$1F", 31},          {"x1f", 31},
      {"X10", 16},         {"0x10", 16},         {"0X10", 16},
      {"-$10", -16},       {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},                {"$FFFFFFFF", -1},
      {"2147483648", std::nullopt},              {"$100000000", std::nullopt},
      {"", std::nullopt},  {" ", std::nullopt},  {"-", std::nullopt},
      {"$", std::nullopt}, {"0x", std::nullopt}, {"12 ", std::nullopt},
      {"1e3", std::nullopt}, {"\t5", std::nullopt}, {"- 5", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const Case& c : kCases) {
    // The quotes make blank inputs such as "" and " " distinguishable in a failure message.
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    EXPECT_EQ(ParseWholeNumber(c.text), c.value);
  }
}

// The markers match case-sensitively, the first pair wins, and the text between comes back
// untrimmed. A missing or reversed pair gives an empty string, just as an empty title does.
TEST(TextBetweenTest, Markers) {
  struct Case {
    std::u16string text, result;
  } const kCases[] = {
      {u"<head><title>  My Book </title></head>", u"  My Book "},
      {u"<title></title>", u""},
      {u"<TITLE>Caps</TITLE>", u""},
      {u"</title> before <title>start", u""},
      {u"no markers", u""},
      {u"<title>first</title><title>second</title>", u"first"},
      {u"<title>two\r\nlines</title>", u"two\r\nlines"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(Utf16ToUtf8(c.text));
    EXPECT_EQ(TextBetween(c.text, u"<title>", u"</title>"), c.result);
  }
}

TEST(DecodeTextFileTest, SignaturesAndLineBreaks) {
  // Fixes the code pages so that the legacy case doesn't depend on the machine's locale. Byte E9
  // is é in 1252 but a different character in 437, so the expected text shows that 1252 is the one
  // used.
  OverrideLocaleCodePages(TLegacyCodePages{437, 1252});
  struct Case {
    const char* what;
    // CR, LF and CR LF each become CR LF, and a last line without a break gains one. Text that
    // already ends in a break gets no second, and empty input stays empty.
    std::string bytes;
    std::u16string text;
  } const kCases[] = {
      {"UTF-8 signature", "\xEF\xBB\xBF<t>\xC3\xA9</t>", u"<t>\u00E9</t>\r\n"},
      {"UTF-16LE mark", Utf16(u"a\u4E66\nb", false), u"a\u4E66\r\nb\r\n"},
      {"UTF-16BE mark", Utf16(u"a\u4E66\rb", true), u"a\u4E66\r\nb\r\n"},
      {"valid UTF-8 without signature", "caf\xC3\xA9", u"caf\u00E9\r\n"},
      {"legacy code page", "caf\xE9", u"caf\u00E9\r\n"},
      {"mixed line breaks", "a\r\nb\rc\nd\r\n", u"a\r\nb\r\nc\r\nd\r\n"},
      {"empty", "", u""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DecodeTextFile(c.bytes), c.text);
  }
  // The override outlives this test unless it is taken back. The loop uses EXPECT, which doesn't
  // return early, so a failed case still reaches this line.
  OverrideLocaleCodePages(std::nullopt);
}

}  // namespace
