// Text in the program is UTF-8. Zip names and old text files come in legacy 8-bit code pages,
// chosen from the user's locale as Windows would choose its OEM and ANSI pair.
//
//   TLegacyCodePages pages = LocaleCodePages();            // e.g. {437, 1252} for en_US
//   std::string name = CodePageToUtf8(raw_name, pages.Oem);
//
// Conversions go through iconv; characters a code page lacks become "?" (its default character).
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct TLegacyCodePages {
  int Oem = 437;
  int Ansi = 1252;
};

// The pair for the current locale (LC_ALL, LC_CTYPE, LANG): Chinese 936/936, Russian 866/1251, ...
TLegacyCodePages LocaleCodePages();
// Tests pin the pair; std::nullopt returns to the locale's pair.
void OverrideLocaleCodePages(std::optional<TLegacyCodePages> pages);

std::string CodePageToUtf8(std::string_view bytes, int code_page);
std::string Utf8ToCodePage(std::string_view text, int code_page);
// Byte-for-byte conversion between two legacy code pages (OemToChar and CharToOem).
std::string ConvertCodePage(std::string_view bytes, int from_code_page, int to_code_page);

// Strict: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

// Bytes of a text file: kept when they are valid UTF-8, else decoded from the locale's ANSI page.
std::string TextBytesToUtf8(std::string_view bytes);
