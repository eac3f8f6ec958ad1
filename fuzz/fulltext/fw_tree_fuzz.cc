// The search trees of a word index table's "FWIDX" field from outside bytes:
// words are looked up through an arbitrary tree over a table of 4096 words.
// A damaged tree must give an error, never a read outside the field or a
// search that does not end.
//
// Input: the header row of the tree (3 bytes), then its nodes (3 bytes each).
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fulltext/collection/fw_words.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"
#include "fuzz/fulltext/fuzz_task.h"

namespace {

const char kDesc[] =
    "$control: 1\ndescriptor:\n{\n data-table: rec\n {\n  varwidth: FWWORD wrd\n  fixwidth: FWCOUNT 1 "
    "UNSIGNED-INTEGER\n"
    " }\n data-table: hdr\n {\n  fixwidth: FWIDX 3 TEXT\n }\n}\n$$\n";

std::vector<std::string> g_words;

SdbTable* Table(Gsv* gsv) {
  static SdbTable* table = [&]() -> SdbTable* {
    const std::string dir = FuzzFolder("/tmp/fw_tree_fuzz_XXXXXX");
    WriteFuzzInput(dir + "/srk10.fzt", reinterpret_cast<const uint8_t*>(kDesc), sizeof kDesc - 1);
    SdbTable* t = nullptr;
    if (SdbCreate(gsv, &t, (dir + "/t.did").c_str(), 0, kSdbUpdate, "fzt") != 0) return nullptr;
    for (int i = 0; i < 4096; i++) {
      std::string w;
      for (int v = i * 7919 % 4096, k = 0; k < 4; k++, v /= 8)
        w.push_back(static_cast<char>('a' + v % 8 + k));
      w += static_cast<char>('a' + i % 3);
      g_words.push_back(w);
    }
    std::sort(g_words.begin(), g_words.end(), [&](const std::string& a, const std::string& b) {
      return gsv->lng.compare(gsv, a.c_str(), b.c_str()) < 0;
    });
    g_words.erase(std::unique(g_words.begin(), g_words.end()), g_words.end());
    const int f = SdbFieldFind(gsv, t, "FWWORD");
    for (size_t r = 0; r < g_words.size(); r++)
      SdbFieldWriteStr(gsv, t, f, static_cast<int32_t>(r), g_words[r].c_str());
    return t;
  }();
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Gsv* gsv = FuzzTask();
  SdbInstall();
  if (size < 3 || size > 3 * 8300) return 0;
  SdbTable* t = Table(gsv);
  if (t == nullptr || g_words.size() < 4096) return 0;
  const int idx = SdbFieldFind(gsv, t, "FWIDX");
  const int word = SdbFieldFind(gsv, t, "FWWORD");
  const uint8_t zero[3] = {};
  SdbFieldWrite(gsv, t, idx, 0, zero, 3);
  SdbFieldWrite(gsv, t, idx, 1, data, 3);
  SdbFieldWrite(gsv, t, idx, 2, zero, 3);
  for (int32_t r = 3; r < 16; r++) SdbFieldWrite(gsv, t, idx, r, zero, 3);
  for (size_t at = 3, r = 16; at + 3 <= size; at += 3, r++)
    SdbFieldWrite(gsv, t, idx, static_cast<int32_t>(r), data + at, 3);
  for (size_t i = 0; i < g_words.size(); i += 511) {
    int32_t place;
    FwidxFieldValues(gsv, t, -1, word, 0, nullptr, g_words[i].c_str(), &place);
  }
  int32_t place;
  FwidxFieldValues(gsv, t, -1, word, 0, nullptr, "zzzz", &place);
  FwidxFieldValues(gsv, t, -1, word, 0, nullptr, "", &place);
  return 0;
}
