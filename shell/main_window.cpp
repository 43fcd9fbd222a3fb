#include "main_window.h"

#include <functional>
#include <utility>

#include "forms/application.h"
#include "forms/busy_scope.h"
#include "forms/progress_bar_in_place.h"
#include "question_store/update.h"
#include "window_texts.h"

namespace {

// The controls' identifiers, in tab order.
enum ControlId : int {
  kFirstLine = 100,
  kSecondLine,
  kThirdLine,
  kFourthLine,
  kUpdateButton,
  kDoneButton,
};

// Places and sizes in pixels at 96 pixels per inch; the controls in tab order.
// clang-format off
const forms::FormLayout kLayout = {
    L"TForm1",
    kMainWindowCaption,
    192, 107, 298, 187,
    L"MS Sans Serif", -11,
    96, 13,
    {
        {kFirstLine, 8, 16, 222, 17,
         L"Tämä ohjelma päivittää  visakone-", true},
        {kSecondLine, 8, 40, 233, 17,
         L"pelin kysymysvaraston. jos haluat poistaa vanhat", true},
        {kThirdLine, 8, 64, 215, 17,
         L"kysymykset, poista \"kysymys\"- hakemistosta ", true},
        {kFourthLine, 8, 88, 268, 17,
         L"kysymys.lst -tiedosto ennen alla olevan napin painamista", true},
        {kUpdateButton, 24, 120, 241, 25, kUpdateButtonCaption, true},
        {kDoneButton, 24, 120, 241, 25, kDoneButtonCaption, false},
    },
};
// clang-format on

}  // namespace

MainWindow::MainWindow(qs::ProgramPlace program)
    : forms::Form(kLayout),
      explanation_{
          {*this, kFirstLine}, {*this, kSecondLine}, {*this, kThirdLine}, {*this, kFourthLine}},
      update_button_(*this, kUpdateButton),
      done_button_(*this, kDoneButton),
      program_(std::move(program)) {}

void MainWindow::OnClick(int id) {
  switch (id) {
    case kUpdateButton: UpdateQuestions(); break;
    case kDoneButton: Finish(); break;
  }
}

void MainWindow::ReadUpdateList() {
  qs::ReadUpdateList(program_.folder, update_list_, qs::DefaultFileSystem());
}

void MainWindow::UpdateQuestions() {
  try {
    forms::BusyScope busy;
    forms::ProgressBarInPlace progress(Handle(), update_button_.Handle(), application().Handle());
    qs::RunUpdate(program_, update_list_, qs::DefaultFileSystem(), std::ref(progress));
  } catch (...) {
    // The window stays ready: the button is back in its place, where the
    // progress bar stood, and Enter or Space runs it again.
    Focus(update_button_);
    throw;
  }
  SetVisible(update_button_, false);
  SetVisible(done_button_, true);
  // Enter or Space now ends the program, and a screen reader names the button.
  Focus(done_button_);
}

void MainWindow::Finish() {
  // Deliberate: "Valmis" ends with status 1, closing the window with 0.
  application().Halt(1);
}
