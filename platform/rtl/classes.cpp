/*
 * Supplies the defaults of persistent objects. Assign hands the copy to the source's AssignTo, so
 * a class can support a pair from either side, and a pair that neither side handles ends in
 * EConvertError.
 */
#include "platform/rtl/classes.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "platform/rtl/exceptions.h"

void TPersistent::Assign(const TPersistent* source) {
  if (source != nullptr) {
    source->AssignTo(this);
    return;
  }
  throw EConvertError("Cannot assign a nil to a " + ObjectClassName(this));
}

void TPersistent::AssignTo(TPersistent* dest) const {
  throw EConvertError("Cannot assign a " + ObjectClassName(this) + " to a " + ObjectClassName(dest));
}

void TPersistent::DefineProperties(TFiler&) {}

std::string ObjectClassName(const TObject* object) {
  if (object == nullptr) return "nil";
  const char* mangled = typeid(*object).name();
  int status = 0;
  // __cxa_demangle allocates its result with malloc, so free must release it; if it fails, the
  // mangled name is used.
  std::unique_ptr<char, void (*)(void*)> plain(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                               std::free);
  std::string name = status == 0 && plain ? plain.get() : mangled;
  // Only the class's own name, as the platform reports it.
  size_t scope = name.rfind("::");
  return scope == std::string::npos ? name : name.substr(scope + 2);
}
