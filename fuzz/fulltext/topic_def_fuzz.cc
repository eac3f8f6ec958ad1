// Topic definition files from outside: the input is the file, read into a
// fresh topic set in both modes (ids from the file or not). Every read ends
// with 0 or -2, and the set's topics stay readable afterwards.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "fulltext/query/kb_registry.h"
#include "fulltext/query/topic_def.h"
#include "fulltext/query/topic_nodes.h"
#include "fulltext/query/topic_set.h"
#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/storage/msg_db.h"
#include "fulltext/storage/sdb.h"
#include "fuzz/fulltext/fuzz_task.h"

namespace {

std::string g_dir;

// Builds a private home folder and starts an engine on it once; a failed start is remembered as
// null and ends every input early.
Gsv* Task() {
  static Gsv* gsv = []() -> Gsv* {
    g_dir = FuzzFolder("/tmp/topic_def_fuzz_XXXXXX");
    const std::string home = g_dir + "/home";
    std::error_code ec;
    std::filesystem::create_directories(home, ec);
    for (const char* f : {kMsgDbTable, kMsgDbDescriptor}) {
      std::filesystem::copy_file(std::string(KRO_MSGDB_DIR) + "/" + f, home + "/" + f,
                                 std::filesystem::copy_options::overwrite_existing, ec);
    }
    // Creates an empty file; the temporary stream closes it at the end of this statement, before
    // the engine starts.
    std::ofstream(home + "/srkhome.id");
    SdbInstall();
    EngOptions o{};
    o.debug = kDebugIerrPosted | kDebugQuiet;
    o.home = home.c_str();
    // Swallows the messages that malformed definitions would otherwise produce on nearly every
    // input.
    o.msg_callback = [](Gsv*, void*, int, MsgNumber, const char*, const char*) {};
    Gsv* task = nullptr;
    if (ENG_start(&task, nullptr, nullptr, 0, &o) != 0) return nullptr;
    IO_setsearchpath(task, KRO_SOURCE_DIR "/fulltext/query/data", nullptr);
    KbRegistryInit(task);
    return task;
  }();
  return gsv;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Gsv* gsv = Task();
  if (gsv == nullptr) return 0;
  const std::string path = g_dir + "/input.tdf";
  if (!WriteFuzzInput(path, data, size)) return 0;
  const std::string set = g_dir + "/u.utd";
  std::error_code ec;
  // Without this the topics of the previous input could still be in the set.
  std::filesystem::remove(set, ec);
  Kb* kb = nullptr;
  if (TpcSetNew(gsv, &kb, set.c_str(), kKbUserClass | kKbCreate | kKbReadWrite | 0x80, 0) != 0) return 0;
  int match = -1;
  // The length's parity picks the mode, so adding one byte to an input switches it.
  const int r = TpcDefRead(gsv, kb, path.c_str(), kb, &match, static_cast<int>(size & 1), 0);
  // match starts at -1, so the read must set it to 0 or 1 even when it fails with -2.
  if ((r != 0 && r != -2) || (match != 0 && match != 1)) __builtin_trap();
  // Every node the read made is still reachable and named within bounds.
  intptr_t count = 0;
  if (KbInfoGet(gsv, kb, 3, &count) == 0) {
    // Rows start at 1 and end before count; the cap bounds the time spent on a huge set.
    for (intptr_t row = 1; row < count && row < 100000; row++) {
      intptr_t node = 0;
      // A row may have no node, which is not an error.
      if (TpcNodeResolve(gsv, kb, -1, row, &node) != 0 || node == 0) continue;
      const char* name = TpcNodeGetText(gsv, static_cast<TpcNodeId>(node), kTpcName);
      if (name != nullptr && std::strlen(name) > 1024) __builtin_trap();
      (void)TpcNthChildLink(gsv, static_cast<TpcNodeId>(node), 0);
    }
  }
  // Reached after a failed read too, so the set is closed before the next input removes its file.
  TpcSetClose(gsv, kb);
  return 0;
}
