// Query texts of random topic trees rendered into buffers of random sizes:
// the text always ends inside the buffer, nothing past it is touched, and an
// allocated text fits its block.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "fulltext/query/kb_registry.h"
#include "fulltext/query/op_table.h"
#include "fulltext/query/topic_nodes.h"
#include "fulltext/query/topic_set.h"
#include "fulltext/query/topic_text.h"
#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/storage/msg_db.h"
#include "fulltext/storage/sdb.h"
#include "fuzz/fulltext/fuzz_task.h"

namespace {

// Filled by Task() on its first call, so a path may be built from it only after Task() has
// returned.
std::string g_dir;

// The static initializer runs once and its result is kept: a null from a failed start is kept too,
// and later inputs then return at once. The home folder is filled before ENG_start, which is given
// its path.
Gsv* Task() {
  static Gsv* gsv = []() -> Gsv* {
    g_dir = FuzzFolder("/tmp/topic_text_fuzz_XXXXXX");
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
    return task;
  }();
  return gsv;
}

// Reads past the end give 0 instead of failing, so a choice begun on the last byte can still be
// completed.
struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool More() const { return at < size; }
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  std::string Word() {
    const size_t n = Byte() % 12;
    std::string w;
    // Setting bit 0x20 means no character can be zero, so c_str() passes the whole word: 'A'
    // (0x41) becomes 'a' (0x61), and a zero byte becomes a space.
    for (size_t i = 0; i < n && More(); i++) w += static_cast<char>(Byte() | 0x20);
    return w;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Gsv* gsv = Task();
  if (gsv == nullptr || size > 4096) return 0;
  const std::string path = g_dir + "/t.utd";
  std::error_code ec;
  // The previous input used the same path, and its set must not carry over into this one.
  std::filesystem::remove(path, ec);
  Kb* kb = nullptr;
  if (TpcSetNew(gsv, &kb, path.c_str(), kKbUserClass | kKbCreate | kKbReadWrite | 0x80, 0) != 0) return 0;
  Input in{data, size};
  // The size runs from 1 to 9000: two 0xFF bytes give 1 + 65535 % 9000 = 2536, and an empty input
  // gives 1, room for the terminator alone.
  const size_t buffer_size = 1 + (static_cast<size_t>(in.Byte()) << 8 | in.Byte()) % 9000;
  // Nodes of any operator and modifiers, linked to earlier nodes (or,
  // sometimes, to later ones), some named.
  std::vector<TpcNodeId> nodes;
  // Each turn takes at least one byte, so the loop ends even when every node is refused.
  while (in.More() && nodes.size() < 64) {
    const uint8_t kind = in.Byte();
    // The first turns must make a node, whatever the byte, because the link branch takes a
    // remainder by nodes.size().
    if (kind < 0xC0 || nodes.empty()) {
      // One byte picks the row, and the low four bits of another land in bits 8 to 11, so 0x05
      // there adds 0x500.
      const OpCode op = static_cast<OpCode>(in.Byte() % kOpRows) | static_cast<OpCode>(in.Byte() & 0x0F) << 8;
      std::string text = in.Word();
      // With two nodes already made, an odd kind turns "cat" into "n2cat".
      if ((kind & 1) != 0 && !OpIsWordExpansion(gsv, op)) text = "n" + std::to_string(nodes.size()) + text;
      TpcNodeId n = 0;
      if (TpcNodeNew(gsv, kb, &n, text.c_str(), op) == 0) nodes.push_back(n);
    } else {
      // Parent and child are drawn independently, so a node may be offered as its own child or a
      // loop may be closed.
      const TpcNodeId parent = nodes[in.Byte() % nodes.size()];
      const TpcNodeId child = nodes[in.Byte() % nodes.size()];
      const TpcLinkWeightRecord w{static_cast<uint8_t>(in.Byte() & 1), static_cast<uint8_t>(in.Byte() % 128),
                                  0};
      TpcLinkId link = 0;
      TpcLinkNew(gsv, &link, parent, child, -1, &w, 0);
    }
  }
  if (!nodes.empty()) {
    // The 64 bytes past the stated size are guards. The fill is not zero, so a zero found inside
    // must have been written by the renderer.
    std::vector<char> buffer(buffer_size + 64, '\x5a');
    ObjAttrText(gsv, nodes.front(), buffer.data(), static_cast<int32_t>(buffer_size), "kb", 1);
    if (std::memchr(buffer.data(), 0, buffer_size) == nullptr) __builtin_trap();
    for (size_t i = buffer_size; i < buffer.size(); i++) {
      if (buffer[i] != '\x5a') __builtin_trap();
    }
    // With no buffer given, the text comes in a block that is freed here, and a null result is
    // accepted.
    char* text = ObjAttrText(gsv, nodes.back(), nullptr, static_cast<int32_t>(buffer_size), nullptr, 0);
    if (text != nullptr) {
      if (std::strlen(text) + kObjTextSlack > (buffer_size < 1 ? 8192u : buffer_size)) __builtin_trap();
      HEAP_free_huge(gsv, gsv->heap, text);
    }
  }
  TpcSetClose(gsv, kb);
  return 0;
}
