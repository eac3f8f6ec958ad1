/*
 * Answers the messages sent to text frames and to the story attribute they share, and registers
 * both types. TextFrameMsgFunc finds the frame's story, notes the frame in it for certain
 * messages, and passes each message to a handler or to the plain object function. Frames of a
 * chain are joined by the next and prev fields of their link records and share one story, which is
 * set up at adoption. Paragraphs of a story that is not set up wait in its scrap fields. Loading
 * collects the places of previous frames in a global list, and TextFrameChainsRestore joins the
 * chains from it afterwards.
 */
#include "wordproc/text/text_frame.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/commands.h"
#include "core/gdraw.h"
#include "core/host_services.h"
#include "core/variables.h"
#include "core/object_io.h"
#include "core/registry.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/doc/style_records.h"
#include "wordproc/text/char_format.h"
#include "wordproc/text/column_geometry.h"
#include "wordproc/text/frame_geometry.h"
#include "wordproc/text/para_format.h"
#include "wordproc/text/story_setup.h"
#include "wordproc/text/text_caret.h"
#include "wordproc/text/text_chunks.h"
#include "wordproc/text/text_commands.h"
#include "wordproc/text/text_caret_show.h"
#include "wordproc/text/text_draw.h"
#include "wordproc/text/text_frame_key.h"
#include "wordproc/text/text_layout.h"
#include "wordproc/text/text_line.h"
#include "wordproc/text/text_redraw.h"
#include "wordproc/text/text_relayout.h"
#include "wordproc/text/text_editing.h"
#include "wordproc/text/text_scrap.h"
#include "wordproc/text/text_select.h"
#include "wordproc/text/text_notes.h"
#include "wordproc/text/text_services.h"

namespace {

constexpr uint32_t kAttrMeasure = KROFourCC("MEAS");
constexpr uint32_t kAttrRepel = KROFourCC("REPL");
constexpr uint32_t kAttrBorder = KROFourCC("BRDR");
constexpr uint32_t kAttrColour = KROFourCC("COLR");
constexpr uint32_t kAttrNumber = KROFourCC("NUMB");
constexpr uint32_t kAttrSwitch = KROFourCC("FLAG");
constexpr uint32_t kGroupPosition = KROFourCC("GPOS");

constexpr uint32_t kFrameTypeFlags = 0xF0;
constexpr int32_t kTextVersion = 100;
constexpr int32_t kRequestVersionAnswer = 8;
constexpr char kMarkersChanged[] = "MarkersChanged";

// The frame's slots, each with the position group.
// clang-format off
const uint32_t kFrameSlotTypes[] = {
    kAttrMeasure, kGroupPosition, kAttrMeasure, kGroupPosition, kAttrMeasure, kGroupPosition,      // 0-2
    kAttrMeasure, kGroupPosition, kAttrRepel,   kGroupPosition, kAttrMeasure, kGroupPosition,      // 3-5
    kAttrBorder,  kGroupPosition, kAttrColour,  kGroupPosition, kAttrMeasure, kGroupPosition,      // 6-8
    kAttrColour,  kGroupPosition, kAttrMeasure, kGroupPosition, kAttrMeasure, kGroupPosition,      // 9-11
    kAttrMeasure, kGroupPosition, kAttrMeasure, kGroupPosition, kAttrNumber,  kGroupPosition,      // 12-14
    kAttrMeasure, kGroupPosition, kAttrSwitch,  kGroupPosition, kTextAttributeId, kGroupPosition,  // 15-17
    0};
// clang-format on

TagItem kTextRegistration[] = {
    {KRORegAttribute, static_cast<TagData>(kTextAttributeId)},
    {KRORegDataSize, static_cast<TagData>(sizeof(TextStory))},
    {KRORegMsgFunc, reinterpret_cast<TagData>(&TextMsgFunc)},
    {KRORegName, reinterpret_cast<TagData>("Text")},
    {KRORegDescription, reinterpret_cast<TagData>("The text of a chain of text frames")},
    {KRORegVersion, kTextVersion},
    {KRORegObject, static_cast<TagData>(kTextFrameId)},
    {KRORegDataSize, static_cast<TagData>(sizeof(TextFrameLink))},
    {KRORegMsgFunc, reinterpret_cast<TagData>(&TextFrameMsgFunc)},
    {KRORegDepends, reinterpret_cast<TagData>(kFrameSlotTypes)},
    {KRORegName, reinterpret_cast<TagData>("Text Frame")},
    {KRORegFlags, kFrameTypeFlags},
    {TagEnd, 0},
};

// Takes off both types in one call; it is also the way back when TextFrameRegister fails at its
// second step.
void UnregisterTypes() {
  KROUnregister(KRORegObject, static_cast<TagData>(kTextFrameId), KRORegAttribute,
                static_cast<TagData>(kTextAttributeId), TagEnd);
}

// The selection layer's record of message 22.
struct SelectQuery {
  int32_t state;
  int32_t reason;  // 2: button release
  int32_t x, y;
  uint16_t flags;  // bit 0: extend
};

// The document pointer is the mark of a story in use. TextMsgFunc zeroes a new story, so handlers
// that need paragraphs or a document turn it away until adoption has set it up.
bool Initialised(const TextStory* story) { return story && story->document; }

// Moves every paragraph of from to the end of an empty list to (made empty
// first); list headers cannot be copied.
void MoveParas(SList* from, SList* to) {
  // SListNew forgets whatever the target linked, so a target must hold nothing that is still
  // needed. The nodes themselves move: afterwards the source list is empty and the paragraphs have
  // a single owner.
  SListNew(to);
  // The head is tested first because a list that was only zeroed, without SListNew, has a null
  // head.
  if (from->head && !SListIsEmpty(from)) SListMove(to, from->head, from->tailpred);
  TextRecordsChanged();
}

// Messages before which the frame becomes the story's message frame.
bool RecordsMessageFrame(int32_t message) {
  static constexpr int32_t kMessages[] = {0,  1,  2,  3,  4,  5,  8,  20, 22, 23, 25, 27, 28, 29, 30, 31, 38,
                                          40, 42, 43, 44, 45, 46, 47, 48, 49, 50, 53, 54, 55, 56, 58, 59};
  for (int32_t m : kMessages)
    if (m == message) return true;
  return false;
}

int32_t NewFrame(Object* frame, void* source, intptr_t value) {
  if (int32_t err = ObjectMsgFunc(frame, KROMsgNew, source, value)) return err;
  // Value 1 fills the slots with defaults; with other values they stay as the object function left
  // them, which keeps the settings of a copy.
  if (value == 1) {
    FrameSlotSet(frame, kSlotTopMargin, kFrameDefaultMargin);
    FrameSlotSet(frame, kSlotBottomMargin, kFrameDefaultMargin);
    FrameSlotSet(frame, kSlotLeftMargin, kFrameDefaultMargin);
    FrameSlotSet(frame, kSlotRightMargin, kFrameDefaultMargin);
    FrameSlotSet(frame, kSlotColumns, 1);
    FrameSlotSet(frame, kSlotGap, kFrameDefaultGap);
    FrameSlotSet(frame, kSlotFill, kFrameNoFill);
    FrameSlotSet(frame, kSlotBorderWidth, 0);
  }
  // A copied record (or one about to be loaded) keeps nothing of its chain.
  TextFrameLink* link = FrameLink(frame);
  // A copied next or prev would name the source's neighbours, which do not point back at this
  // frame, and freeing the copy would then rewrite their links.
  link->next = link->prev = nullptr;
  link->index = 0;
  // Until KROMsgSetPosition sets this to 1, geometry changes of the frame are not passed on to the
  // story.
  link->relayout = 0;
  std::memset(link->column_state, 0, sizeof link->column_state);
  link->bottom_reserve = 0;
  TextStory* story = FrameStory(frame);
  if (story && !story->current_frame) story->current_frame = frame;
  return 0;
}

void ForgetPendingLink(const Object* frame);

int32_t FreeFrame(Object* frame, TextStory* story) {
  // An entry left in the list would make TextFrameChainsRestore follow a frame that no longer
  // exists.
  ForgetPendingLink(frame);
  TextViewCall(frame, kViewOpBlinking, 0, 0);
  TextFrameLink* link = FrameLink(frame);
  // The story falls back on the previous frame, which is null when the chain's first frame goes;
  // Relayout looks for a current frame again in that case.
  if (story && story->current_frame == frame) story->current_frame = link->prev;
  if (story && story->message_frame == frame) story->message_frame = nullptr;
  if (Initialised(story)) {
    if (story->document->ruler_frame == frame) story->document->ruler_frame = nullptr;
    // Tested before the links are cleared below, as they tell whether the frame belonged to a
    // chain.
    if (link->next || link->prev) --story->frames_in_chain;
  }
  // Closes the gap: with A, B and C in a chain, freeing B sets A's next to C and C's prev to A.
  if (link->prev) FrameLink(link->prev)->next = link->next;
  if (link->next) FrameLink(link->next)->prev = link->prev;
  link->next = link->prev = nullptr;
  // Comes last because the steps above still read the frame and its link record.
  return ObjectMsgFunc(frame, KROMsgFree, nullptr, 0);
}

int32_t LinkFrame(Object* frame, TextStory* story, Object* next) {
  TextFrameLink* link = FrameLink(frame);
  // No next frame means a cut: both sides forget each other, so neither is left with a one-way
  // link.
  if (!next) {
    if (link->next) FrameLink(link->next)->prev = nullptr;
    link->next = nullptr;
    return 0;
  }
  // A target of another type has no link record of this kind, and a frame linked to itself would
  // be an endless chain. Both are ignored and answered with 0, like a success.
  if (next->def != frame->def || next == frame) return 0;
  link->next = next;
  TextFrameLink* next_link = FrameLink(next);
  next_link->prev = frame;
  if (link->index == 0 && story) story->current_frame = frame;
  // The new follower counts as placed from now on, so that its geometry changes reach the story.
  next_link->relayout = 1;
  // The index is the distance from the first frame, so linking must run from the front: joining B
  // to C before A to B would give C the index 1 instead of 2.
  next_link->index = link->index + 1;
  Attribute* text = FrameSlotAttribute(frame, kSlotStory);
  // Connecting gives the follower the story of this frame in place of its own; a frame that
  // already shares the attribute is left alone.
  if (text && FrameSlotAttribute(next, kSlotStory) != text) {
    if (int32_t err = ObjectConnectAttrib(next, text, kSlotStory, 1)) return err;
  }
  if (Initialised(story)) ++story->frames_in_chain;
  return 0;
}

int32_t Adopt(Object* frame, TextStory* story, intptr_t value) {
  // Value 1 brings the frame into a document: the story is set up once, by the first frame
  // adopted, and the waiting paragraphs are pasted into it. Other values take the frame out, and
  // the text of a free frame goes back to waiting.
  if (value == 1) {
    if (story && !Initialised(story)) {
      if (int32_t err = StoryInit(story, frame)) return err;
      ++story->frames_in_chain;
      if (story->scrap_mode != kScrapNone && story->scrap_list) {
        // The pending paragraphs move into a scrap record for the paste; a
        // shared scrap's go back to the story that owns them.
        TextScrap scrap{};
        MoveParas(story->scrap_list, &scrap.paras);
        scrap.memory = story->scrap_memory;
        scrap.length = story->scrap_length;
        TextPasteScrap(&scrap, story, frame, 0);
        // An owned scrap has served its purpose after the paste. A shared one belongs to another
        // story, so its nodes must return to that story's list, or the source would lose its text.
        if (story->scrap_mode == kScrapOwned) {
          TextScrapFree(&scrap, story);
        } else {
          MoveParas(&scrap.paras, story->scrap_list);
        }
        story->scrap_mode = kScrapNone;
        story->scrap_list = nullptr;
        story->scrap_memory = nullptr;
        story->scrap_length = 0;
      }
    }
  } else {
    // Out of the document the frame has no placement, so geometry changes are ignored until it is
    // positioned again.
    FrameLink(frame)->relayout = 0;
    if (Initialised(story) && !IsPageFrame(frame)) {
      TextSelectAll(story, frame, 0);
      TextScrap scrap{};
      SListNew(&scrap.paras);
      // The text is copied out before StoryFree drops the live paragraphs, and the scrap fields
      // are filled after it. If the copy fails, the partial scrap is freed and the story stays as
      // it was, so the text is not lost.
      if (TextCopyToScrap(&scrap, story, frame, 0) == 0) {
        StoryFree(story);
        MoveParas(&scrap.paras, &story->scrap_paras);
        story->scrap_list = &story->scrap_paras;
        story->scrap_memory = scrap.memory;
        story->scrap_length = scrap.length;
        story->scrap_mode = kScrapOwned;
      } else {
        TextScrapFree(&scrap, story);
        TextTrackSelection(story, frame, 0, 0);
      }
    }
  }
  return ObjectMsgFunc(frame, KROMsgAdopt, nullptr, value);
}

// The chain record as the object's data in the object file: its 32-bit
// little-endian form, whatever this build's pointers are. Where the next and
// previous frames were, a free frame keeps its previous frame's place:
// page number (signed 16 bits) and, below it, that frame's index on the page
// counted from the last object back, master copies skipped, plus 1. 0 says
// no previous frame (or one in a group, which the place cannot name).
constexpr int32_t kPlaceWord = 4;

// The 16-bit page number the host's page queries take (-2 and -1 the masters).
int32_t HostPage(const Object* object) { return object->page >= 65534 ? object->page - 65536 : object->page; }

// The slot variable carries the page number into the host call and the page record's address out
// of it. No document, a failed call or a null record gives null.
SList* PageObjects(void* document, int32_t page) {
  if (!document) return nullptr;
  intptr_t slot = page;
  if (TextHostCall(document, kro::kHostOpPages, reinterpret_cast<intptr_t>(&slot), kro::kPagesRecord, 0) ||
      !slot)
    return nullptr;
  return &reinterpret_cast<KROPage*>(slot)->objects;
}

// Walks a page's objects from the last, master copies skipped.
template <typename Visit>
void FromEnd(SList* list, Visit visit) {
  // The walk ends at the list header, the one node without a predecessor. The cast relies on the
  // list node being the first member of an Object.
  for (SListNode* n = list->tailpred; n && n->pred; n = n->pred) {
    auto* o = reinterpret_cast<Object*>(n);
    if (o->flags & kObjectMasterCopy) continue;
    if (visit(o)) return;
  }
}

// The third unskipped object from the end of page 2 gives 0x00020003. The count stops at 0xFFFF so
// that it cannot spill into the page half, and an object beyond that gets 0, the mark for no
// place.
uint32_t PlaceOf(void* document, const Object* frame) {
  if (!frame || (frame->flags & kObjectMasterCopy)) return 0;
  SList* list = PageObjects(document, HostPage(frame));
  if (!list) return 0;
  uint32_t index = 0, found = 0;
  FromEnd(list, [&](Object* o) {
    ++index;
    if (o == frame) found = index;
    return o == frame || index >= 0xFFFF;
  });
  return found ? (static_cast<uint32_t>(static_cast<uint16_t>(HostPage(frame))) << 16) | found : 0;
}

// Undoes PlaceOf with the same walk: the low half is counted down to 0 from the page's last
// object, and the high half is read as signed, so 0xFFFF is page -1 again. The result holds while
// the objects behind the wanted one are as many as when the place was taken.
Object* ObjectAtPlace(void* document, uint32_t place) {
  SList* list = PageObjects(document, static_cast<int16_t>(place >> 16));
  uint32_t left = place & 0xFFFF;
  Object* found = nullptr;
  // A count of 0 must be kept out, since counting down an unsigned 0 would wrap to a huge number.
  if (list && left)
    FromEnd(list, [&](Object* o) {
      if (--left == 0) found = o;
      return left == 0;
    });
  return found;
}

// Free frames read with a previous frame's place, linked once every page is
// in (the previous frame may come on a later page).
struct PendingLink {
  Object* frame;
  uint32_t place;
};
// Filled by LoadLink, thinned when a waiting frame is freed, and emptied by
// TextFrameChainsRestore. The frames are not owned.
std::vector<PendingLink> g_pending_links;

int32_t SaveLink(Object* frame, KROSaver* saver, intptr_t pass) {
  if (pass == kro::kSaveSizePass) {
    // An unknown size is a marker, not a number, and must not be added to. The amount added here
    // has to equal what the data pass writes below.
    if (saver->size != kro::kSizeUnknown) saver->size += kFrameLinkFileBytes;
    return 0;
  }
  uint8_t bytes[kFrameLinkFileBytes];
  TextFrameLinkEncode(FrameLink(frame), bytes);
  // Only a free frame with a previous frame has its word overwritten; in other cases the word
  // stays as the encoder left it.
  if (!IsPageFrame(frame) && FrameLink(frame)->prev) {
    const uint32_t place = PlaceOf(saver->document, FrameLink(frame)->prev);
    // Lowest byte first: 0x00020003 is stored as 03 00 02 00. LoadLink puts it together in the
    // same order.
    for (int i = 0; i < 4; ++i) bytes[kPlaceWord + i] = static_cast<uint8_t>(place >> (8 * i));
  }
  return static_cast<int32_t>(TextHostCall(saver->file, kHostOpChunkFile, reinterpret_cast<intptr_t>(bytes),
                                           kChunkWrite, kFrameLinkFileBytes));
}

int32_t LoadLink(Object* frame, KROLoader* loader) {
  uint8_t bytes[kFrameLinkFileBytes];
  if (int32_t err =
          static_cast<int32_t>(TextHostCall(loader->file, kHostOpChunkFile, reinterpret_cast<intptr_t>(bytes),
                                            kChunkRead, kFrameLinkFileBytes)))
    return err;
  TextFrameLinkDecode(bytes, FrameLink(frame));
  uint32_t place = 0;
  for (int i = 0; i < 4; ++i) place |= uint32_t{bytes[kPlaceWord + i]} << (8 * i);
  // The place cannot be resolved yet, as the previous frame may not have been read, so it is kept
  // for later. For page frames the word is not taken as a place.
  if (place && !IsPageFrame(frame)) g_pending_links.push_back({frame, place});
  return 0;
}

void ForgetPendingLink(const Object* frame) {
  std::erase_if(g_pending_links, [frame](const PendingLink& p) { return p.frame == frame; });
}

// A single empty paragraph whose first run, format and tab stops are those
// of a new one.
bool StoryIsFresh(TextStory* story, Object* frame) {
  if (!Initialised(story) || !story->para_list || !StoryIsEmpty(story)) return false;
  Paragraph* p = FirstPara(story);
  // A throwaway paragraph made for the same story and frame supplies the values to compare with,
  // and it is freed before the answer. If it cannot be made, the story counts as not fresh.
  Paragraph* fresh = ParaNew(story, frame, 1);
  if (!fresh) return false;
  const bool same = RunFormatEqual(FirstRun(p), FirstRun(fresh)) && ParaFormatEqual(p, fresh) &&
                    TabListEqual(&p->tabs, &fresh->tabs);
  ParaFree(fresh, story);
  return same;
}

// Text commands whose undo records are character, paragraph or typing ones.
enum class UndoKind { kNone, kErase, kChar, kPara, kBullet, kTyping, kPaste };
// Applying and freeing a step both choose by this table, so a record is released by the same
// family of functions that applies it. A command whose undo leaves a record needs an entry here;
// an unlisted code is neither undone nor freed.
UndoKind UndoKindOf(int32_t code) {
  switch (code) {
    case kTextCmdErase:
      return UndoKind::kErase;
    case kTextCmdPaste:
      return UndoKind::kPaste;
    case 72:
    case 76:
    case 77:
    case 78:
    case 79:
    case 80:
    case 81:
    case 143:
    case 144:
    case 158:
      return UndoKind::kChar;
    case 73:
    case 74:
    case 117:
    case 118:
    case 119:
    case 120:
    case 121:
    case 122:
    case 156:
    case 157:
    case 165:
    case 169:
      return UndoKind::kPara;
    case 155:
      return UndoKind::kBullet;
    case kTypingNewStep:
    case kTypingJoined:
      return UndoKind::kTyping;
    default:
      return UndoKind::kNone;
  }
}

// The key that ends the format painter.
constexpr intptr_t kKeyEscape = 27;
// What the owner of a story hears after a text command (message 55).
constexpr intptr_t kOwnerTextCommand = 3;

void UndoTextStep(Object* frame, TextStory* story, TextUndoStepData* step, int32_t code) {
  // The appliers receive the address of the step's record field rather than the record, or null
  // when there is no step.
  void** holder = step ? &step->record : nullptr;
  switch (UndoKindOf(code)) {
    case UndoKind::kErase:
      TextUndo(story, 1);
      break;
    case UndoKind::kChar:
      CharUndoApply(story, frame, holder);
      break;
    case UndoKind::kPara:
      ParaUndoApply(story, frame, holder, 0);
      break;
    case UndoKind::kBullet:
      // The bullets go (or come) back by toggling again between restoring
      // the positions and the formats.
      ParaUndoApply(story, frame, holder, 1);
      TextBulletCommand(story, frame, code);
      ParaUndoApply(story, frame, holder, 2);
      break;
    case UndoKind::kTyping:
      TypingUndoApply(story, frame, holder);
      break;
    case UndoKind::kPaste:
      PasteUndoApply(story, frame, holder);
      break;
    default:
      break;
  }
}

void FreeUndoStep(TextUndoStepData* step, int32_t code) {
  // Erasing has no case here: its undo runs through TextUndo on the story and does not use the
  // step's record.
  switch (UndoKindOf(code)) {
    case UndoKind::kChar:
      CharUndoFree(&step->record);
      break;
    case UndoKind::kPara:
    case UndoKind::kBullet:
      ParaUndoFree(&step->record);
      break;
    case UndoKind::kTyping:
      TypingUndoFree(&step->record);
      break;
    case UndoKind::kPaste:
      PasteUndoFree(&step->record);
      break;
    default:
      break;
  }
}

// The return value is 0 for every code; answers are written through pointer and dropped when it is
// null. For the owner and the current frame, pointer is itself the new value, so null clears the
// field.
int32_t Request(Object* frame, TextStory* story, void* pointer, intptr_t code) {
  TextFrameLink* link = FrameLink(frame);
  switch (code) {
    case kRequestTextHeight:
      if (pointer) *static_cast<int32_t*>(pointer) = story ? StoryTextHeight(story, frame) : 0;
      return 0;
    case kRequestVersion:
      if (pointer) *static_cast<int32_t*>(pointer) = kRequestVersionAnswer;
      return 0;
    // Two words travel together, the first column state and the relayout flag, in the same order
    // as the matching set request, so that a caller can save them and put them back.
    case kRequestGetColumnState:
      if (pointer) {
        static_cast<uint32_t*>(pointer)[0] = link->column_state[0];
        static_cast<uint32_t*>(pointer)[1] = link->relayout;
      }
      return 0;
    case kRequestSetColumnState:
      if (pointer) {
        link->column_state[0] = static_cast<uint32_t*>(pointer)[0];
        link->relayout = static_cast<uint32_t*>(pointer)[1];
      }
      return 0;
    case kRequestOwner:
      if (story) story->owner = static_cast<Object*>(pointer);
      return 0;
    case kRequestCurrentFrame:
      if (story) story->current_frame = static_cast<Object*>(pointer);
      return 0;
    case kRequestIsEmpty:
      if (pointer) *static_cast<int32_t*>(pointer) = StoryIsFresh(story, frame) ? 1 : 0;
      return 0;
    default:
      return 0;
  }
}

}  // namespace

bool IsPageFrame(const Object* frame) { return (frame->flags & kObjectMasterCopy) != 0; }

// Page frames split in two by the header-footer slot: 0 is main text, any other value a header or
// footer. A free frame is neither.
bool IsMainTextFrame(const Object* frame) {
  return IsPageFrame(frame) && FrameSlot(frame, kSlotHeaderFooter) == 0;
}

bool IsHeaderFooterFrame(const Object* frame) {
  return IsPageFrame(frame) && FrameSlot(frame, kSlotHeaderFooter) != 0;
}

int32_t TextFrameRegister() {
  if (int32_t err = KRORegister(TagContinue, reinterpret_cast<TagData>(kTextRegistration), TagEnd))
    return err;
  const intptr_t err =
      TextHostCall(nullptr, kHostOpCatalogue, reinterpret_cast<intptr_t>(TextCatalogueHandle()),
                   kTextCatalogueCount, reinterpret_cast<intptr_t>(kTextCatalogueName));
  // The types are already registered here, so they are taken off again; a failed start leaves
  // nothing behind.
  if (err) {
    UnregisterTypes();
    return static_cast<int32_t>(err);
  }
  return 0;
}

void TextFrameUnregister() {
  // The call of TextFrameRegister repeated with a count of 0, made before the types go: the
  // reverse of the order at the start.
  TextHostCall(nullptr, kHostOpCatalogue, reinterpret_cast<intptr_t>(TextCatalogueHandle()), 0,
               reinterpret_cast<intptr_t>(kTextCatalogueName));
  UnregisterTypes();
}

namespace {

constexpr intptr_t kEditingState = 2;
constexpr int32_t kViewOpUpdateWindow = 10;

// Draws the caret (integer 0) or a line's highlight (integer: the
// painter's record) at once into a handle the view lends.
int32_t DrawCaretNow(Object* frame, TextStory* story, GInfo* g, intptr_t value) {
  if (!Initialised(story) || !g) return 0;
  // The clip service is optional. When it is there, the call with 1 before drawing must be matched
  // by the call with 0 after it.
  const auto clip = TextGetServices().set_clip;
  if (clip) clip(g, frame, 1);
  if (value == 0)
    TextDrawSelection(g, story, frame, 0);
  else
    TextDrawHighlightRecord(story, frame, g, reinterpret_cast<const TextHighlightRecord*>(value));
  if (clip) clip(g, frame, 0);
  return 0;
}

// Re-lays out the story: the whole of it (integer 0, 2 or another with a
// redraw), or only the caret's publications (3); with a rectangle, from
// where this frame starts, text repel having changed inside it.
int32_t Relayout(Object* frame, TextStory* story, const GRect* area, intptr_t value) {
  TextStory* s = story;
  if (!Initialised(s) || !s->para_list) return 0;
  if (area) {
    // The repelled frame is named just for this reflow, and the old value is put back so that a
    // reflow within another one does not clear it.
    Object* saved = s->repel_frame;
    s->repel_frame = frame;
    TextReflowFrameStart(FrameLink(frame)->index, s);
    s->repel_frame = saved;
    return 0;
  }
  // While pages are being created a full layout would run over an unfinished chain. The rectangle
  // case above is not held back by this.
  if (s->document->creating_pages) return 0;
  // Freeing the chain's first frame can leave no current frame, so one is looked for from the head
  // of the chain by the caret's frame number.
  if (!s->current_frame)
    s->current_frame = TextChainFindFrame(s, TextChainFirst(s, frame), s->caret_frame, 0);
  switch (value) {
    // 0 and 2 differ only in the frame the caret is set against: the one that got the message, or
    // the story's current frame. Both lay out without the redraw that the default case asks for.
    case 0:
    case 2:
      TextSetCaretAt(s->caret.para, s->caret.line, s->caret.offset, 0, s,
                     value == 0 ? frame : s->current_frame);
      TextRelayoutAll(s, 0);
      break;
    case 3:
      TextSetCaretAt(s->caret.para, s->caret.line, s->caret.offset, 0, s, frame);
      TextSetRulerSource(s, s->current_frame);
      TextCaretReveal(s);
      TextCaretReveal(s);
      TextCaretChanged(s->caret.para, 1, s, frame);
      TextPublishStyle(s);
      TextUpdateCaretFont(s, frame);
      break;
    default:
      TextRelayoutAll(s, 1);
      break;
  }
  return 0;
}

// Entering (state 2) and leaving the editing state: the frame blinks the
// caret while it is edited and publishes the caret's formats on entry.
void TakeState(Object* frame, TextStory* story, const SelectRecord* record, intptr_t value) {
  TextStory* s = story;
  if (!Initialised(s)) return;
  const bool creating = s->document->creating_pages != 0;
  if (value == kEditingState) {
    s->editing = 1;
    TextViewCall(frame, kViewOpBlinking, 0, 1);
    // Only the first entry makes the entered frame the current one; later entries leave the
    // story's choice alone.
    if (!s->activated) {
      s->activated = 1;
      s->current_frame = frame;
    }
    // The editing flag and the blinking are already on at this point. Publishing formats needs a
    // caret paragraph, and it waits while pages are being created.
    if (creating || !s->caret.para) return;
    TextCaretChanged(s->caret.para, 1, s, frame);
    TextPublishStyle(s);
    TextUpdateCaretFont(s, frame);
    TextTrackSelection(s, frame, 2, 0);
  } else if (record && record->state == kEditingState) {
    // Reached only when the record names editing as the state being left, so changes between other
    // states leave the flag and the blinking alone.
    s->editing = 0;
    TextViewCall(frame, kViewOpBlinking, 0, 0);
    if (!creating) TextHideSelection(nullptr, s, frame);
    if (s->owner) {
      TextViewCall(frame, kViewOpUpdateWindow, 0, 0);
      s->document->ruler_frame = nullptr;
    }
  }
}

constexpr int32_t kViewOpPageNumber = 5;
constexpr int32_t kHostOpStatus = 11;
constexpr int32_t kFillReach = 2000;
constexpr uint32_t kMsgRefreshing = 378;

// Gives an empty string when the catalogue has no such text, so callers can pass the result on
// without testing it.
const char* ProgramText(uint32_t number) {
  const char* text = nullptr;
  TextHostCall(nullptr, kro::kHostOpMessage, reinterpret_cast<intptr_t>(&text), KROGetVariable(KROV_CATALOG),
               number);
  return text ? text : "";
}

// The caret kept as numbers over a merge step, which lays the story out
// again.
void SaveCaret(TextStory* s) {
  // Line records may be replaced by a layout, so the caret is stored as paragraph number, line
  // number and offset instead of as pointers.
  int32_t para = 0, line = 0;
  TextPositionToIndex(&para, &line, s);
  s->saved_caret[0] = static_cast<uint32_t>(para);
  s->saved_caret[1] = static_cast<uint32_t>(line);
  s->saved_caret_offset = s->caret.offset;
}

// Reads what SaveCaret last stored, so a merge start has to come before a merge restore or
// relayout.
void RestoreCaret(TextStory* s) {
  TextPositionFromIndex(static_cast<int32_t>(s->saved_caret[0]), static_cast<int32_t>(s->saved_caret[1]),
                        s->saved_caret_offset, s);
}

// A header or footer frame the document does not show: all of them when it
// hides headers and footers, and on the first page unless they show there.
bool HiddenHeaderFooter(Object* frame, const TextStory* story) {
  // The switch that hides all headers wins over the first-page one, and the view is asked for the
  // page number only when neither settles it. With a first page number of 5, the frame on page 5
  // is hidden and the one on page 6 is drawn.
  if (!IsHeaderFooterFrame(frame) || !Initialised(story)) return false;
  const DocRecord* doc = story->document;
  if (doc->hide_headers) return true;
  if (doc->header_on_first) return false;
  int32_t number = 0;
  TextViewCall(frame, kViewOpPageNumber, reinterpret_cast<intptr_t>(&number), 0);
  return number == doc->first_page_number;
}

// Fill, lines, then the border (2); the frame outline, the selection
// highlight, then the handles of free frames (4); the drop caret of a text
// drag (6 with record mode 19).
int32_t DrawMessage(Object* frame, TextStory* story, KRODrawRecord* record, intptr_t value) {
  // Without a record or a drawing handle there is nothing to draw the text into, so the plain
  // object function decides.
  if (!record || !record->g) return ObjectMsgFunc(frame, KROMsgDraw, record, value);
  switch (value) {
    case kDrawFill: {
      if (HiddenHeaderFooter(frame, story)) return 0;
      const int32_t fill = FrameSlot(frame, kSlotFill);
      if (fill != kFrameNoFill) {
        GRect position;
        ObjectGetPosition(frame, &position);
        // The fill reaches kFillReach past the redraw area above and below but stays within the
        // frame: with a frame from 0 to 10000 and an area from 4000 to 4500, it covers 2000 to
        // 6500. Sideways it keeps to the overlap of the two, and an empty overlap draws nothing.
        GRect band = record->rect;
        band.top = std::max(position.top, band.top - kFillReach);
        band.bottom = std::min(position.bottom, band.bottom + kFillReach);
        band.left = std::max(position.left, band.left);
        band.right = std::min(position.right, band.right);
        if (band.left < band.right && band.top < band.bottom) GFillRect(record->g, &band, fill);
      }
      if (Initialised(story) && story->para_list) {
        // TextDrawFrame reads its task from the story: 0 here for the lines, 1 for the selection
        // highlight, 2 for the drop caret. Each use sets the mode back to 0, so that the next draw
        // starts from plain text.
        story->draw_mode = 0;
        TextDrawFrame(story, frame, record, record);
        story->draw_mode = 0;
      }
      return ObjectMsgFunc(frame, KROMsgDraw, record, value);
    }
    case kDrawHandles: {
      if (HiddenHeaderFooter(frame, story)) return 0;
      const bool owned = story && story->owner;
      // Record mode 1 leaves out the outline and the highlight but still gets as far as the
      // handles.
      if (record->mode != 1) {
        if (!IsPageFrame(frame) && !owned && Initialised(story) && story->document->outline_switches[0] &&
            story->document->outline_switches[1]) {
          GRect r = frame->bounds;
          GDrawRect(record->g, &r);
        }
        if (Initialised(story) && story->para_list) {
          story->draw_mode = 1;
          TextDrawFrame(story, frame, record, record);
          story->draw_mode = 0;
        }
      }
      // A page frame, or a frame whose story has an owner, ends here without handles.
      if (IsPageFrame(frame) || owned) return 0;
      return ObjectMsgFunc(frame, KROMsgDraw, record, value);
    }
    case kDrawFeedback: {
      if (record->mode != kDragKind) return ObjectMsgFunc(frame, KROMsgDraw, record, value);
      if (!Initialised(story) || !story->para_list) return 0;
      TextStory* s = story;
      Object* at = frame;
      int32_t column = 0, chain = 0;
      // The pointer position is turned into a text position kept in the story's drop fields, where
      // the drawing call finds it. drop_active is raised only around that call, so other draws do
      // not show the drop caret.
      TextHitTest(&s->drop.para, &s->drop.line, &s->drop_pointer, &s->drop_x, &s->drop.offset,
                  &s->drop_bottom, &column, &chain, s, &at, GPoint{record->rect.left, record->rect.top},
                  frame, nullptr, 0);
      s->drop_active = 1;
      s->draw_mode = 2;
      TextDrawFrame(s, frame, record, record);
      s->draw_mode = 0;
      s->drop_active = 0;
      return 0;
    }
    default:
      return ObjectMsgFunc(frame, KROMsgDraw, record, value);
  }
}

// The hit test: nothing on a hidden header or footer frame; page frames
// show no handles. On the edited text a point inside the selection starts
// a text drag (kind 19) and a point with no text position leaves the text
// (kind 21).
int32_t HitMessage(Object* frame, TextStory* story, void* pointer, intptr_t value) {
  if (HiddenHeaderFooter(frame, story)) return 0;
  // Value 2 would test the handles as well; page frames have none, so the object function is asked
  // with 0.
  if (value == 2 && IsPageFrame(frame)) value = 0;
  const int32_t answer = ObjectMsgFunc(frame, KROMsgHitTest, pointer, value);
  // The text is looked at only for a hit on the object itself while its story is being edited;
  // anything else keeps the object function's answer.
  if (value != 2 || answer != kHitObject || !pointer || !Initialised(story) || !story->editing ||
      !story->para_list)
    return answer;
  auto* hit = static_cast<KROHitRecord*>(pointer);
  if (hit->modifiers & 1) return answer;
  TextStory* s = story;
  Paragraph* p = nullptr;
  TextLine* l = nullptr;
  uint8_t* at_pointer = nullptr;
  int32_t x = 0, bottom = 0, column = 0, chain = 0;
  uint16_t offset = 0;
  Object* in = frame;
  TextHitTest(&p, &l, &at_pointer, &x, &offset, &bottom, &column, &chain, s, &in, GPoint{hit->x, hit->y},
              frame, nullptr, 0);
  // Comparing line and offset is enough to tell a selection from a bare caret.
  const bool selected = s->sel_start.line != s->sel_end.line || s->sel_start.offset != s->sel_end.offset;
  if (s->document->text_drag && selected && l) {
    bool inside = false;
    // The line's part decides which ends matter: 1 lies wholly inside, 2 holds the start, 3 the
    // end and 4 both. With a selection from 3 to 7 on one line, offsets 3, 5 and 7 are inside and
    // 8 is not.
    switch (TextLineSelectionPart(l, p, s)) {
      case 1:
        inside = true;
        break;
      case 2:
        inside = offset >= s->sel_start.offset;
        break;
      case 3:
        inside = offset <= s->sel_end.offset;
        break;
      case 4:
        inside = offset >= s->sel_start.offset && offset <= s->sel_end.offset;
        break;
      default:
        break;
    }
    if (inside) {
      hit->detail = kDragKind;
      hit->anchor_x = hit->x;
      hit->anchor_y = hit->y;
      return kDragKind;
    }
  }
  // Here the kind goes only into the record's detail; the return value stays a plain object hit,
  // unlike the drag above, which is returned as well.
  if (!l) {
    hit->detail = kLeaveTextKind;
    hit->anchor_x = hit->x;
    hit->anchor_y = hit->y;
  }
  return answer;
}

// Both handlers are null until TextSetMergeHandlers is called, so the requests test them before
// the call and otherwise do nothing but set the current frame.
TextMergeScanFunc g_merge_scan = nullptr;
TextMergeRestoreFunc g_merge_restore = nullptr;

// The merge and style requests of message 55.
int32_t MergeRequest(Object* frame, TextStory* story, void* pointer, intptr_t code) {
  TextStory* s = story;
  if (!Initialised(s) || !s->para_list) return 0;
  DocRecord* doc = s->document;
  switch (code) {
    case kRequestMergeStart: {
      TextKeepTogether(0, s);
      // Refreshing generated text concerns the main text alone, and only when the document asks
      // for it or shows footnotes. The busy state and the status text set before the work are both
      // cleared after it.
      if (IsMainTextFrame(frame) && (doc->generated_refresh || TextFootnotesShown(doc))) {
        doc->print_refresh = 1;
        TextHostCall(doc->world, kHostOpBusy, 0, 1, 0);
        TextHostCall(doc->world, kHostOpStatus, reinterpret_cast<intptr_t>(ProgramText(kMsgRefreshing)), 0,
                     0);
        TextGeneratedTextInsert(s, frame);
        TextChainInvalidate(s, frame, 0);
        TextHostCall(doc->world, kHostOpStatus, reinterpret_cast<intptr_t>(""), 0, 0);
        TextHostCall(doc->world, kHostOpBusy, 0, 0, 0);
      }
      // Saved after the generated text is in, so that the numbers describe the story the merge
      // will work on.
      SaveCaret(s);
      return 0;
    }
    case kRequestMergeRestore:
      RestoreCaret(s);
      return 0;
    case kRequestMergeRelayout: {
      // The caret is parked at the very start for the layout, where a valid line is at hand, and
      // then returns to the numbers stored at the merge start.
      s->caret.para = FirstPara(s);
      s->caret.line = FirstLine(s->caret.para);
      s->caret.offset = 0;
      TextRelayoutAll(s, 0);
      RestoreCaret(s);
      TextTrackSelection(s, frame, 0, 0);
      return 0;
    }
    case kRequestMergeScan:
      s->current_frame = frame;
      if (g_merge_scan) g_merge_scan(static_cast<const uint8_t*>(pointer), s);
      return 0;
    case kRequestMergeFieldsRestore:
      s->current_frame = frame;
      if (g_merge_restore) g_merge_restore(s);
      return 0;
    case kRequestStyleChanged:
    case kRequestStyleChangedAgain: {
      auto* change = static_cast<TextStyleChange*>(pointer);
      if (!change || !change->style) return 0;
      const StyleEntry* style = change->style;
      const bool deleted = code == kRequestStyleChangedAgain;
      // For a deleted style the paragraphs take the replacement, with the deleted style as the old
      // one. For a changed style they take the new version, compared with the old version or, if
      // none is given, with the style itself.
      const StyleEntry* taken = deleted ? change->replacement : style;
      const StyleEntry* old = deleted ? style : change->old_version ? change->old_version : style;
      if (!taken) return 0;
      bool any = false;
      for (Paragraph* p = FirstPara(s); p; p = ParaOf(SListNext(p))) {
        // Only the low byte of the style number is compared: number 258 matches paragraphs whose
        // style is 2.
        if (p->style != (style->number & 0xFF)) continue;
        ParaApplyStyle(taken, p, s, kStyleApply, old);
        any = true;
      }
      // When no paragraph used the style, the record's changed mark is left as it was and the
      // costly layout is skipped.
      if (!any) return 0;
      change->changed = 1;
      TextSetCaretAt(s->caret.para, s->caret.line, s->caret.offset, 0, s, s->current_frame);
      TextRelayoutAll(s, 1);
      return 1;
    }
    default:
      return 0;
  }
}

}  // namespace

void TextSetMergeHandlers(TextMergeScanFunc scan, TextMergeRestoreFunc restore) {
  g_merge_scan = scan;
  g_merge_restore = restore;
}

int32_t TextFrameMsgFunc(void* self, int32_t message, void* pointer, intptr_t value) {
  auto* frame = static_cast<Object*>(self);
  TextStory* story = FrameStory(frame);
  if (story && RecordsMessageFrame(message)) {
    // Handlers further down read the message frame from the story. A header or footer frame
    // becomes the current frame as well, as soon as such a message reaches it.
    story->message_frame = frame;
    if (IsHeaderFooterFrame(frame)) story->current_frame = frame;
  }
  TextFrameLink* link = FrameLink(frame);
  switch (message) {
    case KROMsgNew:
      return NewFrame(frame, pointer, value);
    case KROMsgFree:
      return FreeFrame(frame, story);
    case KROMsgChanged:
      // All of these must hold: the story is in use, layout is not suppressed, no geometry change
      // is already being handled, and the frame has been placed. Without the re-entry test, a
      // change caused by the layout itself would start another.
      if (Initialised(story) && !story->relayout_suppress && !story->geometry_reentry && link->relayout &&
          value == 0) {
        const bool borrowed = !story->current_frame;
        if (borrowed) story->current_frame = frame;
        TextFrameGeometryChanged(story, frame, static_cast<SList*>(pointer));
      }
      return ObjectMsgFunc(frame, message, pointer, value);
    case KROMsgDraw:
      return DrawMessage(frame, story, static_cast<KRODrawRecord*>(pointer), value);
    case KROMsgHitTest:
      return HitMessage(frame, story, pointer, value);
    case kMsgKey:
      if (Initialised(story) && story->format_painter) {
        // The format painter takes no keys; Escape ends it.
        if (value != kKeyEscape) return 0;
        TextFormatPainterOff(story);
      }
      // Typing goes to the story's current frame only. When another frame of the chain gets the
      // key, the view is asked to activate the current one, and the key goes on to the plain
      // object function.
      if (Initialised(story) && story->para_list && story->current_frame == frame) {
        TextFrameKey(frame, story, static_cast<const TextKeyRecord*>(pointer), static_cast<int32_t>(value),
                     0);
        return 0;
      }
      if (Initialised(story) && !story->owner && story->current_frame) {
        TextViewCall(story->current_frame, kViewOpActivate, reinterpret_cast<intptr_t>(story->current_frame),
                     0);
        story->message_frame = story->current_frame;
      }
      return ObjectMsgFunc(frame, message, pointer, value);
    case KROMsgBlink:
      if (Initialised(story)) TextShowPosition(story, frame);
      return 0;
    case kMsgMouse:
      if (!Initialised(story)) return 0;
      return TextFrameMouse(story, frame, static_cast<const TextMouseRecord*>(pointer), value);
    case KROMsgTextCommand:
      if (Initialised(story)) {
        TextFrameCommand(story, frame, static_cast<int32_t>(value), reinterpret_cast<intptr_t>(pointer));
        // The owner hears of the command after it has been carried out, so it can react to the
        // finished text.
        if (story->owner) story->owner->def->msgfunc(story->owner, kMsgRequest, frame, kOwnerTextCommand);
      }
      return 0;
    case kMsgTextUndo:
      if (Initialised(story) && story->para_list)
        UndoTextStep(frame, story, static_cast<TextUndoStepData*>(pointer), static_cast<int32_t>(value));
      return 0;
    case kMsgTextFreeUndo:
      // Needs no story: a step may have to be freed after its text is gone.
      if (pointer) FreeUndoStep(static_cast<TextUndoStepData*>(pointer), static_cast<int32_t>(value));
      return 0;
    case KROMsgSetText:
      if (Initialised(story) && story->para_list && pointer)
        StorySetText(story, frame, static_cast<const char*>(pointer));
      return 0;
    case kMsgDrop:
      if (!Initialised(story)) return 0;
      return TextFrameDrop(story, frame, static_cast<const TextDropRecord*>(pointer), value);
    case kMsgDrawCaret:
      return DrawCaretNow(frame, story, static_cast<GInfo*>(pointer), value);
    case kMsgTakeState:
      TakeState(frame, story, static_cast<const SelectRecord*>(pointer), value);
      return ObjectMsgFunc(frame, message, pointer, value);
    case KROMsgRelayout:
      return Relayout(frame, story, static_cast<const GRect*>(pointer), value);
    case KROMsgSetPosition: {
      // Read before the flag is set below, as this is the only trace that the frame has not been
      // placed before.
      const bool first = !link->relayout;
      const int32_t err = ObjectMsgFunc(frame, message, pointer, value);
      // A frame's first placement lays out nothing, but its story measures
      // from now on by the size the frame was given (it was set up before).
      if (first && !err && Initialised(story) && (!story->current_frame || story->current_frame == frame)) {
        story->width = FrameSlot(frame, kSlotWidth);
        story->height = FrameSlot(frame, kSlotHeight);
      }
      link->relayout = 1;
      return err;
    }
    case KROMsgState:
      // A page frame does not take state 1: a button release without the extend flag turns it into
      // 2, the editing state, and anything else into 0.
      if (value == 1 && IsPageFrame(frame)) {
        auto* query = static_cast<const SelectQuery*>(pointer);
        return query && query->reason == 2 && !(query->flags & 1) ? 2 : 0;
      }
      return static_cast<int32_t>(value);
    case KROMsgText:
      return LinkFrame(frame, story, static_cast<Object*>(pointer));
    case KROMsgLinked:
      // Value 0 asks for the next frame and any other value for the previous one; null is written
      // at the ends of the chain.
      if (pointer) *static_cast<Object**>(pointer) = value == 0 ? link->next : link->prev;
      return 0;
    case KROMsgAdopt:
      return Adopt(frame, story, value);
    case KROMsgSave:
      // The link record goes before the story in both the size and the data pass, and a failed
      // link stops the story from being written. The deferred pass concerns the story alone.
      if (pointer && (value == kro::kSaveSizePass || value == kro::kSaveDataPass)) {
        const int32_t err = SaveLink(frame, static_cast<KROSaver*>(pointer), value);
        return err ? err : TextFrameSaveStory(frame, static_cast<KROSaver*>(pointer), value);
      }
      if (pointer && value == kro::kSaveDeferred)
        return TextFrameSaveStory(frame, static_cast<KROSaver*>(pointer), value);
      return ObjectMsgFunc(frame, message, pointer, value);
    case KROMsgLoad:
      if (pointer && value == kro::kLoadData) return LoadLink(frame, static_cast<KROLoader*>(pointer));
      if (pointer && value >= kro::kLoadFormBegins && value <= kro::kLoadFormChunk)
        return TextFrameLoadStory(frame, static_cast<KROLoader*>(pointer), value);
      return ObjectMsgFunc(frame, message, pointer, value);
    case kMsgRulerQuery:
      return Initialised(story) ? RulerMarksQuery(story, frame) : 0;
    case kMsgRulerMoved:
      return Initialised(story) ? RulerMarkMoved(story, frame, static_cast<RulerChange*>(pointer)) : 0;
    case kMsgRulerApply:
      if (!Initialised(story)) return 0;
      // The marks are applied first, so that the undo range set next covers the changed
      // paragraphs. The notice command is run only when it is registered.
      RulerMarksApply(story, frame, static_cast<RulerChange*>(pointer));
      ParaUndoSetRange(story, frame);
      if (CommandDef* markers = CommandFindDef(kMarkersChanged)) CommandExecute(frame->document, markers, 0);
      return 0;
    case kMsgRulerTabAdd:
      return Initialised(story) ? RulerTabAdd(story, frame, static_cast<RulerChange*>(pointer)) : 0;
    case kMsgLoadBegins:
      return pointer ? TextLoadBegin(story, frame, static_cast<TextLoadState*>(pointer)) : 0;
    case kMsgLoadEnds:
      if (pointer) TextLoadEnd(story, frame, static_cast<TextLoadState*>(pointer));
      return 0;
    case kMsgReadChunk:
      return pointer ? TextReadChunk(story, frame, static_cast<TextChunkReader*>(pointer)) : 0;
    case KROMsgGetText:
      return Initialised(story) ? StoryFirstLineText(story, frame, pointer, static_cast<int32_t>(value)) : 0;
    case kMsgRequest:
      // The request codes are split by number: from kRequestMergeStart upwards they belong to
      // MergeRequest. A new code has to be numbered on the side of the function that handles it.
      if (value >= kRequestMergeStart) return MergeRequest(frame, story, pointer, value);
      return Request(frame, story, pointer, value);
    case kMsgRulerBegin:
      if (Initialised(story)) ParaUndoBegin(story, frame);
      return 0;
    default:
      return ObjectMsgFunc(frame, message, pointer, value);
  }
}

int32_t TextMsgFunc(void* self, int32_t message, void* pointer, intptr_t value) {
  auto* attribute = static_cast<Attribute*>(self);
  auto* story = reinterpret_cast<TextStory*>(attribute->value);
  switch (message) {
    case KROMsgNew: {
      // Clears the document pointer too, so the story counts as not set up until adoption.
      std::memset(story, 0, sizeof *story);
      auto* source_attribute = static_cast<Attribute*>(pointer);
      if (!source_attribute || value != 2) return 0;
      auto* source = reinterpret_cast<TextStory*>(source_attribute->value);
      // A source whose text still waits in its scrap is shared, not copied: the new story points
      // at the source's own list and Adopt hands the nodes back after the paste. The source must
      // therefore live until the copy is adopted.
      if (source->scrap_mode == kScrapOwned) {
        story->scrap_mode = kScrapShared;
        story->scrap_list = &source->scrap_paras;
        story->scrap_memory = source->scrap_memory;
        story->scrap_length = source->scrap_length;
      } else if (source->current_frame && source->scrap_mode == kScrapNone && Initialised(source) &&
                 !IsMainTextFrame(source->current_frame)) {
        // A source in use is copied whole, through a selection of all its text that is dropped
        // again below. Main text frames are excluded by the test above, so their copies start
        // empty.
        TextSelectAll(source, source->current_frame, 0);
        TextScrap scrap{};
        SListNew(&scrap.paras);
        if (TextCopyToScrap(&scrap, source, nullptr, 0) == 0) {
          MoveParas(&scrap.paras, &story->scrap_paras);
          story->scrap_list = &story->scrap_paras;
          story->scrap_memory = scrap.memory;
          story->scrap_length = scrap.length;
          story->scrap_mode = kScrapOwned;
        } else {
          TextScrapFree(&scrap, source);
        }
        TextTrackSelection(source, source->current_frame, 0, 0);
      }
      return 0;
    }
    case KROMsgFree:
      // Only an owned scrap is freed. A shared one is merely forgotten, since its paragraphs
      // belong to the source story.
      if (story->scrap_mode == kScrapOwned) {
        TextScrap owned{};
        MoveParas(&story->scrap_paras, &owned.paras);
        owned.memory = story->scrap_memory;
        owned.length = story->scrap_length;
        TextScrapFree(&owned, story->document ? story : nullptr);
      }
      story->scrap_mode = kScrapNone;
      StoryFree(story);
      return 0;
    case KROMsgSave:
      // The frame writes the story in its own save message, so the attribute adds nothing in these
      // passes; loading mirrors this below.
      if (value == 1 || value == 2) return 0;
      return AttributeMsgFunc(self, message, pointer, value);
    case KROMsgLoad:
      if (value == 1) return 0;
      return AttributeMsgFunc(self, message, pointer, value);
    default:
      return AttributeMsgFunc(self, message, pointer, value);
  }
}

int32_t TextFrameChainsRestore(void* document) {
  std::vector<PendingLink> pending;
  // The global list is emptied at once, so a second call finds nothing, and a call without a
  // document throws the waiting entries away.
  pending.swap(g_pending_links);
  if (!document) return 0;
  // Each previous frame takes one next frame: the first that names it.
  std::unordered_map<Object*, Object*> next_of;
  std::unordered_set<Object*> followers;
  for (const PendingLink& p : pending) {
    Object* previous = ObjectAtPlace(document, p.place);
    // A place is refused when it leads nowhere, to the frame itself, to another type or to a page
    // frame, and when either side is already linked or already claimed by an earlier entry. What
    // remains gives each frame at most one next and one previous frame.
    if (!previous || previous == p.frame || previous->def != p.frame->def || IsPageFrame(previous) ||
        FrameLink(previous)->next || FrameLink(p.frame)->prev || next_of.count(previous) ||
        followers.count(p.frame))
      continue;
    next_of[previous] = p.frame;
    followers.insert(p.frame);
  }
  // Linked from each chain's first frame on, so every frame takes the
  // first frame's story; frames on a loop of places have no first frame and
  // stay as they are.
  int32_t chains = 0;
  for (const auto& [first, unused] : next_of) {
    // With A before B before C, the map holds A to B and B to C and the followers are B and C, so
    // only A starts a chain.
    if (followers.count(first)) continue;
    Object* at = first;
    // A chain can have no more links than the map has entries, so the bound is a stop that a sound
    // chain does not reach.
    for (size_t steps = 0; steps <= next_of.size(); ++steps) {
      const auto it = next_of.find(at);
      if (it == next_of.end()) break;
      // Goes through the ordinary link message, which also numbers the follower and connects the
      // story. A failure ends this chain and leaves the frames joined so far.
      if (TextFrameMsgFunc(at, KROMsgText, it->second, 0) != 0) break;
      at = it->second;
    }
    // The layout runs once, after the whole chain is joined, with the story measured by its first
    // frame again. A story not yet set up is passed over, though its chain still counts in the
    // result.
    if (TextStory* story = FrameStory(first); story && story->document) {
      story->width = FrameSlot(first, kSlotWidth);
      story->height = FrameSlot(first, kSlotHeight);
      TextFrameMsgFunc(first, KROMsgRelayout, nullptr, 0);
    }
    ++chains;
  }
  return chains;
}
