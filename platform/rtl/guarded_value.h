// A process-wide setting that any thread may read while another replaces it: hooks installed by
// the application, values that tests override.
//
//   TGuardedValue<TMessageBoxHook>& Hook() { static TGuardedValue<TMessageBoxHook> hook; return hook; }
//   Hook().Set(std::move(hook));
//   if (TMessageBoxHook current = Hook().Get()) current(text, caption, flags);
//
// Get returns a copy, so a hook runs outside the lock and may itself replace the setting.
#pragma once

#include <mutex>
#include <utility>

template <typename T>
class TGuardedValue {
 public:
  void Set(T value) {
    std::lock_guard<std::mutex> lock(FMutex);
    FValue = std::move(value);
  }
  T Get() const {
    std::lock_guard<std::mutex> lock(FMutex);
    return FValue;
  }

 private:
  mutable std::mutex FMutex;
  T FValue{};
};
