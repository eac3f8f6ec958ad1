// The resource compiler: resource files in, one C++ source out that registers
// their tables when its module loads. The file form is described in
// platform/ui/resources.h.
#ifndef PLATFORM_UI_TOOLS_RESOURCE_COMPILER_H_
#define PLATFORM_UI_TOOLS_RESOURCE_COMPILER_H_

#include <string>
#include <vector>

namespace kro::ui::rescomp {

// Compiles `files` (in order, one id space per kind) for `module` (the string
// tables' module name; empty for a program's own). False on the first error,
// with "file:line: error: message" in `*error`: an unknown kind, a duplicate
// id, a syntax error, an unreadable or non-PNG picture. With `program`, the
// string tables are also the program's own (the null handle finds them).
bool Compile(const std::string& module, const std::vector<std::string>& files, std::string* source,
             std::string* error, bool program = false);

}  // namespace kro::ui::rescomp

#endif  // PLATFORM_UI_TOOLS_RESOURCE_COMPILER_H_
