#include "webtool/common/job_log.h"

#include <mutex>

#include "platform/win/resource_library.h"

namespace webtool {

namespace {

// The job runner's resource library, loaded on first use (the runner loads it
// at start; other users of the log, such as tests, get it here).
HINSTANCE RunnerTexts() {
  static std::once_flag once;
  static HINSTANCE library = nullptr;
  std::call_once(once, [] { library = kro::win::LoadResourceLibrary("runres"); });
  return library;
}

}  // namespace

std::string FormatJobMessage(int id, std::initializer_list<std::string_view> args) {
  return kro::win::FormatResourceText(RunnerTexts(), static_cast<UINT>(id), args);
}

}  // namespace webtool
