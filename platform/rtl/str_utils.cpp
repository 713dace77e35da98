/*
 * Compares, folds, trims, converts and formats strings. The plain forms work byte by byte and
 * change only ASCII letters, while the Ansi forms go through MapCharacters, which decodes whole
 * characters first. Integer conversions share ParseInt64; the 32-bit ones add a range check in
 * TryStrToInt, and the callers differ in how they report failure.
 */
#include "platform/rtl/str_utils.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <limits>

#include "platform/rtl/code_page.h"
#include "platform/rtl/exceptions.h"

namespace {

unsigned char FoldAscii(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

// A UTF-8 character locale for case mapping, whatever the process's own locale is.
locale_t CaseLocale() {
  // Created once and kept for the life of the process. Under the "C" fallback, letters outside
  // ASCII stay unchanged.
  static locale_t locale = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (l == static_cast<locale_t>(0)) l = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
    return l;
  }();
  return locale;
}

template <typename Map>
std::string MapCharacters(std::string_view text, Map map) {
  if (!IsValidUtf8(text)) {
    // Legacy bytes: fold only ASCII so nothing is lost.
    std::string out(text);
    for (char& c : out) {
      auto u = static_cast<unsigned char>(c);
      if (u < 0x80) c = static_cast<char>(map(u));
    }
    return out;
  }
  std::u16string wide = Utf8ToUtf16(text);
  std::u16string mapped;
  mapped.reserve(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) {
    char32_t cp = wide[i];
    bool pair = cp >= 0xD800 && cp <= 0xDBFF && i + 1 < wide.size();
    // Joins a surrogate pair into one code point: D801 DC28 gives 0x10000 + 0x400 + 0x28 =
    // 0x10428.
    if (pair) cp = 0x10000 + ((cp - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
    char32_t out = static_cast<char32_t>(map(static_cast<wint_t>(cp)));
    if (out >= 0x10000) {
      // The reverse split: for 0x10400 the remainder is 0x400, giving D801 and DC00.
      out -= 0x10000;
      mapped.push_back(static_cast<char16_t>(0xD800 + (out >> 10)));
      mapped.push_back(static_cast<char16_t>(0xDC00 + (out & 0x3FF)));
    } else {
      mapped.push_back(static_cast<char16_t>(out));
    }
    if (pair) ++i;
  }
  return Utf16ToUtf8(mapped);
}

// Accepts an optional sign, then an optional hexadecimal prefix, then at least one digit, so
// "-$10" is -16 while "0x" alone fails. On failure value is left untouched.
bool ParseInt64(std::string_view text, int64_t& value) {
  std::string s = Trim(text);
  if (s.empty()) return false;
  size_t i = 0;
  bool negative = false;
  if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= s.size()) return false;
  unsigned __int128 magnitude = 0;
  for (; i < s.size(); ++i) {
    int digit;
    char c = s[i];
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return false;
    magnitude = magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    // Up to 2^63 is let through because that is the magnitude of the smallest int64_t; the check
    // after the loop refuses it for positive numbers. Testing at each digit keeps the 128-bit
    // value from overflowing, however long the text.
    if (magnitude > static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max()) + 1) return false;
  }
  if (!negative && magnitude > static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max()))
    return false;
  // The negation runs in 128 bits, since 2^63 itself does not fit in int64_t.
  value = negative ? static_cast<int64_t>(-static_cast<__int128>(magnitude))
                   : static_cast<int64_t>(magnitude);
  return true;
}

}  // namespace

// Folding goes to upper case, which affects order: '_' (95) sorts after letters, so "a_" comes
// after "ab". Callers should use only the sign of the result.
int CompareText(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int d = FoldAscii(static_cast<unsigned char>(a[i])) - FoldAscii(static_cast<unsigned char>(b[i]));
    if (d != 0) return d;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

bool SameText(std::string_view a, std::string_view b) { return CompareText(a, b) == 0; }

int CompareStr(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    int d = static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]);
    if (d != 0) return d;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

std::string UpperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(FoldAscii(static_cast<unsigned char>(c)));
  return out;
}

std::string LowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

std::string AnsiLowerCase(std::string_view text) {
  return MapCharacters(text, [](wint_t c) { return towlower_l(c, CaseLocale()); });
}

std::string AnsiUpperCase(std::string_view text) {
  return MapCharacters(text, [](wint_t c) { return towupper_l(c, CaseLocale()); });
}

// Orders by the bytes of the lower-case forms, not by a language's sorting rules.
int AnsiCompareText(std::string_view a, std::string_view b) {
  return CompareStr(AnsiLowerCase(a), AnsiLowerCase(b));
}

std::string TrimLeft(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ') ++i;
  return std::string(text.substr(i));
}

// The unsigned cast, here and in TrimLeft, keeps bytes of 0x80 and above from looking negative and
// being trimmed out of UTF-8 text.
std::string TrimRight(std::string_view text) {
  size_t n = text.size();
  while (n > 0 && static_cast<unsigned char>(text[n - 1]) <= ' ') --n;
  return std::string(text.substr(0, n));
}

std::string Trim(std::string_view text) { return TrimRight(TrimLeft(text)); }

std::string IntToStr(int64_t value) { return std::to_string(value); }

bool TryStrToInt64(std::string_view text, int64_t& value) { return ParseInt64(text, value); }

int64_t StrToInt64Def(std::string_view text, int64_t fallback) {
  int64_t value;
  return ParseInt64(text, value) ? value : fallback;
}

bool TryStrToInt(std::string_view text, int32_t& value) {
  int64_t wide;
  // The order matters: wide is set only once ParseInt64 has succeeded. "$FFFFFFFF" parses as
  // 4294967295 and is refused here rather than wrapped to -1.
  if (!ParseInt64(text, wide) || wide < std::numeric_limits<int32_t>::min() ||
      wide > std::numeric_limits<int32_t>::max())
    return false;
  value = static_cast<int32_t>(wide);
  return true;
}

int32_t StrToIntDef(std::string_view text, int32_t fallback) {
  int32_t value;
  return TryStrToInt(text, value) ? value : fallback;
}

int32_t StrToInt(std::string_view text) {
  int32_t value;
  if (!TryStrToInt(text, value))
    throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
  return value;
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // Measuring uses up an argument list, so it runs on a copy and leaves args for the real pass.
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out;
  if (n > 0) {
    out.resize(static_cast<size_t>(n));
    // The extra byte is for the terminator, which lands on the string's own. An empty or failed
    // result skips this and returns an empty string.
    std::vsnprintf(out.data(), out.size() + 1, format, args);
  }
  va_end(args);
  return out;
}

// Delimiters are single bytes: "/." in "a/b.c" gives 3.
size_t LastDelimiter(std::string_view delimiters, std::string_view text) {
  return text.find_last_of(delimiters);
}

std::string StringReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  // An empty pattern would match without moving start, and the loop would never end.
  if (from.empty()) return std::string(text);
  std::string out;
  size_t start = 0;
  // The search resumes after the match, so matches do not overlap and inserted text is not
  // searched again: replacing "aa" by "b" in "aaa" gives "ba".
  for (size_t at; (at = text.find(from, start)) != std::string_view::npos; start = at + from.size()) {
    out.append(text.substr(start, at - start));
    out.append(to);
  }
  out.append(text.substr(start));
  return out;
}

bool StartsText(std::string_view prefix, std::string_view text) {
  return text.size() >= prefix.size() && CompareText(text.substr(0, prefix.size()), prefix) == 0;
}

// An empty part is found at position 0, so the answer is true.
bool ContainsText(std::string_view text, std::string_view part) {
  return UpperCase(text).find(UpperCase(part)) != std::string::npos;
}
