/*
 * Runs a small window program: one TApplication owns the forms, a form owns its controls, and a
 * message loop feeds them. AddForm calls a form's OnCreate and then makes its windows, Run shows
 * the main form and loops, and Finalize takes everything down, also when Halt ends the process.
 * Static window procedures find their object through the window's user data and hand it the
 * message; an exception thrown there goes to HandleException, which shows it in a box. The
 * Application pointer is null until the constructor has finished and again after the destructor,
 * so several functions test it.
 */
#include "forms.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "failure_text.h"
#include "question_store/errors.h"

namespace forms {

TApplication* Application = nullptr;
// The status that the end of a session passes to Halt; Halt also stores its own argument here.
int ExitCode = 0;

namespace {

// The frame is measured with the same two styles the form window is created with. Changing them in
// one place only would leave the client area too small or too large.
constexpr DWORD kFormStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD kFormExStyle = WS_EX_CONTROLPARENT;
constexpr DWORD kApplicationStyle =
    WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr int kFirstControlId = 100;  // clear of IDOK and IDCANCEL
constexpr int kScrollLine = 8;

HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

HICON ProgramIcon(int size) {
  return static_cast<HICON>(
      LoadImageW(Instance(), L"MAINICON", IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
}

// The program icon on the window itself, for its title bar and taskbar entry.
void SetIcons(HWND hwnd) {
  SendMessageW(hwnd, WM_SETICON, ICON_BIG,
               reinterpret_cast<LPARAM>(ProgramIcon(GetSystemMetrics(SM_CXICON))));
  SendMessageW(hwnd, WM_SETICON, ICON_SMALL,
               reinterpret_cast<LPARAM>(ProgramIcon(GetSystemMetrics(SM_CXSMICON))));
}

bool LeadByte(unsigned char c) { return IsDBCSLeadByte(c) != FALSE; }

// Asks first whether the class exists, because registering a name twice fails and forms may share
// a class name. The first registration stands: a later call with the same name and another
// procedure changes nothing.
void RegisterClassOnce(const wchar_t* name, WNDPROC proc) {
  WNDCLASSEXW existing{sizeof existing};
  if (GetClassInfoExW(Instance(), name, &existing)) return;
  WNDCLASSEXW wc{sizeof wc};
  wc.lpfnWndProc = proc;
  wc.hInstance = Instance();
  wc.hIcon = ProgramIcon(GetSystemMetrics(SM_CXICON));
  wc.hIconSm = ProgramIcon(GetSystemMetrics(SM_CXSMICON));
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // A system color used as a class brush is given as its index plus one, which keeps index 0 apart
  // from a null brush.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = name;
  if (!RegisterClassExW(&wc)) throw qs::EOutOfResources("Error creating window class");
}

// Non-client size of a form window at the given density; falls back to the
// current metrics scaled, where the system cannot tell.
SIZE FrameSize(int dpi, int current_dpi) {
  using AdjustForDpi = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  // Looked up once at run time, because older Windows versions lack this function and linking to
  // it directly would keep the program from starting there.
  static const auto adjust_for_dpi = reinterpret_cast<AdjustForDpi>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
  // Starting from an empty rectangle, the result is the frame alone: edges of -8, -31, 8 and 8
  // mean a frame of 16 by 39.
  RECT r{0, 0, 0, 0};
  if (adjust_for_dpi != nullptr && adjust_for_dpi(&r, kFormStyle, FALSE, kFormExStyle, dpi)) {
    return {r.right - r.left, r.bottom - r.top};
  }
  AdjustWindowRectEx(&r, kFormStyle, FALSE, kFormExStyle);
  // The metrics belong to the current density, so a frame 24 wide at 144 comes out as 16 for 96.
  return {MulDiv(r.right - r.left, dpi, current_dpi), MulDiv(r.bottom - r.top, dpi, current_dpi)};
}

struct DisableContext {
  HWND keep;
  std::vector<HWND> disabled;
};

// Records only the windows it disables itself, so that ShowException, which enables the recorded
// ones again, leaves a window that was already disabled as it was. With a null `keep` no window is
// spared. Returning TRUE keeps the enumeration going.
BOOL CALLBACK DisableOne(HWND hwnd, LPARAM param) {
  auto* c = reinterpret_cast<DisableContext*>(param);
  if (hwnd != c->keep && IsWindowVisible(hwnd) && IsWindowEnabled(hwnd)) {
    EnableWindow(hwnd, FALSE);
    c->disabled.push_back(hwnd);
  }
  return TRUE;
}

// Every visible, enabled top-level window of this thread but `keep`.
std::vector<HWND> DisableTaskWindows(HWND keep) {
  DisableContext context{keep, {}};
  EnumThreadWindows(GetCurrentThreadId(), DisableOne, reinterpret_cast<LPARAM>(&context));
  return std::move(context.disabled);
}

// An address outside every loaded module leaves the handle null, and GetModuleFileNameA then
// answers with the program's own file. The reference count is left unchanged, so there is no
// handle to free.
std::string ModuleName(const void* address) {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      static_cast<LPCWSTR>(address), &module);
  char path[MAX_PATH + 1] = {};
  GetModuleFileNameA(module, path, MAX_PATH);
  std::string name(path);
  size_t cut = name.find_last_of("\\/:");
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

}  // namespace

std::wstring AnsiToWide(const std::string& text) {
  // MultiByteToWideChar treats a zero length as a failure, so empty text is answered here. The
  // first call below asks for the length and the second fills the string; since the byte count is
  // passed, no terminating null is counted.
  if (text.empty()) return {};
  int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

void ShowException(const std::string& message) {
  std::wstring text = AnsiToWide(WithFullStop(message, LeadByte));
  HWND owner = Application != nullptr ? Application->Handle() : nullptr;
  std::wstring caption = Application != nullptr ? Application->Title() : std::wstring();
  // Read before the box opens, because the box becomes the active window. It picks the monitor and
  // gets the activation back at the end.
  HWND active = GetActiveWindow();
  if (owner != nullptr && active != nullptr && active != owner) {
    // The box opens on the monitor of its owner: bring the zero-sized owner
    // to the middle of the active window's monitor.
    MONITORINFO monitor{sizeof monitor};
    if (GetMonitorInfoW(MonitorFromWindow(active, MONITOR_DEFAULTTONEAREST), &monitor)) {
      const RECT& m = monitor.rcWork;
      // On a second monitor whose work area runs from 1920 to 3840, the owner lands at x 2880.
      SetWindowPos(owner, nullptr, (m.left + m.right) / 2, (m.top + m.bottom) / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  // The box disables its owner itself; the other windows of the program are
  // ours to disable, so none of them takes input while the box is open.
  std::vector<HWND> disabled = DisableTaskWindows(owner);
  MessageBoxW(owner, text.c_str(), caption.c_str(), MB_ICONERROR | MB_OK);
  // Enabled before activation goes back, so the window that receives it can take input at once.
  // That window may have been destroyed while the box was open, hence the IsWindow test.
  for (HWND hwnd : disabled) EnableWindow(hwnd, TRUE);
  if (active != nullptr && IsWindow(active)) SetActiveWindow(active);
}

void ShowLastResort(const std::string& kind, const std::string& message, const void* address) {
  std::wstring text = AnsiToWide(LastResortText(kind, ModuleName(address), address, message));
  // Needs neither Application nor its window, since either may be gone by now. Without an owner,
  // MB_TASKMODAL is what blocks the thread's other windows.
  MessageBoxW(nullptr, text.c_str(), L"Application Error", MB_ICONERROR | MB_OK | MB_TASKMODAL);
}

// Calls Finalize itself because std::exit does not unwind the stack, so a TApplication held in a
// local variable would not be destroyed. The forms are gone afterwards; message handlers may still
// call this because control does not come back to them.
[[noreturn]] void Halt(int status) {
  ExitCode = status;
  if (Application != nullptr) Application->Finalize();
  std::exit(status);
}

// ---------------------------------------------------------------------------
// Controls

TControl::TControl(TForm* parent, const ControlLayout& layout)
    : parent_(parent),
      name_(layout.name),
      caption_(layout.caption != nullptr ? layout.caption : L""),
      left_(layout.left),
      top_(layout.top),
      width_(layout.width),
      height_(layout.height),
      tab_order_(layout.tab_order),
      visible_(layout.visible) {}

// Before the window exists only the flag changes, and CreateHandle later turns it into WS_VISIBLE.
// The form is told because a hidden control no longer counts towards the scrolled area.
void TControl::SetVisible(bool visible) {
  visible_ = visible;
  if (hwnd_ != nullptr) ShowWindow(hwnd_, visible ? SW_SHOW : SW_HIDE);
  parent_->ControlsChanged();
}

void TControl::ScaleEdges(int multiplier, int divisor) {
  // Right and bottom must be worked out before left_ and top_ are overwritten. At 16/13, left 50
  // and width 30 give edges 62 and 98, so the width is 36, and a neighbour that began at 80 also
  // lands on 98; scaling the width alone would give 37 and an overlap.
  int right = MulDiv(left_ + width_, multiplier, divisor);
  int bottom = MulDiv(top_ + height_, multiplier, divisor);
  left_ = MulDiv(left_, multiplier, divisor);
  top_ = MulDiv(top_, multiplier, divisor);
  width_ = right - left_;
  height_ = bottom - top_;
}

void TControl::CreateHandle(HWND parent, HFONT font, int id) {
  // Memo and list holders stop here. Their hwnd_ stays null, which the form's loops test to leave
  // them out of focus, scrolling and moving.
  if (WindowClass() == nullptr) return;
  hwnd_ = CreateWindowExW(0, WindowClass(), caption_.c_str(),
                          WS_CHILD | (visible_ ? WS_VISIBLE : 0) | WindowStyle(), left_, top_,
                          width_, height_, parent,
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), Instance(),
                          /*lpParam=*/nullptr);
  if (hwnd_ == nullptr) throw qs::EOutOfResources("Error creating window");
  // The window only borrows the font, so the form's font_ has to outlive it.
  SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
}

void TStaticText::AdjustSize(HFONT font) {
  // The control has no window yet, so the text is measured on the screen's device context. The old
  // font goes back in before the release, because a font must not stay selected in a context that
  // is given up.
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32W(dc, caption_.c_str(), static_cast<int>(caption_.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  // With borders one pixel wide, text of 60 by 13 gives a control of 64 by 17.
  width_ = size.cx + 4 * GetSystemMetrics(SM_CXBORDER);
  height_ = size.cy + 4 * GetSystemMetrics(SM_CYBORDER);
}

void TButton::Click() {
  if (OnClick) OnClick(this);
}

// ---------------------------------------------------------------------------
// Form

TForm::TForm(const FormLayout& layout) : layout_(layout) {
  // The position in controls_ later yields the control's window id, so the list must keep its
  // order once the windows exist.
  for (const ControlLayout& c : layout.controls) {
    switch (c.kind) {
      case ControlKind::StaticText:
        controls_.push_back(std::make_unique<TStaticText>(this, c));
        break;
      case ControlKind::BitBtn:
        controls_.push_back(std::make_unique<TBitBtn>(this, c));
        break;
      case ControlKind::Button:
        controls_.push_back(std::make_unique<TButton>(this, c));
        break;
      case ControlKind::Memo:
        controls_.push_back(std::make_unique<TMemo>(this, c));
        break;
      case ControlKind::ListBox:
        controls_.push_back(std::make_unique<TListBox>(this, c));
        break;
    }
  }
  ScaleForScreen();
}

TForm::~TForm() = default;

// Compares names exactly, including case, and returns the first match or null. The form keeps
// ownership of the result.
TControl* TForm::FindControl(const char* name) const {
  for (const auto& c : controls_) {
    if (c->Name() == name) return c.get();
  }
  return nullptr;
}

// Runs from the constructor, before there are windows, and settles the font, the control bounds
// and the outer size that CreateHandle uses. The growth factor is not the density itself but the
// measured height of "0" in the new font against the stored text height.
void TForm::ScaleForScreen() {
  HDC screen = GetDC(nullptr);
  int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  int font_height = layout_.font_height;
  if (dpi != layout_.pixels_per_inch) font_height = MulDiv(font_height, dpi, layout_.pixels_per_inch);
  font_.reset(CreateFontW(font_height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                          OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                          DEFAULT_PITCH | FF_DONTCARE, layout_.font_name));
  HGDIOBJ old = SelectObject(screen, font_.get());
  SIZE zero{};
  GetTextExtentPoint32W(screen, L"0", 1, &zero);
  SelectObject(screen, old);
  ReleaseDC(nullptr, screen);

  // At the stored density the layout stands as stored.
  int text_height = layout_.text_height;
  if (dpi != layout_.pixels_per_inch && zero.cy > 0) text_height = zero.cy;
  if (text_height != layout_.text_height) {
    for (auto& c : controls_) c->ScaleEdges(text_height, layout_.text_height);
  }
  // Has to follow the scaling, since a static text replaces its scaled size with the measured one.
  for (auto& c : controls_) c->AdjustSize(font_.get());

  // The client area grows with the controls, so nothing is cut off; at the
  // stored density the outer size is exactly the stored one.
  SIZE frame96 = FrameSize(layout_.pixels_per_inch, dpi);
  // The frame is taken off before scaling because it does not grow with the text, and today's
  // frame is added later. An outer width of 400 with a frame of 16 leaves 384, which at 16/13
  // becomes 473.
  RECT r{0, 0, MulDiv(layout_.width - frame96.cx, text_height, layout_.text_height),
         MulDiv(layout_.height - frame96.cy, text_height, layout_.text_height)};
  if (dpi == layout_.pixels_per_inch && text_height == layout_.text_height) {
    width_ = layout_.width;
    height_ = layout_.height;
  } else {
    // Text widths do not grow exactly as the text height does: keep room for
    // the widest visible control, with a right margin as wide as the left.
    int right = 0, margin = static_cast<int>(r.right);
    for (auto& c : controls_) {
      if (!c->Visible() || c->WindowClass() == nullptr) continue;
      right = std::max(right, c->Left() + c->Width());
      margin = std::min(margin, c->Left());
    }
    // If the controls end at 480 and the leftmost starts at 10, a client width of 473 becomes 490.
    // With no visible control, right is 0 and margin is the full width, so nothing changes.
    r.right = std::max(static_cast<int>(r.right), right + margin);
    AdjustWindowRectEx(&r, kFormStyle, FALSE, kFormExStyle);
    width_ = r.right - r.left;
    height_ = r.bottom - r.top;
  }
}

// The handler runs before the form has a window, so what it changes in the controls is picked up
// when their windows are made. A failure is shown and creation goes on.
void TForm::DoCreate() {
  if (!OnCreate) return;
  try {
    OnCreate(this);
  } catch (...) {
    Application->HandleException(this);
  }
}

void TForm::CreateHandle(HWND owner) {
  RegisterClassOnce(layout_.class_name, WindowProc);
  HWND hwnd = CreateWindowExW(kFormExStyle, layout_.class_name, layout_.caption, kFormStyle,
                              layout_.left, layout_.top, width_, height_, owner,
                              /*hMenu=*/nullptr, Instance(), this);
  if (hwnd == nullptr) throw qs::EOutOfResources("Error creating window");
  SetIcons(hwnd);
  // Children in tab order: the z-order is what Tab follows.
  std::vector<TControl*> order;
  for (auto& c : controls_) order.push_back(c.get());
  std::stable_sort(order.begin(), order.end(),
                   [](TControl* a, TControl* b) { return a->TabOrder() < b->TabOrder(); });
  for (TControl* c : order) {
    // The id follows the layout index rather than the tab order, so that DM_GETDEFID can rebuild
    // it from the index: the third control in the layout is 102 wherever Tab reaches it.
    int index = static_cast<int>(
        std::find_if(controls_.begin(), controls_.end(), [c](auto& p) { return p.get() == c; }) -
        controls_.begin());
    c->CreateHandle(hwnd, font_.get(), kFirstControlId + index);
  }
  UpdateScrollBars();
}

void TForm::Show(int show_command) {
  HWND hwnd = Handle();
  switch (show_command) {
    case SW_SHOWMAXIMIZED:
      ShowWindow(hwnd, SW_SHOWMAXIMIZED);
      break;
    case SW_SHOWMINNOACTIVE:
      // ShowOwnedPopups with TRUE brings back only windows that it hid before. The form is
      // therefore made visible without activation and hidden again through its owner; otherwise
      // Restore would not show it.
      SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                   SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
      ShowOwnedPopups(Application->Handle(), FALSE);
      ShowWindow(Application->Handle(), SW_SHOWMINNOACTIVE);
      break;
    default:
      ShowWindow(hwnd, SW_SHOWNORMAL);
      break;
  }
  UpdateWindow(hwnd);
}

// CloseQuery may refuse. Closing the main form ends the program, while another form is only hidden
// and keeps its window and controls.
void TForm::Close() {
  if (!CloseQuery()) return;
  if (Application != nullptr && Application->MainForm() == this) {
    Application->Terminate();
  } else {
    ShowWindow(Handle(), SW_HIDE);
  }
}

void TForm::ControlsChanged() { UpdateScrollBars(); }

void TForm::FocusFirstControl() {
  std::vector<TControl*> order;
  for (auto& c : controls_) {
    if (c->Handle() != nullptr) order.push_back(c.get());
  }
  std::stable_sort(order.begin(), order.end(),
                   [](TControl* a, TControl* b) { return a->TabOrder() < b->TabOrder(); });
  for (TControl* c : order) {
    HWND h = c->Handle();
    // Static text has no WS_TABSTOP and is passed over. If nothing qualifies, the form itself
    // takes the focus below, so keys still arrive here.
    if ((GetWindowLongW(h, GWL_STYLE) & WS_TABSTOP) && IsWindowVisible(h) && IsWindowEnabled(h)) {
      SetFocus(h);
      return;
    }
  }
  SetFocus(Handle());
}

// AutoScroll: scroll bars appear when a visible control reaches beyond the
// client area.
void TForm::UpdateScrollBars() {
  HWND hwnd = Handle();
  // Setting scroll information can show or hide a bar, which resizes the client area and sends
  // WM_SIZE back into this method; the flag stops that recursion. Without a window there is
  // nothing to do yet, as when OnCreate hides a control.
  if (hwnd == nullptr || updating_scroll_) return;
  updating_scroll_ = true;
  int right = 0, bottom = 0;
  for (auto& c : controls_) {
    if (c->Handle() == nullptr || !c->Visible()) continue;
    right = std::max(right, c->Left() + c->Width());
    bottom = std::max(bottom, c->Top() + c->Height());
  }
  // Decide both bars from the area without bars, since each bar narrows the
  // room for the other; then the page sizes agree with what is shown.
  RECT client;
  GetClientRect(hwnd, &client);
  LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
  const int bar_w = GetSystemMetrics(SM_CXVSCROLL), bar_h = GetSystemMetrics(SM_CYHSCROLL);
  // GetClientRect leaves out bars already shown, so their thickness is added back.
  const int full_w = client.right + ((style & WS_VSCROLL) ? bar_w : 0);
  const int full_h = client.bottom + ((style & WS_HSCROLL) ? bar_h : 0);
  bool need_h = right > full_w, need_v = bottom > full_h;
  int page_w = full_w, page_h = full_h;
  // A second pass is needed because one bar can call for the other. With an area of 300 by 200,
  // bars of 17 and controls reaching 290 by 250, only the vertical bar is needed at first; it cuts
  // the width to 283, so the first pass adds the horizontal bar and the second cuts the height to
  // 183.
  for (int pass = 0; pass < 2; ++pass) {
    page_w = full_w - (need_v ? bar_w : 0);
    page_h = full_h - (need_h ? bar_h : 0);
    need_h = right > page_w;
    need_v = bottom > page_h;
  }
  SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE};
  si.nMin = 0;
  // The range counts pixels from 0, so its last value is one less than the extent. With an extent
  // of 290 and a page of 283 the position can reach 7; when the page covers the whole range, the
  // system removes the bar.
  si.nMax = right - 1;
  si.nPage = static_cast<UINT>(std::max(page_w, 0));
  SetScrollInfo(hwnd, SB_HORZ, &si, TRUE);
  si.nMax = bottom - 1;
  si.nPage = static_cast<UINT>(std::max(page_h, 0));
  SetScrollInfo(hwnd, SB_VERT, &si, TRUE);
  SCROLLINFO h{sizeof h, SIF_POS}, v{sizeof v, SIF_POS};
  GetScrollInfo(hwnd, SB_HORZ, &h);
  GetScrollInfo(hwnd, SB_VERT, &v);
  updating_scroll_ = false;
  // The system may have lowered the positions to fit the new range, so the controls are moved to
  // match.
  ScrollTo(h.nPos, v.nPos);
}

void TForm::ScrollTo(int x, int y) {
  if (x == scroll_x_ && y == scroll_y_) return;
  scroll_x_ = x;
  scroll_y_ = y;
  // Left and Top stay unscrolled and the offset is applied only to the windows, so repeated
  // scrolling adds up no error. Hidden controls move too and are in place when shown again.
  for (auto& c : controls_) {
    if (c->Handle() == nullptr) continue;
    SetWindowPos(c->Handle(), nullptr, c->Left() - x, c->Top() - y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  InvalidateRect(Handle(), nullptr, TRUE);
}

void TForm::OnScroll(int bar, int request) {
  HWND hwnd = Handle();
  SCROLLINFO si{sizeof si, SIF_ALL};
  GetScrollInfo(hwnd, bar, &si);
  int pos = si.nPos;
  switch (request) {
    case SB_LINEUP: pos -= kScrollLine; break;
    case SB_LINEDOWN: pos += kScrollLine; break;
    case SB_PAGEUP: pos -= static_cast<int>(si.nPage); break;
    case SB_PAGEDOWN: pos += static_cast<int>(si.nPage); break;
    case SB_THUMBTRACK:
    // nTrackPos holds the full 32-bit position, while the message itself carries only 16 bits.
    case SB_THUMBPOSITION: pos = si.nTrackPos; break;
    case SB_TOP: pos = si.nMin; break;
    case SB_BOTTOM: pos = si.nMax; break;
    default: return;
  }
  SCROLLINFO set{sizeof set, SIF_POS};
  set.nPos = pos;
  SetScrollInfo(hwnd, bar, &set, TRUE);
  // Steps above may run past either end, and SB_BOTTOM asks for nMax although the last position is
  // a page short of it. Reading the value back gives the position really reached.
  GetScrollInfo(hwnd, bar, &set);  // clamped by the system
  if (bar == SB_HORZ) {
    ScrollTo(set.nPos, scroll_y_);
  } else {
    ScrollTo(scroll_x_, set.nPos);
  }
}

LRESULT CALLBACK TForm::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  TForm* self = nullptr;
  if (msg == WM_NCCREATE) {
    // The object comes in through the last argument of CreateWindowExW. Storing the handle now
    // lets messages sent while that call is still running use Handle(); those that come before
    // WM_NCCREATE find no object and get the default handling.
    self = static_cast<TForm*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->hwnd_.reset(hwnd);
  } else {
    self = reinterpret_cast<TForm*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  }
  if (self == nullptr) return DefWindowProcW(hwnd, msg, wparam, lparam);
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    // The system is already destroying the window, so the handle is released rather than destroyed
    // again. The children are gone by now, and their handles are cleared with it.
    self->hwnd_.release();
    for (auto& c : self->controls_) c->hwnd_ = nullptr;
    return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
  try {
    return self->HandleMessage(msg, wparam, lparam);
  } catch (...) {
    try {
      if (Application != nullptr) Application->HandleException(self);
    } catch (...) {
      // Nothing may leave a window procedure.
    }
    return 0;
  }
}

LRESULT TForm::HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  HWND hwnd = Handle();
  switch (msg) {
    case WM_COMMAND:
      // BN_CLICKED is zero, so commands without a control, such as the IDCANCEL that Escape
      // produces, are told apart only by their zero lparam.
      if (lparam != 0 && HIWORD(wparam) == BN_CLICKED) {
        for (auto& c : controls_) {
          if (c->Handle() == reinterpret_cast<HWND>(lparam)) {
            c->Click();
            return 0;
          }
        }
      }
      return 0;
    case DM_GETDEFID: {
      // Enter acts on the focused button.
      HWND focus = GetFocus();
      for (size_t i = 0; i < controls_.size(); ++i) {
        if (focus != nullptr && controls_[i]->Handle() == focus &&
            dynamic_cast<TButton*>(controls_[i].get()) != nullptr) {
          // IsDialogMessageW turns this id into a WM_COMMAND from the button, which then runs its
          // Click. The cast also accepts TBitBtn, which derives from TButton.
          return MAKELRESULT(kFirstControlId + i, DC_HASDEFID);
        }
      }
      return 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(wparam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        // Kept for the next activation; a focus outside this form is not recorded. The high word
        // tested below is nonzero for a minimized window, which gets no focus.
        if (focus != nullptr && IsChild(hwnd, focus)) focused_ = focus;
      } else if (!HIWORD(wparam)) {
        if (!activated_) {
          activated_ = true;
          FocusFirstControl();
        } else if (focused_ != nullptr && IsWindow(focused_) && IsWindowVisible(focused_) &&
                   IsWindowEnabled(focused_)) {
          SetFocus(focused_);
        } else {
          SetFocus(hwnd);
        }
      }
      return 0;
    case WM_SIZE:
      UpdateScrollBars();
      return 0;
    case WM_HSCROLL:
      if (lparam == 0) OnScroll(SB_HORZ, LOWORD(wparam));
      return 0;
    case WM_VSCROLL:
      if (lparam == 0) OnScroll(SB_VERT, LOWORD(wparam));
      return 0;
    case WM_SYSCOMMAND:
      // The system uses the low four bits of the command itself, so they are masked off. The main
      // form does not minimize alone: the application window does, as it carries the taskbar
      // entry.
      if ((wparam & 0xFFF0) == SC_MINIMIZE && Application != nullptr &&
          Application->MainForm() == this) {
        Application->Minimize();
        return 0;
      }
      break;
    case WM_CLOSE:
      Close();
      return 0;
    case WM_QUERYENDSESSION:
      return CloseQuery() ? TRUE : FALSE;
    case WM_ENDSESSION:
      if (wparam) Halt(ExitCode);
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// ---------------------------------------------------------------------------
// Application

TApplication::TApplication() {
  STARTUPINFOW startup{sizeof startup};
  GetStartupInfoW(&startup);
  if (startup.dwFlags & STARTF_USESHOWWINDOW) start_show_ = startup.wShowWindow;

  RegisterClassOnce(L"TApplication", WindowProc);
  // The window the user never sees as such: zero-sized, it carries the
  // taskbar entry and owns the main form and the failure box.
  int x = GetSystemMetrics(SM_CXSCREEN) / 2;
  int y = GetSystemMetrics(SM_CYSCREEN) / 2;
  wchar_t path[MAX_PATH + 1] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring title(path);
  // A path ending in \Sample.exe gives "Sample". Without a separator, npos plus one is 0 and the
  // whole text stays; without a dot, the second cut keeps everything too.
  title = title.substr(title.find_last_of(L"\\/:") + 1);
  title = title.substr(0, title.rfind(L'.'));
  HWND hwnd = CreateWindowExW(0, L"TApplication", title.c_str(), kApplicationStyle, x, y, 0, 0,
                              /*hWndParent=*/nullptr, /*hMenu=*/nullptr, Instance(), this);
  if (hwnd == nullptr) throw qs::EOutOfResources("Error creating window");
  SetIcons(hwnd);
  // Set last, so a constructor that throws leaves no pointer to a half-built object.
  Application = this;
}

TApplication::~TApplication() {
  Finalize();
  if (Application == this) Application = nullptr;
}

void TApplication::SetTitle(const std::wstring& title) { SetWindowTextW(Handle(), title.c_str()); }

// The window text is the only place the title is kept; more than 255 characters are cut off here.
std::wstring TApplication::Title() const {
  wchar_t text[256] = {};
  GetWindowTextW(Handle(), text, 256);
  return text;
}

void TApplication::AddForm(std::unique_ptr<TForm> form) {
  TForm* raw = form.get();
  // The list owns the form before its handler runs. The first form whose windows are created
  // without a failure becomes the main form, so the order of AddForm calls matters.
  forms_.push_back(std::move(form));
  raw->DoCreate();
  raw->CreateHandle(Handle());
  if (main_form_ == nullptr) main_form_ = raw;
}

void TApplication::Run() {
  if (main_form_ == nullptr) return;
  SetWindowPos(Handle(), nullptr, 0, 0, 0, 0,
               SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
  main_form_->Show(start_show_);
  MSG msg;
  for (;;) {
    BOOL got = GetMessageW(&msg, /*hWnd=*/nullptr, 0, 0);
    // GetMessageW returns -1 on an error, which ends the loop just as WM_QUIT does.
    if (got == 0 || got == -1) break;
    // Asked anew for each message, because a handler may have destroyed the form. IsDialogMessageW
    // supplies Tab, arrow and Enter handling, and a message it has handled must not be dispatched
    // again.
    HWND main = main_form_ != nullptr ? main_form_->Handle() : nullptr;
    if (main != nullptr && IsDialogMessageW(main, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void TApplication::Minimize() {
  ShowOwnedPopups(Handle(), FALSE);
  ShowWindow(Handle(), SW_MINIMIZE);
}

// Undoes Minimize in reverse: the owner comes back first, then the windows hidden with it.
void TApplication::Restore() {
  ShowWindow(Handle(), SW_RESTORE);
  ShowOwnedPopups(Handle(), TRUE);
  if (main_form_ != nullptr && main_form_->Handle() != nullptr) {
    SetActiveWindow(main_form_->Handle());
  }
}

// Must be called while an exception is being handled, since a bare throw without one ends the
// process. Capture is released first so that no window goes on taking the mouse away from the box.
void TApplication::HandleException(TObject* /*sender*/) {
  ReleaseCapture();
  std::string message;
  try {
    throw;
  } catch (const qs::EAbort&) {
    return;  // dropped without a word
  } catch (const qs::Exception& e) {
    message = e.Message();
  } catch (const std::bad_alloc&) {
    message = qs::kOutOfMemory;
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = "Unknown failure";
  }
  ShowException(message);
}

// Can run twice, from Halt and again from the destructor; the second time it finds no forms and no
// window. main_form_ is cleared before the forms go, so messages sent during their destruction are
// not passed to a dying form. The application window goes last, because destroying an owner also
// destroys the windows it owns.
void TApplication::Finalize() {
  for (auto it = forms_.rbegin(); it != forms_.rend(); ++it) {
    if ((*it)->Handle() != nullptr) ShowWindow((*it)->Handle(), SW_HIDE);
  }
  main_form_ = nullptr;
  forms_.clear();
  hwnd_.reset();
}

LRESULT CALLBACK TApplication::WindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  TApplication* self = nullptr;
  if (msg == WM_NCCREATE) {
    self = static_cast<TApplication*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->hwnd_.reset(hwnd);
  } else {
    self = reinterpret_cast<TApplication*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  }
  if (self == nullptr) return DefWindowProcW(hwnd, msg, wparam, lparam);
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    // Released, not destroyed, as the window is already on its way out.
    self->hwnd_.release();
    return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
  try {
    return self->HandleMessage(msg, wparam, lparam);
  } catch (...) {
    try {
      self->HandleException(self);
    } catch (...) {
      // Nothing may leave a window procedure.
    }
    return 0;
  }
}

LRESULT TApplication::HandleMessage(UINT msg, WPARAM wparam, LPARAM lparam) {
  HWND hwnd = Handle();
  switch (msg) {
    case WM_CLOSE:
      // Close on the taskbar entry closes the main form.
      if (main_form_ != nullptr) main_form_->Close();
      // Returning here keeps the default handling from destroying the application window, even
      // when the main form refuses to close.
      return 0;
    case WM_SYSCOMMAND:
      switch (wparam & 0xFFF0) {
        case SC_MINIMIZE:
          Minimize();
          return 0;
        case SC_RESTORE:
          Restore();
          return 0;
      }
      break;
    case WM_ACTIVATE:
      // The zero-sized window passes activation on to the main form.
      if (LOWORD(wparam) != WA_INACTIVE && !HIWORD(wparam) && main_form_ != nullptr) {
        HWND main = main_form_->Handle();
        // A hidden main form, as after Minimize, is not activated; the message then gets its
        // default handling.
        if (main != nullptr && IsWindowVisible(main) && IsWindowEnabled(main)) {
          SetActiveWindow(main);
          return 0;
        }
      }
      break;
    case WM_GETMINMAXINFO:
      // The default minimum for a window with a caption is larger than zero and would make this
      // one grow.
      reinterpret_cast<MINMAXINFO*>(lparam)->ptMinTrackSize = POINT{0, 0};
      return 0;
    case WM_QUERYENDSESSION:
      return (main_form_ == nullptr || main_form_->CloseQuery()) ? TRUE : FALSE;
    case WM_ENDSESSION:
      if (wparam) Halt(ExitCode);
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// ---------------------------------------------------------------------------

BusyScope::BusyScope() : previous_(SetCursor(LoadCursorW(nullptr, IDC_WAIT))) {}

// Restores the cursor and throws away keys and clicks that piled up during the work, including
// those on title bars and borders, so they do not act on the window afterwards.
BusyScope::~BusyScope() {
  SetCursor(previous_);
  const UINT ranges[][2] = {{WM_KEYFIRST, WM_KEYLAST},
                            {WM_MOUSEFIRST, WM_MOUSELAST},
                            {WM_NCMOUSEMOVE, WM_NCXBUTTONDBLCLK}};
  for (const auto& range : ranges) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, range[0], range[1], PM_REMOVE)) {
      if (msg.message == WM_QUIT) {  // fetched whatever the filter: keep it
        // The quit request is posted again for the loop in Run. Leaving at once is needed: going
        // on would fetch the same request over and over.
        PostQuitMessage(static_cast<int>(msg.wParam));
        return;
      }
    }
  }
}

}  // namespace forms
