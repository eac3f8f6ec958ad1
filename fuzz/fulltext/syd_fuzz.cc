// Synonym databases and their control files from outside. Input starting
// with 'C' is a synonym control file, read and built into a database; 'P'
// edits (offset, byte) a valid database this target builds first; anything
// else is a database file as it is. A database is looked up (from disk and
// read into memory, which must agree) and dumped both ways: each call gives
// 0 or -2, never a half-written output.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "fulltext/query/synonyms.h"
#include "fulltext/query/thesaurus.h"
#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/runtime/prefs.h"
#include "fulltext/storage/sdb.h"
#include "fuzz/fulltext/fuzz_task.h"

namespace {

constexpr OpCode kThesaurus = 21;

std::string g_dir;
// Stays empty when the seed cannot be built; 'P' inputs are then used as plain database files.
std::string g_seed;

// A file that cannot be opened reads as an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// True only if the control file was read and the database built from it. The control is freed
// whether or not the build worked.
bool Build(Gsv* gsv, const std::string& control, const std::string& target) {
  SydControl* c = nullptr;
  if (SydReadControl(gsv, control.c_str(), &c) != 0) return false;
  const int r = SydBuildFile(gsv, target.c_str(), c);
  SydControlFree(gsv, c);
  return r == 0;
}

// Sets up the folder, the engine task and the seed on first use. A null task is remembered, so
// later inputs do nothing.
Gsv* Task() {
  static Gsv* gsv = []() -> Gsv* {
    g_dir = FuzzFolder("/tmp/syd_fuzz_XXXXXX");
    SdbInstall();
    Gsv* task = StartFuzzTask();
    if (task == nullptr) return nullptr;
    IO_setsearchpath(task, KRO_SOURCE_DIR "/fulltext/query/data", nullptr);
    const std::string control = g_dir + "/seed.ctl";
    // The words Use looks up are tied to this text: car, auto and self occur in it, auto in both
    // lists, and zzz does not.
    std::ofstream(control) << "$control: 1\nsynonyms:\n  /op_default = Stem\n{\n  qparser:\n  {\n"
                              "    op_defleaf: Word\n    deffield: title\n  }\n  list: \"car, auto\"\n"
                              "  list: \"auto, self\"\n    /keys = \"self\"\n}\n$$\n";
    if (Build(task, control, g_dir + "/seed.syd")) g_seed = ReadAll(g_dir + "/seed.syd");
    return task;
  }();
  return gsv;
}

// Failing to open is a normal outcome for a damaged file and ends the check.
void Use(Gsv* gsv, const std::string& path) {
  SdbTable* table = nullptr;
  if (SdbOpen(gsv, &table, path.c_str(), 0) != 0) return;
  PqOptions options;
  OpCode op = 0;
  int flags = 0;
  if (ThesQparser(gsv, table, &options, &op, &flags) == 0 && options.builder_texts[0] != nullptr) {
    // The text came from the task's heap and is the caller's to free, hence the cast.
    HEAP_free(gsv, gsv->heap, const_cast<char*>(options.builder_texts[0]));
  }
  for (const char* word : {"car", "auto", "self", "zzz", ""}) {
    char* text = nullptr;
    const int r = ThesLookup(gsv, 0, word, table, &text);
    if (r != 0 && r != -2) __builtin_trap();
    if (text != nullptr) {
      // The longest expansion allowed is 12296 bytes, not counting the final NUL.
      if (std::strlen(text) > 8192 + 4096 + 8) __builtin_trap();
      HEAP_free(gsv, gsv->heap, text);
    }
  }
  // The database read into memory answers as the table on disk does.
  AssistClose(gsv);
  PREF_setstr(gsv, "thesaurus", path.c_str());
  SdbTable* held = nullptr;
  if (ThesFileOpen(gsv, kThesaurus, &held, nullptr) == 0) {
    for (const char* word : {"car", "auto", "self", "zzz", ""}) {
      char* disk = nullptr;
      char* memory = nullptr;
      const int a = ThesLookup(gsv, kThesaurus, word, table, &disk);
      const int b = ThesLookup(gsv, kThesaurus, word, held, &memory);
      // Answers are compared only when both lookups succeed. This check also ensures that memory
      // is not null when strcmp reads it below.
      if (a == 0 && b == 0 && (disk == nullptr) != (memory == nullptr)) __builtin_trap();
      if (a == 0 && b == 0 && disk != nullptr && std::strcmp(disk, memory) != 0) __builtin_trap();
      if (disk != nullptr) HEAP_free(gsv, gsv->heap, disk);
      if (memory != nullptr) HEAP_free(gsv, gsv->heap, memory);
    }
  }
  // The held table gets no SdbClose here, only this call; table itself stays open for the dumps.
  AssistClose(gsv);
  const std::string dump = g_dir + "/dump.ctl";
  const int d = SydDump(gsv, table, dump.c_str());
  const int t = ThdDump(gsv, table, (g_dir + "/dump.thd.ctl").c_str());
  if ((d != 0 && d != -2) || (t != 0 && t != -2)) __builtin_trap();
  SdbClose(gsv, table);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Gsv* gsv = Task();
  if (gsv == nullptr) return 0;
  const std::string db = g_dir + "/input.syd";
  std::error_code ec;
  if (size > 0 && data[0] == 'C') {
    const std::string control = g_dir + "/input.ctl";
    if (!WriteFuzzInput(control, data + 1, size - 1)) return 0;
    // Removes the previous input's database, so the build does not start on top of it.
    std::filesystem::remove(db, ec);
    if (Build(gsv, control, db)) Use(gsv, db);
    return 0;
  }
  std::string bytes;
  if (size > 0 && data[0] == 'P' && !g_seed.empty()) {
    bytes = g_seed;
    // Edits come in threes: offset low byte, offset high byte, new value. With size 7 the loop
    // runs at 1 and 4, and one or two bytes left over are ignored. Bytes 0x10 0x02 mean offset
    // 528, wrapped to the seed's length, which the test above keeps from being zero.
    for (size_t i = 1; i + 3 <= size; i += 3) {
      const size_t offset =
          (static_cast<size_t>(data[i]) | static_cast<size_t>(data[i + 1]) << 8) % bytes.size();
      bytes[offset] = static_cast<char>(data[i + 2]);
    }
  } else {
    bytes.assign(reinterpret_cast<const char*>(data), size);
  }
  if (!WriteFuzzInput(db, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) return 0;
  Use(gsv, db);
  return 0;
}
