#include "wordproc/app/core_steps.h"

#include <gtest/gtest.h>

#include "core/error_state.h"
#include "core/memory.h"
#include "core/registry.h"
#include "core/variables.h"
#include "wordproc/app/catalogue.h"
#include "wordproc/app/host_service.h"
#include "wordproc/app/program_commands.h"
#include "wordproc/app/requester.h"
#include "wordproc/objects/attribute_types.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_services.h"

namespace scrivane {
namespace {

// The core's variables the steps set, put back after each test.
class CoreStepsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int32_t i : kSaved) saved_[i] = KROGetVariable(i);
    live_ = kro::MemLiveBlocks();
  }
  void TearDown() override {
    for (int32_t i : kSaved) KROSetVariable(i, saved_[i]);
    CoreCatalogueHandle() = 0;
    ErrClear();
    EXPECT_EQ(kro::MemLiveBlocks(), live_) << "blocks left allocated";
  }

 private:
  static constexpr int32_t kSaved[] = {KROV_VIEWSERVICE, KROV_HOSTSERVICE, KROV_TYPEVALUE, KROV_CATALOG,
                                       KROV_DECIMALSEP};
  intptr_t saved_[kKROVariableCount] = {};
  long live_ = 0;
};

TEST_F(CoreStepsTest, TheCatalogueOpensOnceAndGivesTheDecimalSeparator) {
  KROSetVariable(KROV_HOSTSERVICE, reinterpret_cast<intptr_t>(&HostServiceFunc));
  CoreCatalogueHandle() = 0;
  ASSERT_EQ(CoreCatalogueStep(), 0);
  const uintptr_t handle = CoreCatalogueHandle();
  EXPECT_NE(handle, 0u);
  EXPECT_EQ(KROGetVariable(KROV_CATALOG), static_cast<intptr_t>(handle));
  EXPECT_EQ(KROGetVariable(KROV_DECIMALSEP), '.');

  KROSetVariable(KROV_DECIMALSEP, ',');
  ASSERT_EQ(CoreCatalogueStep(), 0);  // already open: nothing happens
  EXPECT_EQ(CoreCatalogueHandle(), handle);
  EXPECT_EQ(KROGetVariable(KROV_DECIMALSEP), ',');
}

TEST_F(CoreStepsTest, AFullStartAndStopLeavesNothingBehind) {
  ASSERT_EQ(CoreRegistrationStep(), 0);
  EXPECT_EQ(KROGetVariable(KROV_HOSTSERVICE), reinterpret_cast<intptr_t>(&HostServiceFunc));
  EXPECT_EQ(KROGetVariable(KROV_VIEWSERVICE), reinterpret_cast<intptr_t>(&ViewServiceFunc));
  EXPECT_EQ(KROGetVariable(KROV_TYPEVALUE), kDefaultTypeValue);
  EXPECT_NE(CommandFindDef("Bold"), nullptr);
  EXPECT_NE(CommandFindDef("CleanScreen"), nullptr);
  EXPECT_NE(ObjectFindDef(KROFourCC("QMTF")), nullptr);
  EXPECT_NE(RepeatCommand(), nullptr);
  EXPECT_EQ(UndoCommand(), CommandFindDef("Undo"));
  EXPECT_EQ(CorePluginCount(), 2);  // the drawing tools and the picture plug-in lie beside the program
  // The text engine measures on a handle of the page view and reads colours
  // from the document's lists while the program runs.
  EXPECT_NE(TextGetServices().begin_draw, nullptr);
  EXPECT_NE(TextGetServices().end_draw, nullptr);
  EXPECT_NE(TextGetServices().colour_value, nullptr);
  EXPECT_EQ(TextGetServices().catalogue_handle, &ProgramCatalogueHandle());
  EXPECT_EQ(TextColourValue(nullptr, 0, 3), 0);  // no world yet: black
  // The engine's signals and messages reach the program.
  for (bool installed : {TextGetServices().repeat_update_state != nullptr,
                         TextGetServices().report_error != nullptr, TextGetServices().show_text != nullptr,
                         TextGetServices().flash != nullptr, TextGetServices().left_page_frame != nullptr})
    EXPECT_TRUE(installed);
  // "Repeat" follows the repeat memory of the document.
  DocRecord record{};
  TextGetServices().repeat_update_state(&record);
  EXPECT_NE(RepeatCommand()->state & kCommandStateDisabled, 0) << "nothing to repeat";
  record.repeat.kind = 1;
  TextGetServices().repeat_update_state(&record);
  EXPECT_EQ(RepeatCommand()->state & kCommandStateDisabled, 0);
  CoreShutdownStep();
  EXPECT_EQ(TextGetServices().begin_draw, nullptr);
  EXPECT_EQ(CommandFindDef("Bold"), nullptr);
  EXPECT_EQ(ObjectFindDef(KROFourCC("QMTF")), nullptr);
  EXPECT_EQ(AttributeFindDef(kAttrMeasure), nullptr);
}

TEST_F(CoreStepsTest, AFailingTextFrameRegistrationLeavesNoProgramCommand) {
  // Count the allocations of the program's own lists, then fail the first one
  // after them: the text frame registration's.
  ASSERT_EQ(CoreRegistrationStep(), 0);
  CoreShutdownStep();
  const long before = kro::MemAllocations();
  ASSERT_EQ(ProgramCommandsRegister(), 0);
  const long lists = kro::MemAllocations() - before;
  ProgramCommandsUnregister();

  kro::MemFailAt(lists + 1);
  EXPECT_NE(CoreRegistrationStep(), 0);
  kro::MemFailAt(0);
  EXPECT_EQ(CommandFindDef("Bold"), nullptr);
  EXPECT_EQ(CommandFindDef("CleanScreen"), nullptr);
  EXPECT_EQ(EventFindDef(KROFourCC("Styl")), nullptr);
  EXPECT_EQ(AttributeFindDef(kAttrMeasure), nullptr);
  EXPECT_EQ(ObjectFindDef(KROFourCC("QMTF")), nullptr);
  EXPECT_EQ(UndoCommand(), nullptr);
}

}  // namespace
}  // namespace scrivane
