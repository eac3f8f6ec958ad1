// Query texts: the first byte picks the scanner options, the rest is parsed.
// A parsed tree must be whole (every operator node has children, every
// relational leaf a value); the parser's heap is freed after each input.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fulltext/query/phrase_parser.h"
#include "fuzz/fulltext/fuzz_task.h"

namespace {

bool StopThe(void*, const char* word, size_t length) { return length == 3 && std::string(word, 3) == "the"; }

void Check(const PqNode* node, int depth) {
  if (depth > 10000) std::abort();
  if (node->kind == kPqOperator) {
    if (node->child_count == 0) std::abort();
    for (uint32_t i = 0; i < node->child_count; i++) Check(node->children[i], depth + 1);
  } else if (node->kind == kPqRelational && node->value == nullptr) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Gsv* gsv = FuzzTask();
  static const PqStopList stops{StopThe, nullptr};
  PqOptions options;
  options.text_kind = (data[0] & 0x01) ? kPqTextKindWeights : 0;
  options.operator_words = data[0] & 0x02;
  options.punctuated_leaves = data[0] & 0x04;
  options.boolean_words = data[0] & 0x08;
  options.plain_words = data[0] & 0x10;
  if (data[0] & 0x20) options.stop_list = &stops;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  PqParser* parser = nullptr;
  if (PqParse(gsv, &parser) != 0) return 0;
  if (PqRun(gsv, parser, &options, text.c_str()) == 0) {
    if (parser->root == nullptr) std::abort();
    Check(parser->root, 0);
  }
  // The token loop over the same text ends.
  PqStrDup(gsv, parser, text.c_str());
  PqValue value;
  size_t tokens = 0;
  while (PqScan(gsv, parser, &value) > 0) {
    if (++tokens > 2 * size + 2) std::abort();
  }
  PqFree(gsv, parser);
  return 0;
}
