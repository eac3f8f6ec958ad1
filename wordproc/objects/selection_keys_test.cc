/*
 * Checks key delivery by giving a bare world an active object whose message function records what
 * it receives, then comparing the records and the answers.
 */
#include "wordproc/objects/selection_keys.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace scrivane::testing {
namespace {

struct Seen {
  int32_t message;
  int32_t code;
  std::string text;  // "<null>" for no text
  int32_t length;
  uint16_t modifiers;
};
std::vector<Seen> g_seen;

// Copies the text, because the sender's buffer is gone once the call returns; the 7 shows that the
// object's answer is passed through.
int32_t Recorder(void*, int32_t message, void* pointer, intptr_t value) {
  const auto* key = static_cast<const KeyRecord*>(pointer);
  g_seen.push_back(Seen{message, static_cast<int32_t>(value), key->text ? key->text : "<null>", key->length,
                        key->modifiers});
  return 7;
}

TEST(SelectionKeysTest, KeysAndTypedTextReachTheActiveObject) {
  ObjectDef def{};
  def.msgfunc = &Recorder;
  auto* object = static_cast<Object*>(std::calloc(1, sizeof(Object)));
  object->def = &def;
  // The zeroed world has to count as idle, or the keys would go to the drag code.
  DocWorld* world = static_cast<DocWorld*>(std::calloc(1, sizeof(DocWorld)));
  g_seen.clear();

  // Key 39 is neither Delete nor Backspace, so without an active object nothing runs.
  EXPECT_EQ(SelectionKeyInput(world, 39, 1, nullptr, 0), 0);  // nothing active
  world->active = object;
  EXPECT_EQ(SelectionKeyInput(world, 39, 5, nullptr, 0), 7);
  EXPECT_EQ(SelectionKeyInput(world, 0, 0, "abc", 2), 7);  // ends after length
  EXPECT_EQ(SelectionKeyInput(world, 0, 0, "abc", 0), 0);  // sends nothing
  // Four calls leave two records: the first had no object and the last no characters.
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].message, kObjectMsgKey);
  EXPECT_EQ(g_seen[0].code, 39);
  EXPECT_EQ(g_seen[0].text, "<null>");
  EXPECT_EQ(g_seen[0].modifiers, 5);
  EXPECT_EQ(g_seen[1].code, 0);
  EXPECT_EQ(g_seen[1].text, "ab");
  EXPECT_EQ(g_seen[1].length, 2);
  std::free(world);
  std::free(object);
}

}  // namespace
}  // namespace scrivane::testing
