/*
 * Drives registration end to end: tag lists go in through KRORegister, definitions are looked up
 * by id or name and their fields checked, and KROUnregister takes them away again. EveryKind
 * builds one list with all the kinds, which the main round trip and the allocation failure test
 * share. Failing calls are checked from two sides: the code returned or left in the error state,
 * and the registries, which must look as they did before the call. Event message functions report
 * through a global record, so a test clears it before counting. Objects have to go before the
 * attribute types they use, or the attribute is refused as in use.
 */
#include "core/registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/array.h"
#include "core/testing/core_fixture.h"
#include "core/variables.h"

namespace {

// The core registers four attribute types of its own at start-up.
constexpr int32_t kBuiltinAttributeTypes = 4;

using kro::testing::CoreTest;

using kro::testing::D;
using kro::testing::F;

constexpr uint32_t kColr = KROFourCC("COLR");
constexpr uint32_t kLine = KROFourCC("LINE");
constexpr uint32_t kGrpA = KROFourCC("GRPA");
// The trailing blank fills the id up to four characters. It also appears in messages, which is why
// an expected text below has two blanks after BOX.
constexpr uint32_t kBox = KROFourCC("BOX ");
constexpr uint32_t kCirc = KROFourCC("CIRC");
constexpr uint32_t kSelc = KROFourCC("Selc");
constexpr uint32_t kSoli = KROFourCC("SOLI");
// No test registers this id, so a dependency on it is sure to be missing.
constexpr uint32_t kNone = KROFourCC("NONE");

// Zero is also the answer that lets an event be registered, so this function can serve any kind of
// definition.
int32_t Answer0(void*, int32_t, void*, intptr_t) { return 0; }

// Pairs of message and event definition, in the order they arrived. It is global because a message
// function is a plain pointer and cannot capture a test's locals.
std::vector<std::pair<int32_t, void*>> g_event_messages;
int32_t RecordEventMessage(void* self, int32_t message, void*, intptr_t) {
  g_event_messages.emplace_back(message, self);
  return 0;
}
// Refuses just the registration message (3). The 77 is an arbitrary non-zero answer that the test
// expects back from KRORegister.
int32_t RefuseRegistration(void*, int32_t message, void*, intptr_t) { return message == 3 ? 77 : 0; }

// One list with every kind of definition.
std::vector<TagItem> EveryKind() {
  // Pairs of attribute type and group, ended by a zero: four ids make two attributes. The array is
  // static because the returned items hold just its address, which has to stay valid after this
  // function returns.
  static const uint32_t box_attributes[] = {kColr, kGrpA, kLine, kGrpA, 0};
  // Pairs of event id and claim value, ended by a zero id. The 5 turns up later as the value of
  // the command's claim.
  static const KROEventClaim claims[] = {{kSelc, 5}, {0, 0}};
  // The order of the items matters, since a setting holds for later definitions until another item
  // replaces it. The description given first reaches both the group and the border, and version
  // 120, given for the second attribute, reaches the box.
  return {
      {KRORegDescription, D("Shared description")},
      {KRORegAttribGroup, kGrpA},
      {KRORegName, D("Group A")},
      {KRORegAttribute, kColr},
      {KRORegName, D("Colour")},
      {KRORegDataSize, 4},
      {KRORegMsgFunc, F(Answer0)},
      {KRORegAttribute, kLine},
      {KRORegName, D("Line")},
      {KRORegDataSize, 8},
      {KRORegVersion, 120},
      {KRORegEvent, kSelc},
      {KRORegName, D("Selection")},
      {KRORegDataSize, 2},
      {KRORegObject, kBox},
      {KRORegName, D("Box")},
      {KRORegDepends, D(box_attributes)},
      {KRORegDataSize, 40},
      {KRORegFlags, KROObjectBordered},
      {KRORegTypeValue, 0x01020304},
      {KRORegCommand, D("Bold")},
      {KRORegClaims, D(claims)},
      {KRORegFlags, KROCommandUndoable},
      {KRORegDataSize, 12},
      {KRORegBorder, kSoli},
      {KRORegName, D("Solid")},
      {KRORegDataSize, 16},
      {TagEnd, 0},
  };
}

// Unregisters the objects of the list, then the rest.
int32_t UnregisterObjectsFirst(std::vector<TagItem> list) {
  // Zero-ended set of tags for the two filter calls.
  static const uint32_t objects[] = {KRORegObject, 0};
  std::vector<TagItem> rest = list;
  // The filter edits the array it is given, hence the second copy. With 1 the listed tags stay,
  // with 0 they are dropped, so one array ends up with the objects and the other with everything
  // else.
  TagFilter(list.data(), objects, 1);
  TagFilter(rest.data(), objects, 0);
  // In the order of the original list the attributes would come up while the box still counts as
  // their user, and they would be refused.
  KROUnregister(TagContinue, D(list.data()));
  return KROUnregister(TagContinue, D(rest.data()));
}

TEST_F(CoreTest, RegistersEachKindAndFindsItByIdOrName) {
  // Differs from the 0x01020304 in the list, so the check of the box's type value shows that the
  // object's own setting wins over the variable.
  KROSetVariable(KROV_TYPEVALUE, 0x02020202);
  std::vector<TagItem> list = EveryKind();
  ASSERT_EQ(KRORegister(TagContinue, D(list.data())), 0);

  AttribGroupDef* group = kro::AttribGroupFindDef(kGrpA);
  ASSERT_NE(group, nullptr);
  EXPECT_STREQ(group->name, "Group A");
  // The description is reached through the name pointer here, while a border has a description
  // field of its own.
  EXPECT_STREQ(KRODefDescription(group->name), "Shared description");

  AttributeDef* colour = AttributeFindDef(kColr);
  AttributeDef* line = AttributeFindDef(kLine);
  ASSERT_TRUE(colour && line);
  EXPECT_STREQ(colour->name, "Colour");
  EXPECT_EQ(colour->datasize, 4u);
  // The version item comes after this attribute in the list, so the default still applies to it.
  // The next attribute gets 120.
  EXPECT_EQ(colour->version, kDefDefaultVersion);
  EXPECT_EQ(colour->msgfunc, &Answer0);
  EXPECT_EQ(line->version, 120);
  EXPECT_EQ(line->msgfunc, &Answer0);  // carried over
  // The box is the one object that depends on this attribute, and it accounts for the single use.
  EXPECT_EQ(colour->usecount, 1);
  // The list has no variable item, so no slot was taken. An attribute marks this with -1, an event
  // with kEventNoVariable.
  EXPECT_EQ(colour->varslot, -1);

  ObjectDef* box = ObjectFindDef(kBox);
  ASSERT_NE(box, nullptr);
  EXPECT_STREQ(box->name, "Box");
  // Two pairs in the dependency list give two slots, in list order.
  EXPECT_EQ(box->attribcount, 2);
  EXPECT_EQ(box->slots[0].attribute, colour);
  EXPECT_EQ(box->slots[1].attribute, line);
  EXPECT_EQ(box->slots[1].group, group);
  EXPECT_EQ(box->datasize, 40u);
  EXPECT_EQ(box->flags, KROObjectBordered);
  EXPECT_EQ(box->typevalue, 0x01020304u);
  EXPECT_EQ(box->version, 120);

  CommandDef* bold = CommandFindDef("Bold");
  ASSERT_NE(bold, nullptr);
  EXPECT_EQ(CommandFindDef("bold"), nullptr);  // case matters
  EXPECT_STREQ(bold->name, "Bold");
  EXPECT_EQ(bold->datasize, 12);
  EXPECT_EQ(bold->flags, KROCommandUndoable);
  ASSERT_EQ(bold->eventcount, 1);
  EventDef* selc = EventFindDef(kSelc);
  ASSERT_NE(selc, nullptr);
  EXPECT_EQ(bold->events[0], selc);
  EXPECT_EQ(bold->state, 0);
  EXPECT_STREQ(selc->name, "Selection");
  EXPECT_EQ(selc->datasize, 2);
  EXPECT_EQ(selc->varslot, kEventNoVariable);
  ASSERT_EQ(KROArrayCount(selc->claims), 2);  // claims carry over: Bold and the border
  // Claims are appended as their claimers are registered, and the command stands ahead of the
  // border in the list.
  EXPECT_EQ(selc->claims[0].claimer, bold);
  EXPECT_EQ(selc->claims[0].kind, KROKindCommand);
  EXPECT_EQ(selc->claims[0].value, 5);

  BorderDef* solid = BorderFindDef(kSoli);
  ASSERT_NE(solid, nullptr);
  EXPECT_STREQ(solid->name, "Solid");
  EXPECT_STREQ(solid->description, "Shared description");
  EXPECT_EQ(solid->datasize, 16u);
  // The border's data area, 16 bytes by its size item, starts out zeroed.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(solid->data[i], 0);

  // The published registries.
  auto* objects = reinterpret_cast<SList*>(KROGetVariable(KROV_OBJECTLIST));
  // The variables hold addresses as integers. A list node sits inside its definition, so the
  // FromNode helpers turn it back into the record.
  EXPECT_EQ(ObjectDefFromNode(SListFirst(objects)), box);
  auto* attributes = reinterpret_cast<SList*>(KROGetVariable(KROV_ATTRIBLIST));
  EXPECT_EQ(AttributeDefFromNode(SListFirst(attributes)), line);  // newest first
  // Two from the list plus the four built-in ones make six.
  EXPECT_EQ(SListLength(attributes), 2 + kBuiltinAttributeTypes);
  // With a single border in the tree, the root is the node embedded in that border.
  EXPECT_EQ(reinterpret_cast<AVLTree*>(KROGetVariable(KROV_BORDERTREE))->root, &solid->avl);

  // Objects go before the attribute types they use.
  EXPECT_EQ(UnregisterObjectsFirst(list), 0);
  // KROUnregister also answers 0 for a refused or unknown definition, so success shows in the
  // error state rather than in the return value.
  EXPECT_EQ(Error().first, 0);
  EXPECT_EQ(ObjectFindDef(kBox), nullptr);
  EXPECT_EQ(AttributeFindDef(kColr), nullptr);
  EXPECT_EQ(CommandFindDef("Bold"), nullptr);
  EXPECT_EQ(EventFindDef(kSelc), nullptr);
  EXPECT_EQ(BorderFindDef(kSoli), nullptr);
}

// Both strings are longer than a definition stores, and the second object gives no name, so it
// must receive the first one's name in its cut form.
TEST_F(CoreTest, NamesAreCutAndCarryOverToTheNextDefinition) {
  std::string long_name(60, 'n');
  std::string long_description(90, 'd');
  ASSERT_EQ(KRORegister(KRORegObject, TagData{kBox}, KRORegName, D(long_name.c_str()), KRORegDescription,
                        D(long_description.c_str()), KRORegObject, TagData{kCirc}, TagEnd),
            0);
  ObjectDef* box = ObjectFindDef(kBox);
  ObjectDef* circ = ObjectFindDef(kCirc);
  ASSERT_TRUE(box && circ);
  EXPECT_EQ(std::string(box->name), long_name.substr(0, kDefNameMax));
  EXPECT_EQ(std::string(KRODefDescription(box->name)), long_description.substr(0, kDefDescriptionMax));
  EXPECT_STREQ(circ->name, box->name);
  EXPECT_EQ(circ->typevalue, 0u);  // core variable 7 at the time of the call
}

// The failing object comes last on purpose: the group and the first object are already registered
// by then, and both must be gone after the call.
TEST_F(CoreTest, MissingDependencyFailsTheCallAndRollsItBack) {
  static const uint32_t needs_colour[] = {kColr, kGrpA, 0};
  EXPECT_EQ(KRORegister(KRORegAttribGroup, TagData{kGrpA}, KRORegObject, TagData{kBox}, KRORegName, D("Box"),
                        KRORegObject, TagData{kCirc}, KRORegName, D("Circle"), KRORegDepends, D(needs_colour),
                        TagEnd),
            kErrDependencyMissing);
  // The message quotes the name in force when the dependency was checked: "Circle" had replaced
  // "Box" by then.
  EXPECT_EQ(Error(), std::make_pair(kErrDependencyMissing,
                                    std::string("Dependancy COLR missing for object 'Circle'")));
  EXPECT_EQ(ObjectFindDef(kBox), nullptr);
  EXPECT_EQ(ObjectFindDef(kCirc), nullptr);
  EXPECT_EQ(kro::AttribGroupFindDef(kGrpA), nullptr);

  // Without a name the key is shown; a claimed id must be an event.
  static const KROEventClaim claims[] = {{kSelc, 0}, {0, 0}};
  EXPECT_EQ(KRORegister(KRORegCommand, D("Paste"), KRORegClaims, D(claims), TagEnd), kErrDependencyMissing);
  EXPECT_EQ(Error().second, "Dependancy Selc missing for command 'Paste'");
  EXPECT_EQ(CommandFindDef("Paste"), nullptr);

  // The name is shown as it would be stored: cut to 39 characters.
  const std::string long_name(60, 'n');
  EXPECT_EQ(KRORegister(KRORegObject, TagData{kCirc}, KRORegName, D(long_name.c_str()), KRORegDepends,
                        D(needs_colour), TagEnd),
            kErrDependencyMissing);
  EXPECT_EQ(Error().second, "Dependancy COLR missing for object '" + long_name.substr(0, 39) + "'");

  // An object's list must pair attribute types with groups: an event is not
  // an attribute type.
  static const uint32_t event_as_attribute[] = {kSelc, kGrpA, 0};
  ASSERT_EQ(KRORegister(KRORegEvent, TagData{kSelc}, KRORegAttribGroup, TagData{kGrpA}, TagEnd), 0);
  // Both ids are registered now, so nothing is missing. The call fails on the kind of the first id
  // instead, with a different code and text from the missing dependency above.
  EXPECT_EQ(KRORegister(KRORegObject, TagData{kBox}, KRORegName, D("Box"), KRORegDepends,
                        D(event_as_attribute), TagEnd),
            kErrAttributeMissing);
  EXPECT_EQ(Error().second, "Attribute does not exist for object 'Box'");
  EXPECT_EQ(ObjectFindDef(kBox), nullptr);
}

// Registering a key twice is not an error: the call answers 0 and the later definition is dropped.
// The same pointer must come back, since objects may already refer to it.
TEST_F(CoreTest, DuplicateKeysKeepTheFirstDefinitionEvenWhenTheCallFails) {
  ASSERT_EQ(KRORegister(KRORegAttribute, TagData{kColr}, KRORegName, D("First"), TagEnd), 0);
  AttributeDef* first = AttributeFindDef(kColr);
  ASSERT_EQ(KRORegister(KRORegAttribute, TagData{kColr}, KRORegName, D("Second"), TagEnd), 0);
  EXPECT_EQ(AttributeFindDef(kColr), first);
  EXPECT_STREQ(first->name, "First");
  // A failing call that names the same key does not take the first away.
  static const uint32_t missing[] = {kNone, 0};
  // Rolling back may take away just what this call added. The first attribute was there before, so
  // it stays, while the second one fails on its dependency.
  EXPECT_EQ(KRORegister(KRORegAttribute, TagData{kColr}, KRORegAttribute, TagData{kLine}, KRORegDepends,
                        D(missing), TagEnd),
            kErrDependencyMissing);
  EXPECT_EQ(AttributeFindDef(kColr), first);
  auto* attributes = reinterpret_cast<SList*>(KROGetVariable(KROV_ATTRIBLIST));
  // One plus the four built-in types: neither the duplicate nor the failed attribute left a node
  // in the list.
  EXPECT_EQ(SListLength(attributes), 1 + kBuiltinAttributeTypes);
}

TEST_F(CoreTest, AttributeInUseCannotBeUnregistered) {
  static const uint32_t uses[] = {kColr, kGrpA, 0};
  ASSERT_EQ(KRORegister(KRORegAttribGroup, TagData{kGrpA}, KRORegAttribute, TagData{kColr}, KRORegName,
                        D("Colour"), KRORegObject, TagData{kBox}, KRORegDepends, D(uses), TagEnd),
            0);
  // The refusal shows in the error state alone; the call still returns 0.
  EXPECT_EQ(KROUnregister(KRORegAttribute, TagData{kColr}, TagEnd), 0);
  EXPECT_EQ(Error(), std::make_pair(kErrAttributeInUse,
                                    std::string("Attribute Colour is in use - cannot unregister")));
  EXPECT_NE(AttributeFindDef(kColr), nullptr);
  ErrClear();
  // Items are handled in order, so the object gives up its use of the attribute and the group
  // before their own turn comes.
  KROUnregister(KRORegObject, TagData{kBox}, KRORegAttribute, TagData{kColr}, KRORegAttribGroup,
                TagData{kGrpA}, TagEnd);
  EXPECT_EQ(Error().first, 0);
  EXPECT_EQ(AttributeFindDef(kColr), nullptr);
}

TEST_F(CoreTest, UnregisteringUnknownDefinitionsReportsAndReturnsZero) {
  struct Case {
    uint32_t tag;
    TagData key;
    // Codes do not identify a kind by themselves: events and borders share 604, and the text tells
    // them apart.
    int32_t code;
    const char* text;
  } cases[] = {
      {KRORegObject, kBox, 602, "Cannot unregister object BOX  - definition not found"},
      {KRORegAttribute, kColr, 600, "Attribute COLR not found to unregister"},
      {KRORegAttribGroup, kGrpA, 601, "Attribute group GRPA not found"},
      {KRORegCommand, D("Nope"), 603, "Attempt to unregister unknown command 'Nope'"},
      {KRORegEvent, kSelc, 604, "Attempt to unregister unknown event 'Selc'"},
      {KRORegBorder, kSoli, 604, "Attempt to unregister unknown border 'SOLI'"},
  };
  for (const Case& c : cases) {
    // Starts from a clear error state, so the code and text compared below belong to this case.
    ErrClear();
    EXPECT_EQ(KROUnregister(c.tag, c.key, TagEnd), 0);
    EXPECT_EQ(Error(), std::make_pair(c.code, std::string(c.text)));
  }
}

TEST_F(CoreTest, CommandNamesAreCopiedUnlessFlagTwoKeepsTheCallersText) {
  char kept[] = "Kept";
  char copied[] = "Copied";
  ASSERT_EQ(KRORegister(KRORegCommand, D(copied), TagEnd), 0);
  // The flags item stands ahead of the command and reaches it as a setting already in force.
  ASSERT_EQ(KRORegister(KRORegFlags, TagData{KROCommandKeepName}, KRORegCommand, D(kept), TagEnd), 0);
  // Compares addresses, not text: a different pointer means the command holds its own copy.
  EXPECT_NE(CommandFindDef("Copied")->name, copied);
  EXPECT_EQ(CommandFindDef("Kept")->name, kept);
  // "Kept" still points at the local array, so it has to be unregistered before the array goes out
  // of scope.
  KROUnregister(KRORegCommand, D("Copied"), KRORegCommand, D("Kept"), TagEnd);
  EXPECT_EQ(Error().first, 0);
}

// Message 3 arrives on registration and message 4 on unregistering, each with the event definition
// itself as the first argument.
TEST_F(CoreTest, EventsHearOfTheirRegistrationAndMayRefuseIt) {
  g_event_messages.clear();
  ASSERT_EQ(KRORegister(KRORegEvent, TagData{kSelc}, KRORegMsgFunc, F(RecordEventMessage), TagEnd), 0);
  EventDef* selc = EventFindDef(kSelc);
  ASSERT_EQ(g_event_messages.size(), 1u);
  EXPECT_EQ(g_event_messages[0], std::make_pair(3, static_cast<void*>(selc)));
  KROUnregister(KRORegEvent, TagData{kSelc}, TagEnd);
  ASSERT_EQ(g_event_messages.size(), 2u);
  // The event is freed by now, so its pointer is just compared and not followed.
  EXPECT_EQ(g_event_messages[1], std::make_pair(4, static_cast<void*>(selc)));

  // The event's answer becomes the result of the whole call, and the attribute registered ahead of
  // it is rolled back too.
  EXPECT_EQ(KRORegister(KRORegAttribute, TagData{kColr}, KRORegEvent, TagData{kSelc}, KRORegMsgFunc,
                        F(RefuseRegistration), TagEnd),
            77);
  EXPECT_EQ(EventFindDef(kSelc), nullptr);
  EXPECT_EQ(AttributeFindDef(kColr), nullptr);
}

TEST_F(CoreTest, VariableSlotsAreTakenAndGivenBack) {
  ASSERT_EQ(KRORegister(KRORegCommand, D("A"), KRORegVariable, TagData{11}, KRORegEvent, TagData{kSelc},
                        KRORegVariable, TagData{12}, KRORegAttribute, TagData{kColr}, KRORegVariable,
                        TagData{13}, TagEnd),
            0);
  int16_t slot_a = CommandFindDef("A")->varslot;
  int32_t slot_colour = AttributeFindDef(kColr)->varslot;
  // Zero is a valid slot; a negative number means none.
  EXPECT_GE(slot_a, 0);
  EXPECT_NE(EventFindDef(kSelc)->varslot, kEventNoVariable);
  EXPECT_NE(slot_a, slot_colour);
  KROUnregister(KRORegCommand, D("A"), TagEnd);
  // The item's presence asks for a slot, even with the value 0.
  ASSERT_EQ(KRORegister(KRORegCommand, D("B"), KRORegVariable, TagData{0}, TagEnd), 0);
  EXPECT_EQ(CommandFindDef("B")->varslot, slot_a);  // the freed slot comes back
}

// Fails the first allocation, then the second and so on until a call gets through, so each
// allocation of the call has failed once. If a call made 20 allocations, runs 1 to 20 would fail
// and run 21 would succeed.
TEST_F(CoreTest, EveryAllocationFailureRollsTheCallBackWithoutLeaks) {
  std::vector<TagItem> list = EveryKind();
  // Give the definitions variable slots as well, so that those allocations fail too.
  list.insert(list.end() - 1, {KRORegAttribute, KROFourCC("VARS")});
  list.insert(list.end() - 1, {KRORegVariable, 1});
  // Taken before the first attempt, so blocks the core already holds are not counted as leaks.
  long baseline = kro::MemLiveBlocks();
  int failures = 0;
  for (long n = 1;; ++n) {
    ErrClear();
    kro::MemFailAt(n);
    int32_t err = KRORegister(TagContinue, D(list.data()));
    // Switches the failure off before anything else runs, so the checks and the final
    // unregistering can allocate normally.
    kro::MemFailAt(0);
    // Leaves everything registered; the cleanup after the loop relies on that.
    if (err == 0) break;
    ++failures;
    ASSERT_EQ(err, kErrOutOfMemory) << "allocation " << n;
    EXPECT_EQ(Error().second, "Out of memory");
    EXPECT_EQ(ObjectFindDef(kBox), nullptr);
    EXPECT_EQ(AttributeFindDef(kColr), nullptr);
    EXPECT_EQ(kro::AttribGroupFindDef(kGrpA), nullptr);
    EXPECT_EQ(CommandFindDef("Bold"), nullptr);
    EXPECT_EQ(EventFindDef(kSelc), nullptr);
    EXPECT_EQ(BorderFindDef(kSoli), nullptr);
    EXPECT_EQ(kro::MemLiveBlocks(), baseline) << "allocation " << n;
  }
  // Guards the test itself: if no failure were triggered, the loop would end at once and the
  // checks inside it would not run.
  EXPECT_GE(failures, 8);
  UnregisterObjectsFirst(list);
  EXPECT_EQ(Error().first, 0);
  EXPECT_EQ(kro::MemLiveBlocks(), baseline);
}

TEST_F(CoreTest, LongArgumentListsAreGatheredWhole) {
  // More pairs than fit in the local buffer of the variadic calls.
  std::vector<std::string> names;
  // The names are complete before the first pointer is taken. Growing the vector later could move
  // the strings and leave the list with dangling pointers.
  for (int i = 0; i < 40; ++i) names.push_back("C" + std::to_string(i));
  auto r = [&](int i) { return D(names[i].c_str()); };
  ASSERT_EQ(
      KRORegister(KRORegCommand, r(0), KRORegCommand, r(1), KRORegCommand, r(2), KRORegCommand, r(3),
                  KRORegCommand, r(4), KRORegCommand, r(5), KRORegCommand, r(6), KRORegCommand, r(7),
                  KRORegCommand, r(8), KRORegCommand, r(9), KRORegCommand, r(10), KRORegCommand, r(11),
                  KRORegCommand, r(12), KRORegCommand, r(13), KRORegCommand, r(14), KRORegCommand, r(15),
                  KRORegCommand, r(16), KRORegCommand, r(17), KRORegCommand, r(18), KRORegCommand, r(19),
                  KRORegCommand, r(20), KRORegCommand, r(21), KRORegCommand, r(22), KRORegCommand, r(23),
                  KRORegCommand, r(24), KRORegCommand, r(25), KRORegCommand, r(26), KRORegCommand, r(27),
                  KRORegCommand, r(28), KRORegCommand, r(29), KRORegCommand, r(30), KRORegCommand, r(31),
                  KRORegCommand, r(32), KRORegCommand, r(33), TagEnd),
      0);
  EXPECT_NE(CommandFindDef("C0"), nullptr);
  // The last of the 34 commands: finding it shows that the end of the list was not cut off.
  EXPECT_NE(CommandFindDef("C33"), nullptr);
}

}  // namespace

namespace {

// The leftovers include an attribute in use, an event with a message function and a command with a
// variable slot, so shutting down has to cope with each of these.
TEST_F(CoreTest, ShutDownFreesWhatTheHostLeftWithoutCallingIt) {
  g_event_messages.clear();
  static const uint32_t uses[] = {kColr, kGrpA, 0};
  ASSERT_EQ(KRORegister(KRORegAttribGroup, TagData{kGrpA}, KRORegAttribute, TagData{kColr}, KRORegObject,
                        TagData{kBox}, KRORegDepends, D(uses), KRORegEvent, TagData{kSelc}, KRORegMsgFunc,
                        F(RecordEventMessage), KRORegCommand, D("Left"), KRORegVariable, TagData{0},
                        KRORegBorder, TagData{kSoli}, TagEnd),
            0);
  // Drops the message sent on registration, so anything recorded from here on comes from the
  // shutdown.
  g_event_messages.clear();
  kro::CoreShutdown();
  // Unlike KROUnregister, the shutdown does not send the event message 4.
  EXPECT_TRUE(g_event_messages.empty());
  ASSERT_EQ(kro::CoreStartup(), 0);  // the fixture shuts down again and counts the blocks
  EXPECT_EQ(ObjectFindDef(kBox), nullptr);
  EXPECT_NE(CommandFindDef("FlushEventQueue"), nullptr);
}

}  // namespace

namespace {

TEST_F(CoreTest, ArgumentListsObeyControlTags) {
  // A skip, an ignored item and a skip that would run past the end.
  ASSERT_EQ(KRORegister(TagSkip, TagData{1}, KRORegCommand, D("Skipped"), KRORegCommand, D("Kept"), TagIgnore,
                        TagData{0}, KRORegCommand, D("Also"), TagSkip, TagData{50}, TagEnd),
            0);
  // TagSkip with 1 passes over the one item after it. TagIgnore drops just itself, so "Also"
  // behind it is registered.
  EXPECT_EQ(CommandFindDef("Skipped"), nullptr);
  EXPECT_NE(CommandFindDef("Kept"), nullptr);
  EXPECT_NE(CommandFindDef("Also"), nullptr);
  // A list without definitions is a success, not an error.
  EXPECT_EQ(KRORegister(TagEnd), 0);
}

}  // namespace
