// Builds the message database "srk10.rsd" and its descriptor "srk10.mdd"
// from the readable catalogue: ftq_msgdb CATALOGUE OUTPUT-FOLDER.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fulltext/runtime/engine.h"
#include "fulltext/storage/msg_db.h"
#include "fulltext/storage/sdb.h"
#include "platform/win/tool_args.h"

namespace {

// The rows of one module key: row -> text.
using Rows = std::map<long, std::string>;

// Always returns false, so a caller can report and give up in one return statement.
bool Fail(const std::string& why) {
  std::fprintf(stderr, "ftq_msgdb: %s\n", why.c_str());
  return false;
}

// Collects all lines first and lays out rows afterwards, so module and group lines may follow the
// messages they belong to. The first bad line ends the run with its number.
bool ReadCatalogue(const char* path, std::map<std::string, Rows>* keys) {
  std::ifstream in(path);
  if (!in) return Fail(std::string("cannot read ") + path);
  std::map<std::string, std::string> modules;
  std::map<std::string, std::map<int, std::string>> groups;
  std::map<std::string, std::map<int, std::map<int, std::string>>> texts;
  std::string line;
  int at = 0;
  while (std::getline(in, line)) {
    at++;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::string first;
    words >> first;
    std::string rest;
    // Takes the rest of the line with its inner spaces, dropping only the blanks before it.
    std::getline(words >> std::ws, rest);
    if (first == "module") {
      std::istringstream r(rest);
      std::string key, name;
      r >> key;
      std::getline(r >> std::ws, name);
      modules[key] = name;
    } else if (first == "group") {
      std::istringstream r(rest);
      std::string key, name;
      int g = -1;
      r >> key >> g;
      std::getline(r >> std::ws, name);
      if (g < 0 || g >= kMsgDbGroups) return Fail("line " + std::to_string(at) + ": bad group");
      groups[key][g] = name;
    } else {
      char* end = nullptr;
      long n = std::strtol(first.c_str(), &end, 10);
      // The whole word must be a number that fits 16 signed bits, and 0 is refused. A line of
      // blanks alone also ends here, since it has no first word.
      if (end == nullptr || *end != 0 || n == 0 || n < -32768 || n > 32767) {
        return Fail("line " + std::to_string(at) + ": not a message number");
      }
      if (rest.size() > kMsgDbTextMax) return Fail("line " + std::to_string(at) + ": text too long");
      char key[3];
      MsgDbKey(static_cast<int>(n), key);
      auto u = static_cast<uint16_t>(n);
      // Bits 6 to 10 are the group and bits 0 to 5 the number within it: -27834 (0x9346) is group
      // 13, number 6 of key "E2". A repeated number replaces the earlier text.
      texts[key][(u >> 6) & 0x1F][u & 0x3F] = rest;
    }
  }
  // Rows: 0 the module, 1..32 the groups, then 64 rows per group with texts.
  for (auto& [key, by_group] : texts) {
    Rows& rows = (*keys)[key];
    rows[0] = modules.count(key) ? modules[key] : key;
    // The first free row after the module and the 32 group rows is 33.
    long start = 1 + kMsgDbGroups;
    for (auto& [g, numbers] : by_group) {
      std::string name = groups[key].count(g) ? groups[key][g] : "group " + std::to_string(g);
      // The NUL is built by count because a "\0" literal would append nothing. The start row
      // follows it as decimal text.
      rows[1 + g] = name + std::string(1, '\0') + std::to_string(start);
      for (auto& [n, text] : numbers) rows[start + n] = text;
      // Only groups with texts use up a block: the first takes rows 33 to 96 and the next starts
      // at 97, whatever its group number.
      start += kMsgDbGroupSize;
    }
  }
  return true;
}

bool Write(Gsv* gsv, const std::string& folder, const std::map<std::string, Rows>& keys) {
  std::string desc = folder + "/" + kMsgDbDescriptor;
  {
    // The inner block closes the stream, so the descriptor is completely on disk before SdbCreate
    // is given its path.
    std::ofstream out(desc);
    out << "$control: 1\ndescriptor:\n{\n data-table: msg\n {\n";
    for (const auto& [key, rows] : keys) out << "  varwidth: " << key << " " << key << "\n";
    out << " }\n}\n$$\n";
    if (!out) return Fail("cannot write " + desc);
  }
  std::string path = folder + "/" + kMsgDbTable;
  std::remove(path.c_str());
  SdbTable* t = nullptr;
  if (SdbCreate(gsv, &t, path.c_str(), 0, 0, desc.c_str()) != 0) return Fail("cannot create " + path);
  bool ok = true;
  for (const auto& [key, rows] : keys) {
    int number = SdbFieldFind(gsv, t, key.c_str());
    const SdbField* f = t->desc->slots[number].field;
    const SdbDataTable* dt = t->desc->slots[number].table;
    const SdbField* of = t->desc->slots[f->of].field;
    const SdbField* sz = t->desc->slots[f->sz].field;
    FioHandle data = t->slots[dt->number].handle;
    FioHandle var = t->var_handles[f->var_file];
    // Offsets restart at 0 for each key, so two keys sharing one var file would overwrite each
    // other's texts.
    uint32_t end = 0;
    for (const auto& [row, text] : rows) {
      uint8_t bytes[4];
      // Same row arithmetic as the lookup in msg_db.cc; the two must change together.
      int64_t base = dt->offset + int64_t{row} * dt->record_length;
      // Once `ok` is false the remaining file writes are skipped, though the loops still run out.
      ok = ok && SdbFileWrite(gsv, t, var, end, static_cast<int64_t>(text.size()), text.data()) == 0;
      SdbPutInt(bytes, static_cast<int32_t>(end), of->width, 1);
      ok = ok && SdbFileWrite(gsv, t, data, base + of->position, of->width, bytes) == 0;
      ok = ok && SdbPutInt(bytes, static_cast<int32_t>(text.size()), sz->width, 1) == 0;
      ok = ok && SdbFileWrite(gsv, t, data, base + sz->position, sz->width, bytes) == 0;
      end += static_cast<uint32_t>(text.size());
    }
  }
  // Close and sweep run even after a failed write, and a failure in either makes the whole build
  // fail.
  if (SdbClose(gsv, t) != 0) ok = false;
  if (SdbRegistrySweep(gsv) != 0) ok = false;
  return ok || Fail("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
  if (kro::win::ToolArgsRefused(argc, argv, "ftq_msgdb CATALOGUE OUTPUT-FOLDER")) return 2;
  if (argc != 3) {
    std::fprintf(stderr, "usage: ftq_msgdb CATALOGUE OUTPUT-FOLDER\n");
    return 2;
  }
  std::map<std::string, Rows> keys;
  // The catalogue is read before the engine starts, so a bad one leaves the output folder
  // untouched.
  if (!ReadCatalogue(argv[1], &keys)) return 1;
  SdbInstall();
  EngOptions options{};
  options.debug = kDebugQuiet;
  Gsv* gsv = nullptr;
  // The comma drops Fail's false, which as an exit code would be 0, and returns 1 instead.
  if (ENG_start(&gsv, nullptr, nullptr, 0, &options) != 0 || gsv == nullptr) return Fail("no engine task"), 1;
  bool ok = Write(gsv, argv[2], keys);
  ENG_end(gsv, 0);
  return ok ? 0 : 1;
}
