// Knowledge-base list files (".kbm"): the input is the list file; every
// entry it names reaches the attach callback, which checks what it gets.
// The tail of the input also goes through the reference splitter.
#include <cstdint>
#include <cstring>
#include <string>

#include "fulltext/query/kb_registry.h"
#include "fulltext/runtime/heap.h"
#include "fuzz/fulltext/fuzz_task.h"

namespace {

int Attach(Gsv*, void*, const char* name, const char* path) {
  if (path == nullptr || path[0] == 0) __builtin_trap();
  if (name != nullptr) (void)std::strlen(name);
  return (std::strlen(path) & 1) != 0 ? -2 : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Gsv* gsv = FuzzTask();
  if (gsv == nullptr) return 0;
  static const std::string dir = FuzzFolder("/tmp/kb_list_fuzz_XXXXXX");
  const std::string path = dir + "/list.kbm";
  if (!WriteFuzzInput(path, data, size)) return 0;
  KbListAttach(gsv, path.c_str(), Attach, nullptr);

  const std::string text(reinterpret_cast<const char*>(data),
                         strnlen(reinterpret_cast<const char*>(data), size));
  KbLink a{kKbLinkType, 0, nullptr, nullptr, nullptr, nullptr, const_cast<char*>("thes"), 0, nullptr};
  KbLink* links[] = {&a};
  KbLink* link = nullptr;
  char* word = nullptr;
  int not_found = 0;
  if (KbSpecParse(gsv, 1, links, text.c_str(), &link, &word, &not_found, &a) == 0 && word != nullptr) {
    const size_t n = std::strlen(word);
    if (n > 0 && (word[n - 1] == ' ' || word[n - 1] == '\t')) __builtin_trap();
    HEAP_free_huge(gsv, gsv->heap, word);
  }
  char* name = KbDefaultName(gsv, text.c_str());
  if (name != nullptr) {
    if (KbLinkNameCheck(gsv, name, "") != 0 && name[0] != 0) __builtin_trap();
    HEAP_free_huge(gsv, gsv->heap, name);
  }
  return 0;
}
