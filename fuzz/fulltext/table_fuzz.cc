// Table files and data files from outside: the input is split at the first
// "\n--\n" into the table file (a container, a descriptor or an instance
// file) and the data file of the table's one data table. Every open either
// fails with a message or gives a table whose rows all read within bounds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fulltext/runtime/heap.h"
#include "fulltext/storage/sdb.h"
#include "fuzz/fulltext/fuzz_task.h"
#include "fuzz/fuzz_folder.h"

namespace {

const char kDescriptor[] =
    "$control: 1\ndescriptor:\n{\n data-table: wrd\n {\n  fixwidth: id 4 UNSIGNED-INTEGER\n"
    "  varwidth: word wtx\n }\n}\n$$\n";

std::string g_dir;

void Put(const std::string& name, const std::string& bytes) {
  FILE* f = std::fopen((g_dir + "/" + name).c_str(), "wb");
  if (f == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Gsv* gsv = FuzzTask();
  SdbInstall();
  if (size > 128 * 1024) return 0;
  if (g_dir.empty()) {
    char pattern[] = "/tmp/table_fuzzXXXXXX";
    if (FuzzMkdtemp(pattern) == nullptr) return 0;
    g_dir = pattern;
    Put("srk10.fzz", kDescriptor);
  }
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t cut = input.find("\n--\n");
  Put("t.ddd", input.substr(0, cut));
  Put("t.wrd", cut == std::string::npos ? "" : input.substr(cut + 4));
  Put("t.wtx", "some words of text");
  SdbTable* table = nullptr;
  if (SdbOpen(gsv, &table, (g_dir + "/t.ddd").c_str(), 0) == 0) {
    uint8_t buffer[64];
    for (const SdbDataTable* dt = table->desc->tables; dt != nullptr; dt = dt->next) {
      const SdbTableSlot& slot = table->slots[dt->number];
      uint32_t rows = slot.rows < 64 ? slot.rows : 64;
      int64_t length = dt->record_length < sizeof buffer ? dt->record_length : sizeof buffer;
      for (uint32_t r = 0; r < rows; r++) {
        SdbFileRead(gsv, table, slot.handle, dt->offset + int64_t{r} * dt->record_length, length, buffer);
      }
    }
    SdbTableFlush(gsv, table);
    SdbClose(gsv, table);
  }
  SdbRegistrySweep(gsv);
  return 0;
}
