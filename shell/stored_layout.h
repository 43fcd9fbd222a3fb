// A form's stored layout: its window, its font and each of its controls.
// Places and sizes are in pixels at `pixels_per_inch`.
#pragma once

#include <vector>

namespace forms {

enum class ControlKind { StaticText, BitBtn, Button, Memo, ListBox };

struct ControlLayout {
  ControlKind kind;
  const char* name;
  int left, top, width, height;
  const wchar_t* caption;
  int tab_order;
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
  std::vector<ControlLayout> controls;
};

}  // namespace forms
