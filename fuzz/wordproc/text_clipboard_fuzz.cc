// Feeds arbitrary bytes as another program's clipboard text: the conversion
// to a plain string, then its paste into an empty story. The story keeps its
// invariants, it has one paragraph more than the input has line ends, and no
// pasted byte is a field code, a marker or a control other than a tab.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/wordproc/text_story_host.h"
#include "wordproc/text/text_scrap.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  const auto* text = reinterpret_cast<const char*>(data);
  const std::string plain = TextForeignToPlain(text, size);

  // Line ends of the input (CR LF, CR, LF) up to its first NUL.
  int32_t line_ends = 0;
  bool any_text = false;
  for (size_t i = 0; i < size && data[i]; ++i) {
    if (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n') ++i;
    if (data[i] == '\r' || data[i] == '\n')
      ++line_ends;
    else
      any_text = true;
  }
  int32_t marks = 0;
  for (size_t i = 0; i < plain.size(); ++i) {
    const auto c = static_cast<uint8_t>(plain[i]);
    if (c == '\\') {
      Check(i + 1 < plain.size() && static_cast<uint8_t>(plain[i + 1]) == kPlainParaMark);
      ++i;
      continue;
    }
    if (c == kPlainParaMark) ++marks;
    Check(c == kPlainBackslash || c == '\t' || (c >= 32 && c < 128) || c >= 160);
  }
  Check(marks == line_ends);

  fuzz::TextHost& host = fuzz::TextStoryHost();
  TextStory* s = host.story;
  const int32_t result = TextInsertPlain(plain.c_str(), s, host.frame, 0);
  fuzz::CheckStory(s);
  if (result == 0) {
    Check(any_text);
    Check(SListLength(&s->paras) == line_ends + 1);
    for (SListNode* p = SListFirst(&s->paras); p; p = SListNext(p))
      for (SListNode* l = SListFirst(&ParaOf(p)->lines); l; l = SListNext(l))
        for (int32_t i = 0; i < LineOf(l)->length; ++i) {
          const uint8_t c = LineOf(l)->start[i];
          Check(c == '\t' || (c >= 32 && c < 128) || c >= 160);
        }
  }
  fuzz::EmptyStory(host);
  return 0;
}
