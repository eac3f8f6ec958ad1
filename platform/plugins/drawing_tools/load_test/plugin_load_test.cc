// Loading and unloading the plug-in library registers and removes exactly
// its nine shape types, the text-effect type and six border styles.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/definitions.h"
#include "core/gattr.h"
#include "core/objects.h"
#include "core/registry.h"
#include "core/slist.h"
#include "core/variables.h"

namespace {

// Ten object type ids and, below, six border style ids, each exactly four characters as Id needs.
// The + 10 and + 6 in the first test are the lengths of these two lists, so a type or style added
// to the library changes a list and its number together.
constexpr const char* kTypes[] = {"LINE", "RECT", "RRCT", "CIRC", "ELLP",
                                  "POLY", "RPOL", "BEZR", "FRHD", "PTXT"};
constexpr const char* kStyles[] = {"LINB", "LIDB", "LDAB", "LLDB", "LDDB", "SHDW"};

// Packs four characters with the first in the highest byte: "LINE" gives 0x4C494E45. The uint8_t
// casts keep a negative char from spreading its sign into the higher bytes.
uint32_t Id(const char* s) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}

// Every object type and border style registered, by id.
std::vector<uint32_t> Registered(int32_t variable, bool objects) {
  std::vector<uint32_t> out;
  // The variable holds the list as a plain value, hence the cast; a null list gives an empty
  // result. The flag objects must match the variable, because it decides how each node is turned
  // into its definition.
  auto* list = reinterpret_cast<SList*>(KROGetVariable(variable));
  for (SListNode* n = list ? SListFirst(list) : nullptr; n; n = SListNext(n))
    out.push_back(objects ? ObjectDefFromNode(n)->id : BorderDefFromNode(n)->id);
  return out;
}

// The attribute types the shapes name, as the program registers them; here
// with the core's default handling of their values.
class PluginLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One tag list registers seven attribute types and then the group GPOS. The data size is 4 at
    // MEAS, 1 at FLAG and 4 again at PERC. A failure here is fatal, so the test body does not run.
    ASSERT_EQ(
        KRORegister(KRORegAttribute, TagData{Id("MEAS")}, KRORegMsgFunc,
                    reinterpret_cast<TagData>(&AttributeMsgFunc), KRORegDataSize, TagData{4}, KRORegName,
                    reinterpret_cast<TagData>("Measurement"), KRORegAttribute, TagData{Id("COLR")},
                    KRORegName, reinterpret_cast<TagData>("Colour"), KRORegAttribute, TagData{Id("ANGL")},
                    KRORegName, reinterpret_cast<TagData>("Angle"), KRORegAttribute, TagData{Id("NUMB")},
                    KRORegName, reinterpret_cast<TagData>("Number"), KRORegAttribute, TagData{Id("FLAG")},
                    KRORegDataSize, TagData{1}, KRORegName, reinterpret_cast<TagData>("Switch"),
                    KRORegAttribute, TagData{Id("REPL")}, KRORegName, reinterpret_cast<TagData>("Text Repel"),
                    KRORegAttribute, TagData{Id("PERC")}, KRORegDataSize, TagData{4}, KRORegName,
                    reinterpret_cast<TagData>("Percent"), KRORegAttribGroup, TagData{Id("GPOS")},
                    KRORegMsgFunc, reinterpret_cast<TagData>(&AttribGroupMsgFunc), KRORegName,
                    reinterpret_cast<TagData>(""), TagEnd),
        0);
  }
  void TearDown() override {
    // Takes away what SetUp registered, the group first.
    KROUnregister(KRORegAttribGroup, TagData{Id("GPOS")}, KRORegAttribute, TagData{Id("MEAS")},
                  KRORegAttribute, TagData{Id("COLR")}, KRORegAttribute, TagData{Id("ANGL")}, KRORegAttribute,
                  TagData{Id("NUMB")}, KRORegAttribute, TagData{Id("FLAG")}, KRORegAttribute,
                  TagData{Id("REPL")}, KRORegAttribute, TagData{Id("PERC")}, TagEnd);
  }
};

TEST_F(PluginLoadTest, LoadingTwiceRegistersAndRemovesExactlyTheShapesAndStyles) {
  const std::string path = std::string(KRO_BIN_DIR) + "/libscrivane_drawing_tools.so";
  // Taken before the library is loaded, so the checks below measure only what loading adds,
  // whatever was registered already.
  const std::vector<uint32_t> types_before = Registered(KROV_OBJECTLIST, true);
  const std::vector<uint32_t> styles_before = Registered(KROV_BORDERLIST, false);
  // The second round shows that unloading leaves the registry in a state from which the library
  // can load again.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // The library's constructor registers everything before dlopen returns. RTLD_NOW makes an
    // unresolved symbol fail here and not at a later call.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    for (const char* t : kTypes) EXPECT_NE(ObjectFindDef(Id(t)), nullptr) << t;
    for (const char* s : kStyles) EXPECT_NE(BorderFindDef(Id(s)), nullptr) << s;
    // The lookups above would miss an extra type; the sizes catch it.
    EXPECT_EQ(Registered(KROV_OBJECTLIST, true).size(), types_before.size() + 10);
    EXPECT_EQ(Registered(KROV_BORDERLIST, false).size(), styles_before.size() + 6);
    // A shape made and freed while the library is loaded.
    Object* o = nullptr;
    ASSERT_EQ(ObjectNew(&o, Id("POLY"), 1), 0);
    // Freed before dlclose, since the code that handles the shape's messages goes with the
    // library.
    ObjectDelete(&o);
    ASSERT_EQ(dlclose(handle), 0);
    for (const char* t : kTypes) EXPECT_EQ(ObjectFindDef(Id(t)), nullptr) << t;
    for (const char* s : kStyles) EXPECT_EQ(BorderFindDef(Id(s)), nullptr) << s;
    // Whole lists are compared, so the ids and their order must both be as before.
    EXPECT_EQ(Registered(KROV_OBJECTLIST, true), types_before);
    EXPECT_EQ(Registered(KROV_BORDERLIST, false), styles_before);
  }
}

TEST_F(PluginLoadTest, WithoutTheAttributeTypesNothingStaysRegistered) {
  // The fixture has already registered the attribute types; removing them makes the library's
  // registration fail.
  TearDown();
  void* handle =
      dlopen((std::string(KRO_BIN_DIR) + "/libscrivane_drawing_tools.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  // The load itself still succeeds: the constructor only prints the error to stderr, so the
  // failure shows in the lookups alone.
  ASSERT_NE(handle, nullptr) << dlerror();
  for (const char* t : kTypes) EXPECT_EQ(ObjectFindDef(Id(t)), nullptr) << t;
  for (const char* s : kStyles) EXPECT_EQ(BorderFindDef(Id(s)), nullptr) << s;
  dlclose(handle);
  // Puts the attribute types back, so that the fixture's own TearDown finds them to remove.
  SetUp();
}

}  // namespace
