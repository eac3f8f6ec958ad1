// A small add-on for the loader's tests: an entry, a second entry, and the
// message hook through which a module gives its texts.
#include <cstdint>

extern "C" int ProbeEntry(int value) { return value * 2 + 1; }
extern "C" int ProbeOther(void) { return 42; }
extern "C" const char* CairnModuleMessage(uint16_t code) {
  return code == 7681 ? "Document does not contain Bitmap" : nullptr;
}
