/*
 * Follows events from registration through claiming, raising and delivery, and checks the
 * per-document variables that hold the queue. Tests register events and commands whose message
 * functions, CommandMsg and EventMsg, append what they receive to g_messages, and then compare
 * that log with the expected deliveries. Raising needs a document whose variable tables were built
 * with Construct, because the queue lives in the first table; Destruct takes the tables down
 * again. The log and g_fail_construct_of are shared by message functions and tests, so SetUp
 * resets them.
 */
#include "core/events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/array.h"
#include "core/commands.h"
#include "core/registry.h"
#include "core/testing/core_fixture.h"
#include "core/testing/recording_host.h"
#include "core/undo_list.h"
#include "core/variables.h"

namespace {

using kro::testing::RecordingHost;
using kro::testing::TestDocument;

using kro::testing::D;
using kro::testing::F;

constexpr uint32_t kSelc = KROFourCC("Selc");
constexpr uint32_t kFont = KROFourCC("Font");
constexpr uint32_t kZoom = KROFourCC("Zoom");
constexpr uint32_t kNope = KROFourCC("Nope");
// The trailing space is needed: KROFourCC accepts only a literal of four characters plus the NUL.
constexpr uint32_t kBox = KROFourCC("BOX ");

// What a definition's message function was sent.
struct Message {
  std::string who;  // the receiving command's name, or "event"
  int32_t message;
  void* self;
  void* pointer;
  intptr_t value;
  intptr_t slot_value;  // for 32 and 33: the document's value of the slot
};
std::vector<Message> g_messages;
// -1 fails nothing, since a definition without a slot has -1 and no variable record is made for
// it.
int32_t g_fail_construct_of = -1;  // slot whose message 32 fails

std::string NameOf(void* pointer, int32_t message) {
  if (message == KROMsgEvent && pointer) {
    auto* d = static_cast<KROEventDelivery*>(pointer);
    return d->claimer ? d->claimer->name : "?";
  }
  return "";
}

// For messages 32 and 33 the log keeps the slot number in value and a copy of the document's
// value, because the record is only looked at during the call. A refused construction returns 9
// before the push, so it leaves no entry in the log.
int32_t CommandMsg(void* self, int32_t message, void* pointer, intptr_t value) {
  Message m{NameOf(pointer, message), message, self, pointer, value, 0};
  if (message == KROMsgVariableConstruct || message == KROMsgVariableDestruct) {
    auto* record = static_cast<KROVariableRecord*>(pointer);
    m.slot_value = *record->value;
    m.value = record->slot;
    if (message == KROMsgVariableConstruct && record->slot == g_fail_construct_of) return 9;
  }
  g_messages.push_back(m);
  return 0;
}

// Plays an event with a state: a get writes 31 through the record, and a set is refused with 1
// when the value is negative.
int32_t EventMsg(void* self, int32_t message, void* pointer, intptr_t value) {
  g_messages.push_back({"event", message, self, pointer, value, 0});
  if (message == KROMsgEventState) {
    auto* record = static_cast<KROEventStateRecord*>(pointer);
    if (value == 0) *record->value = 31;
    return value == 1 && *record->value < 0 ? 1 : 0;
  }
  return 0;
}

// The host is made after the core is set up and dropped before the core is torn down. Each test
// gets a new one, so a setting such as refuse_blocks does not carry over.
class EventsTest : public kro::testing::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    g_messages.clear();
    g_fail_construct_of = -1;
    host_ = std::make_unique<RecordingHost>();
  }
  void TearDown() override {
    host_.reset();
    CoreTest::TearDown();
  }
  // Builds both variable tables. A failed ASSERT leaves only this helper, not the test that called
  // it.
  void Construct(TestDocument* doc) {
    ASSERT_EQ(VariablesConstruct(doc, 0), 0);
    ASSERT_EQ(VariablesConstruct(doc, 1), 0);
  }
  // Besides the return codes it checks that no block of either table is left in the document.
  void Destruct(TestDocument* doc) {
    EXPECT_EQ(VariablesDestruct(doc, 0), 0);
    EXPECT_EQ(VariablesDestruct(doc, 1), 0);
    EXPECT_EQ(doc->blocks[0], nullptr);
    EXPECT_EQ(doc->blocks[1], nullptr);
  }
  // Renders each logged message of one number as receiver and event code, such as "Bold:Selc", by
  // turning the integer argument back into its four letters.
  std::vector<std::string> Delivered(int32_t message = KROMsgEvent) {
    std::vector<std::string> out;
    for (const Message& m : g_messages) {
      if (m.message == message) out.push_back(m.who + ":" + kro::FourCC(static_cast<uint32_t>(m.value)).text);
    }
    return out;
  }
  std::unique_ptr<RecordingHost> host_;
};

TEST_F(EventsTest, RaisedEventsAreQueuedOnceAndPoppedInOrder) {
  // Static, because the command definition keeps a pointer to the list it was registered with.
  static const KROEventClaim claims[] = {{kSelc, 0}, {kFont, 0}, {0, 0}};
  ASSERT_EQ(
      KRORegister(KRORegEvent, TagData{kSelc}, KRORegEvent, TagData{kFont}, KRORegEvent, TagData{kZoom},
                  KRORegCommand, D("Bold"), KRORegMsgFunc, F(CommandMsg), KRORegClaims, D(claims), TagEnd),
      0);
  TestDocument doc;
  Construct(&doc);
  // The queue goes from {Selc, Font} to {Selc, Font, Zoom}, so three pops succeed and the fourth
  // finds nothing. Only two deliveries are logged, as Zoom has no claimer.
  EXPECT_EQ(EventsRaise(&doc, kSelc, kFont, 0), 0);
  EXPECT_EQ(EventsRaise(&doc, kSelc, kZoom, 0), 0);  // Selc is queued already
  EXPECT_EQ(EventPop(&doc), 0);
  EXPECT_EQ(EventPop(&doc), 0);
  EXPECT_EQ(EventPop(&doc), 0);  // Zoom: nobody claims it
  // Plants an error first, so that the check after the empty pop can tell an untouched state from
  // an overwritten one.
  ErrGen(5, "earlier");
  EXPECT_EQ(EventPop(&doc), kErrNoEventPending);
  EXPECT_EQ(Error(), std::make_pair(5, std::string("earlier")));  // 612 sets no text
  EXPECT_EQ(Delivered(), (std::vector<std::string>{"Bold:Selc", "Bold:Font"}));
  EXPECT_EQ(g_messages[0].self, &doc);
  Destruct(&doc);
}

TEST_F(EventsTest, OnlyCommandClaimersAreServedInClaimOrder) {
  // Second is registered before First but claims after it, so the expected order can only come
  // from the claims. The object has a message function too, which would show up in the log if its
  // claim were served.
  ASSERT_EQ(KRORegister(KRORegEvent, TagData{kSelc}, KRORegObject, TagData{kBox}, KRORegMsgFunc,
                        F(CommandMsg), KRORegCommand, D("Second"), KRORegCommand, D("First"), TagEnd),
            0);
  CommandDef* first = CommandFindDef("First");
  CommandDef* second = CommandFindDef("Second");
  ASSERT_EQ(EventsClaim(ObjectFindDef(kBox), KROKindObject, kSelc, 1, 0), 0);
  ASSERT_EQ(EventsClaim(first, KROKindCommand, kSelc, 2, 0), 0);
  ASSERT_EQ(EventsClaim(second, KROKindCommand, kSelc, 3, 0), 0);
  // A null document will do here: neither command is Typing, so nothing is looked up in it.
  EXPECT_EQ(EventDistribute(nullptr, kSelc), 0);
  EXPECT_EQ(Delivered(), (std::vector<std::string>{"First:Selc", "Second:Selc"}));
  EXPECT_EQ(EventDistribute(nullptr, kNope), 0);  // unknown ids are ignored
  EXPECT_EQ(Delivered().size(), 2u);
}

TEST_F(EventsTest, ClaimAndReleaseReportUnknownAndUnclaimedEvents) {
  ASSERT_EQ(KRORegister(KRORegEvent, TagData{kSelc}, KRORegEvent, TagData{kFont}, KRORegMsgFunc,
                        F(CommandMsg), KRORegCommand, D("A"), KRORegCommand, D("B"), TagEnd),
            0);
  CommandDef* a = CommandFindDef("A");
  CommandDef* b = CommandFindDef("B");
  // The pairs are (Selc, 0), (Nope, 0) and (Font, 0). Claiming stops at Nope, so Selc gains a
  // claim and Font does not.
  EXPECT_EQ(EventsClaim(a, KROKindCommand, kSelc, 0, kNope, 0, kFont, 0, 0), kErrEventMissing);
  EXPECT_EQ(Error().second, "Cannot claim unknown event Nope");
  EXPECT_EQ(KROArrayCount(EventFindDef(kSelc)->claims), 1);  // the claim before stays
  EXPECT_EQ(KROArrayCount(EventFindDef(kFont)->claims), 0);
  ASSERT_EQ(EventsClaim(b, KROKindCommand, kSelc, 0, 0), 0);

  ErrClear();
  // Releasing takes bare ids, without the claim values that EventsClaim expects.
  EXPECT_EQ(EventsRelease(a, KROKindCommand, kSelc, 0), 0);
  EventDef* selc = EventFindDef(kSelc);
  ASSERT_EQ(KROArrayCount(selc->claims), 1);
  EXPECT_EQ(selc->claims[0].claimer, b);  // only the releasing command's claim goes
  // Nope gives 604, then Font and Selc give 1 because A holds no claim on either. The call goes on
  // to the end, and the last error is the one returned.
  EXPECT_EQ(EventsRelease(a, KROKindCommand, kNope, kFont, kSelc, 0), kErrEventNotFound);
  EXPECT_EQ(Error().second, "Attempt to release non-claimed event Selc");  // the last error
  EXPECT_EQ(EventsRelease(a, KROKindCommand, kNope, 0), kErrEventMissing);
  EXPECT_EQ(Error().second, "Cannot release unknown event Nope");
}

TEST_F(EventsTest, UnregisteredCommandsAreNoLongerServed) {
  static const KROEventClaim claims[] = {{kSelc, 0}, {0, 0}};
  // Stays has no message function or claim tag of its own; the test counts on those given earlier
  // in the list applying to it as well.
  ASSERT_EQ(KRORegister(KRORegEvent, TagData{kSelc}, KRORegMsgFunc, F(CommandMsg), KRORegCommand, D("Gone"),
                        KRORegClaims, D(claims), KRORegCommand, D("Stays"), TagEnd),
            0);
  KROUnregister(KRORegCommand, D("Gone"), TagEnd);
  EventDistribute(nullptr, kSelc);
  EXPECT_EQ(Delivered(), (std::vector<std::string>{"Stays:Selc"}));
  // An unregistered event leaves no dangling pointer in its claimers.
  KROUnregister(KRORegEvent, TagData{kSelc}, TagEnd);
  CommandDef* stays = CommandFindDef("Stays");
  // The count stays at 1 and only the entry becomes null, so code walking events has to check each
  // pointer.
  ASSERT_EQ(stays->eventcount, 1);
  EXPECT_EQ(stays->events[0], nullptr);
}

TEST_F(EventsTest, PerDocumentVariablesAreBuiltAndTornDownWithTheDocument) {
  // The low 32 bits of 1 << 40 are all zero, so an event value squeezed through 32 bits would read
  // back as 0 and fail the check below.
  ASSERT_EQ(KRORegister(KRORegAttribute, TagData{kBox}, KRORegVariable, TagData{7}, KRORegMsgFunc,
                        F(CommandMsg), KRORegCommand, D("Cmd"), KRORegVariable, TagData{-5}, KRORegEvent,
                        TagData{kSelc}, KRORegVariable, TagData{1} << 40, TagEnd),
            0);
  int32_t second_table_slot = -1;
  // Adds a slot to the second table by hand, with Cmd as owner and 99 as initial value. It gets
  // number 0 because the two tables count their slots separately.
  ASSERT_EQ(VariableNew(CommandFindDef("Cmd"), KROKindCommand, 99, &second_table_slot, 1), 0);
  EXPECT_EQ(second_table_slot, 0);

  TestDocument doc;
  Construct(&doc);
  int32_t attribute_slot = AttributeFindDef(kBox)->varslot;
  int16_t command_slot = CommandFindDef("Cmd")->varslot;
  uint16_t event_slot = EventFindDef(kSelc)->varslot;
  EXPECT_EQ(*kro::VariableAddress(&doc, attribute_slot, 0), 7);
  EXPECT_EQ(*kro::VariableAddress(&doc, command_slot, 0), -5);
  EXPECT_EQ(*kro::VariableAddress(&doc, event_slot, 0), intptr_t{1} << 40);  // pointer-sized
  EXPECT_EQ(*kro::VariableAddress(&doc, second_table_slot, 1), 99);
  // Message 32 goes to command and event owners only, with the initial value in place.
  std::vector<std::pair<int32_t, intptr_t>> made;
  for (const Message& m : g_messages) {
    if (m.message == KROMsgVariableConstruct) made.emplace_back(m.value, m.slot_value);
  }
  EXPECT_EQ(made, (std::vector<std::pair<int32_t, intptr_t>>{
                      {command_slot, -5}, {event_slot, intptr_t{1} << 40}, {second_table_slot, 99}}));
  // Drops the construction entries so that only what the teardown sends remains in the log.
  g_messages.clear();
  Destruct(&doc);
  int destructs = 0;
  for (const Message& m : g_messages) destructs += m.message == KROMsgVariableDestruct;
  // One each for the command, the event and the slot added by hand; the attribute's slot sends no
  // message.
  EXPECT_EQ(destructs, 3);
  // No definition's varslot names this slot, so the test gives it back itself.
  _VariableDelete(second_table_slot, 1);
}

TEST_F(EventsTest, AFailedConstructionUndoesTheOwnersAlreadyMade) {
  // The message function comes once, ahead of the three commands, and the test relies on it
  // serving all of them.
  ASSERT_EQ(KRORegister(KRORegMsgFunc, F(CommandMsg), KRORegCommand, D("A"), KRORegVariable, TagData{0},
                        KRORegCommand, D("B"), KRORegVariable, TagData{0}, KRORegCommand, D("C"),
                        KRORegVariable, TagData{0}, TagEnd),
            0);
  // A and B are built first, then C answers 9. That code is returned, and the two finished owners
  // are destructed in reverse order, B before A. C gets no message 33, as its construction never
  // succeeded.
  g_fail_construct_of = CommandFindDef("C")->varslot;
  TestDocument doc;
  EXPECT_EQ(VariablesConstruct(&doc, 0), 9);
  std::vector<std::string> order;
  for (const Message& m : g_messages)
    order.push_back(std::to_string(m.message) + "/" + std::to_string(m.value));
  int32_t a = CommandFindDef("A")->varslot, b = CommandFindDef("B")->varslot;
  EXPECT_EQ(order, (std::vector<std::string>{"32/" + std::to_string(a), "32/" + std::to_string(b),
                                             "33/" + std::to_string(b), "33/" + std::to_string(a)}));
  g_fail_construct_of = -1;
  VariablesDestruct(&doc, 0);

  TestDocument refused;
  // With blocks refused, the first table cannot be built and reports 1, while the second has no
  // slots and therefore needs no block.
  host_->refuse_blocks = true;
  EXPECT_EQ(VariablesConstruct(&refused, 0), 1);
  EXPECT_EQ(VariablesConstruct(&refused, 1), 0);  // no slots in the second table
  EXPECT_EQ(VariablesDestruct(&refused, 0), 0);   // no array: nothing to do
}

TEST_F(EventsTest, EventMessagesAndStatesGoToTheEventDefinition) {
  ASSERT_EQ(KRORegister(KRORegEvent, TagData{kSelc}, KRORegMsgFunc, F(EventMsg), TagEnd), 0);
  g_messages.clear();
  int32_t state = 0;
  TestDocument doc;
  EXPECT_EQ(EventGetState(&doc, kSelc, &state), 0);
  EXPECT_EQ(state, 31);
  state = -1;
  // This 1 is EventMsg refusing -1, passed through unchanged. It only happens to equal
  // kErrEventNotFound.
  EXPECT_EQ(EventSetState(&doc, kSelc, &state), 1);
  ASSERT_EQ(g_messages.size(), 2u);
  EXPECT_EQ(g_messages[0].message, KROMsgEventState);
  EXPECT_EQ(g_messages[0].self, &doc);
  EXPECT_EQ(g_messages[1].value, 1);
  // EventMsg gives 40 no special treatment, so this shows that self, message and value are
  // forwarded as they are, whatever self points to.
  EXPECT_EQ(EventIDMessage(kSelc, &state, 40, &doc, 3), 0);
  EXPECT_EQ(g_messages[2].self, &state);
  EXPECT_EQ(g_messages[2].value, 3);
  // The lambdas capture nothing, so they convert to plain function pointers and one loop can run
  // all three calls.
  struct Case {
    int32_t (*call)();
  } unknown[] = {
      {[] { return EventIDMessage(kNope, nullptr, 1, nullptr, 0); }},
      {[] {
        int32_t v;
        return EventGetState(nullptr, kNope, &v);
      }},
      {[] {
        int32_t v = 0;
        return EventSetState(nullptr, kNope, &v);
      }},
  };
  for (const Case& c : unknown) {
    // Zeroes the code first, so each call has to set the error itself.
    ErrClear();
    EXPECT_EQ(c.call(), kErrEventNotFound);
    EXPECT_EQ(Error().second, "Event Nope not found");
  }
}

TEST_F(EventsTest, APendingTypingStepHearsOfItsEventsItself) {
  static const KROEventClaim tydo[] = {{kSelc, 0}, {0, 0}};
  ASSERT_EQ(KRORegister(KRORegEvent, TagData{kSelc}, KRORegMsgFunc, F(CommandMsg), KRORegCommand, D("Typing"),
                        KRORegClaims, D(tydo), TagEnd),
            0);
  TestDocument doc;
  Construct(&doc);
  UndoList* list = kro::DocumentUndoList(&doc);  // made by the built-in "Undo"
  ASSERT_NE(list, nullptr);
  // Lives on the test's stack and stands for typing in progress, since its command is the
  // registered Typing definition.
  UndoStep step{{}, CommandFindDef("Typing")};
  g_messages.clear();

  EventDistribute(&doc, kSelc);  // no typing step pending: the usual record
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0].who, "Typing");

  // Puts the step at the head of the list, where EventDistribute looks for the newest one.
  // Delivery then passes the step in place of the usual delivery record.
  SListAddAfter(&step, &list->steps);
  list->count = 1;
  g_messages.clear();
  EventDistribute(&doc, kSelc);
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0].pointer, &step);  // the step itself
  EXPECT_EQ(g_messages[0].value, static_cast<int32_t>(kSelc));

  SListRemove(&step);  // the test's own step, not the core's to free
  list->count = 0;
  Destruct(&doc);
}

TEST_F(EventsTest, RaiseKeepsGoingAfterAnAllocationFailure) {
  ASSERT_EQ(KRORegister(KRORegEvent, TagData{kSelc}, KRORegEvent, TagData{kFont}, TagEnd), 0);
  TestDocument doc;
  Construct(&doc);
  // Selc fails in _ArrayNew, which leaves the document's slot at 0, so Font starts a queue of its
  // own. The first pop therefore takes Font and the second finds nothing.
  kro::MemFailAt(1);                                 // the queue's first block
  EXPECT_EQ(EventsRaise(&doc, kSelc, kFont, 0), 0);  // Font made it: the last append succeeded
  kro::MemFailAt(0);
  EXPECT_EQ(EventPop(&doc), 0);
  EXPECT_EQ(EventPop(&doc), kErrNoEventPending);
  EXPECT_EQ(EventsRaise(&doc, kSelc, 0), 0);
  Destruct(&doc);  // frees the queue still holding Selc
}

int calls = 0;
// Answers 0 to every request and counts them, which is enough to show that the core calls it.
intptr_t CountingHost(void*, int32_t, intptr_t, intptr_t, ...) {
  ++calls;
  return 0;
}

TEST_F(EventsTest, SettingTheHostServiceTakesEffectAtOnce) {
  intptr_t recording = KROGetVariable(KROV_HOSTSERVICE);
  HostServiceFunc other = CountingHost;
  // Setting a variable returns its previous value, here the recording host's function.
  EXPECT_EQ(KROSetVariable(KROV_HOSTSERVICE, reinterpret_cast<intptr_t>(other)), recording);
  TestDocument doc;
  EXPECT_EQ(EventPop(&doc), kErrNoEventPending);
  // EventPop had to ask the host while looking for the queue, so a count above 0 proves the new
  // function was used.
  EXPECT_GT(calls, 0);
  EXPECT_EQ(KROSetVariable(KROV_HOSTSERVICE, recording), reinterpret_cast<intptr_t>(other));
  // Indexes below 0 and from kKROVariableCount up are out of range: reading gives 0, and setting
  // returns 0 and stores nothing.
  EXPECT_EQ(KROGetVariable(-1), 0);
  EXPECT_EQ(KROSetVariable(kKROVariableCount, 5), 0);
  EXPECT_EQ(KROGetVariable(kKROVariableCount), 0);
  EXPECT_EQ(KROGetVariable(KROV_UNDODEPTH), kDefaultUndoDepth);
  EXPECT_EQ(KROGetVariable(KROV_RESERVED14), kDefaultReserved14);
}

}  // namespace
