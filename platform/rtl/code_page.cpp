/*
 * Converts text between code pages, UTF-8 and UTF-16, and derives the legacy code pages from the
 * locale. Code page conversions go through UTF-8 and share one iconv loop, which borrows its
 * descriptor from a per-thread cache. The UTF-16 functions and the validity check rest on a strict
 * decoder written here, which the iconv loop also uses to measure characters it must skip. Pages
 * set by an override take precedence over the locale until the override is cleared.
 */
#include "platform/rtl/code_page.h"

#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <utility>

#include "platform/rtl/guarded_value.h"

namespace {

constexpr int kUtf8CodePage = 65001;

TGuardedValue<std::optional<TLegacyCodePages>>& OverriddenPages() {
  static TGuardedValue<std::optional<TLegacyCodePages>> pages;
  return pages;
}

// The locale name as the C library would pick it: LC_ALL, then LC_CTYPE, then LANG.
std::string LocaleName() {
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(var);
    // A variable that is set but empty counts as unset, and the next one is tried.
    if (value != nullptr && *value != '\0') return value;
  }
  return "C";
}

std::string Lower(std::string text) {
  // tolower is undefined for negative values, which a plain char above 0x7F may have.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Windows' default OEM/ANSI pair for a language and territory ("zh", "tw").
TLegacyCodePages PagesFor(const std::string& language, const std::string& territory) {
  struct Row {
    const char* languages;  // space-separated, each padded by blanks
    TLegacyCodePages pages;
  };
  static const Row kRows[] = {
      {" ja ", {932, 932}},
      {" ko ", {949, 949}},
      {" ru uk be bg mk kk ky tt ba sah mn ", {866, 1251}},
      {" el ", {737, 1253}},
      {" tr az ", {857, 1254}},
      {" he iw yi ", {862, 1255}},
      {" ar fa ur ps ", {720, 1256}},
      {" et lv lt ", {775, 1257}},
      {" vi ", {1258, 1258}},
      {" th ", {874, 874}},
      {" cs hu pl ro sk sl hr sq bs ", {852, 1250}},
      {" de fr it es pt nl da no nb nn sv fi is ca eu gl ga af fo id ms sw ", {850, 1252}},
  };
  // Chinese, Serbian and English depend on the territory, so they are settled before the table,
  // which knows only languages. For example, "zh" with "tw" gives 950, and "zh" with "cn" or no
  // territory gives 936.
  if (language == "zh") {
    if (territory == "tw" || territory == "hk" || territory == "mo") return {950, 950};
    return {936, 936};
  }
  if (language == "sr") return territory == "rs" || territory.empty() ? TLegacyCodePages{855, 1251}
                                                                      : TLegacyCodePages{852, 1250};
  if (language == "en") {
    if (territory.empty() || territory == "us") return {437, 1252};
    return {850, 1252};
  }
  // The blanks on both sides make the search match whole codes only. A language in no row, such as
  // the "c" of the C locale, gets a default-made pair.
  const std::string key = " " + language + " ";
  for (const Row& row : kRows) {
    if (std::string(row.languages).find(key) != std::string::npos) return row.pages;
  }
  return {};
}

std::string IconvName(int code_page) {
  switch (code_page) {
    case kUtf8CodePage: return "UTF-8";
    case 20127: return "ASCII";
    case 28591: return "ISO-8859-1";
    case 1200: return "UTF-16LE";
    case 1201: return "UTF-16BE";
    default: return "CP" + std::to_string(code_page);
  }
}

// One open converter per direction and thread: iconv descriptors carry shift state and must not
// be shared between threads.
class TConverterCache {
 public:
  ~TConverterCache() {
    for (auto& [key, cd] : converters_) {
      if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    }
  }
  // The cache keeps ownership of the descriptor, so callers must not close it. A failed iconv_open
  // is stored too and is not tried again for that pair.
  iconv_t Get(const std::string& from, const std::string& to) {
    auto key = std::make_pair(from, to);
    auto it = converters_.find(key);
    if (it == converters_.end()) it = converters_.emplace(key, iconv_open(to.c_str(), from.c_str())).first;
    iconv_t cd = it->second;
    // An earlier conversion may have left the descriptor in the middle of a shift state; this
    // returns it to the initial one.
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return cd;
  }

 private:
  std::map<std::pair<std::string, std::string>, iconv_t> converters_;
};

iconv_t Converter(const std::string& from, const std::string& to) {
  thread_local TConverterCache cache;
  return cache.Get(from, to);
}

// Length of the UTF-8 sequence that starts with this byte; 1 for a stray byte.
size_t Utf8SequenceLength(unsigned char lead) {
  // 0x80 to 0xBF are continuation bytes, 0xC0 and 0xC1 could only begin overlong forms, and 0xF5
  // upwards would pass U+10FFFF, so these give 1.
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

// Expects a valid code point and checks nothing: callers must replace surrogates first. U+00E9
// takes the second branch and gives C3 A9.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decodes one strict UTF-8 sequence at text[i]; returns its length, or 0 when it is malformed.
size_t DecodeUtf8(std::string_view text, size_t i, char32_t& cp) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  if (lead < 0x80) {
    cp = lead;
    return 1;
  }
  size_t length = Utf8SequenceLength(lead);
  // Length 1 here means a bad lead byte, since ASCII has already returned. The bounds check must
  // come before the loop reads the following bytes.
  if (length == 1 || i + length > text.size()) return 0;
  // The mask keeps the lead's payload bits and each further byte adds six: E2 82 AC goes 0x2,
  // 0x82, 0x20AC.
  char32_t value = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
  for (size_t k = 1; k < length; ++k) {
    unsigned char c = byte(i + k);
    if ((c & 0xC0) != 0x80) return 0;
    value = (value << 6) | (c & 0x3F);
  }
  // Indexed by sequence length, this is the smallest value that needs so many bytes. It rejects
  // overlong forms: E0 80 80 decodes to 0, below 0x800.
  static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kMinimum[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  cp = value;
  return length;
}

// Converts with iconv; what cannot be converted becomes "?" and conversion goes on after it.
// A UTF-8 input skips a whole character; a legacy input skips one byte.
std::string Convert(std::string_view input, const std::string& from, const std::string& to,
                    bool input_is_utf8) {
  std::string out;
  // Returns before a converter is opened or looked up.
  if (input.empty()) return out;
  iconv_t cd = Converter(from, to);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // An encoding this system lacks: keep what is plain ASCII, mark the rest.
    for (char c : input) out.push_back(static_cast<unsigned char>(c) < 0x80 ? c : '?');
    return out;
  }
  out.reserve(input.size() * 2);
  char* in = const_cast<char*>(input.data());
  size_t in_left = input.size();
  char buffer[1024];
  while (in_left > 0) {
    char* dst = buffer;
    size_t dst_left = sizeof buffer;
    const size_t rc = iconv(cd, &in, &in_left, &dst, &dst_left);
    // Saved at once, because the append below may allocate and change errno.
    const int error = errno;
    out.append(buffer, static_cast<size_t>(dst - buffer));
    // E2BIG only means that the buffer is full; iconv has moved in and in_left past what it
    // consumed, so the loop carries on from there.
    if (rc != static_cast<size_t>(-1) || error == E2BIG) continue;
    // EINVAL: the input ends inside a character; EILSEQ: one character that cannot be taken.
    size_t skip = error == EINVAL ? in_left : 1;
    if (input_is_utf8 && error != EINVAL) {
      // A whole character the target lacks, or a single byte that starts no valid character.
      char32_t cp;
      const std::string_view rest(in, in_left);
      const size_t length = DecodeUtf8(rest, 0, cp);
      if (length > 0) skip = length;
    }
    in += skip;
    in_left -= skip;
    out.push_back('?');
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  {
    // With no input, iconv writes out what is still owed, such as the sequence that returns a
    // stateful encoding to its initial state.
    char* dst = buffer;
    size_t dst_left = sizeof buffer;
    iconv(cd, nullptr, nullptr, &dst, &dst_left);
    out.append(buffer, static_cast<size_t>(dst - buffer));
  }
  return out;
}

}  // namespace

TLegacyCodePages LocaleCodePages() {
  if (const std::optional<TLegacyCodePages> pages = OverriddenPages().Get()) return *pages;
  // "zh_CN.UTF-8@euro" -> language "zh", territory "cn".
  std::string name = LocaleName();
  // The suffix must go before the separator search: in "de.UTF-8" the dash would otherwise split
  // the name into "de.utf" and "8".
  size_t cut = name.find_first_of(".@");
  if (cut != std::string::npos) name.resize(cut);
  name = Lower(name);
  std::string language = name;
  std::string territory;
  size_t sep = name.find_first_of("_-");
  if (sep != std::string::npos) {
    language = name.substr(0, sep);
    territory = name.substr(sep + 1);
  }
  return PagesFor(language, territory);
}

// Passing nullopt clears the override, and the locale decides again.
void OverrideLocaleCodePages(std::optional<TLegacyCodePages> pages) { OverriddenPages().Set(pages); }

std::string CodePageToUtf8(std::string_view bytes, int code_page) {
  if (code_page == kUtf8CodePage) return std::string(bytes);
  return Convert(bytes, IconvName(code_page), "UTF-8", false);
}

std::string Utf8ToCodePage(std::string_view text, int code_page) {
  if (code_page == kUtf8CodePage) return std::string(text);
  return Convert(text, "UTF-8", IconvName(code_page), true);
}

std::string ConvertCodePage(std::string_view bytes, int from_code_page, int to_code_page) {
  // Equal pages return the bytes untouched, even malformed ones. Otherwise UTF-8 is the middle
  // step: CF in 1251 becomes D0 9F, then 8F in 866.
  if (from_code_page == to_code_page) return std::string(bytes);
  return Utf8ToCodePage(CodePageToUtf8(bytes, from_code_page), to_code_page);
}

// Empty text is valid, as is plain ASCII.
bool IsValidUtf8(std::string_view text) {
  char32_t cp;
  for (size_t i = 0; i < text.size();) {
    size_t n = DecodeUtf8(text, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
      // extra step of i keeps the low half from being read again as a lone surrogate.
      unit = 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      unit = 0xFFFD;  // a lone surrogate has no UTF-8 form
    }
    AppendUtf8(out, unit);
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp;
    size_t n = DecodeUtf8(text, i, cp);
    // A malformed sequence advances by one byte, so the loop always progresses, and a cut-off E2
    // 82 becomes two U+FFFD.
    if (n == 0) {
      cp = 0xFFFD;
      n = 1;
    }
    i += n;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      // The reverse of the pairing above: 0x1F600 - 0x10000 = 0xF600, whose upper ten bits are
      // 0x3D and lower ten 0x200, giving D83D DE00.
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string TextBytesToUtf8(std::string_view bytes) {
  // UTF-8 is tried first because legacy text with accented letters seldom forms valid sequences. A
  // lone E9 fails the check and, with 1252 as the Ansi page, becomes C3 A9; legacy bytes that
  // happen to be valid UTF-8 are kept as they are.
  if (IsValidUtf8(bytes)) return std::string(bytes);
  return CodePageToUtf8(bytes, LocaleCodePages().Ansi);
}
