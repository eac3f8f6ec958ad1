// The process's file dialog backend.
#include "platform/win/file_dialogs.h"

#include <atomic>

#include "platform/export.h"

namespace kro::win {
namespace {
std::atomic<FileDialogBackend*> g_backend{nullptr};
}  // namespace

}  // namespace kro::win

KRO_EXPORT kro::win::FileDialogBackend* KroFileDialogSetBackend(kro::win::FileDialogBackend* backend) {
  // Release publishes the finished backend object to the acquire load in GetOpenFileNameA; acquire
  // does the same for the old one handed back here.
  return kro::win::g_backend.exchange(backend, std::memory_order_acq_rel);
}

KRO_EXPORT BOOL GetOpenFileNameA(kro::win::OPENFILENAME* ofn) {
  // Loaded once, so the null check and the call use the same pointer.
  kro::win::FileDialogBackend* backend = kro::win::g_backend.load(std::memory_order_acquire);
  if (ofn == nullptr || backend == nullptr) return FALSE;
  return backend->GetOpenFileName(ofn);
}
