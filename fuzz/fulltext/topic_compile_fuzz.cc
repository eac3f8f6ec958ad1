// Topic trees of arbitrary shape (shared nodes, Not links, weights, stamps,
// loops that a knowledge base should never hold) through the access classes:
// every object is built or refused, its leaves are freed with it, and every
// program the combiner compiler emits is accepted and run by the program
// interpreter.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fulltext/collection/access_classes.h"
#include "fulltext/collection/testing/topic_graph.h"
#include "fulltext/collection/topic_program.h"
#include "fulltext/storage/topic_batch.h"
#include "fuzz/fulltext/fuzz_task.h"

namespace {

constexpr uint32_t kRows[] = {5,  6,  7,  8,  45, 46, 47, 48, 11, 12, 13, 14,
                              15, 40, 43, 18, 19, 20, 21, 22, 23, 0,  16};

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

// Places leaf arrays after the flattened program and runs it over 16
// documents; the compiler's own program must never be refused.
void RunProgram(const CombProgram* p, Input* in) {
  std::vector<uint8_t> block(p->flat, p->flat + p->flat_size);
  const size_t leaves = static_cast<size_t>(p->simple_count + p->nary_count);
  for (size_t i = 0; i < leaves; i++) {
    const auto at = static_cast<uint32_t>(block.size());
    std::memcpy(&block[kProgHeaderBytes + 4 * i], &at, 4);
    for (int b = 0; b < 16; b++) block.push_back(in->byte());
  }
  std::vector<uint8_t> out(16 * (static_cast<size_t>(p->expected) + 2));
  const uint32_t stride = p->mode == 2 ? static_cast<uint32_t>(p->expected) : 0;
  if (TopicProgramRun(block.data(), block.size(), out.data(), out.size(), nullptr, 0, 16, stride) != 0) {
    Fail("a compiled program was refused");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Gsv* gsv = FuzzTask();
  if (gsv == nullptr) return 0;
  static const bool installed = (AccessClassesInstall(), true);
  (void)installed;
  Input in{data, size};
  TopicGraph graph;
  const int nodes = 1 + in.byte() % 48;
  for (int i = 0; i < nodes; i++) {
    const uint8_t op = in.byte();
    const uint8_t flags = in.byte();
    uint32_t code = kRows[op % (sizeof kRows / sizeof kRows[0])];
    if ((flags & 0x10) != 0) code |= 0x400;  // Many
    const uint32_t n =
        graph.Add(code, std::string(1, static_cast<char>('a' + flags % 4)), (flags & 0x20) != 0 ? 1 : 0);
    graph.nodes[n].value = flags >> 6;
    if ((flags & 0x40) != 0) graph.nodes[n].name = "t" + std::to_string(n);
  }
  const int links = in.byte() % 96;
  for (int i = 0; i < links; i++) {
    const uint32_t parent = 1 + in.byte() % nodes, child = 1 + in.byte() % nodes;
    const uint8_t w = in.byte();
    graph.Connect(parent, child, (w & 0x7F) > 100 ? 127 : w & 0x7F, w >> 7);
  }
  graph.Install();
  const uint8_t mode = in.byte() % 3;
  for (uint32_t root = 1; root <= static_cast<uint32_t>(nodes) && root <= 4; root++) {
    CombArgs args{mode, 0, nullptr, 0};
    void* codes = nullptr;
    if (mode == 1) AccessNodeOpsGet()->array_new(gsv, &codes, nullptr, 2);
    args.codes = codes;
    AccessObject* object = nullptr;
    if (AccessNew(gsv, &object, root, &args) == 0) {
      if (TopicGraph::Class(object->op) == 1) RunProgram(static_cast<const CombProgram*>(object->data), &in);
      AccessFree(gsv, object);
    }
    if (codes != nullptr) AccessNodeOpsGet()->array_free(gsv, codes);
  }
  TopicBatchOwner owner{nullptr, nullptr, 0, nullptr};
  if (TopicBatchNew(gsv, &owner) == 0) TopicBatchFree(gsv, &owner);
  if (owner.batch != nullptr) Fail("a failed batch was left behind");
  if (graph.words_made != graph.words_freed) Fail("word leaves left behind");
  graph.Uninstall();
  return 0;
}
