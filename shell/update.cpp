// The program's entry: the start-up sequence.
#include <new>
#include <string>

#include "Unit1.h"
#include "application.h"
#include "failure_boxes.h"
#include "question_store/errors.h"
#include "unattended.h"

namespace {

// Anything that escaped every window: the last-resort box. Call it from a
// catch block.
void ReportUncaught(const void* where) {
  try {
    throw;
  } catch (const qs::Exception& e) {
    forms::ShowLastResort(e.ClassName(), e.Message(), where);
  } catch (const std::bad_alloc&) {
    forms::ShowLastResort("EOutOfMemory", qs::kOutOfMemory, where);
  } catch (const std::exception& e) {
    forms::ShowLastResort("Exception", e.what(), where);
  } catch (...) {
    forms::ShowLastResort("Exception", "", where);
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, LPSTR /*command_line*/,
                   int /*show*/) {
  // "/S": the update alone, without any window.
  if (const unattended::Switches switches = unattended::FromThisProcess(); switches.silent) {
    return unattended::Run(switches);
  }
  try {
    forms::TApplication application;
    forms::Application->Initialize();
    forms::Application->SetTitle(L"Visakone päivitysohjelma");
    forms::Application->CreateForm(Form1);
    forms::Application->Run();
  } catch (...) {
    // The code address shown is where the start-up sequence caught it.
    try {
      ReportUncaught(reinterpret_cast<const void*>(&WinMain));
    } catch (...) {
    }
    forms::ExitCode = 1;
  }
  return forms::ExitCode;
}
