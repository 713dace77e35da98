/*
 * Routes message boxes to a replaceable hook, or prints them to standard error and picks an answer
 * from the button type.
 */
#include "platform/rtl/message_box.h"

#include <cstdio>

#include "platform/rtl/guarded_value.h"

namespace {

// Built on first use, so it is ready even during static initialisation.
TGuardedValue<TMessageBoxHook>& Hook() {
  static TGuardedValue<TMessageBoxHook> hook;
  return hook;
}

}  // namespace

void SetMessageBoxHook(TMessageBoxHook hook) { Hook().Set(std::move(hook)); }

int SafeMessageBoxAnswer(uint32_t flags) {
  switch (flags & MB_TYPEMASK) {
    case MB_OK: return IDOK;
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL: return IDCANCEL;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    // MB_YESNO lands here, as do unlisted button types.
    default: return IDNO;
  }
}

int MessageBox(const std::string& text, const std::string& caption, uint32_t flags) {
  const TMessageBoxHook hook = Hook().Get();
  if (hook) return hook(text, caption, flags);
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  return SafeMessageBoxAnswer(flags);
}
