// Per-book window settings: "ExeConfig.xml" read with libxml2, or the title of "index.html".
#include "app/book_settings.h"

#include <algorithm>
#include <limits>
#include <memory>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "app/debug_log.h"
#include "app/main_form.h"
#include "platform/rtl/code_page.h"
#include "platform/vcl/menus.h"

namespace {

// Reads a book's window settings from its archive and applies them to the main window.
// ApplyBookSettings tries the XML settings entry first: LoadFromStream parses it and raises on a
// shape it does not accept, and the caller then drops the whole file. Only a book without that
// entry has its index.html decoded, its title used as caption and three menus hidden. The node
// helpers return pointers into the parsed document, which this deleter frees when LoadFromStream
// ends. The book's directory must have been read before, as FindEntry finds nothing until then.
struct XmlDocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocFree>;

// Element names compare with their prefix, as written in the file.
bool IsElementNamed(const xmlNode* node, const char* name) {
  if (node->type != XML_ELEMENT_NODE) return false;
  // An element in a default namespace has no prefix and still matches; a prefixed one such as
  // a:ExeCaption does not.
  if (node->ns != nullptr && node->ns->prefix != nullptr) return false;
  return xmlStrcmp(node->name, reinterpret_cast<const xmlChar*>(name)) == 0;
}

// Looks at direct children only, and the first of several namesakes wins. A missing element
// raises, so callers need no null test.
const xmlNode* FindChildElement(const xmlNode* parent, const char* name) {
  for (const xmlNode* child = parent->children; child != nullptr; child = child->next) {
    if (IsElementNamed(child, name)) return child;
  }
  throw EXMLDocError(std::string("Node \"") + name + "\" not found");
}

// An element's text: empty for an empty element, else its one text or CDATA child; anything
// else inside (a second node too, as text beside a CDATA section) fails the file.
std::string ElementText(const xmlNode* element) {
  const xmlNode* child = element->children;
  if (child == nullptr) return std::string();
  if ((child->type != XML_TEXT_NODE && child->type != XML_CDATA_SECTION_NODE) || child->next != nullptr) {
    throw EXMLDocError("Element does not contain a single text node");
  }
  return child->content != nullptr ? reinterpret_cast<const char*>(child->content) : std::string();
}

// The fallback covers text that is not a number, not a missing element: a width of "wide" gives
// 800, but leaving the element out raises.
int32_t ElementNumber(const xmlNode* root, const char* name, int32_t fallback) {
  return ParseWholeNumber(ElementText(FindChildElement(root, name))).value_or(fallback);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsBlankOrControl(char16_t c) { return c <= u' '; }

// A book's window size is kept between the smallest window the platform lets one make and the
// largest the display can map: a size outside that range left no window on the screen at all.
constexpr int32_t kMinTrackWidth = 136;
constexpr int32_t kMinTrackHeight = 39;
constexpr int32_t kMaxWindowSide = 32767;
// A width of 50 becomes 136 and one of 40000 becomes 32767; zero and negative sizes end at the
// minimum.
int32_t WindowSide(int32_t value, int32_t minimum) {
  return std::clamp(value, minimum, kMaxWindowSide);
}

}  // namespace

// Accepts leading spaces, one sign and an optional hexadecimal prefix, so "-$10" gives -16.
// Anything after the digits, even a space, makes the result nullopt.
std::optional<int32_t> ParseWholeNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  bool hex = false;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // Catches input that has no digits at all: "", "-" and "0x".
  if (i == text.size()) return std::nullopt;
  uint64_t value = 0;
  // A negative decimal may reach one further, since -2147483648 fits in 32 bits and 2147483648
  // does not.
  const uint64_t limit = hex ? 0xFFFFFFFFull
                             : (negative ? 2147483648ull : 2147483647ull);
  for (; i < text.size(); ++i) {
    const int digit = hex ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (digit < 0) return std::nullopt;
    value = value * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
    // Testing after each digit keeps value within 32 bits before the next multiplication, so the
    // 64-bit sum cannot overflow however long the text is.
    if (value > limit) return std::nullopt;
  }
  // Hexadecimal digits give the 32-bit pattern ($FFFFFFFF is -1), as the run-time library reads it.
  const int64_t magnitude = hex ? static_cast<int32_t>(static_cast<uint32_t>(value))
                                : static_cast<int64_t>(value);
  // Negating in 64 bits matters for the lowest value, whose positive counterpart has no 32-bit
  // form.
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

void TExeConfigInfo::LoadFromStream(TMemoryStream* stream) {
  const int64_t size = stream->Size();
  // An extraction that failed before writing anything also arrives as size 0. The upper bound
  // keeps the cast to int below from cutting the size short.
  if (size <= 0 || size > std::numeric_limits<int>::max()) {
    throw EXMLDocError("The XML document is empty");
  }
  // No network, no DTD loading, entities left as references (which then fail the text rule).
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  XmlDocPtr doc(xmlReadMemory(reinterpret_cast<const char*>(stream->Memory()),
                              static_cast<int>(size), ConfigFileName().c_str(), nullptr, options));
  if (!doc) {
    const xmlError* error = xmlGetLastError();
    throw EXMLDocError(error != nullptr && error->message != nullptr ? error->message
                                                                    : "The XML document does not parse");
  }
  const xmlNode* root = nullptr;
  // Comments or a document type may stand before the root element, so the first child is not
  // enough.
  for (const xmlNode* node = doc->children; node != nullptr; node = node->next) {
    if (IsElementNamed(node, "ExeConfig")) {
      root = node;
      break;
    }
  }
  if (root == nullptr) throw EXMLDocError("Node \"ExeConfig\" not found");
  ExeCaption = ElementText(FindChildElement(root, "ExeCaption"));
  // An unreadable mode counts as 2, which maximizes the window; a readable one outside 1 to 3
  // leaves the window as it is.
  WindowOpenMode = ElementNumber(root, "WindowOpenMode", 2);
  WindowOpenWidth = ElementNumber(root, "WindowOpenWidth", 800);
  WindowOpenHeight = ElementNumber(root, "WindowOpenHeight", 600);
}

std::u16string TextBetween(const std::u16string& text, const std::u16string& startMarker,
                           const std::u16string& endMarker) {
  // Markers match exactly, case included. The end marker is searched only behind the start marker,
  // and if either is missing the result is empty, just as for an empty title.
  const size_t start = text.find(startMarker);
  if (start == std::u16string::npos) return std::u16string();
  const size_t from = start + startMarker.size();
  const size_t end = text.find(endMarker, from);
  if (end == std::u16string::npos) return std::u16string();
  return text.substr(from, end - from);
}

std::u16string DecodeTextFile(std::string_view bytes) {
  std::u16string decoded;
  auto utf16 = [&](size_t from, bool big_endian) {
    // A last odd byte is dropped. The bytes 41 00 in little-endian order and 00 41 in big-endian
    // order both give U+0041.
    for (size_t i = from; i + 1 < bytes.size(); i += 2) {
      const auto lo = static_cast<uint8_t>(bytes[i + (big_endian ? 1 : 0)]);
      const auto hi = static_cast<uint8_t>(bytes[i + (big_endian ? 0 : 1)]);
      decoded += static_cast<char16_t>(lo | (hi << 8));
    }
  };
  // substr shortens its range at the end of the data, so files of fewer than three bytes pass
  // these tests without raising.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    decoded = Utf8ToUtf16(bytes.substr(3));
  } else if (bytes.substr(0, 2) == "\xFF\xFE") {
    utf16(2, false);
  } else if (bytes.substr(0, 2) == "\xFE\xFF") {
    utf16(2, true);
  } else {
    decoded = Utf8ToUtf16(TextBytesToUtf8(bytes));
  }
  // Lines break at CR LF, a lone CR or a lone LF; the list's text ends every line with CR LF.
  std::u16string text;
  text.reserve(decoded.size() + 2);
  for (size_t i = 0; i < decoded.size(); ++i) {
    const char16_t c = decoded[i];
    if (c == u'\r' || c == u'\n') {
      text += u"\r\n";
      // Skips the LF of a CR LF pair, which would otherwise count as a second line break.
      if (c == u'\r' && i + 1 < decoded.size() && decoded[i + 1] == u'\n') ++i;
    } else {
      text += c;
    }
  }
  // Adds the final line end only where it is missing: "a" becomes "a" CR LF, while empty text
  // stays empty.
  if (!text.empty() && (text.size() < 2 || text.compare(text.size() - 2, 2, u"\r\n") != 0)) {
    text += u"\r\n";
  }
  return text;
}

void TfrmMain::ApplyBookSettings() {
  if (FindEntry(TExeConfigInfo::ConfigFileName()) > 0) {
    try {
      TLog4DP::Log("ConfigFileName:" + TExeConfigInfo::ConfigFileName());
      std::unique_ptr<TMemoryStream> stream = ExtractToNewStream(TExeConfigInfo::ConfigFileName());
      TExeConfigInfo info;
      // The load finishes before the window is touched, so a file that fails halfway changes
      // neither caption nor size.
      info.LoadFromStream(stream.get());
      SetWindowCaption(Utf8ToUtf16(info.ExeCaption));
      switch (info.WindowOpenMode) {
        case 1:
          SetWidth(WindowSide(info.WindowOpenWidth, kMinTrackWidth));
          SetHeight(WindowSide(info.WindowOpenHeight, kMinTrackHeight));
          break;
        case 2:
          SetWindowState(wsMaximized);
          break;
        case 3:
          EnterFullscreen();
          break;
        default:
          break;
      }
    } catch (const Exception&) {
      // A settings file of another shape is ignored as a whole.
    }
    // Also reached after a failed load, so a broken settings file does not bring in the title from
    // index.html.
    return;
  }
  if (FindEntry("index.html") > 0) {
    std::unique_ptr<TMemoryStream> stream = ExtractToNewStream("index.html");
    // The view borrows the stream's memory, while the decoded text is a copy of its own.
    const std::u16string text = DecodeTextFile(std::string_view(
        reinterpret_cast<const char*>(stream->Memory()), static_cast<size_t>(stream->Size())));
    const std::u16string title = TextBetween(text, u"<title>", u"</title>");
    bool blank = true;
    for (char16_t c : title) blank = blank && IsBlankOrControl(c);
    // With a blank or missing title the caption keeps the book's path, which OpenBook set earlier;
    // the menus are hidden either way.
    if (!blank) SetWindowCaption(title);
    File1->SetVisible(false);
    Options1->SetVisible(false);
    Help1->SetVisible(false);
  }
}
