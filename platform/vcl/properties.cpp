/*
 * Finds published properties through Qt's meta-object data and sets enumerations by name.
 * FindPublishedProperty sorts a match into a kind with KindOf and returns it with its
 * QMetaProperty. SetEnumPropertyByName takes such a result, looks the text up in the list from
 * EnumValueNames and writes the value at that position, so the order of that list matters.
 */
#include "platform/vcl/properties.h"

#include <QMetaEnum>

#include "platform/rtl/str_utils.h"

namespace {

TPropertyKind KindOf(const QMetaProperty& p) {
  // Qt reports a flags property as an enum type too, so flags must be tested first.
  if (p.isFlagType()) return TPropertyKind::Set;
  if (p.isEnumType()) return TPropertyKind::Enumeration;
  const QMetaType type = p.metaType();
  if (type == QMetaType::fromType<std::string>() || type == QMetaType::fromType<QString>()) {
    return TPropertyKind::String;
  }
  if (type == QMetaType::fromType<std::u16string>()) return TPropertyKind::WideString;
  switch (type.id()) {
    case QMetaType::Bool: return TPropertyKind::Boolean;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UChar: return TPropertyKind::Integer;
    default: break;
  }
  if (type.flags() & QMetaType::IsPointer) return TPropertyKind::Class;
  return TPropertyKind::Other;
}

std::string DeclaredClass(const QMetaProperty& p) {
  // typeName() can be null, which std::string must not be built from. "TStrings*" ends up as
  // "TStrings".
  std::string name = p.typeName() ? p.typeName() : "";
  while (!name.empty() && (name.back() == '*' || name.back() == ' ')) name.pop_back();
  return name;
}

}  // namespace

std::optional<TPublishedProperty> FindPublishedProperty(const QObject* object, const std::string& name) {
  if (!object || name.empty()) return std::nullopt;
  // The search runs from the last index down. Derived classes come after their ancestors, so a
  // redeclared property is found in its most derived form.
  const QMetaObject* meta = object->metaObject();
  // Qt's own properties (objectName and the widget ones) are no published properties here.
  for (int i = meta->propertyCount() - 1; i >= QObject::staticMetaObject.propertyCount(); --i) {
    const QMetaProperty p = meta->property(i);
    if (!SameText(p.name(), name)) continue;
    TPublishedProperty found;
    found.Meta = p;
    found.Kind = KindOf(p);
    if (found.Kind == TPropertyKind::Class) found.ClassName = DeclaredClass(p);
    return found;
  }
  return std::nullopt;
}

std::vector<std::string> EnumValueNames(const TPublishedProperty& property) {
  // False stands at 0 and True at 1, which SetEnumPropertyByName relies on.
  if (property.Kind == TPropertyKind::Boolean) return {"False", "True"};
  std::vector<std::string> names;
  if (property.Kind != TPropertyKind::Enumeration) return names;
  const QMetaEnum e = property.Meta.enumerator();
  for (int i = 0; i < e.keyCount(); ++i) names.push_back(e.key(i));
  return names;
}

void SetEnumPropertyByName(QObject* object, const TPublishedProperty& property, const std::string& value) {
  const std::vector<std::string> names = EnumValueNames(property);
  for (size_t i = 0; i < names.size(); ++i) {
    if (!SameText(names[i], value)) continue;
    if (property.Kind == TPropertyKind::Boolean) {
      property.Meta.write(object, QVariant(i == 1));
    } else {
      // The position is a key index, which need not equal the value. For TTextLayout, "TLBOTTOM"
      // matches index 2 and the enumerator gives the value tlBottom.
      property.Meta.write(object, QVariant(property.Meta.enumerator().value(static_cast<int>(i))));
    }
    return;
  }
  // Kinds other than Enumeration and Boolean end here as well, since their name list is empty.
  throw EPropertyConvertError("Invalid property element: " + value);
}
