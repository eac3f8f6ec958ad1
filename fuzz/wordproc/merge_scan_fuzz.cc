// Feeds arbitrary bytes as the text of a story (0xB6 ends a paragraph;
// every other byte stands for itself) and merges it with three records:
// after each record's scan and restore the story reads as before, byte for
// byte, and keeps its invariants.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/wordproc/text_story_host.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/dialogs/merge_fields.h"
#include "wordproc/text/text_edit.h"
#include "wordproc/text/text_scrap.h"

namespace {

std::vector<std::string> Paragraphs(const TextStory* s) {
  std::vector<std::string> out;
  for (SListNode* p = SListFirst(&s->paras); p; p = SListNext(p)) {
    std::string text;
    for (SListNode* l = SListFirst(&ParaOf(p)->lines); l; l = SListNext(l))
      text.append(reinterpret_cast<const char*>(LineOf(l)->start), static_cast<size_t>(LineOf(l)->length));
    out.push_back(text);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 12) return 0;
  fuzz::TextHost& host = fuzz::TextStoryHost();
  TextStory* s = host.story;
  std::string plain;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\\') plain += '\\';
    if (data[i] != 0) plain += static_cast<char>(data[i]);
  }
  TextInsertPlain(plain.c_str(), s, host.frame, 0);
  fuzz::CheckStory(s);
  static std::string records =
      "Name\tTown\tAmount\nAnn\tLeeds\t10\nBob\tYork\x83\\n\t9\nCy\t\t" + std::string(300, 'z') + "\n";
  DocRecord* doc = s->document;
  doc->merge_data = reinterpret_cast<uint8_t*>(records.data());
  doc->merge_data_length = static_cast<uint32_t>(records.size());
  doc->data_has_header = 1;
  doc->data_field_sep = '\t';
  doc->data_record_sep = '\n';
  const std::vector<std::string> before = Paragraphs(s);
  for (int32_t n = 1; n <= 3; ++n) {
    doc->merge_record = n;
    doc->merge_state = scrivane::kMergeFromFile;
    scrivane::MergeScanStory(scrivane::MergeFindRecord(doc), s);
    fuzz::CheckStory(s);
    scrivane::MergeRestoreFields(s);
    fuzz::CheckStory(s);
    if (Paragraphs(s) != before) std::abort();
  }
  doc->merge_data = nullptr;
  doc->merge_data_length = 0;
  doc->merge_state = 0;
  TextUndoFlush(s);
  fuzz::EmptyStory(host);
  return 0;
}
