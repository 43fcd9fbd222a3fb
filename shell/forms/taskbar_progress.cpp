/*
 * Mirrors progress to window properties and, where the taskbar interface could be made, to the
 * taskbar button. If creation or HrInit fails, list_ is null and Set and Clear touch only the
 * properties. The destructor releases the interface but clears nothing, so Clear comes first, as
 * in ProgressBarInPlace.
 */
#include "taskbar_progress.h"

#include <shobjidl.h>

namespace forms {

TaskbarProgress::TaskbarProgress(HWND window) : window_(window) {
  void* list = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_TaskbarList, /*pUnkOuter=*/nullptr, CLSCTX_INPROC_SERVER,
                                 IID_ITaskbarList3, &list))) {
    list_ = static_cast<ITaskbarList3*>(list);
    if (FAILED(list_->HrInit())) Release();
  }
}

TaskbarProgress::~TaskbarProgress() { Release(); }

void TaskbarProgress::Set(int32_t done, int32_t total) {
  SetPropW(window_, kTaskbarTotal, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(total)));
  SetPropW(window_, kTaskbarDone, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(done)));
  if (list_ != nullptr) list_->SetProgressValue(window_, done, total);
}

void TaskbarProgress::Clear() {
  RemovePropW(window_, kTaskbarDone);
  RemovePropW(window_, kTaskbarTotal);
  if (list_ != nullptr) list_->SetProgressState(window_, TBPF_NOPROGRESS);
}

void TaskbarProgress::Release() {
  if (list_ != nullptr) list_->Release();
  // Null keeps the destructor from releasing again after a failed HrInit.
  list_ = nullptr;
}

}  // namespace forms
