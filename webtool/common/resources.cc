/*
 * Loads a resource library or ends the process, so a caller that gets control back holds a
 * non-null handle and needs no check.
 */
#include "webtool/common/resources.h"

#include <cstdio>
#include <cstdlib>

#include "platform/win/prompts.h"

namespace webtool {

HINSTANCE RequireResourceLibrary(std::string_view name, const char* text, const char* title) {
  const HINSTANCE library = kro::win::LoadResourceLibrary(name);
  if (library != nullptr) return library;
  if (text != nullptr) MessageBoxA(nullptr, text, title, MB_OK | MB_ICONASTERISK | MB_SETFOREGROUND);
  std::fflush(nullptr);
  std::exit(0);
}

}  // namespace webtool
