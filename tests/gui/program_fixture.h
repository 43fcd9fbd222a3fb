// What the GUI tests share: update.exe's own texts, a game folder with a copy
// of update.exe in it, and the running program with its two windows.
#pragma once

#include <windows.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "ui_driver.h"
#include "window_texts.h"

namespace gui {

inline const std::wstring kTitle = kApplicationTitle;
inline const std::wstring kCaption = kMainWindowCaption;
inline const std::wstring kTexts[4] = {
    L"Tämä ohjelma päivittää  visakone-",
    L"pelin kysymysvaraston. jos haluat poistaa vanhat",
    L"kysymykset, poista \"kysymys\"- hakemistosta ",
    L"kysymys.lst -tiedosto ennen alla olevan napin painamista",
};
inline const std::wstring kUpdateButton = kUpdateButtonCaption;
inline const std::wstring kDoneButton = kDoneButtonCaption;

// A game folder with a copy of update.exe in it, under the temporary folder
// or under `base`, its name starting with `name`.
class GameFolder {
 public:
  explicit GameFolder(const std::wstring& base = L"", const std::wstring& name = L"Visakone peli ä")
      : folder_(name, base) {
    CreateDirectoryW((Path() + L"Kysymys").c_str(), nullptr);
    std::wstring exe = ui::OwnFolder() + L"update.exe";
    if (!CopyFileW(exe.c_str(), Exe().c_str(), FALSE)) {
      throw std::runtime_error("update.exe is not beside the test program");
    }
  }
  const std::wstring& Path() const { return folder_.Path(); }
  std::wstring Exe() const { return Path() + L"update.exe"; }
  void Put(const std::wstring& name, const std::string& bytes) const {
    ui::WriteFileBytes(Path() + name, bytes);
  }
  // Nothing when the file is missing.
  std::optional<std::string> Get(const std::wstring& name) const {
    return ui::ReadFileBytes(Path() + name);
  }
  bool Has(const std::wstring& name) const { return ui::FileExists(Path() + name); }

 private:
  ui::TempFolder folder_;
};

// The running program and its two windows.
class Program {
 public:
  explicit Program(const GameFolder& game, int show = -1, const std::wstring& folder = L"")
      : process_(game.Exe(), folder.empty() ? game.Path() : folder, show) {}

  ui::Process& process() { return process_; }
  HWND App() { return Find(L"TApplication"); }
  HWND Main() { return Find(L"TForm1"); }
  // Waits until the main window is visible and enabled, with no box open.
  HWND WaitReady() {
    HWND main = nullptr;
    bool ready = ui::WaitUntil([&] {
      main = Main();
      // Also answering: a program slow to reach its message loop counts as
      // hung, and every WM_GETTEXT to it comes back empty at once.
      return main != nullptr && IsWindowVisible(main) && IsWindowEnabled(main) &&
             process_.MessageBoxNow() == nullptr &&
             SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, nullptr) != 0;
    });
    return ready ? main : nullptr;
  }
  HWND Control(const std::wstring& cls, const std::wstring& text) {
    return ui::FindChild(Main(), cls, text);
  }
  HWND UpdateButton() { return Control(L"Button", kUpdateButton); }
  HWND DoneButton() { return Control(L"Button", kDoneButton); }
  bool InDoneState() {
    HWND done = DoneButton();
    HWND update = UpdateButton();
    return done != nullptr && IsWindowVisible(done) && update != nullptr &&
           !IsWindowVisible(update);
  }
  bool WaitDone() {
    return ui::WaitUntil([&] { return InDoneState(); });
  }
  // The box that a failure opens; closes it with its OK button.
  ui::MessageBoxInfo TakeFailureBox() {
    HWND box = process_.WaitForMessageBox();
    if (box == nullptr) return {};
    ui::MessageBoxInfo info = ui::ReadMessageBox(box);
    HWND ok = ui::FindChild(box, L"Button", L"OK");
    SendMessageW(ok, BM_CLICK, 0, 0);
    ui::WaitUntil([&] { return !IsWindow(box); });
    return info;
  }

 private:
  // The program's top-level window of that class, shown or not.
  HWND Find(const std::wstring& cls) {
    for (HWND h : process_.TopWindows()) {
      if (ui::ClassOf(h) == cls) return h;
    }
    return nullptr;
  }

  ui::Process process_;
};

// The size that a text line takes in the window's font, as measured here:
// its text extent and two pixels each side.
inline SIZE TextLineSize(const std::wstring& text, int font_height) {
  HFONT font = CreateFontW(font_height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                           DEFAULT_PITCH | FF_DONTCARE, L"MS Sans Serif");
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  DeleteObject(font);
  return {size.cx + 4, size.cy + 4};
}

// Where the child stands in the parent's client area.
inline POINT ClientPlace(HWND parent, HWND child) {
  RECT r = ui::Bounds(child), client = ui::ClientBounds(parent);
  return {r.left - client.left, r.top - client.top};
}

}  // namespace gui
