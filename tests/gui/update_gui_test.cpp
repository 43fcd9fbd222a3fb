// The window program as a user meets it: the real update.exe, started in a
// game folder of its own, driven through its windows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ui_driver.h"

namespace {

const std::wstring kTitle = L"Visakone päivitysohjelma";
const std::wstring kCaption = L"Visakone päivitys";
const std::wstring kTexts[4] = {
    L"Tämä ohjelma päivittää  visakone-",
    L"pelin kysymysvaraston. jos haluat poistaa vanhat",
    L"kysymykset, poista \"kysymys\"- hakemistosta ",
    L"kysymys.lst -tiedosto ennen alla olevan napin painamista",
};
const std::wstring kUpdateButton = L"Päivitä kysymykset";
const std::wstring kDoneButton = L"Valmis";

// A game folder with a copy of update.exe in it.
class GameFolder {
 public:
  GameFolder() : folder_(L"Visakone peli ä") {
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
  std::string Get(const std::wstring& name) const { return ui::ReadFileBytes(Path() + name); }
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
  HWND App() { return Find(L"TApplication", false); }
  HWND Main() { return Find(L"TForm1", false); }
  // Waits until the main window is visible and enabled, with no box open.
  HWND WaitReady() {
    HWND main = nullptr;
    ui::WaitUntil([&] {
      main = Main();
      return main != nullptr && IsWindowVisible(main) && IsWindowEnabled(main) &&
             process_.MessageBoxNow() == nullptr;
    });
    return main;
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
  HWND Find(const std::wstring& cls, bool visible) {
    for (HWND h : process_.TopWindows()) {
      if (ui::ClassOf(h) == cls && (!visible || IsWindowVisible(h))) return h;
    }
    return nullptr;
  }

  ui::Process process_;
};

// The size that a text line takes in the window's font, as measured here:
// its text extent and two pixels each side.
SIZE TextLineSize(const std::wstring& text, int font_height) {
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

POINT ClientPlace(HWND parent, HWND child) {
  RECT r = ui::Bounds(child);
  POINT p{r.left, r.top};
  ScreenToClient(parent, &p);
  return p;
}

// ---------------------------------------------------------------------------

TEST(ReadyWindow, ShowsTitlePlaceTextsAndButtons) {
  GameFolder game;
  game.Put(L"update.pak", "a.txt\r\n");
  Program program(game);
  HWND main = program.WaitReady();
  ASSERT_NE(main, nullptr);

  EXPECT_EQ(ui::Text(main), kCaption);
  RECT outer = ui::Bounds(main);
  EXPECT_EQ(outer.left, 192);
  EXPECT_EQ(outer.top, 107);
  EXPECT_EQ(outer.right - outer.left, 298);
  EXPECT_EQ(outer.bottom - outer.top, 187);
  EXPECT_FALSE(ui::Style(main) & (WS_HSCROLL | WS_VSCROLL)) << "scroll bars at the stored size";

  // Owned by the application window, which carries the title; neither window
  // is a tool window, so the one taskbar entry is the application's.
  HWND app = program.App();
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(GetWindow(main, GW_OWNER), app);
  EXPECT_EQ(ui::Text(app), kTitle);
  EXPECT_TRUE(IsWindowVisible(app));
  EXPECT_EQ(GetWindow(app, GW_OWNER), nullptr);
  EXPECT_FALSE(GetWindowLongPtrW(app, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
  EXPECT_FALSE(GetWindowLongPtrW(main, GWL_EXSTYLE) & WS_EX_APPWINDOW);

  // The visible children in tab order: the four lines, then the update
  // button; the done button lies hidden at the same place.
  std::vector<HWND> shown;
  for (HWND h : ui::Children(main)) {
    if (IsWindowVisible(h)) shown.push_back(h);
  }
  ASSERT_EQ(shown.size(), 5u);
  const POINT text_places[4] = {{8, 16}, {8, 40}, {8, 64}, {8, 88}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(_wcsicmp(ui::ClassOf(shown[i]).c_str(), L"Static"), 0);
    EXPECT_EQ(ui::Text(shown[i]), kTexts[i]);
    POINT p = ClientPlace(main, shown[i]);
    EXPECT_EQ(p.x, text_places[i].x);
    EXPECT_EQ(p.y, text_places[i].y);
    RECT r = ui::Bounds(shown[i]);
    SIZE expected = TextLineSize(kTexts[i], -11);
    EXPECT_EQ(r.right - r.left, expected.cx) << "sized to its text";
    EXPECT_EQ(r.bottom - r.top, expected.cy) << "sized to its text";
    EXPECT_FALSE(ui::Style(shown[i]) & WS_TABSTOP);
  }
  HWND update = shown[4];
  EXPECT_EQ(ui::Text(update), kUpdateButton);
  EXPECT_TRUE(ui::Style(update) & WS_TABSTOP);
  POINT p = ClientPlace(main, update);
  RECT r = ui::Bounds(update);
  EXPECT_EQ(p.x, 24);
  EXPECT_EQ(p.y, 120);
  EXPECT_EQ(r.right - r.left, 241);
  EXPECT_EQ(r.bottom - r.top, 25);

  HWND done = program.DoneButton();
  ASSERT_NE(done, nullptr);
  EXPECT_FALSE(IsWindowVisible(done));
  RECT d = ui::Bounds(done);
  EXPECT_TRUE(EqualRect(&d, &r)) << "the done button stands where the update button stands";

  EXPECT_EQ(program.process().Focus(), update);
}

}  // namespace
