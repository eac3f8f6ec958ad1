// The tool's resource libraries: "srvres" for the local server and the
// bookmark importer, "runres" for the job runner.
#ifndef WEBTOOL_COMMON_RESOURCES_H_
#define WEBTOOL_COMMON_RESOURCES_H_

#include <string_view>

#include "platform/win/resource_library.h"

namespace webtool {

// Loads the resource library `name` and returns its handle. When it is
// missing, shows `text` titled `title` (information, foreground; nothing when
// `text` is null) and ends the process with code 0: a program cannot run
// without its texts.
HINSTANCE RequireResourceLibrary(std::string_view name, const char* text, const char* title);

}  // namespace webtool

#endif  // WEBTOOL_COMMON_RESOURCES_H_
