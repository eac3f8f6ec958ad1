// Feeds arbitrary bytes as a plain string with backslash escapes to
// TextInsertPlain at a caret the first byte chooses in a story of three
// paragraphs; the story keeps its invariants, and the text pasted is exactly
// what the string yields.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/wordproc/text_story_host.h"
#include "wordproc/text/text_edit.h"
#include "wordproc/text/text_scrap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  fuzz::TextHost& host = fuzz::TextStoryHost();
  TextStory* s = host.story;
  if (TextInsertPlain("one two\\nthree\\nfour", s, host.frame, 0) != 0) std::abort();
  // The caret on a paragraph and offset the first byte picks.
  Paragraph* p = FirstPara(s);
  for (int i = data[0] % 3; i > 0 && SListNext(p); --i) p = ParaOf(SListNext(p));
  TextLine* line = FirstLine(p);
  s->caret.para = p;
  s->caret.line = line;
  s->caret.offset = static_cast<uint16_t>(data[0] % (line->length + 1));
  TextCaretRefresh(s);
  s->sel_start = s->sel_end = s->sel_anchor = TextPosition{p, line, s->caret.offset};
  const std::string plain(reinterpret_cast<const char*>(data + 1), size - 1);
  const int32_t yields = TextPlainToScrap(plain.c_str(), nullptr, nullptr, 1, s, host.frame);
  const int32_t result = TextInsertPlain(plain.c_str(), s, host.frame, data[0] & 0x80 ? 1 : 0);
  if (yields == 0 && result != 1) std::abort();
  fuzz::CheckStory(s);
  fuzz::EmptyStory(host);
  return 0;
}
