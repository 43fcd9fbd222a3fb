#include "main_window.h"

#include <functional>
#include <utility>

#include "forms/application.h"
#include "forms/busy_scope.h"
#include "forms/run_progress.h"
#include "question_store/update.h"

namespace {

using forms::ControlKind;

// Places and sizes in pixels at 96 pixels per inch; the controls in tab order.
// clang-format off
const forms::FormLayout kLayout = {
    L"TForm1",
    L"Visakone päivitys",
    192, 107, 298, 187,
    L"MS Sans Serif", -11,
    96, 13,
    {
        {ControlKind::StaticText, 8, 16, 222, 17,
         L"Tämä ohjelma päivittää  visakone-", true},
        {ControlKind::StaticText, 8, 40, 233, 17,
         L"pelin kysymysvaraston. jos haluat poistaa vanhat", true},
        {ControlKind::StaticText, 8, 64, 215, 17,
         L"kysymykset, poista \"kysymys\"- hakemistosta ", true},
        {ControlKind::StaticText, 8, 88, 268, 17,
         L"kysymys.lst -tiedosto ennen alla olevan napin painamista", true},
        {ControlKind::Button, 24, 120, 241, 25, L"Päivitä kysymykset", true},  // update
        {ControlKind::Button, 24, 120, 241, 25, L"Valmis", false},              // done
    },
};
// clang-format on

}  // namespace

MainWindow::MainWindow(qs::ProgramPlace program)
    : forms::Form(kLayout),
      explanation_{{*this, kLayout.controls[0]},
                   {*this, kLayout.controls[1]},
                   {*this, kLayout.controls[2]},
                   {*this, kLayout.controls[3]}},
      update_button_(*this, kLayout.controls[4]),
      done_button_(*this, kLayout.controls[5]),
      program_(std::move(program)) {
  update_button_.on_click = [this] { UpdateQuestions(); };
  done_button_.on_click = [this] { Finish(); };
}

void MainWindow::ReadUpdateList() {
  qs::ReadUpdateList(program_.folder, update_list_, qs::DefaultFileSystem());
}

void MainWindow::UpdateQuestions() {
  try {
    forms::BusyScope busy;
    forms::RunProgress progress(Handle(), update_button_.Handle(), application().Handle());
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
