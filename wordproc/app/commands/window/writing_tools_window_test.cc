// The writing tools in the program's window on the display, over the
// program's own "Spell" folder: a word typed with checking as one types on,
// Spell Check replacing a word and asking about a double word, and the
// thesaurus on a selected word. Screenshots of both dialogs go beside the
// test's output.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/wx_start.h"
#include "platform/win/prompts.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/shell.h"
#include "wordproc/app/testing/program_window.h"
#include "wordproc/dialogs/spell_check_dialog.h"
#include "wordproc/dialogs/spell_glue.h"
#include "wordproc/dialogs/thesaurus_dialog.h"
#include "wordproc/text/text_caret.h"
#include "wordproc/text/text_edit.h"
#include "wordproc/text/text_editing.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_relayout.h"
#include "wordproc/text/text_scrap.h"
#include "wordproc/text/text_story.h"

namespace scrivane {
namespace {

using namespace kro::ui;
namespace prompt_script = kro::win::prompt_script;

// Counts the beeps the desktop would sound and hands every prompt on to the
// backend it stands in front of (the GUI layer's rings its own bell without
// a record), or to the headless one when none was installed.
class BeepCounter final : public kro::win::PromptBackend {
 public:
  BeepCounter() : previous_(kro::win::SetPromptBackend(this)) {
    if (previous_ == nullptr) previous_ = kro::win::HeadlessPromptBackend();
  }
  ~BeepCounter() override {
    kro::win::SetPromptBackend(previous_ == kro::win::HeadlessPromptBackend() ? nullptr : previous_);
  }
  int ShowMessageBox(HWND owner, std::string_view text, std::string_view caption, UINT type) override {
    return previous_->ShowMessageBox(owner, text, caption, type);
  }
  void Beep(UINT type) override {
    ++beeps;
    previous_->Beep(type);
  }
  bool Flash(HWND window, bool invert) override { return previous_->Flash(window, invert); }
  int beeps = 0;

 private:
  kro::win::PromptBackend* previous_;
};

std::vector<std::string> Items(CDialogItem* list) {
  std::vector<std::string> out;
  for (int i = 0; i < list->GetCount(); ++i) out.push_back(list->GetText(i));
  return out;
}

class WritingToolsWindowTest : public ::scrivane::testing::ProgramWindowTest {
 protected:
  void SetUp() override {
    ProgramWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    dialog_script::Reset();
    Settle();
    DocRecord* doc = Doc()->record();
    doc->world->active = DocFindFrame(doc->world, kRoleBody);
    ASSERT_NE(doc->world->active, nullptr);
    story = FrameStory(doc->world->active);
    doc->autocorrect = doc->capitalise_days = 0;
  }
  void TearDown() override {
    dialog_script::Reset();
    ProgramWindowTest::TearDown();
  }
  // Keys as the view receives them.
  void Type(const std::string& text) {
    for (char c : text) View()->SendMessage(WM_CHAR, static_cast<uint8_t>(c), 0);
    Settle();
  }
  void Paint() {
    WaitServingGui([] { return false; }, 400);
  }
  std::string Text() {
    char text[256] = {};
    Object* frame = Doc()->record()->world->active;
    TextSelectAll(story, frame, 0);
    TextGetSelection(text, sizeof text, 0, kSelectionRaw, story);
    TextGoToFirstFrame(story, frame);
    return text;
  }
  void ToStart() { TextGoToFirstFrame(story, Doc()->record()->world->active); }

  TextStory* story = nullptr;
};

TEST_F(WritingToolsWindowTest, TypingAnUnknownWordFlashesAndBeeps) {
  BeepCounter counter;
  Doc()->record()->spell_as_you_type = 1;
  prompt_script::Reset();
  Type("recieve ");
  int flashes = 0;
  for (const kro::win::PromptRecord& r : prompt_script::Shown())
    flashes += r.kind == kro::win::PromptKind::kFlash;
  EXPECT_EQ(flashes, 1);
  EXPECT_EQ(counter.beeps, 1);
  EXPECT_EQ(Text(), "recieve ");
  // A known word alerts nothing.
  Type("receive ");
  EXPECT_EQ(counter.beeps, 1);
  Doc()->record()->spell_as_you_type = 0;
  SpellLexiconsClose(Doc()->record());
}

TEST_F(WritingToolsWindowTest, SpellCheckReplacesThenAsksAboutTheDoubleWord) {
  Type("Teh cat sat on on the mat");
  ToStart();
  std::string unknown, replacement;
  std::vector<std::string> suggestions;
  prompt_script::Reset();
  prompt_script::Push(IDYES);
  dialog_script::Push([&](CDialog* d) {
    Paint();
    Screenshot("spell_check_dialog");
    unknown = d->GetDlgItemText(kSpellUnknown);
    replacement = d->GetDlgItemText(kSpellReplaceWith);
    suggestions = Items(d->GetDlgItem(kSpellSuggestions));
    d->GetDlgItem(kSpellReplace)->UserClick();
    d->EndDialog(IDCANCEL);
  });
  Menu(32785);  // Tools > Spell Check...
  EXPECT_EQ(unknown, "Teh");
  EXPECT_EQ(replacement, "The");
  ASSERT_FALSE(suggestions.empty());
  EXPECT_EQ(suggestions[0], "The");
  std::vector<std::string> texts;
  for (const kro::win::PromptRecord& r : prompt_script::Shown())
    if (r.kind == kro::win::PromptKind::kMessageBox) texts.push_back(r.text);
  ASSERT_GE(texts.size(), 1u);
  EXPECT_EQ(texts[0], "Delete double word:\n'on'?");
  EXPECT_EQ(Text(), "The cat sat on the mat");
  View()->Invalidate(FALSE);
  Settle();
  Screenshot("spell_check_after");
}

TEST_F(WritingToolsWindowTest, ThesaurusListsMeaningsAndSynonyms) {
  Type("I am happy today");
  ToStart();
  Paragraph* p = FirstPara(story);
  story->sel_start = story->sel_anchor = TextPosition{p, FirstLine(p), 5};
  story->sel_end = TextPosition{p, FirstLine(p), 10};
  story->caret.para = p;
  story->caret.line = FirstLine(p);
  story->caret.offset = 10;
  std::vector<std::string> meanings, synonyms;
  std::string word, info;
  dialog_script::Push([&](CDialog* d) {
    Paint();
    word = d->GetDlgItemText(kThesWord);
    meanings = Items(d->GetDlgItem(kThesMeanings));
    synonyms = Items(d->GetDlgItem(kThesSynonyms));
    info = d->GetDlgItemText(kThesInfo);
    Screenshot("thesaurus_dialog");
    d->EndDialog(IDCANCEL);
  });
  Menu(32802);  // Tools > Thesaurus...
  EXPECT_EQ(word, "happy");
  EXPECT_GE(meanings.size(), 3u);
  EXPECT_FALSE(synonyms.empty());
  EXPECT_EQ(info.rfind("happy: ", 0), 0u) << info;
  EXPECT_EQ(Text(), "I am happy today") << "Cancel changes nothing";
}

}  // namespace
}  // namespace scrivane
