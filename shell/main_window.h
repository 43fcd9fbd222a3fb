// The main window: four lines of explanation, the update button and, in its
// place, the progress bar while a long update works and the done button once
// the update is through.
#pragma once

#include "forms/controls.h"
#include "forms/form.h"
#include "question_store/line_list.h"
#include "question_store/paths.h"

// Outside observers (the tests, the game's tools, a user's scripts) see the
// window class names "TForm1" and "TApplication" and the texts, never the C++
// names; they find the windows by them, so those stay as they always were.
class MainWindow : public forms::Form {
 public:
  // The window of the program at `program`, which it updates.
  explicit MainWindow(qs::ProgramPlace program);

 private:
  void OnCreate() override { ReadUpdateList(); }
  void OnClick(int id) override;
  void ReadUpdateList();
  void UpdateQuestions();
  void Finish();

  // Each bound to its entry of the layout by identifier (main_window.cpp).
  forms::StaticText explanation_[4];
  forms::Button update_button_;
  forms::Button done_button_;
  qs::ProgramPlace program_;
  qs::LineList update_list_;  // read once, kept for every later run
};
