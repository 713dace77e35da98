/*
 * Applies captions, other properties, font and reading order from INI text to a form and the
 * components it owns. LoadLanguageFile sets the form's own reading order and font, then walks the
 * section named after the form, splits each key into component and property, and passes the value
 * to SetPropertyValue, which converts it by property kind. List-like classes go on to
 * SetClassProperty. The character set is spread to the owned components last, so an exception from
 * a line leaves that step undone.
 */
#include "lang/language_file.h"

#include "platform/rtl/code_page.h"
#include "platform/rtl/files.h"
#include "platform/rtl/ini_file.h"
#include "platform/rtl/str_utils.h"
#include "platform/vcl/comctrls.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/properties.h"
#include "platform/vcl/strings.h"

namespace {

struct CharsetName {
  const char* name;
  uint8_t value;
};

// Names are stored in upper case with their suffix, because CharsetFromName compares them exactly
// after normalizing its input.
constexpr CharsetName kCharsets[] = {
    {"ANSI_CHARSET", ANSI_CHARSET},
    {"DEFAULT_CHARSET", DEFAULT_CHARSET},
    {"SYMBOL_CHARSET", SYMBOL_CHARSET},
    {"MAC_CHARSET", MAC_CHARSET},
    {"SHIFTJIS_CHARSET", SHIFTJIS_CHARSET},
    {"HANGEUL_CHARSET", HANGEUL_CHARSET},
    {"JOHAB_CHARSET", JOHAB_CHARSET},
    {"GB2312_CHARSET", GB2312_CHARSET},
    {"CHINESEBIG5_CHARSET", CHINESEBIG5_CHARSET},
    {"GREEK_CHARSET", GREEK_CHARSET},
    {"TURKISH_CHARSET", TURKISH_CHARSET},
    {"VIETNAMESE_CHARSET", VIETNAMESE_CHARSET},
    {"HEBREW_CHARSET", HEBREW_CHARSET},
    {"ARABIC_CHARSET", ARABIC_CHARSET},
    {"BALTIC_CHARSET", BALTIC_CHARSET},
    {"RUSSIAN_CHARSET", RUSSIAN_CHARSET},
    {"THAI_CHARSET", THAI_CHARSET},
    {"EASTEUROPE_CHARSET", EASTEUROPE_CHARSET},
    {"OEM_CHARSET", OEM_CHARSET},
};

// The list-valued property kinds, by the exact name of the declared class.
bool IsStringListClass(const std::string& name) {
  return name == "TStringList" || name == "TStrings" || name == "TTntStringList" || name == "TTntStrings";
}
bool IsListColumnsClass(const std::string& name) { return name == "TListColumns" || name == "TTntListColumns"; }
bool IsTreeNodesClass(const std::string& name) { return name == "TTreeNodes" || name == "TTntTreeNodes"; }

// A backslash keeps a separator literal: a\||b gives the single item a||b, since the escape takes
// the first bar and the second no longer starts a "||". A literal backslash must be doubled.
TStringList SplitItems(const std::string& value) {
  TStringList items;
  SplitString(value, "||", items, "\"", '\\');
  return items;
}

// Item i of the value goes to element i of the list held by the component's property
// list_property; the list raises its own error for an element it does not have.
template <typename List, typename SetItem>
void SetListItems(QObject* object, const char* list_property, const std::string& value, SetItem set_item) {
  // An empty value still gives one empty item, so element 0 is blanked. Elements beyond the last
  // item keep their text.
  const TStringList items = SplitItems(value);
  const auto property = FindPublishedProperty(object, list_property);
  List* list = property ? ClassPropertyValue<List>(object, *property) : nullptr;
  if (!list) return;
  for (int i = 0; i < items.Count(); ++i) set_item(*list, i, items[i]);
}

void SetClassProperty(QObject* object, const TPublishedProperty& property, const std::string& value) {
  if (IsStringListClass(property.ClassName)) {
    TStringList items = SplitItems(value);
    // The variant must hold a TStrings*, hence the cast. The list dies with this branch, so a
    // setter must not keep the pointer.
    property.Meta.write(object, QVariant::fromValue(static_cast<TStrings*>(&items)));
  } else if (IsListColumnsClass(property.ClassName)) {
    SetListItems<TListColumns>(object, "Columns", value, [](TListColumns& columns, int i, const std::string& text) {
      columns.Items(i)->SetCaption(text);
    });
  } else if (IsTreeNodesClass(property.ClassName)) {
    SetListItems<TTreeNodes>(object, "Items", value, [](TTreeNodes& nodes, int i, const std::string& text) {
      nodes.Item(i)->SetText(text);
    });
  }
}

}  // namespace

uint8_t CharsetFromName(const std::string& name) {
  std::string key = UpperCase(name);
  // An empty name becomes "_CHARSET", which matches no row and falls through to the default.
  if (key.find("_CHARSET") == std::string::npos) key += "_CHARSET";
  for (const CharsetName& c : kCharsets) {
    if (key == c.name) return c.value;
  }
  return DEFAULT_CHARSET;
}

void SplitString(const std::string& text, const std::string& delimiter, TStrings& list,
                 std::string_view quote_chars, char escape_char) {
  // Clearing comes before text is read, so text must not refer to a string held in list.
  list.Clear();
  std::string part;
  bool quoting = false;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    // Tested before quotes and delimiters, so the escape character can protect either of them, or
    // itself.
    if (c == escape_char) {
      if (i + 1 < text.size()) part += text[i + 1];
      i += 2;
    } else if (quote_chars.find(c) != std::string_view::npos) {
      quoting = !quoting;
      ++i;
    } else if (quoting) {
      part += c;
      // Delimiters inside quotes are plain text; an unclosed quote therefore runs to the end of
      // the text.
      ++i;
    } else if (!delimiter.empty() && text.compare(i, delimiter.size(), delimiter) == 0) {
      list.Add(part);
      part.clear();
      i += delimiter.size();
    } else {
      part += c;
      ++i;
    }
  }
  list.Add(part);
}

void SetPropertyValue(TComponent* component, const std::string& property_name, const std::string& value) {
  const auto property = FindPublishedProperty(component, property_name);
  if (!property || !property->Meta.isWritable()) return;
  switch (property->Kind) {
    case TPropertyKind::Integer:
      property->Meta.write(component, QVariant(StrToInt(value)));
      break;
    case TPropertyKind::Boolean:
    case TPropertyKind::Enumeration:
      SetEnumPropertyByName(component, *property, value);
      break;
    case TPropertyKind::String: {
      // Unlike list items, plain strings get no quote or escape handling: "A"||B keeps its quotes
      // and becomes two lines.
      const std::string text = StringReplaceAll(value, "||", "\r\n");
      // The variant is built in the property's own string type, QString or std::string.
      if (property->Meta.metaType() == QMetaType::fromType<QString>()) {
        property->Meta.write(component, QVariant(QString::fromStdString(text)));
      } else {
        property->Meta.write(component, QVariant::fromValue(text));
      }
      break;
    }
    case TPropertyKind::WideString:
      property->Meta.write(component, QVariant::fromValue(Utf8ToUtf16(StringReplaceAll(value, "||", "\r\n"))));
      break;
    case TPropertyKind::Class:
      SetClassProperty(component, *property, value);
      break;
    case TPropertyKind::Set:
    case TPropertyKind::Other:
      break;
  }
}

void SetFontCharsetRecursive(TComponent* component, uint8_t charset) {
  for (int i = 0; i < component->ComponentCount(); ++i) {
    TComponent* owned = component->Components(i);
    const auto font = FindPublishedProperty(owned, "Font");
    if (font && font->Kind == TPropertyKind::Class) {
      if (TFont* f = ClassPropertyValue<TFont>(owned, *font)) f->SetCharset(charset);
    }
    SetFontCharsetRecursive(owned, charset);
  }
}

bool LoadLanguageFile(TScrollingWinControl* form, const std::string& path) {
  // Leaves before the font and character set are touched.
  if (LowerCase(ExtractFileExt(path)) == ".xml") return true;
  const TIniFile ini(path);
  const int32_t size = ini.ReadInteger("Font", "Size", -1);
  const std::string font_name = ini.ReadString("Font", "Name", "");
  const uint8_t charset = CharsetFromName(ini.ReadString("Font", "CharSet", ""));
  // A missing BiDiMode reads as 0, which is in range, so it sets left-to-right for the whole
  // application; an out-of-range number changes nothing.
  const int32_t bidi = ini.ReadInteger("Font", "BiDiMode", 0);

  if (bidi >= bdLeftToRight && bidi <= bdRightToLeftReadingOnly) {
    Application->SetBiDiMode(static_cast<TBiDiMode>(bidi));
    form->SetBiDiMode(static_cast<TBiDiMode>(bidi));
  }
  if (size > 0) form->Font()->SetSize(size);
  if (Screen->HasFont(font_name)) form->Font()->SetName(font_name);
  form->Font()->SetCharset(charset);

  for (const std::string& line : ini.ReadSectionValues(form->Name())) {
    // Only the first "=" separates, so a value may contain more of them. The key is trimmed, the
    // value is not.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = Trim(line.substr(0, eq));
    const std::string value = line.substr(eq + 1);
    TStringList parts;
    SplitString(key, ".", parts, "\"", '\\');
    // ".Caption" splits into an empty part and "Caption" and passes; "Caption" alone or
    // "Panel1.Label1.Caption" is skipped.
    if (parts.Count() != 2) continue;
    TComponent* target = nullptr;
    if (parts[0].empty() || SameText(parts[0], form->Name())) {
      target = form;
    } else {
      target = form->FindComponent(parts[0]);
    }
    if (target && !parts[1].empty()) SetPropertyValue(target, parts[1], value);
  }

  // Covers owned components only; the form's own font was set above.
  SetFontCharsetRecursive(form, form->Font()->Charset());
  return true;
}
