// A fixture for the tests of selections, scraps, the clipboard and editing:
// a laid-out story in one frame, the headless GUI toolkit for the clipboard,
// and helpers to select by paragraph and character index and to read the
// story back as paragraph texts and runs.
#ifndef WORDPROC_TEXT_TESTING_EDITING_FIXTURE_H_
#define WORDPROC_TEXT_TESTING_EDITING_FIXTURE_H_

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/clipboard.h"
#include "platform/ui/wx_start.h"
#include "wordproc/text/story_setup.h"
#include "wordproc/text/testing/layout_fixture.h"
#include "wordproc/text/text_clipboard.h"
#include "wordproc/text/text_edit.h"
#include "wordproc/text/text_relayout.h"
#include "wordproc/text/text_scrap.h"

namespace scrivane::testing {

class EditingTest : public LayoutTest {
 public:
  static std::string ParaText(const Paragraph* p) {
    std::string out;
    for (SListNode* l = SListFirst(&p->lines); l; l = SListNext(l))
      out.append(reinterpret_cast<const char*>(LineOf(l)->start), static_cast<size_t>(LineOf(l)->length));
    return out;
  }

 protected:
  void SetUp() override {
    LayoutTest::SetUp();
    if (HasFatalFailure()) return;
    const kro::ui::GuiToolkit got = kro::ui::StartGui(Toolkit());
    if (got == kro::ui::GuiToolkit::kNone) GTEST_SKIP() << "no display";
    gui_ = true;
    frame = NewFrame();
    ASSERT_NE(frame, nullptr);
    story = FrameStory(frame);
    story->current_frame = frame;
    world->active = frame;
  }
  void TearDown() override {
    TextClipScrapShutdown();
    if (story) TextUndoFlush(story);
    if (gui_) kro::ui::StopGui();
    LayoutTest::TearDown();
  }

  // The toolkit whose clipboard the test uses.
  virtual kro::ui::GuiChoice Toolkit() const { return kro::ui::GuiChoice::kHeadless; }

  // A new empty frame and story take the place of the current ones.
  void Fresh() {
    frame = NewFrame();
    ASSERT_NE(frame, nullptr);
    story = FrameStory(frame);
    story->current_frame = frame;
    world->active = frame;
  }

  // The story holds the texts, one paragraph each, laid out.
  void Build(const std::vector<std::string>& texts) { BuildParas(Paras(texts)); }
  void BuildParas(const std::vector<ParaSpec>& paras) {
    ASSERT_EQ(StoryBuild(story, frame, paras), 0);
    Plain(story);
    LayOutAll(story);
    Caret(0, 0);
    EXPECT_STORY_OK(story);
  }

  Paragraph* Para(int32_t index) {
    return ParaOf(static_cast<SListNode*>(SListFindNumber(&story->paras, index)));
  }

  // The position of character index of paragraph para.
  TextPosition At(int32_t para, int32_t index) {
    Paragraph* p = Para(para);
    for (SListNode* n = SListFirst(&p->lines); n; n = SListNext(n)) {
      TextLine* l = LineOf(n);
      if (index <= l->length && (index < l->length || !SListNext(n)))
        return {p, l, static_cast<uint16_t>(index)};
      index -= l->length;
    }
    TextLine* last = LineOf(p->lines.tailpred);
    return {p, last, static_cast<uint16_t>(last->length)};
  }
  void Caret(int32_t para, int32_t index) {
    const TextPosition at = At(para, index);
    story->caret.para = at.para;
    story->caret.line = at.line;
    story->caret.offset = at.offset;
    TextCaretRefresh(story);
    story->sel_start = story->sel_end = story->sel_anchor = at;
  }
  // Selects from (para, index) to (end_para, end_index); the caret at the end.
  void Select(int32_t para, int32_t index, int32_t end_para, int32_t end_index) {
    Caret(end_para, end_index);
    story->sel_start = story->sel_anchor = At(para, index);
  }

  std::vector<std::string> Texts() {
    std::vector<std::string> out;
    for (SListNode* p = SListFirst(&story->paras); p; p = SListNext(p)) out.push_back(ParaText(ParaOf(p)));
    return out;
  }
  // Runs as (start, style byte 1).
  static std::vector<std::pair<uint32_t, int>> Runs(const Paragraph* p) {
    std::vector<std::pair<uint32_t, int>> out;
    for (SListNode* r = SListFirst(&p->runs); r; r = SListNext(r))
      out.emplace_back(RunOf(r)->start, RunOf(r)->style1);
    return out;
  }
  // The clipboard's CF_TEXT, as another program would read it.
  static std::string ClipboardText() {
    std::string text;
    if (!kro::ui::OpenClipboard(nullptr)) return text;
    if (HANDLE h = kro::ui::GetClipboardData(kro::ui::CF_TEXT)) {
      const char* bytes = static_cast<const char*>(kro::ui::GlobalLock(h));
      text.assign(bytes, strnlen(bytes, kro::ui::GlobalSize(h)));
      kro::ui::GlobalUnlock(h);
    }
    kro::ui::CloseClipboard();
    return text;
  }
  // Character index of the caret in its paragraph.
  int32_t CaretIndex() {
    int32_t n = 0;
    for (SListNode* l = SListFirst(&story->caret.para->lines); LineOf(l) != story->caret.line;
         l = SListNext(l))
      n += LineOf(l)->length;
    return n + story->caret.offset;
  }
  // Gives the characters [from, to) of paragraph para the style byte.
  void Style(int32_t para, uint32_t from, uint32_t to, uint8_t style) {
    Paragraph* p = Para(para);
    TextRun* at = ParaFindRun(p, from);
    TextRun* styled = TextRunNew();
    TextRun* rest = TextRunNew();
    ASSERT_TRUE(styled && rest);
    const SListNode a = styled->node, b = rest->node;
    *styled = *at;
    *rest = *at;
    styled->node = a;
    rest->node = b;
    styled->start = from;
    styled->style1 = style;
    rest->start = to;
    for (TextRun* r : {styled, rest})
      if (GFont* font = StoryFontOf(story, r->font)) ++font->use_count;
    SListAddAfter(styled, at);
    SListAddAfter(rest, styled);
    if (at->start == from) RunDelete(at, story);
    EXPECT_STORY_OK(story);
  }

  Object* frame = nullptr;
  TextStory* story = nullptr;

 private:
  bool gui_ = false;
};

}  // namespace scrivane::testing

#endif  // WORDPROC_TEXT_TESTING_EDITING_FIXTURE_H_
