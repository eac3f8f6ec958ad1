// A library whose exported set the export check is tested against.
#include <string>
#include <vector>

#include "platform/export.h"

namespace {
// Instantiates standard templates that would leak as weak symbols without the
// version script.
std::vector<std::string> names() { return {"one", "two"}; }
}  // namespace

KRO_EXPORT int ProbeOne(void) { return static_cast<int>(names().size()); }
KRO_EXPORT int ProbeTwo(void) { return 2; }
int ProbeHidden(void) { return 3; }
