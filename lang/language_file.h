// Language files: a form's or frame's captions, other published properties, font and reading
// order, applied at run time from INI text.
//
//   [Font]
//   Size=9
//   Name=SimSun
//   CharSet=GB2312
//   BiDiMode=0
//   [frmAbout]
//   .Caption=About              ; the form itself ("frmAbout.Caption" works too)
//   Label1.Caption=Line one||Line two
//   ListBox1.Items="a||b"||c    ; list items; quotes keep "||" inside an item
//
//   LoadLanguageFile(about_form, LanguageFileName);   // an empty path resets the character set
//
// A conversion failure (a bad whole number, an unknown enumeration value, more captions than a
// list has columns, more texts than a tree has nodes) leaves LoadLanguageFile as the exception,
// with the lines before it applied.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class TComponent;
class TScrollingWinControl;
class TStrings;

// Always true. A path ending in ".xml" (any case) changes nothing.
bool LoadLanguageFile(TScrollingWinControl* form, const std::string& path);

// Splits text at every delimiter outside quotes into list (cleared first). A quote character
// switches quoting on and off and is dropped; the escape character takes the next character
// literally (inside quotes too) and is dropped, also at the very end. The last part is always
// added, so an empty text gives one empty part.
void SplitString(const std::string& text, const std::string& delimiter, TStrings& list,
                 std::string_view quote_chars, char escape_char);

// Sets one published property from text (property name case ignored); a component without that
// property, or a property that cannot be written, is left unchanged.
void SetPropertyValue(TComponent* component, const std::string& property_name, const std::string& value);

// Gives the font of every component owned by component, and of everything those own, the
// character set. Ownership is followed, not the placement of controls.
void SetFontCharsetRecursive(TComponent* component, uint8_t charset);

// "gb2312", "GB2312" and "GB2312_CHARSET" all give 134; unknown or empty names give 1.
uint8_t CharsetFromName(const std::string& name);
