// What the tests of long runs share: a delivery of many files, so the run
// lasts long enough to show its progress bar, and where that bar stands.
#pragma once

#include <windows.h>

#include <cstdlib>
#include <string>

#include "program_fixture.h"
#include "ui_driver.h"

namespace gui {

// A delivery of many small files: the run takes several seconds (each file
// is flushed to disk: 3 to 5 ms a file under Wine here, an idle disk being
// the fastest). UPDATE_LONG_RUN_FILES makes it smaller where each file takes
// far longer (an emulated Wine); never below 600, which a case failing at
// file 500 needs and which still lasts seconds there.
inline int ManyFiles() {
  static const int files = [] {
    const char* given = std::getenv("UPDATE_LONG_RUN_FILES");
    const int n = given == nullptr ? 0 : std::atoi(given);
    return n >= 600 && n <= 2000 ? n : 2000;
  }();
  return files;
}

inline std::wstring ManyFileName(int i) { return L"q" + std::to_wstring(i) + L".txt"; }
inline std::string ManyFileText(int i) { return "question " + std::to_string(i) + "\nanswer\n"; }

// The delivery's list: every file, in order.
inline std::string ManyFilesPak() {
  std::string pak;
  for (int i = 0; i < ManyFiles(); ++i) pak += "q" + std::to_string(i) + ".txt\r\n";
  return pak;
}

inline void PutManyFiles(const GameFolder& game) {
  for (int i = 0; i < ManyFiles(); ++i) game.Put(ManyFileName(i), ManyFileText(i));
  game.Put(L"update.pak", ManyFilesPak());
}

inline HWND ProgressBar(HWND main) {
  for (HWND h : ui::Children(main)) {
    if (ui::ClassOf(h) == L"msctls_progress32") return h;
  }
  return nullptr;
}

inline std::string Describe(const RECT& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" +
         std::to_string(r.right) + "," + std::to_string(r.bottom) + ")";
}

// What is wrong with the bar's place; empty when it stands whole inside the
// client area, over no other shown control. Judged only when the bar still
// shows after the look: as a run ends, the bar goes and then the update
// button comes back in its place.
inline std::string BarFault(HWND main, HWND bar) {
  std::string fault;
  RECT b = ui::Bounds(bar), client = ui::ClientBounds(main), overlap;
  if (!IntersectRect(&overlap, &b, &client) || !EqualRect(&overlap, &b)) {
    fault = "the bar " + Describe(b) + " is not inside the client area " + Describe(client);
  }
  for (HWND h : ui::Children(main)) {
    RECT c = ui::Bounds(h);
    if (fault.empty() && h != bar && IsWindowVisible(h) && IntersectRect(&overlap, &b, &c)) {
      fault = "the bar " + Describe(b) + " covers the control " + Describe(c);
    }
  }
  return IsWindowVisible(bar) ? fault : "";
}

}  // namespace gui
