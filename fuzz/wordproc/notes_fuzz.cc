// Builds stories with notes from arbitrary steps: note references inserted
// the normal way, raw marks of any id (anchors, end marks and references
// without records), note texts with any number and text, bookmarks,
// deletions through the text engine (which repairs the notes), rebuilds in
// both placements and recovery from the note area. The story keeps its
// invariants after every step; the page main text frame of a real document
// gets its pages from the program's view service.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/core_startup.h"
#include "core/variables.h"
#include "fuzz/wordproc/text_story_host.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/markers.h"
#include "wordproc/app/testing/doc_record_setup.h"
#include "wordproc/app/host_service.h"
#include "wordproc/dialogs/note_marks.h"
#include "wordproc/dialogs/note_texts.h"
#include "wordproc/dialogs/notes.h"
#include "wordproc/objects/attribute_types.h"
#include "wordproc/objects/testing/world_host.h"
#include "wordproc/text/text_edit.h"
#include "wordproc/text/text_editing.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_notes.h"
#include "wordproc/text/text_scrap.h"
#include "wordproc/text/text_caret.h"
#include "wordproc/text/text_select.h"
#include "wordproc/text/text_services.h"

namespace {

// Caps the steps of one input, so even a file of the full 4096 bytes ends after 40 of them.
constexpr int kMaxSteps = 40;

// Made once by Start and shared by every input; body is the frame that holds story, and both stay
// in place from run to run.
struct Host {
  DocRecord* record;
  DocWorld* world;
  Object* body;
  TextStory* story;
};

// The order matters: types and text services are in place before the document record is made, and
// the note lists are set up before the world that is built on that record. A failure aborts, since
// no input could run without this setup.
Host Start() {
  if (kro::CoreStartup() != 0) std::abort();
  // Static because the record and world made here go on being used after Start returns.
  static scrivane::testing::WorldHost host;
  if (GroupTypesRegister() != 0 || TextFrameRegister() != 0) std::abort();
  TextServices services{};
  services.marker_ref_add = &MarkerRefAdd;
  scrivane::NotesFillTextServices(&services);
  TextSetServices(&services);
  KROSetVariable(KROV_VIEWSERVICE, reinterpret_cast<intptr_t>(&scrivane::ViewServiceFunc));
  DocRecord* record = nullptr;
  if (scrivane::testing::NewDocRecord("Arial", &record) != 0) std::abort();
  if (!MarkersInit(record)) std::abort();
  SListNew(&record->note_texts);
  SListNew(&record->free_note_numbers);
  PageSetup setup{};
  setup.width = 595440;
  setup.height = 843336;
  setup.margin_top = setup.margin_bottom = setup.margin_left = setup.margin_right = 72000;
  setup.columns = 1;
  setup.gap = 18000;
  setup.across = setup.down = 1;
  DocWorld* world = nullptr;
  if (DocWorldNew(&world, &setup, record) != 0) std::abort();
  record->world = world;
  Object* body = DocFindFrame(world, 0);
  if (!body) std::abort();
  body->flags |= kObjectActive;
  world->active = body;
  TextStory* story = FrameStory(body);
  story->current_frame = body;
  return Host{record, world, body, story};
}

// Hands out the input from front to back. Reads past the end give 0, so a step cut short by the
// end of the data still runs to completion.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool more() const { return at_ < size_; }
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t word() { return static_cast<uint16_t>(byte() << 8 | byte()); }
  std::string text() {
    // Gives lengths from 0 to 47: a byte of 50 asks for 2 characters. Fewer come back when the
    // input ends first, and a zero byte inside ends the text early for callers that pass c_str().
    const size_t length = byte() % 48;
    std::string out;
    for (size_t i = 0; i < length && more(); ++i) out += static_cast<char>(byte());
    return out;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// A position of the story chosen by two bytes.
TextPosition Pick(TextStory* s, Input& in) {
  const int32_t paras = SListLength(&s->paras);
  // Wraps the byte onto a real paragraph: with 3 paragraphs a 7 picks index 1. The story must hold
  // at least one paragraph here. The second byte goes to StoryPosition as it is, from 0 to 255.
  const int32_t para = in.byte() % paras;
  return scrivane::StoryPosition(s, scrivane::StoryPlace{para, in.byte()});
}

void Caret(TextStory* s, const TextPosition& at) { scrivane::StorySelect(s, at, at); }

// Undoes what one input left behind, because the next one starts from the same document. The guard
// is raised before the text goes and lowered only after the notes, the markers and the frame
// reserves are cleared.
void Reset(Host& h) {
  TextStory* s = h.story;
  h.record->note_guard = 1;  // the emptying is no user deletion
  TextSelectAll(s, h.body, 0);
  // Selecting all of an empty story leaves both ends at one place; the deletion is skipped then,
  // since a nonzero answer from it would abort.
  const bool empty = s->sel_start.line == s->sel_end.line && s->sel_start.offset == s->sel_end.offset;
  if (!empty && TextDeleteRange(s, h.body) != 0) std::abort();
  TextUndoFlush(s);
  fuzz::CheckStory(s);
  NoteTextListFree(h.record);
  MarkersFree(h.record);
  if (!MarkersInit(h.record)) std::abort();
  while (void* node = SListRemHead(&h.record->free_note_numbers)) MemRelease(node);
  // Walks the whole chain of linked frames, so no space reserved at a frame's foot is carried into
  // the next input.
  for (Object* f = h.body; f; f = FrameLink(f)->next) FrameLink(f)->bottom_reserve = 0;
  h.record->note_guard = 0;
}

}  // namespace

// The two leading bytes set the note offset and the placement, hence the least size of 2; the rest
// is read as steps.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 1 << 12) return 0;
  static Host h = Start();
  TextStory* s = h.story;
  Input in(data, size);
  h.world->active = h.body;
  // Taken as signed, so 0xFF means -1 and the offset runs from -128 to 127.
  h.record->note_offset = static_cast<int16_t>(static_cast<int8_t>(in.byte()));
  h.record->note_settings[kNotePlacementAt] = in.byte() & 1;
  if (TextInsertPlain("Alpha beta gamma\\nDelta epsilon zeta\\nEta theta", s, h.body, 0) != 0) std::abort();
  fuzz::CheckStory(s);
  // One remaining byte is enough to start a step; its other reads then give 0.
  for (int step = 0; step < kMaxSteps && in.more(); ++step) {
    switch (in.byte() % 8) {
      case 0: {
        Caret(s, Pick(s, in));
        const int32_t id = scrivane::NoteInsert(s, 1);
        // A negative id means no note was made. Its text bytes are then left unread and become the
        // next steps.
        if (id >= 0) {
          NoteText* note = NoteTextNew(id, in.text().c_str());
          // Adding before the tail node appends the text at the end of the list.
          if (note) SListAddBefore(note, &h.record->note_texts.tail);
        }
        break;
      }
      case 1: {
        Caret(s, Pick(s, in));
        const uint8_t character = in.byte() & 1 ? kCharMarker : kCharMarker2;
        // The id is any 16-bit value, so the mark may match no note text or repeat an id already
        // in use.
        scrivane::NoteInsertMark(s, h.body, character, in.word());
        break;
      }
      case 2: {
        TextPosition from = Pick(s, in), to = Pick(s, in);
        // The two picks come in any order, so they are swapped when the second lies earlier; the
        // selection runs forwards. Equal picks select nothing and delete nothing.
        if (scrivane::StoryPlaceOf(s, to) < scrivane::StoryPlaceOf(s, from)) std::swap(from, to);
        scrivane::StorySelect(s, from, to);
        if (!(from.line == to.line && from.offset == to.offset)) TextDeleteSelection(0, s);
        break;
      }
      case 3:
        // The placement can change in mid-story, so the rebuild also meets notes laid out under
        // the other one.
        h.record->note_settings[kNotePlacementAt] = in.byte() & 1;
        scrivane::NoteTextsRebuild(h.body, s);
        break;
      case 4:
        scrivane::NoteTextsRecover(h.body, s);
        break;
      case 5:
        Caret(s, Pick(s, in));
        scrivane::BookmarkInsert(in.text().c_str(), s);
        break;
      case 6: {
        // The number is free of any reference in the story and may be negative: 0xFFFF becomes -1.
        NoteText* note = NoteTextNew(static_cast<int16_t>(in.word()), in.text().c_str());
        if (note) SListAddBefore(note, &h.record->note_texts.tail);
        break;
      }
      default:
        Caret(s, Pick(s, in));
        // Backspace is left out at offset 0 of the story's first line, where nothing stands before
        // the caret.
        if (s->caret.offset > 0 || s->caret.line != FirstLine(FirstPara(s))) TextBackspace(s);
        break;
    }
    fuzz::CheckStory(s);
    // Each step starts with the body as the active frame, whatever the last one made active.
    h.world->active = h.body;
  }
  TextUndoFlush(s);
  Reset(h);
  return 0;
}
