// Published properties found by name at run time, with their kind and declared class.
//
//   std::optional<TPublishedProperty> p = FindPublishedProperty(label, "caption");
//   if (p && p->Kind == TPropertyKind::String) p->Meta.write(label, QVariant::fromValue(text));
//   p->ClassName;                 // "TStrings" for a list property, "TFont" for a font
//
// Names are compared without regard to the case of A to Z; a class's properties include those of
// its ancestors. std::string properties are strings, std::u16string ones wide strings.
#pragma once

#include <QMetaProperty>
#include <QObject>
#include <optional>
#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"

RTL_DECLARE_EXCEPTION(EPropertyConvertError, EPropertyError);

enum class TPropertyKind {
  Integer,      // int and the smaller whole-number types (colours, cursors, tags)
  Boolean,      // an enumeration of False and True
  Enumeration,  // a registered enumeration
  String,       // std::string (UTF-8) or QString
  WideString,   // std::u16string
  Class,        // a pointer to an object
  Set,          // flags
  Other,        // characters, floating point, 64-bit integers, anything else
};

struct TPublishedProperty {
  QMetaProperty Meta;
  TPropertyKind Kind = TPropertyKind::Other;
  std::string ClassName;  // the declared class of a Class property, without "*"
};

std::optional<TPublishedProperty> FindPublishedProperty(const QObject* object, const std::string& name);
// The value names of an enumeration property in declaration order (Boolean: False, True).
std::vector<std::string> EnumValueNames(const TPublishedProperty& property);
// Writes an enumeration or Boolean by value name, letter case ignored; EPropertyConvertError
// "Invalid property element: %s" when the enumeration has no such name.
void SetEnumPropertyByName(QObject* object, const TPublishedProperty& property, const std::string& value);
// The object a Class property points to, or nullptr.
template <typename T>
T* ClassPropertyValue(const QObject* object, const TPublishedProperty& property) {
  return property.Meta.read(object).template value<T*>();
}
