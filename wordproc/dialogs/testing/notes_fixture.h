// A fixture for the notes' tests: the dialogs fixture with the document's
// page main text frame active (its chain growing through the program's own
// view service), the notes' hooks in the text engine, the marker lists, and
// helpers that read marks, records and note texts back.
#ifndef WORDPROC_DIALOGS_TESTING_NOTES_FIXTURE_H_
#define WORDPROC_DIALOGS_TESTING_NOTES_FIXTURE_H_

#include <string>
#include <utility>
#include <vector>

#include "wordproc/app/markers.h"
#include "wordproc/dialogs/note_marks.h"
#include "wordproc/dialogs/note_texts.h"
#include "wordproc/dialogs/notes.h"
#include "wordproc/dialogs/testing/dialogs_fixture.h"
#include "wordproc/text/text_notes.h"
#include "wordproc/text/text_services.h"

namespace scrivane::testing {

class NotesTest : public DialogsTest {
 protected:
  void SetUp() override {
    DialogsTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    UseRealViewService();
    saved_services_ = TextGetServices();
    TextServices services = saved_services_;
    services.marker_ref_add = &MarkerRefAdd;
    NotesFillTextServices(&services);
    TextSetServices(&services);
    if (!record->bookmarks.head) {
      ASSERT_TRUE(MarkersInit(record));
    }
    if (!record->note_texts.head) SListNew(&record->note_texts);
    SListNew(&record->free_note_numbers);
    record->note_offset = 1;
    body = Body();
    ASSERT_NE(body, nullptr);
    frame = body;
    story = FrameStory(body);
    story->current_frame = body;
    // The frame being edited is the selected object, as in the program.
    body->flags |= kObjectActive;
    world->active = body;
    ready_ = true;
  }
  void TearDown() override {
    if (ready_) {
      NoteTextListFree(record);
      BookmarkNamesFree(record);
      MarkersFree(record);
      while (void* node = SListRemHead(&record->free_note_numbers)) MemRelease(node);
      TextSetServices(&saved_services_);
    }
    DialogsTest::TearDown();
  }

  // The body holds the texts, laid out.
  void BodyText(const std::vector<std::string>& texts) { ASSERT_NO_FATAL_FAILURE(Build(texts)); }
  void Placement(bool foot) { record->note_settings[kNotePlacementAt] = foot ? kNotesAtFoot : 0; }

  // Inserts a note reference at (para, index) and appends its text in note
  // order (as the Notes dialog's Apply does).
  int32_t AddNote(int32_t para, int32_t index, const std::string& text) {
    Caret(para, index);
    const int32_t id = NoteInsert(story, 1);
    if (id < 0) return id;
    for (auto* n = Notes(); n; n = Next(n))
      if (n->number >= id) ++n->number;
    NoteText* note = NoteTextNew(id, text.c_str());
    NoteText* before = Notes();
    while (before && before->number < id) before = Next(before);
    void* at = before ? static_cast<void*>(&before->node) : static_cast<void*>(&record->note_texts.tail);
    SListAddBefore(note, at);
    return id;
  }
  void Rebuild() { NoteTextsRebuild(body, story); }

  NoteText* Notes() { return reinterpret_cast<NoteText*>(SListFirst(&record->note_texts)); }
  static NoteText* Next(NoteText* n) { return reinterpret_cast<NoteText*>(SListNext(&n->node)); }
  std::vector<std::pair<int32_t, std::string>> NoteList() {
    std::vector<std::pair<int32_t, std::string>> out;
    for (auto* n = Notes(); n; n = Next(n)) out.emplace_back(n->number, n->text);
    return out;
  }
  // Ids of the marks on character 6 (5 for bookmarks), in story order.
  std::vector<int32_t> MarkIds(uint8_t character = kCharMarker2) {
    std::vector<int32_t> out;
    for (const NoteMark& m : NoteMarksOf(story, character)) out.push_back(m.id());
    return out;
  }
  std::vector<std::pair<int32_t, std::string>> Records() {
    std::vector<std::pair<int32_t, std::string>> out;
    for (SListNode* n = SListFirst(&record->bookmarks); n; n = SListNext(n)) {
      auto* b = reinterpret_cast<Bookmark*>(n);
      out.emplace_back(b->id, b->name);
    }
    return out;
  }
  // Paragraph texts with mark characters shown as '#'.
  std::vector<std::string> Shown() {
    std::vector<std::string> out = Texts();
    for (std::string& t : out)
      for (char& c : t)
        if (c == kCharMarker || c == kCharMarker2) c = '#';
    return out;
  }
  static std::string LineText(const TextLine* l) {
    return std::string(reinterpret_cast<const char*>(l->start), static_cast<size_t>(l->length));
  }

  Object* body = nullptr;

 private:
  TextServices saved_services_{};
  bool ready_ = false;
};

}  // namespace scrivane::testing

#endif  // WORDPROC_DIALOGS_TESTING_NOTES_FIXTURE_H_
