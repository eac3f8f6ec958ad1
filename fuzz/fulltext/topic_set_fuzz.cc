// Topic-set files from outside. The input is the set's file: taken as it is,
// or, when it starts with 'P', as edits (offset, byte) of a valid set this
// target writes first, so that the fuzzer also reaches past the container
// checks. Every open either fails with a message or gives a set whose nodes,
// links and indexes read within bounds; a writable open also tidies it.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "fulltext/query/kb_registry.h"
#include "fulltext/query/topic_nodes.h"
#include "fulltext/query/topic_set.h"
#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/storage/msg_db.h"
#include "fulltext/storage/sdb.h"
#include "fuzz/fulltext/fuzz_task.h"

namespace {

std::string g_dir;
std::string g_seed;  // the bytes of a valid set

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A task whose home holds the message database (the field names) and whose
// search list holds the default descriptors.
Gsv* Task() {
  static Gsv* gsv = []() -> Gsv* {
    g_dir = FuzzFolder("/tmp/topic_set_fuzz_XXXXXX");
    const std::string home = g_dir + "/home";
    std::error_code ec;
    std::filesystem::create_directories(home, ec);
    for (const char* f : {kMsgDbTable, kMsgDbDescriptor}) {
      std::filesystem::copy_file(std::string(KRO_MSGDB_DIR) + "/" + f, home + "/" + f,
                                 std::filesystem::copy_options::overwrite_existing, ec);
    }
    std::ofstream(home + "/srkhome.id");
    SdbInstall();
    EngOptions o{};
    o.debug = kDebugIerrPosted | kDebugQuiet;
    o.home = home.c_str();
    o.msg_callback = [](Gsv*, void*, int, MsgNumber, const char*, const char*) {};
    Gsv* task = nullptr;
    if (ENG_start(&task, nullptr, nullptr, 0, &o) != 0) return nullptr;
    IO_setsearchpath(task, KRO_SOURCE_DIR "/fulltext/query/data", nullptr);
    KbRegistryInit(task);
    // The valid set the edits apply to: named and unnamed nodes, links, words.
    const std::string seed = g_dir + "/seed.std";
    Kb* kb = nullptr;
    if (TpcSetNew(task, &kb, seed.c_str(), kKbSystemClass | kKbCreate | kKbReadWrite | 0x80, 0) == 0) {
      TpcNodeId top = 0, mid = 0, leaf = 0, other = 0;
      TpcNodeNew(task, kb, &top, "top", kOpRowOr);
      TpcNodeNew(task, kb, &mid, "mid", kOpRowAnd);
      TpcNodeNew(task, kb, &leaf, "cat", kOpRowWord);
      TpcNodeNew(task, kb, &other, nullptr, kOpRowAccrue);
      TpcLinkId l = 0;
      TpcLinkAdd(task, &l, top, mid, 0, nullptr);
      TpcLinkAdd(task, &l, mid, leaf, -1, nullptr);
      TpcLinkAdd(task, &l, top, leaf, -1, nullptr);
      TpcLinkAdd(task, &l, other, leaf, 0, nullptr);
      KbInfoSet(task, kb, kKbInfoStampMajor, 3);
      TpcSetClose(task, kb);
    }
    g_seed = ReadAll(seed);
    return task;
  }();
  return gsv;
}

// Reads everything the set holds, within the row limits.
void Walk(Gsv* gsv, Kb* kb) {
  intptr_t rows = 0, links = 0, names = 0, texts = 0;
  KbInfoGet(gsv, kb, 3, &rows);
  KbInfoGet(gsv, kb, 4, &links);
  KbInfoGet(gsv, kb, 5, &names);
  KbInfoGet(gsv, kb, 8, &texts);
  // An index never holds more entries than the set has rows.
  if (names < 0 || names > rows || texts < 0 || texts > rows) __builtin_trap();
  for (intptr_t i = 0; i < names && i < 64; i++) {
    intptr_t node = 0;
    if (TpcNodeResolve(gsv, kb, 3, i, &node) != 0) continue;
    const char* name = TpcNodeGetText(gsv, static_cast<TpcNodeId>(node), kTpcName);
    if (name != nullptr) {
      intptr_t found = 0;
      TpcNodeResolve(gsv, kb, 2, reinterpret_cast<intptr_t>(name), &found);
    }
  }
  for (intptr_t r = 1; r < rows && r < 64; r++) {
    const TpcNodeId node = kb->slot.handle_base | static_cast<uint32_t>(r);
    TpcNodeGetText(gsv, node, kTpcText);
    TpcParentCount(gsv, node);
    TpcNthChildLink(gsv, node, -1);
    TpcIsBelow(gsv, kb->slot.handle_base | 1, node);
  }
  int32_t position = 0;
  TpcNodeFindText(gsv, kb, "cat", &position);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Gsv* gsv = Task();
  if (gsv == nullptr || size > 256 * 1024) return 0;
  std::string bytes;
  if (size > 0 && data[0] == 'P') {
    bytes = g_seed;
    for (size_t i = 1; i + 3 <= size && !bytes.empty(); i += 3) {
      const size_t offset =
          (static_cast<size_t>(data[i]) | static_cast<size_t>(data[i + 1]) << 8) % bytes.size();
      bytes[offset] = static_cast<char>(data[i + 2]);
    }
  } else {
    bytes.assign(reinterpret_cast<const char*>(data), size);
  }
  const std::string path = g_dir + "/input.std";
  if (!WriteFuzzInput(path, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) return 0;
  Kb* kb = nullptr;
  if (TpcSetNew(gsv, &kb, path.c_str(), kKbSystemClass, 0) == 0) {
    Walk(gsv, kb);
    TpcSetClose(gsv, kb);
  }
  // A writable open tidies the set first.
  if (TpcSetNew(gsv, &kb, path.c_str(), kKbSystemClass | kKbReadWrite | 0x80, 0) == 0) {
    Walk(gsv, kb);
    TpcNodeId n = 0;
    TpcNodeNew(gsv, kb, &n, "fresh", kOpRowOr);
    TpcSetClose(gsv, kb);
  }
  return 0;
}
