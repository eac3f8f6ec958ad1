// The per-document undo list: the value of the "Undo" command's variable slot.
//
// Steps are kept newest first. Steps between the head and the current step
// have been undone; the current step is the one "Undo" undoes next (null when
// there is nothing to undo). The list and its steps belong to the "Undo"
// command, which makes the list on command message 32 and frees it on 33.
#ifndef CORE_UNDO_LIST_H_
#define CORE_UNDO_LIST_H_

#include <cstdint>

#include "core/definitions.h"
#include "core/slist.h"

typedef struct UndoStep {
  SListNode node;
  CommandDef* command;  // the command that made the step
  // the command's datasize bytes of undo data follow
} UndoStep;

typedef struct UndoList {
  SList steps;        // newest first
  int32_t count;      // number of steps
  UndoStep* current;  // next step to undo, or null
} UndoList;

// The undo data of a step.
inline void* UndoStepData(UndoStep* step) { return step + 1; }

#endif  // CORE_UNDO_LIST_H_
