// Feeds arbitrary bytes as a find text and a replace text (split at the
// first NUL; the first byte picks backward, whole word, match case and batch
// replacement) to the find and replace engine over a small story: each find
// is replaced, up to a bound, as Replace All does; the story keeps its
// invariants after every step, and the compiled patterns stay in bounds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/wordproc/text_story_host.h"
#include "wordproc/text/char_format.h"
#include "wordproc/text/text_edit.h"
#include "wordproc/text/text_find.h"
#include "wordproc/text/text_relayout.h"
#include "wordproc/text/text_scrap.h"

namespace {

constexpr int kMaxReplacements = 24;

void CheckCompiled(const std::string& text) {
  char out[kPatternMax + 1];
  FindFormatSpec spec;
  FindPatternCompile(out, text.c_str(), &spec);
  if (std::strlen(out) > static_cast<size_t>(kPatternMax) || std::strlen(spec.face) > kFindFaceMax)
    std::abort();
  FindReplaceCompile(out, text.c_str(), &spec);
  if (std::strlen(out) > static_cast<size_t>(kPatternMax)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 12) return 0;
  fuzz::TextHost& host = fuzz::TextStoryHost();
  TextStory* s = host.story;
  if (TextInsertPlain("one two cat, catalogue\\nthree\\tCat cat\\n\\nfour mouse, cat", s, host.frame, 0) != 0)
    std::abort();
  const uint8_t options = data[0];
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t split = rest.find('\0');
  const std::string find = rest.substr(0, split);
  const std::string replace = split == std::string::npos ? std::string() : rest.substr(split + 1);
  CheckCompiled(find);
  CheckCompiled(replace);

  // From the story's start (backward: from its end).
  Paragraph* p = options & 1 ? ParaOf(s->paras.tailpred) : FirstPara(s);
  TextLine* line = options & 1 ? LineOf(p->lines.tailpred) : FirstLine(p);
  s->caret.para = p;
  s->caret.line = line;
  s->caret.offset = options & 1 ? static_cast<uint16_t>(line->length) : 0;
  TextCaretRefresh(s);
  s->sel_start = s->sel_end = s->sel_anchor = TextPosition{p, line, s->caret.offset};
  s->replace_batch = options & 8 ? 1 : 0;
  for (int i = 0; i < kMaxReplacements; ++i) {
    if (!TextFind(find.c_str(), options & 1, options & 2, options & 4, s, host.frame, 0)) break;
    fuzz::CheckStory(s);
    if (options & 16) {
      TextReplaceRange(replace.c_str(), options & 32 ? kReplaceSelection : find.c_str(), s, host.frame);
      fuzz::CheckStory(s);
    }
  }
  if (s->replace_batch) {
    s->replace_batch = 0;
    TextRelayoutAll(s, 0);
    fuzz::CheckStory(s);
  }
  TextUndoFlush(s);
  fuzz::EmptyStory(host);
  return 0;
}
