#include "wordproc/dialogs/dialog_blocks.h"

#include <algorithm>
#include <unordered_map>

#include "core/commands.h"
#include "core/events.h"
#include "core/memory.h"
#include "core/objects.h"
#include "core/undo_list.h"
#include "platform/ui/dialog.h"
#include "wordproc/dialogs/dialog_services.h"
#include "wordproc/objects/host_calls.h"
#include "wordproc/text/char_format.h"
#include "wordproc/text/para_format.h"
#include "wordproc/text/text_frame.h"

namespace scrivane {
namespace {

using objects::SendObject;

using objects::kStateDisabled;

std::unordered_map<TextStory*, StoryDialogState>& States() {
  static std::unordered_map<TextStory*, StoryDialogState> states;
  return states;
}

void** Slot(TextStory* story, StoryBlock kind) {
  return &StoryDialogs(story)->blocks[static_cast<int32_t>(kind)];
}

// A story with nothing open keeps no state, so that a story made later at
// the same address starts clean.
void ForgetWhenIdle(TextStory* story) {
  const StoryDialogState* state = StoryDialogs(story);
  if (!state->edited_style && SListIsEmpty(&state->tab_items) &&
      std::all_of(std::begin(state->style_names), std::end(state->style_names),
                  [](const SList& names) { return SListIsEmpty(&names); }) &&
      std::all_of(std::begin(state->sheet_names), std::end(state->sheet_names),
                  [](const SList& names) { return SListIsEmpty(&names); }) &&
      std::all_of(std::begin(state->blocks), std::end(state->blocks), [](void* b) { return b == nullptr; }))
    StoryDialogsForget(story);
}

const char* CommandName(int32_t kind) {
  switch (kind) {
    case kUndoKindFont:
      return "Font";
    case kUndoKindParagraph:
      return "Paragraph";
    default:
      return "Tabs";
  }
}

// The format undo step of "Font", "Paragraph" or "Tabs" (its data: the
// frame, the kind, the record).
int32_t FormatCommandMsg(void* self, int32_t message, void* pointer, intptr_t value, int32_t kind) {
  auto* world = static_cast<DocWorld*>(self);
  auto* step = static_cast<UndoStep*>(pointer);
  switch (message) {
    case KROMsgEvent:
      return TextCommandState(world, pointer, value);
    case KROMsgCommandExecute: {
      if (!step || !world) return 1;
      auto* data = static_cast<TextUndoStepData*>(UndoStepData(step));
      // From the active text object back to the first frame of its chain.
      for (Object* o = DialogTextObject(world); o;) {
        data->code = kind;
        data->record = world->pending_undo;
        data->object = o;
        Object* previous = nullptr;
        SendObject(o, KROMsgLinked, &previous, 1);
        o = previous;
      }
      if (!data->object) TextUndoRecordFree(&world->pending_undo);
      world->pending_undo = nullptr;
      return 0;
    }
    case KROMsgCommandUndo: {
      if (!step || !world) return 1;
      auto* data = static_cast<TextUndoStepData*>(UndoStepData(step));
      world->undo_replay = -1;
      int32_t answer = 0;
      if (data->object) {
        answer = SendObject(data->object, kMsgTextUndo, data, data->code);
        if (!answer) objects::HostCall(world, objects::kHostOpUpdate, 0, objects::kUpdateUndone, 0);
      }
      world->undo_replay = 0;
      return answer;
    }
    case KROMsgCommandFreeStep: {
      if (!step) return 0;
      auto* data = static_cast<TextUndoStepData*>(UndoStepData(step));
      if (data->object) SendObject(data->object, kMsgTextFreeUndo, data, data->code);
      data->object = nullptr;
      return 0;
    }
    default:
      return 0;
  }
}

}  // namespace

StoryDialogState* StoryDialogs(TextStory* story) {
  if (!story) return nullptr;
  return &States()[story];
}

void StoryDialogsForget(TextStory* story) { States().erase(story); }

void StoryEditedStyleSet(TextStory* story, StyleEntry* style) {
  if (!story) return;
  StoryDialogs(story)->edited_style = style;
  ForgetWhenIdle(story);
}

TextStory* DialogTextStory(DocWorld* world, Object** frame) {
  if (frame) *frame = nullptr;
  Object* text = world ? DialogTextObject(world) : nullptr;
  if (!text || !text->def || text->def->id != kTextFrameId) return nullptr;
  TextStory* story = FrameStory(text);
  if (!story) return nullptr;
  story->owner = text;
  if (frame) *frame = text;
  return story;
}

int32_t StoryBlockGet(DocWorld* world, StoryBlock kind, uint32_t size, void** out, TextStory** story_out) {
  if (out) *out = nullptr;
  TextStory* story = DialogTextStory(world, nullptr);
  if (!story || !out) return 1;
  void** slot = Slot(story, kind);
  if (*slot) return 1;
  void* block = nullptr;
  if (_MemNew(&block, size) != 0 || !block) return 1;
  *slot = block;
  *out = block;
  if (story_out) *story_out = story;
  return 0;
}

int32_t StoryBlockFree(DocWorld* world, StoryBlock kind, void* block) {
  TextStory* story = DialogTextStory(world, nullptr);
  if (!story) return 1;
  void** slot = Slot(story, kind);
  if (!*slot || *slot != block) return 0;
  _MemDelete(slot, 0);
  *slot = nullptr;
  ForgetWhenIdle(story);
  return 0;
}

void* StoryBlockLive(DocWorld* world, StoryBlock kind) {
  TextStory* story = DialogTextStory(world, nullptr);
  return story ? *Slot(story, kind) : nullptr;
}

void ReportChange(DocWorld* world) {
  if (world) objects::HostCall(world, objects::kHostOpUpdate, 0, objects::kUpdateMade, 0);
}

TimerHold::TimerHold(DocRecord* doc) : layout_(doc ? doc->host.layout : nullptr), saved_(0) {
  if (!layout_) return;
  saved_ = layout_->focus;
  layout_->focus = 0;
}

TimerHold::~TimerHold() {
  if (layout_) layout_->focus = saved_;
}

int32_t RunBlockDialog(DocWorld* world, const BlockDialogSteps& steps) {
  TimerHold hold(world ? world->owner : nullptr);
  void* block = nullptr;
  const int32_t got = steps.get(&block);
  if (got != 0) return got;
  const int answer = steps.show ? steps.show(block) : IDCANCEL;
  if (steps.confirm) steps.confirm(block, answer);
  if (steps.release) steps.release(block);
  return got;
}

void FormatDialogRun::Applying() {
  if (applied_) return;
  Object* frame = nullptr;
  TextStory* story = DialogTextStory(world_, &frame);
  if (story) {
    if (kind_ == kUndoKindFont)
      CharUndoBegin(story, frame);
    else
      ParaUndoBegin(story, frame);
  }
  applied_ = 1;
}

void FormatDialogRun::Finish(int answer, const std::function<void()>& release) {
  if (applied_) {
    Object* frame = nullptr;
    if (TextStory* story = DialogTextStory(world_, &frame)) {
      if (kind_ == kUndoKindFont)
        CharUndoSetRange(story, frame);
      else
        ParaUndoSetRange(story, frame);
    }
    DialogCommandExecute(world_, CommandName(kind_), 0);
  }
  if (release) release();
  if (answer != IDOK && applied_) DialogCommandExecute(world_, "Undo", 0);
}

void DecidedChecks::Decide(kro::ui::CDialog* dialog, std::initializer_list<int> ids) {
  decided_.clear();
  for (int id : ids)
    if (kro::ui::CDialogItem* box = dialog->GetDlgItem(id))
      if (box->GetCheck() != kro::ui::BST_INDETERMINATE) decided_.push_back(id);
}

void DecidedChecks::Clicked(kro::ui::CDialog* dialog, int id) const {
  if (std::find(decided_.begin(), decided_.end(), id) == decided_.end()) return;
  if (kro::ui::CDialogItem* box = dialog->GetDlgItem(id))
    if (box->GetCheck() == kro::ui::BST_INDETERMINATE) box->SetCheck(kro::ui::BST_UNCHECKED);
}

int32_t TextCommandState(DocWorld* world, void* pointer, intptr_t) {
  auto* delivery = static_cast<KROEventDelivery*>(pointer);
  const CommandDef* def = delivery ? delivery->claimer : nullptr;
  const intptr_t state = world && DialogTextObject(world) ? 0 : kStateDisabled;
  objects::HostCall(world, objects::kHostOpCommandState, reinterpret_cast<intptr_t>(def), state,
                    reinterpret_cast<intptr_t>(def ? def->name : ""));
  return 0;
}

int32_t DialogCommandMsgFunc(void* self, int32_t message, void* pointer, intptr_t value) {
  if (message == KROMsgEvent) return TextCommandState(static_cast<DocWorld*>(self), pointer, value);
  return 0;
}

int32_t FontCommandMsgFunc(void* self, int32_t message, void* pointer, intptr_t value) {
  return FormatCommandMsg(self, message, pointer, value, kUndoKindFont);
}
int32_t ParagraphCommandMsgFunc(void* self, int32_t message, void* pointer, intptr_t value) {
  return FormatCommandMsg(self, message, pointer, value, kUndoKindParagraph);
}
int32_t TabsCommandMsgFunc(void* self, int32_t message, void* pointer, intptr_t value) {
  return FormatCommandMsg(self, message, pointer, value, kUndoKindTabs);
}

}  // namespace scrivane
