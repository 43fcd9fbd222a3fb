// The root of the window layer's classes, and the event that carries only its
// sender.
#pragma once

#include <functional>

namespace forms {

class TObject {
 public:
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* sender)>;

}  // namespace forms
