/*
 * Registers an undoable command that deletes nothing itself: executing it with kEraseRecordOnly
 * stores the document's current text frame in the undo step, and undoing it hands the work to that
 * frame's own message function. The step's data block, sized at registration for an EraseStep, is
 * all that passes between the two.
 */
#include "wordproc/app/erase_command.h"

#include "core/commands.h"
#include "core/registry.h"
#include "core/tag_list.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/text/text_editing.h"
#include "wordproc/text/text_frame.h"

namespace {

constexpr uint32_t kKeepNameUndoable = 6;
constexpr char kErase[] = "Erase";

struct EraseStep {
  Object* frame;  // the text frame whose deletion the step undoes
};

int32_t EraseMsgFunc(void* self, int32_t message, void* pointer, intptr_t value) {
  auto* world = static_cast<DocWorld*>(self);
  auto* step = static_cast<UndoStep*>(pointer);
  switch (message) {
    case KROMsgCommandExecute: {
      if (value != kEraseRecordOnly || !world || !step) return 1;
      Object* frame = DocGetTextObject(world);
      if (!frame) return 1;
      // The step keeps a bare pointer, which undo dereferences, so the frame must still exist when
      // the step is undone.
      static_cast<EraseStep*>(UndoStepData(step))->frame = frame;
      return 0;
    }
    case KROMsgCommandUndo: {
      Object* frame = step ? static_cast<EraseStep*>(UndoStepData(step))->frame : nullptr;
      if (!frame) return 1;
      return frame->def->msgfunc(frame, kMsgTextUndo, nullptr, kTextCmdErase);
    }
    // Only the reference is dropped; the frame itself is left alone.
    case KROMsgCommandFreeStep:
      if (step) static_cast<EraseStep*>(UndoStepData(step))->frame = nullptr;
      return 0;
    default:
      return 0;
  }
}

}  // namespace

int32_t EraseCommandRegister() {
  return KRORegister(KRORegCommand, reinterpret_cast<TagData>(kErase), KRORegFlags, TagData{kKeepNameUndoable},
                     KRORegMsgFunc, reinterpret_cast<TagData>(&EraseMsgFunc), KRORegDataSize,
                     TagData{sizeof(EraseStep)}, TagEnd);
}

void EraseCommandUnregister() { KROUnregister(KRORegCommand, reinterpret_cast<TagData>(kErase), TagEnd); }
