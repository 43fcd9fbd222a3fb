// The program's entry: the start-up sequence.
#include <new>
#include <optional>
#include <string>

#include "forms/application.h"
#include "forms/dll_search.h"
#include "forms/failure_boxes.h"
#include "main_window.h"
#include "question_store/errors.h"
#include "unattended.h"
#include "forms/window_class.h"

namespace {

// What the failure box shows for the failure being handled: its message;
// nothing for EAbort, which is dropped without a word. Call it from a catch
// block.
std::optional<std::string> ShownMessage() {
  try {
    throw;
  } catch (const qs::EAbort&) {
    return std::nullopt;
  } catch (const qs::Exception& e) {
    return e.Message();
  } catch (const std::bad_alloc&) {
    return qs::kOutOfMemory;
  } catch (const std::exception& e) {
    return e.what();  // also the window layer's own failures
  } catch (...) {
    return "Unknown failure";
  }
}

// Anything that escaped every window: the last-resort box. Call it from a
// catch block.
void ReportUncaught(const void* where) {
  try {
    throw;
  } catch (const qs::Exception& e) {
    forms::ShowLastResort(e.ClassName(), e.Message(), where);
  } catch (const std::bad_alloc&) {
    forms::ShowLastResort("EOutOfMemory", qs::kOutOfMemory, where);
  } catch (const forms::OutOfResources& e) {
    forms::ShowLastResort("EOutOfResources", e.what(), where);
  } catch (const std::exception& e) {
    forms::ShowLastResort("Exception", e.what(), where);
  } catch (...) {
    forms::ShowLastResort("Exception", "", where);
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, LPSTR /*command_line*/,
                   int /*show*/) {
  forms::LoadDllsFromSystemFolderOnly();
  // "/S": the update alone, without any window.
  if (const unattended::Switches switches = unattended::FromThisProcess(); switches.silent) {
    return unattended::Run(switches);
  }
  try {
    forms::Application application(ShownMessage);
    application.SetTitle(L"Visakone päivitysohjelma");
    application.CreateMainForm<MainWindow>();
    application.Run();
  } catch (...) {
    // The code address shown is where the start-up sequence caught it.
    try {
      ReportUncaught(reinterpret_cast<const void*>(&WinMain));
    } catch (...) {
    }
    return 1;
  }
  return 0;
}
