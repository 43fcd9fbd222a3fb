// A form's stored layout: its window, its font and each of its controls.
// Places and sizes are in pixels at `pixels_per_inch`.
#pragma once

#include <vector>

namespace forms {

// One control: the form's member bound to its identifier is made from it.
struct ControlLayout {
  int id;  // the control window's; clear of IDOK and IDCANCEL, which Enter and Esc send
  int left, top, width, height;
  const wchar_t* caption;
  bool visible;
};

struct FormLayout {
  const wchar_t* class_name;
  const wchar_t* caption;
  int left, top, width, height;  // outer bounds
  const wchar_t* font_name;
  int font_height;
  int pixels_per_inch;
  int text_height;  // height of "0" in the font at pixels_per_inch
  // In tab order, which is also the order the control windows are made in.
  std::vector<ControlLayout> controls;
};

}  // namespace forms
