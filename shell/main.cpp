// The program's entry: the start-up sequence.
#include <string>

#include "caught_failure.h"
#include "forms/application.h"
#include "forms/dll_search.h"
#include "forms/failure_boxes.h"
#include "forms/window_class.h"
#include "main_window.h"
#include "question_store/code_page.h"
#include "question_store/paths.h"
#include "redirection_trust.h"
#include "unattended.h"
#include "window_texts.h"

namespace {

// The failure box's text for the failure being handled.
std::wstring FailureBoxText() { return CurrentFailure().box_text; }

// The failure being handled, as the last-resort box names it: Windows
// refusing a window is shown like a full list.
CaughtFailure CurrentFailureAtStart() {
  try {
    throw;
  } catch (const forms::WindowRefused&) {
    CaughtFailure failure = CurrentFailure();
    failure.kind = ShownKindName(qs::FailureKind::kListFull);
    return failure;
  } catch (...) {
    return CurrentFailure();
  }
}

// The running program's full file name, every character as the system holds
// it; empty when the system does not give it.
std::wstring ExecutablePath() {
  std::wstring path(MAX_PATH + 1, L'\0');
  for (;;) {
    const DWORD n =
        GetModuleFileNameW(/*hModule=*/nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return std::wstring();
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);  // cut short: a longer name
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, LPSTR /*command_line*/,
                   int /*show*/) {
  forms::LoadDllsFromSystemFolderOnly();
  // Behind the run's own check that nothing leaves the game folder.
  TrustOnlyAdministratorsRedirections();
  // The game folder is the program's own, found here once.
  const qs::ProgramPlace program = qs::ProgramAt(ExecutablePath());
  // "/S": the update alone, without any window.
  if (const unattended::Switches switches = unattended::FromThisProcess(); switches.silent) {
    return unattended::Run(switches, program);
  }
  try {
    forms::Application application(FailureBoxText);
    application.SetTitle(kApplicationTitle);
    application.CreateMainForm<MainWindow>(program);
    application.Run();
  } catch (...) {
    // The code address shown is where the start-up sequence caught it.
    try {
      const CaughtFailure failure = CurrentFailureAtStart();
      forms::ShowLastResort(qs::Widen(failure.kind), failure.message,
                            reinterpret_cast<const void*>(&WinMain));
    } catch (...) {
    }
    return 1;
  }
  return 0;
}
