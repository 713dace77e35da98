// The common base of everything that can be an event's sender, and the notification type.
#pragma once

#include <functional>

class TObject {
 public:
  virtual ~TObject() = default;
};

// A method pointer with the sender first, as the platform's components use them.
using TNotifyEvent = std::function<void(TObject* sender)>;
