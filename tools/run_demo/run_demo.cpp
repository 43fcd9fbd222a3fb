// Runs update.exe in a game folder as a user would, without a person: waits
// for the window, presses the update button, answers a failure box, presses
// "Valmis", and saves a picture of the screen at each state.
//
//   run_demo.exe GAME_FOLDER SHOT_FOLDER
//
// Prints what it saw and exits with update.exe's exit status (2 when the
// program could not be driven).
#include <windows.h>

#include <cstdio>
#include <string>

#include "ui_driver.h"
#include "window_texts.h"

namespace {

// The whole screen as a 24-bit BMP file.
void SaveScreen(const std::wstring& path) {
  const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, bmp);
  BitBlt(mem, 0, 0, w, h, screen, 0, 0, SRCCOPY);
  GdiFlush();
  const DWORD stride = ((w * 3 + 3) / 4) * 4, size = stride * h;
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof info.bmiHeader;
  file.bfSize = file.bfOffBits + size;
  HANDLE out = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out != INVALID_HANDLE_VALUE) {
    DWORD written;
    WriteFile(out, &file, sizeof file, &written, nullptr);
    WriteFile(out, &info.bmiHeader, sizeof info.bmiHeader, &written, nullptr);
    WriteFile(out, bits, size, &written, nullptr);
    CloseHandle(out);
  }
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
}

void Say(const std::wstring& text) {
  // The console shows UTF-8 under Wine with a UTF-8 locale.
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string utf8(n > 0 ? n - 1 : 0, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, utf8.data(), n, nullptr, nullptr);
  std::printf("run_demo: %s\n", utf8.c_str());
  std::fflush(stdout);
}

// Shows a failure box's text, saves a picture and presses OK.
void AnswerBox(HWND box, const std::wstring& shot) {
  const ui::MessageBoxInfo info = ui::ReadMessageBox(box);
  Say(L"failure box \"" + info.caption + L"\": " + info.text);
  Sleep(300);  // let it paint
  SaveScreen(shot);
  PostMessageW(box, WM_COMMAND, IDOK, 0);
}

HWND Button(HWND form, const wchar_t* text) { return ui::FindChild(form, L"Button", text); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    Say(L"usage: run_demo.exe GAME_FOLDER SHOT_FOLDER");
    return 2;
  }
  std::wstring folder = argv[1], shots = argv[2];
  if (folder.back() != L'\\') folder += L'\\';
  if (shots.back() != L'\\') shots += L'\\';

  ui::Process program(folder + L"update.exe", folder);
  HWND form = nullptr;
  // Reading update.pak can fail before the window shows.
  const bool started = ui::WaitUntil(
      [&] {
        if (HWND box = program.MessageBoxNow()) AnswerBox(box, shots + L"start-failure.bmp");
        form = program.WaitForWindow(L"TForm1", 50);
        return form != nullptr && IsWindowEnabled(form) && program.MessageBoxNow() == nullptr;
      },
      20000);
  if (!started) {
    Say(L"the window did not open");
    return 2;
  }
  Sleep(300);
  SaveScreen(shots + L"ready.bmp");
  Say(L"ready: the window \"" + ui::Text(form) + L"\" shows \"" + kUpdateButtonCaption + L"\"");

  ui::Click(Button(form, kUpdateButtonCaption));
  bool done = false, running_shot = false;
  HWND box = nullptr;
  ui::WaitUntil(
      [&] {
        HWND valmis = Button(form, kDoneButtonCaption);
        done = valmis != nullptr && IsWindowVisible(valmis);
        box = program.MessageBoxNow();
        // A long run shows its progress bar: one picture of it.
        if (!running_shot && !done && box == nullptr &&
            FindWindowExW(form, nullptr, L"msctls_progress32", nullptr) != nullptr) {
          SaveScreen(shots + L"running.bmp");
          running_shot = true;
        }
        return done || box != nullptr;
      },
      600000);
  if (box != nullptr) {
    AnswerBox(box, shots + L"failure.bmp");
    ui::WaitUntil([&] { return program.MessageBoxNow() == nullptr; });
    Say(L"the update failed; closing the window");
    PostMessageW(form, WM_CLOSE, 0, 0);
  } else if (done) {
    Sleep(300);
    SaveScreen(shots + L"done.bmp");
    Say(L"done: pressing \"Valmis\"");
    ui::Click(Button(form, kDoneButtonCaption));
  } else {
    Say(L"the update neither ended nor failed in time");
    return 2;
  }
  const long status = program.WaitExit(10000);
  Say(L"update.exe ended with exit status " + std::to_wstring(status));
  return status < 0 ? 2 : static_cast<int>(status);
}
