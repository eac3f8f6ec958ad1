// The AutoCorrect list file: arbitrary bytes are read as "Librarian.txt",
// the list is saved and read back, and the two lists must be equal.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "wordproc/dialogs/librarian.h"
#include "wordproc/dialogs/spell_glue.h"
#include "fuzz/fuzz_folder.h"

namespace {

// One temporary folder is made on first use and kept for the whole process, so every input reuses
// the same file path. Each run overwrites that file with the input, loads it into one list, saves
// that list, and loads the file again into a second list for comparison.
std::string& Folder() {
  static std::string folder = [] {
    char pattern[] = "/tmp/librarian_fuzz_XXXXXX";
    const char* made = FuzzMkdtemp(pattern);
    if (!made) std::abort();
    return std::string(made);
  }();
  return folder;
}

// Walks both lists in step, so the order of entries counts as well as their three strings.
bool Equal(SList* a, SList* b) {
  SListNode* x = SListFirst(a);
  SListNode* y = SListFirst(b);
  for (; x && y; x = SListNext(x), y = SListNext(y)) {
    const auto* p = reinterpret_cast<const scrivane::LibrarianEntry*>(x);
    const auto* q = reinterpret_cast<const scrivane::LibrarianEntry*>(y);
    if (std::strcmp(p->typed, q->typed) != 0 || std::strcmp(p->replacement, q->replacement) != 0 ||
        std::strcmp(p->display, q->display) != 0)
      return false;
  }
  // Both must have run out together; if one list is longer, its pointer is still set here.
  return !x && !y;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  scrivane::SpellHostCalls calls;
  calls.program_folder = [] { return Folder().c_str(); };
  // Has to come before the save, which is given no path: the round trip needs it to write into
  // this same folder.
  scrivane::SpellSetHostCalls(&calls);
  const std::string path = Folder() + "/" + scrivane::kLibrarianFile;
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  SList first, second;
  SListNew(&first);
  SListNew(&second);
  scrivane::LibrarianLoadFile(&first, path.c_str());
  for (SListNode* n = SListFirst(&first); n; n = SListNext(n)) {
    const auto* e = reinterpret_cast<const scrivane::LibrarianEntry*>(n);
    // At most 49 characters, which is 50 bytes with the terminating NUL.
    if (std::strlen(e->typed) > 49 || std::strlen(e->replacement) > 49) std::abort();
  }
  if (scrivane::LibrarianSaveFile(&first) != 0) std::abort();
  scrivane::LibrarianLoadFile(&second, path.c_str());
  if (!Equal(&first, &second)) std::abort();
  scrivane::LibrarianListFree(&first);
  scrivane::LibrarianListFree(&second);
  return 0;
}
