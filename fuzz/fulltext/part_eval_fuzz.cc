// Partition evaluation of generated queries (words, wildcards, combiners
// with Not links, Phrase, Near, Sentence, Paragraph, Any) over a word index
// whose occurrence lists are arbitrary bytes, with a topic index whose
// stored results are arbitrary too: every evaluation answers or fails, never
// reads or writes outside its vectors, and a failed one leaves an all-zero
// vector.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fulltext/collection/fw_index.h"
#include "fulltext/collection/part_reader.h"
#include "fulltext/collection/testing/topic_graph.h"
#include "fulltext/query/eval.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"
#include "fuzz/fulltext/fuzz_task.h"

namespace {

constexpr uint32_t kRows[] = {5, 6, 8, 11, 12, 13, 14, 15, 40, 18, 22, 19};
const char* const kWords[] = {"a", "b", "c", "d"};

// Gives 0 once the input is used up, so a short input still builds a complete case: an empty one
// yields empty lists, one node, no links and a part of one document.
struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t byte() { return at < size ? data[at++] : 0; }
};

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  __builtin_trap();
}

// A table made in a fresh folder from a descriptor text, or null.
SdbTable* MakeTable(Gsv* gsv, const char* pattern, const char* descriptor) {
  const std::string dir = FuzzFolder(pattern);
  const std::string desc = dir + "/t.dsc";
  FILE* f = std::fopen(desc.c_str(), "w");
  if (f == nullptr) return nullptr;
  std::fputs(descriptor, f);
  std::fclose(f);
  SdbTable* t = nullptr;
  if (SdbCreate(gsv, &t, (dir + "/t").c_str(), 0, kSdbUpdate, desc.c_str()) != 0) return nullptr;
  return t;
}

// The word table: four words whose lists each input rewrites.
SdbTable* Words(Gsv* gsv) {
  // Built once, and a failure stays null. SdbInstall is called here only, so Words must run before
  // Topics makes its table.
  static SdbTable* table = [gsv]() -> SdbTable* {
    SdbInstall();
    SdbTable* t = MakeTable(
        gsv, "/tmp/ftq_part_eval_XXXXXX",
        "$control: 1\ndescriptor:\n{\n data-table: rec\n {\n  varwidth: FWWORD wrd\n  varwidth: FWCOUNT cnt\n"
        "  fixwidth: FWCOUNT_SZ 4 UNSIGNED-INTEGER\n }\n data-table: hdr\n {\n  fixwidth: FWIDX 3 TEXT\n "
        "}\n}\n$$\n");
    if (t == nullptr) return nullptr;
    const int word = SdbFieldFind(gsv, t, "FWWORD");
    // Two bytes each: the letter and its terminating zero.
    for (int i = 0; i < 4; i++) SdbFieldWrite(gsv, t, word, i, kWords[i], 2);
    return t;
  }();
  return table;
}

// The topic index: stored results for stamps 1 to 4.
SdbTable* Topics(Gsv* gsv) {
  static SdbTable* table =
      MakeTable(gsv, "/tmp/ftq_part_eval_sid_XXXXXX",
                "$control: 1\ndescriptor:\n{\n data-table: rec\n {\n  fixwidth: STAMP 4 UNSIGNED-INTEGER\n"
                "  fixwidth: FLAG 2 UNSIGNED-INTEGER\n  varwidth: TINV tnv\n }\n}\n$$\n");
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Gsv* gsv = FuzzTask();
  if (gsv == nullptr) return 0;
  SdbTable* table = Words(gsv);
  if (table == nullptr) return 0;
  Input in{data, size};
  // The lists: a length and that many bytes per word.
  const int list = SdbFieldFind(gsv, table, "FWCOUNT");
  const int list_size = SdbFieldFind(gsv, table, "FWCOUNT_SZ");
  // Every row is rewritten for each input, so no list is left from the one before. The size field
  // is written with the list so that the two agree: a first byte of 50 gives 50 % 48 = 2 bytes and
  // a size of 2.
  for (int i = 0; i < 4; i++) {
    std::vector<uint8_t> bytes(in.byte() % 48);
    for (uint8_t& b : bytes) b = in.byte();
    SdbFieldWrite(gsv, table, list, i, bytes.data(), static_cast<int32_t>(bytes.size()));
    SdbFieldWriteInt(gsv, table, list_size, i, static_cast<int32_t>(bytes.size()));
  }
  SdbTable* topics = Topics(gsv);
  // The topic index is optional: without it the evaluation goes on with a null one.
  if (topics != nullptr) {
    const int stamp = SdbFieldFind(gsv, topics, "STAMP");
    const int flag = SdbFieldFind(gsv, topics, "FLAG");
    const int tinv = SdbFieldFind(gsv, topics, "TINV");
    for (int row = 0; row < 5; row++) {
      // One byte sets both stamp and flag. Form 0x06 gives stamp 6 and flag 3; form 0x81 is odd
      // and has the top bit set, so it gives stamp 0x4000 and flag 0x8001.
      const uint8_t form = in.byte();
      std::vector<uint8_t> bytes(in.byte() % 24);
      for (uint8_t& b : bytes) b = in.byte();
      SdbFieldWriteInt(gsv, topics, stamp, row, (form & 1) != 0 ? 0x4000 : form);
      SdbFieldWriteInt(gsv, topics, flag, row, (form & 0x80) != 0 ? 0x8000 | (form & 0x3F) : (form >> 1) % 8);
      SdbFieldWrite(gsv, topics, tinv, row, bytes.data(), static_cast<int32_t>(bytes.size()));
    }
  }
  TopicGraph graph;
  const int nodes = 1 + in.byte() % 16;
  for (int i = 0; i < nodes; i++) {
    const uint8_t op = in.byte();
    const uint8_t flags = in.byte();
    uint32_t code = kRows[op % (sizeof kRows / sizeof kRows[0])];
    if ((flags & 0x10) != 0) code |= 0x400;  // Many
    if ((flags & 0x20) != 0) code |= 0x800;  // Order
    std::string word = kWords[flags % 4];
    // The remainder strips the Many and Order bits, so 0x416 still counts as code 22 and gets its
    // wildcard.
    if (code % 256 == 22) word += "*";
    // The last argument is 1 to 4 when both 0x0C bits are set, and 0 otherwise.
    const uint32_t n = graph.Add(code, word, (flags & 0x0C) == 0x0C ? 1 + op % 4 : 0);
    graph.nodes[n].value = flags >> 6 == 3 ? 12 : flags >> 6;
  }
  // Node numbers start at 1. Both ends are picked freely, so a node may be linked to itself, twice
  // to the same child, or in a cycle.
  const int links = in.byte() % 32;
  for (int i = 0; i < links; i++) {
    const uint32_t parent = 1 + in.byte() % nodes, child = 1 + in.byte() % nodes;
    const uint8_t w = in.byte();
    // The low seven bits are the weight, with values above 100 turned into 127, and the top bit is
    // the last argument: 0xB2 gives 50 and 1, 0x70 gives 127 and 0.
    graph.Connect(parent, child, (w & 0x7F) > 100 ? 127 : w & 0x7F, w >> 7);
  }
  // The graph is a local object, so it must be uninstalled before this function returns.
  graph.Install();
  EvalInstall();
  Part part{};
  part.words = table;
  part.system_topics = topics;
  part.count = static_cast<uint16_t>(1 + in.byte() % 40);
  part.handle = 1;
  for (uint32_t root = 1; root <= static_cast<uint32_t>(nodes) && root <= 3; root++) {
    AccessObject* object = nullptr;
    if (AccessNew(gsv, &object, root, nullptr) != 0) continue;
    for (int kind : {kEvalBits, kEvalBytes}) {
      PartReader* reader = nullptr;
      if (PartReaderNew(gsv, &reader, nullptr, &part, 0, 0) != 0) Fail("no reader");
      // One bit or one byte per document: a part of 10 documents takes 2 bytes as bits and 10 as
      // scores.
      const size_t n = kind == kEvalBits ? (part.count + 7) / 8 : part.count;
      // The last 16 bytes are a guard that must stay 0xA5. The answer area starts with the same
      // value, which is 165 as a score, so a byte the evaluation never set fails the score check
      // below.
      std::vector<uint8_t> vector(n + 16, 0xA5);
      EvalContext ctx{};
      ctx.reader = reader;
      ctx.vector = vector.data();
      ctx.kind = kind;
      const int r = EvalNode(gsv, 0, object, &ctx);
      for (size_t i = n; i < vector.size(); i++) {
        if (vector[i] != 0xA5) Fail("written past the vector");
      }
      // Only the byte form holds scores; in the bit form any byte value is possible.
      for (size_t i = 0; kind == kEvalBytes && i < n; i++) {
        if (vector[i] > 100) Fail("a score above 100");
      }
      // A failed evaluation must have cleared the whole answer, including the 0xA5 it started
      // with.
      for (size_t i = 0; r < 0 && i < n; i++) {
        if (vector[i] != 0) Fail("a failed evaluation left values");
      }
      PartReaderFree(gsv, reader, 0);
    }
    AccessFree(gsv, object);
  }
  graph.Uninstall();
  return 0;
}
