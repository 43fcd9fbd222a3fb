/*
 * Works on another program from outside. Process starts it and holds its handles, its windows are
 * picked out of all top-level windows by process id, and the HWNDs found go to the free functions
 * that read or click them. Waits for windows poll through WaitUntil and end in null on a timeout.
 * Input is injected into the system and icons are read off the screen, so the target window must
 * be in front and uncovered. Process and TempFolder clean up in their destructors: declare the
 * folder first, and the program is ended before its folder is removed.
 */
#include "ui_driver.h"

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace ui {

namespace {

// The driver reads window places and screen pixels and clicks at screen
// points: it must see real pixels. A program that does not say it is aware of
// the screen density sees them scaled to 96 pixels per inch (Windows, and
// Wine from version 9). Said before main, in every program that links it.
[[maybe_unused]] const bool kSeesRealPixels = SetProcessDPIAware() != FALSE;

// Wine from version 9 also fixes each process's density at its start and
// shows a process the windows of one started at another density scaled to
// its own, rounded. Scaled back here to the window's own pixels: exact when
// the window's density is not above the driver's (then each value was
// scaled up and rounded by less than the scale-down can lose).
// Looked up: systems before Windows 10 lack both (and scale nothing so).
RECT InOwnPixels(HWND hwnd, RECT r) {
  using ForWindow = UINT(WINAPI*)(HWND);
  using ForSystem = UINT(WINAPI*)();
  // No reference is taken or needed: user32 stays loaded because this code also calls it directly.
  static const HMODULE user32 = GetModuleHandleW(L"user32.dll");
  static const auto for_window = reinterpret_cast<ForWindow>(
      reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow")));
  static const auto for_system = reinterpret_cast<ForSystem>(
      reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForSystem")));
  if (for_window == nullptr || for_system == nullptr) return r;
  const int own = static_cast<int>(for_window(hwnd));
  const int seen = static_cast<int>(for_system());
  // A zero density means the query failed; as a divisor it would make MulDiv return -1 for every
  // edge.
  if (own == 0 || seen == 0 || own == seen) return r;
  // MulDiv rounds to the nearest. With own 96 and seen 144, a true 101 arrives as 151 or 152, and
  // both come back as 101.
  return {MulDiv(r.left, own, seen), MulDiv(r.top, own, seen), MulDiv(r.right, own, seen),
          MulDiv(r.bottom, own, seen)};
}

}  // namespace

// The condition is tested before the clock, so it runs at least once even with a timeout of 0. The
// time is looked at only between calls: a slow condition can overrun it.
bool WaitUntil(const std::function<bool()>& done, int timeout_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    Sleep(15);
  }
}

std::wstring Text(HWND hwnd) {
  // WM_GETTEXT reads another process's window text; GetWindowText would not
  // for controls.
  wchar_t buffer[1024] = {};
  // The 1024 includes the end mark, so longer text is cut to 1023 characters. A window that does
  // not answer within two seconds leaves the zeroed buffer, which reads as empty text.
  SendMessageTimeoutW(hwnd, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG,
                      2000, nullptr);
  return buffer;
}

std::wstring ClassOf(HWND hwnd) {
  wchar_t buffer[256] = {};
  GetClassNameW(hwnd, buffer, 256);
  return buffer;
}

RECT Bounds(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  return InOwnPixels(hwnd, r);
}

RECT ClientBounds(HWND hwnd) {
  // The place and the size each scaled by itself, as Wine scales them.
  RECT size{};
  GetClientRect(hwnd, &size);
  POINT origin{0, 0};
  ClientToScreen(hwnd, &origin);
  RECT place = InOwnPixels(hwnd, {origin.x, origin.y, 0, 0});
  size = InOwnPixels(hwnd, size);
  // A client rectangle starts at 0,0, so its right and bottom are the width and height to add to
  // the origin.
  return {place.left, place.top, place.left + size.right, place.top + size.bottom};
}

LONG_PTR Style(HWND hwnd) { return GetWindowLongPtrW(hwnd, GWL_STYLE); }

bool Painted(HWND hwnd) {
  // Null and FALSE only ask: nothing is erased and the update region stays as it was, so polling
  // this does not disturb the painting.
  if (GetUpdateRect(hwnd, nullptr, FALSE)) return false;
  for (HWND child = GetWindow(hwnd, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    if (IsWindowVisible(child) && !Painted(child)) return false;
  }
  return true;
}

std::vector<HWND> Children(HWND parent) {
  std::vector<HWND> result;
  for (HWND h = GetWindow(parent, GW_CHILD); h != nullptr; h = GetWindow(h, GW_HWNDNEXT)) {
    result.push_back(h);
  }
  return result;
}

HWND FindChild(HWND parent, const std::wstring& class_name, const std::wstring& text) {
  for (HWND h : Children(parent)) {
    // Window class names do not depend on case, so neither does this test; the text must match
    // exactly. The class goes first, so only children of that class are sent a text request. With
    // several matches the topmost wins.
    if (_wcsicmp(ClassOf(h).c_str(), class_name.c_str()) == 0 && Text(h) == text) return h;
  }
  return nullptr;
}

namespace {

void SendMouse(DWORD flags, LONG x = 0, LONG y = 0) {
  INPUT in{};
  in.type = INPUT_MOUSE;
  in.mi.dwFlags = flags;
  in.mi.dx = x;
  in.mi.dy = y;
  SendInput(1, &in, sizeof in);
}

void SendKey(WORD vk, bool up) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  // The virtual key alone selects the key, as KEYEVENTF_SCANCODE is not set; the scan code goes
  // along for programs that look at it in the key message.
  in.ki.wScan = static_cast<WORD>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
  in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  SendInput(1, &in, sizeof in);
}

}  // namespace

void Click(HWND hwnd) {
  RECT r = Bounds(hwnd);
  ClickAt((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

void ClickAt(int x, int y) {
  // Absolute moves run from 0 to 65535 over the primary screen, so its last pixel must map to
  // 65535, hence the - 1. On a screen 1920 wide, x = 960 gives 960 * 65535 / 1919 = 32785.
  int w = GetSystemMetrics(SM_CXSCREEN) - 1;
  int h = GetSystemMetrics(SM_CYSCREEN) - 1;
  SendMouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, MulDiv(x, 65535, w), MulDiv(y, 65535, h));
  Sleep(30);
  // The button events carry no place of their own and act where the move left the pointer.
  SendMouse(MOUSEEVENTF_LEFTDOWN);
  Sleep(30);
  SendMouse(MOUSEEVENTF_LEFTUP);
}

void PressKey(WORD vk, std::initializer_list<WORD> modifiers) {
  for (WORD m : modifiers) SendKey(m, false);
  SendKey(vk, false);
  Sleep(20);
  SendKey(vk, true);
  // Released in reverse, as a hand would: Ctrl and Shift with S goes Ctrl, Shift, S down, then S,
  // Shift, Ctrl up.
  for (auto it = std::rbegin(modifiers); it != std::rend(modifiers); ++it) SendKey(*it, true);
}

// ---------------------------------------------------------------------------

Process::Process(const std::wstring& exe, const std::wstring& folder, int show) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // 0 is a real request (SW_HIDE), so only negative values mean none; wShowWindow is ignored
  // without the flag.
  if (show >= 0) {
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = static_cast<WORD>(show);
  }
  // The quotes keep a path with spaces as one argument. CreateProcessW may write into the command
  // line, so it gets a string of its own.
  std::wstring command = L"\"" + exe + L"\"";
  if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      folder.c_str(), &startup, &info_)) {
    // The destructor does not run after a throw here, and no handles have been opened that would
    // need it.
    throw std::runtime_error("cannot start the program");
  }
  WaitForInputIdle(info_.hProcess, 5000);
}

Process::~Process() {
  if (Running()) {
    TerminateProcess(info_.hProcess, 99);
    // TerminateProcess returns before the process is gone; its files are released only when it has
    // ended.
    WaitForSingleObject(info_.hProcess, 5000);
  }
  CloseHandle(info_.hThread);
  CloseHandle(info_.hProcess);
}

// A process handle is signalled once the process ends, so a wait of 0 ms that times out means it
// still runs.
bool Process::Running() const { return WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT; }

long Process::WaitExit(int timeout_ms) {
  if (WaitForSingleObject(info_.hProcess, static_cast<DWORD>(timeout_ms)) != WAIT_OBJECT_0) {
    return -1;
  }
  DWORD code = 0;
  GetExitCodeProcess(info_.hProcess, &code);
  return static_cast<long>(code);
}

namespace {

struct ProcessWindows {
  DWORD pid;
  std::vector<HWND> found;
};

// The context travels through LPARAM and may live on the caller's stack, because EnumWindows
// returns only after its last callback. Returning FALSE would end the enumeration early.
BOOL CALLBACK CollectWindow(HWND hwnd, LPARAM param) {
  auto* c = reinterpret_cast<ProcessWindows*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid == c->pid) c->found.push_back(hwnd);
  return TRUE;
}

}  // namespace

std::vector<HWND> TopWindowsOf(DWORD process_id) {
  ProcessWindows context{process_id, {}};
  EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&context));
  return context.found;
}

std::vector<HWND> Process::TopWindows() const { return TopWindowsOf(info_.dwProcessId); }

HWND Process::WaitForWindow(const std::wstring& class_name, int timeout_ms) const {
  HWND found = nullptr;
  WaitUntil(
      [&] {
        for (HWND h : TopWindows()) {
          // Unlike in FindChild, the class must match in case too. Each poll lists the windows
          // afresh, so one created hidden is found once it is shown.
          if (ClassOf(h) == class_name && IsWindowVisible(h)) {
            found = h;
            return true;
          }
        }
        return false;
      },
      timeout_ms);
  return found;
}

HWND Process::MessageBoxNow() const {
  for (HWND h : TopWindows()) {
    if (ClassOf(h) == L"#32770" && IsWindowVisible(h)) return h;
  }
  return nullptr;
}

HWND Process::WaitForMessageBox(int timeout_ms) const {
  HWND found = nullptr;
  WaitUntil([&] { return (found = MessageBoxNow()) != nullptr; }, timeout_ms);
  return found;
}

HWND Process::Focus() const {
  GUITHREADINFO gui{};
  gui.cbSize = sizeof gui;
  // Asks about the program's first thread only; focus in a window of another thread is not seen
  // here.
  if (!GetGUIThreadInfo(info_.dwThreadId, &gui)) return nullptr;
  return gui.hwndFocus;
}

MessageBoxInfo ReadMessageBox(HWND box) {
  MessageBoxInfo info;
  info.caption = Text(box);
  info.owner = GetWindow(box, GW_OWNER);
  for (HWND child : Children(box)) {
    std::wstring cls = ClassOf(child);
    if (_wcsicmp(cls.c_str(), L"Button") == 0) {
      info.buttons.push_back(Text(child));
    } else if (_wcsicmp(cls.c_str(), L"Static") == 0) {
      // The static type is a number in the low bits, not a flag, so it is masked and compared
      // whole: SS_ICON is 3 and shares bits with SS_CENTER (1) and SS_RIGHT (2).
      if ((Style(child) & SS_TYPEMASK) == SS_ICON) {
        info.icon = SystemIconShown(child);
      } else if (!Text(child).empty()) {
        info.text = Text(child);
      }
    }
  }
  return info;
}

namespace {

// A 32 x 32 picture in 32-bit pixels.
struct Picture {
  std::vector<DWORD> pixels = std::vector<DWORD>(32 * 32);
};

template <typename Draw>
Picture Paint(Draw draw) {
  Picture picture;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = 32;
  // A negative height stores the top row first, so pixel (x, y) is at y * 32 + x. Rows of 32-bit
  // pixels have no padding, which lets one memcpy take them all.
  info.bmiHeader.biHeight = -32;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bitmap);
  draw(dc);
  // GDI may batch drawing calls; without the flush the bits could be read before the drawing
  // reaches them.
  GdiFlush();
  memcpy(picture.pixels.data(), bits, 32 * 32 * 4);
  // A bitmap must be out of the DC before it is deleted, and its bits go with it, so they are
  // copied first.
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return picture;
}

int Differences(const Picture& a, const Picture& b) {
  int count = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) {
    // Compares blue, green and red and skips the top byte, which GDI does not keep meaningful. A
    // channel of 200 against 224 still passes, 225 does not; the break counts a pixel once.
    for (int shift = 0; shift < 24; shift += 8) {
      int d = static_cast<int>((a.pixels[i] >> shift) & 0xFF) -
              static_cast<int>((b.pixels[i] >> shift) & 0xFF);
      if (d > 24 || d < -24) {
        ++count;
        break;
      }
    }
  }
  return count;
}

}  // namespace

LPCWSTR SystemIconShown(HWND icon_window) {
  RECT r = Bounds(icon_window);
  Picture shown = Paint([&](HDC dc) {
    HDC screen = GetDC(nullptr);
    BitBlt(dc, 0, 0, 32, 32, screen, r.left, r.top, SRCCOPY);
    ReleaseDC(nullptr, screen);
  });
  // The corner is background in every one of these icons.
  DWORD back = shown.pixels[0];
  // The DIB pixel holds red in the high byte and COLORREF in the low one: 0x00112233 becomes
  // 0x00332211.
  COLORREF back_colour = RGB((back >> 16) & 0xFF, (back >> 8) & 0xFF, back & 0xFF);
  LPCWSTR best = nullptr;
  int best_differences = 32 * 32 / 20;  // at most 5 % of the pixels may differ
  for (LPCWSTR id : {IDI_ERROR, IDI_WARNING, IDI_INFORMATION, IDI_QUESTION}) {
    Picture expected = Paint([&](HDC dc) {
      HBRUSH brush = CreateSolidBrush(back_colour);
      RECT all{0, 0, 32, 32};
      FillRect(dc, &all, brush);
      DeleteObject(brush);
      // Icons loaded from the system are shared and must not be destroyed.
      DrawIconEx(dc, 0, 0, LoadIconW(nullptr, id), 32, 32, 0, nullptr, DI_NORMAL);
    });
    int d = Differences(shown, expected);
    // The limit starts at 1024 / 20 = 51 and the test is strict: 50 differing pixels can match, 51
    // cannot. On a tie the earlier icon stays.
    if (d < best_differences) {
      best_differences = d;
      best = id;
    }
  }
  return best;
}

int CountScreenPixels(const RECT& area, COLORREF colour) {
  HDC screen = GetDC(nullptr);
  int count = 0;
  for (LONG y = area.top; y < area.bottom; ++y) {
    for (LONG x = area.left; x < area.right; ++x) {
      COLORREF c = GetPixel(screen, x, y);
      // Each channel may be off by up to 39: for 200, values from 161 to 239 count.
      if (abs(GetRValue(c) - GetRValue(colour)) < 40 &&
          abs(GetGValue(c) - GetGValue(colour)) < 40 &&
          abs(GetBValue(c) - GetBValue(colour)) < 40) {
        ++count;
      }
    }
  }
  ReleaseDC(nullptr, screen);
  return count;
}

// ---------------------------------------------------------------------------

std::optional<std::string> ReadFileBytes(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // Only a missing file or folder gives nothing; other failures, such as a file locked by the
    // program, throw. An empty file gives an empty string.
    if (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND) {
      return std::nullopt;
    }
    throw std::runtime_error("cannot read the file");
  }
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
  CloseHandle(h);
  return bytes;
}

void WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  // Replaces any earlier content. With no sharing allowed, this throws while another process has
  // the file open for reading or writing.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot write the file");
  DWORD written = 0;
  WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(h);
}

bool FileExists(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

namespace {

// The folder name must end with a backslash, since names are appended directly. Content goes first
// because RemoveDirectoryW takes only empty folders.
void RemoveTree(const std::wstring& folder) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = data.cFileName;
      // Following these would recurse without end or climb out of the folder. In a do-while,
      // continue still runs the FindNextFileW condition.
      if (name == L"." || name == L"..") continue;
      std::wstring path = folder + name;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(path + L"\\");
      } else {
        // DeleteFileW refuses read-only files, so the attribute is cleared first.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
      }
    } while (FindNextFileW(find, &data));
    // An open search keeps the folder in use, so it is closed before the folder is removed.
    FindClose(find);
  }
  RemoveDirectoryW(folder.c_str());
}

}  // namespace

TempFolder::TempFolder(const std::wstring& name_hint, const std::wstring& base) {
  wchar_t temp[MAX_PATH + 1] = {};
  if (base.empty()) GetTempPathW(MAX_PATH, temp);
  const std::wstring parent = base.empty() ? std::wstring(temp) : base;
  for (unsigned n = GetTickCount() % 100000;; ++n) {
    path_ = parent + name_hint + L" " + std::to_wstring(n) + L"\\";
    // Creating the folder is also the test that the name is free, so two programs cannot get the
    // same one. At tick 1234567 the number is 34567, then 34568 if that is taken. The parent must
    // exist: only the last level is made.
    if (CreateDirectoryW(path_.c_str(), nullptr)) break;
    if (GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("cannot make a folder");
  }
}

TempFolder::~TempFolder() { RemoveTree(path_); }

std::wstring OwnFolder() {
  wchar_t path[MAX_PATH + 1] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring s(path);
  // The + 1 keeps the separator; with none found, npos + 1 wraps to 0 and the result is empty.
  return s.substr(0, s.find_last_of(L"\\/") + 1);
}

}  // namespace ui
