// The shared library as a program uses it: linked by exported name, with the
// registries made when it loads.
#include <gtest/gtest.h>

#include "core/builtin_types.h"
#include "core/commands.h"
#include "core/definitions.h"
#include "core/error_state.h"
#include "core/events.h"
#include "core/registry.h"
#include "core/units.h"
#include "core/variables.h"

namespace {

constexpr uint32_t kProbe = KROFourCC("PROB");

TEST(SharedLibrary, RegistriesExistOnceLoaded) {
  // The built-in event queue command is registered at load time, and the
  // registries are published in the variables.
  EXPECT_NE(CommandFindDef(kCommandFlushEventQueue), nullptr);
  EXPECT_NE(KROGetVariable(KROV_COMMANDTREE), 0);
  EXPECT_EQ(KROGetVariable(KROV_NUMBERFORMAT), kDefaultNumberFormat);
}

TEST(SharedLibrary, BuiltInCommandsAndAttributeTypesExistOnceLoaded) {
  EXPECT_NE(CommandFindDef(kCommandUndo), nullptr);
  for (uint32_t id : {kAttrBorder, kAttrString, kAttrLink, kAttrPreview})
    EXPECT_NE(AttributeFindDef(id), nullptr);
  EXPECT_EQ(KROGetVariable(KROV_UNDODEPTH), kDefaultUndoDepth);
  // Without a document "Undo" has no list and refuses.
  EXPECT_EQ(CommandExecuteByName(nullptr, kCommandUndo, 0), 1);
  int32_t value = 0;
  EXPECT_EQ(KROParseUnits("3 po", &value, KROUnitPoint, nullptr), 0);
  EXPECT_EQ(value, 216000);
}

TEST(SharedLibrary, RegistersAndUnregistersThroughExports) {
  static const char kName[] = "Probe";
  ASSERT_EQ(KRORegister(KRORegAttribute, TagData{kProbe}, KRORegName, reinterpret_cast<TagData>(kName),
                        KRORegDataSize, TagData{4}, TagEnd),
            0);
  AttributeDef* def = AttributeFindDef(kProbe);
  ASSERT_NE(def, nullptr);
  EXPECT_STREQ(def->name, "Probe");
  EXPECT_EQ(KROUnregister(KRORegAttribute, TagData{kProbe}, TagEnd), 0);
  EXPECT_EQ(AttributeFindDef(kProbe), nullptr);
  EXPECT_EQ(KROUnregister(KRORegAttribute, TagData{kProbe}, TagEnd), 0);
  char text[64];
  EXPECT_EQ(ErrGetText(text, sizeof text), kErrAttributeMissing);
  EXPECT_STREQ(text, "Attribute PROB not found to unregister");
  ErrClear();
}

}  // namespace
