// Control files: the input is written to a file and read as a control file
// (the first byte chooses list mode and substitution), then checked against a
// small definition list. Commands are never allowed here.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "fulltext/runtime/cdb_check.h"
#include "fulltext/runtime/control_file.h"
#include "fuzz/fulltext/fuzz_task.h"
#include "fuzz/fuzz_folder.h"

namespace {

const CdbEnum kYes[] = {{0, "NO"}, {1, "YES"}, {0, nullptr}};
const CdbKind kNum{2, 0, "1"};
const CdbKind kText{0, 1, "x"};
const CdbKind kYesNo{3, reinterpret_cast<intptr_t>(kYes), "NO"};
const CdbKind kCounted{1, 0, nullptr};
const CdbKind* const kNumKinds[] = {&kNum, nullptr};
const CdbKind* const kMixed[] = {&kText, &kYesNo, &kCounted, nullptr};
const CdbDef kChild{"c", 3, 0, 2, kNumKinds, nullptr, kDefRepeat, -1};
const CdbDef* const kChildren[] = {&kChild, nullptr};
const CdbDef kA{"a", 1, 0, 3, kMixed, kChildren, kDefCreate, -1};
const CdbDef kB{"b", 2, 1, 1, kNumKinds, nullptr, kDefFirstWins | kDefAnyChild, -1};
const CdbDef* const kDefs[] = {&kA, &kB, nullptr};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  Gsv* gsv = FuzzTask();
  static const std::string dir = [] {
    char tmpl[] = "/tmp/control_fuzz_XXXXXX";
    const char* made = FuzzMkdtemp(tmpl);
    return std::string(made != nullptr ? made : "/tmp");
  }();
  const std::string path = dir + "/input.ctl";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data + 1, 1, size - 1, f);
  std::fclose(f);
  CdbNode* root = nullptr;
  if (CDB_create(gsv, &root, path.c_str()) != 0) return 0;
  const int flags = data[0] & (kCtlListMode | kCtlSubst | kCtlHeaderOptional);
  if (CtlRead(gsv, root, path.c_str(), 0, flags, nullptr) == 0) {
    CDB_applydefs(gsv, root, kDefs);
    CDB_unused(gsv, root);
  }
  CDB_free(gsv, root);
  return 0;
}
