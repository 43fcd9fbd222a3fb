// Around a handler that works for a while: shows the wait cursor, and drops
// the keyboard and mouse input that arrived meanwhile, so a click or key
// press made during the work does not act on what the window shows after it.
#pragma once

#include <windows.h>

namespace forms {

class BusyScope {
 public:
  BusyScope();
  ~BusyScope();
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  HCURSOR previous_;
};

}  // namespace forms
