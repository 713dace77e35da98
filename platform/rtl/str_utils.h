// String helpers of the run-time library. Strings are UTF-8; the "Ansi" forms fold case by the
// user's locale over whole characters, the plain forms only A to Z.
//
//   if (CompareText(ext, ".OVX") == 0) ...
//   int32_t n = StrToIntDef(text, 800);
//   std::string line = Format("List index out of bounds (%d)", index);
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// 0 when equal ignoring the case of A to Z; other bytes compare unsigned; a proper prefix first.
int CompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);
// Unsigned byte order.
int CompareStr(std::string_view a, std::string_view b);
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);
// Whole-character case mapping of UTF-8 text; bytes that are no UTF-8 are kept as they are.
std::string AnsiLowerCase(std::string_view text);
std::string AnsiUpperCase(std::string_view text);
int AnsiCompareText(std::string_view a, std::string_view b);

std::string Trim(std::string_view text);  // drops bytes <= ' ' at both ends
std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);

std::string IntToStr(int64_t value);
// Decimal with optional sign and blanks around, or "$"/"0x" hexadecimal. EConvertError
// "'%s' is not a valid integer value" otherwise, also on overflow of 32 bits.
int32_t StrToInt(std::string_view text);
int32_t StrToIntDef(std::string_view text, int32_t fallback);
bool TryStrToInt(std::string_view text, int32_t& value);
int64_t StrToInt64Def(std::string_view text, int64_t fallback);
bool TryStrToInt64(std::string_view text, int64_t& value);

// printf-style formatting into a string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Index of the last byte of text that is one of delimiters, or npos.
size_t LastDelimiter(std::string_view delimiters, std::string_view text);
// Every occurrence of from replaced by to.
std::string StringReplaceAll(std::string_view text, std::string_view from, std::string_view to);
bool StartsText(std::string_view prefix, std::string_view text);  // ignoring case of A to Z
bool ContainsText(std::string_view text, std::string_view part);  // ignoring case of A to Z
