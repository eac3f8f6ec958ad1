// A fixture for the dialogs' tests: a laid-out story in the active text
// frame of a real document world, the program's commands registered (so
// "Font", "Paragraph", "Tabs" and "Undo" run through the core's tables), and
// the headless GUI toolkit for the dialogs.
#ifndef WORDPROC_DIALOGS_TESTING_DIALOGS_FIXTURE_H_
#define WORDPROC_DIALOGS_TESTING_DIALOGS_FIXTURE_H_

#include <string>
#include <vector>

#include "core/commands.h"
#include "core/registry.h"
#include "core/undo_list.h"
#include "wordproc/app/program_commands.h"
#include "wordproc/dialogs/dialog_services.h"
#include "wordproc/objects/edit_commands.h"
#include "wordproc/text/testing/editing_fixture.h"

namespace scrivane::testing {

class DialogsTest : public EditingTest {
 protected:
  void SetUp() override {
    EditingTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    ProgramListsSet(nullptr, 0);
    ASSERT_EQ(ProgramCommandsRegister(), 0);
    ASSERT_EQ(ObjectCommandsRegister(), 0);
    registered_ = true;
    // The main window's flashes are counted instead.
    DialogServices services = DialogGetServices();
    services.flash = [] { ++Flashes(); };
    DialogSetServices(&services);
    Flashes() = 0;
  }
  void TearDown() override {
    if (registered_) {
      if (world) Message("Undo", 55);
      ObjectCommandsUnregister();
      ProgramCommandsUnregister();
    }
    EditingTest::TearDown();
  }
  // Sends a command's message function a message without a step.
  int32_t Message(const char* name, int32_t message, void* pointer = nullptr) {
    CommandDef* def = CommandFindDef(name);
    return def ? def->msgfunc(world, message, pointer, 0) : -1;
  }
  // How often the main window flashed since the test began.
  static int& Flashes() {
    static int flashes = 0;
    return flashes;
  }
  int32_t Run(const char* name, intptr_t argument = 0) {
    return DocCommandExecuteByName(world, name, argument);
  }
  // The names of the commands of the document's undo list, oldest first.
  std::vector<std::string> UndoNames() {
    std::vector<std::string> out;
    UndoList* list = kro::DocumentUndoList(world);
    if (!list) return out;
    for (SListNode* n = SListFirst(&list->steps); n; n = SListNext(n)) {
      const auto* step = reinterpret_cast<const UndoStep*>(n);
      out.insert(out.begin(), step->command ? step->command->name : "?");
    }
    return out;
  }

  bool registered_ = false;
};

}  // namespace scrivane::testing

#endif  // WORDPROC_DIALOGS_TESTING_DIALOGS_FIXTURE_H_
