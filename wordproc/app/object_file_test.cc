// The object file through the program's own host service, real document
// worlds and the chunk file in memory.
#include "core/object_file.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <cstring>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/object_io.h"
#include "core/registry.h"
#include "wordproc/objects/attribute_types.h"
#include "core/variables.h"
#include "core/commands.h"
#include "core/geometry.h"
#include "wordproc/objects/host_calls.h"
#include "wordproc/objects/colours.h"
#include "wordproc/objects/group_type.h"
#include "wordproc/objects/selection.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/host_service.h"
#include "wordproc/app/tag_context.h"
#include "wordproc/app/tag_file.h"
#include "wordproc/app/tag_test_util.h"
#include "wordproc/app/testing/world_fixture.h"
#include "platform/win/byte_io.h"

namespace scrivane {
namespace {

using testing::Bytes;
using testing::Chunk;
using testing::Group;
using testing::Text;

// One chunk of a parsed file: its id (the subtype for a FORM), its data and,
// for a FORM, what it holds.
struct Node {
  std::string id;
  bool form = false;
  Bytes data;
  std::vector<Node> children;
};

// Walks a run of chunks, each an id of four bytes, a big-endian size and the data, and calls
// itself for what a FORM holds. The tests use it to look at saved bytes without going through the
// reader under test.
std::vector<Node> Parse(const uint8_t* p, size_t n) {
  std::vector<Node> out;
  size_t at = 0;
  // Fewer than eight bytes cannot hold another id and size, so the walk ends there.
  while (at + 8 <= n) {
    Node node;
    std::string id(reinterpret_cast<const char*>(p + at), 4);
    uint32_t size = kro::GetBe32(p + at + 4);
    const uint8_t* body = p + at + 8;
    if (id == "FORM") {
      node.form = true;
      node.id.assign(reinterpret_cast<const char*>(body), 4);
      // A form's size counts its four subtype bytes, so the chunks inside start after them and
      // fill size - 4.
      node.children = Parse(body + 4, size - 4);
    } else {
      node.id = id;
      node.data.assign(body, body + size);
    }
    out.push_back(node);
    // Data of odd length is followed by a pad byte that the size leaves out: a chunk of 5 bytes
    // moves on by 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  return out;
}

// "KRMP[] KROP[DRAW WMRK]" for the forms inside 'KROD'.
std::string Shape(const Bytes& file) {
  std::vector<Node> top = Parse(file.data(), file.size());
  if (top.size() != 1 || top[0].id != "KROD") return "not an object file";
  std::string out;
  for (const Node& page : top[0].children) {
    if (!out.empty()) out += ' ';
    out += page.id + '[';
    // Lists one level only: a form inside a page, such as 'OBJF', appears by name and its contents
    // stay out of the text.
    for (size_t i = 0; i < page.children.size(); ++i) out += (i ? " " : "") + page.children[i].id;
    out += ']';
  }
  return out;
}

// A type that keeps a text of its own in a deferred 'OBJF' form.
constexpr uint32_t kDeferringType = KROFourCC("DEFR");
// Global because the message function gets no pointer to the test; the test clears it just before
// loading.
std::vector<std::string> g_deferred_events;

// Saves in two steps: the data pass leaves a request in the saver, and the later deferred message
// writes the text. On loading, each form message is noted as its number, so the test can check
// which came and in what order.
int32_t DeferringMsg(void* self, int32_t message, void* pointer, intptr_t value) {
  auto* o = static_cast<Object*>(self);
  if (message == KROMsgSave && value == kro::kSaveDataPass) {
    auto* saver = static_cast<KROSaver*>(pointer);
    void* block = nullptr;
    // The request outlives this call through saver->pending, so it is allocated and not a local.
    // This branch does not return: ObjectMsgFunc at the end still handles the data pass for the
    // object's ordinary record.
    if (int32_t err = _MemNew(&block, sizeof(KRODeferRequest))) return err;
    auto* request = static_cast<KRODeferRequest*>(block);
    *request = KRODeferRequest{nullptr, nullptr, 0, nullptr, o};
    saver->pending = request;
  } else if (message == KROMsgSave && value == kro::kSaveDeferred) {
    auto* saver = static_cast<KROSaver*>(pointer);
    // Five bytes, without a terminating zero; the load branch reads exactly five back.
    return TagChunkPut(static_cast<TagFile*>(saver->file), TagId('T', 'E', 'X', 'T'), "hello", 5);
  } else if (message == KROMsgLoad && value >= kro::kLoadFormBegins) {
    auto* loader = static_cast<KROLoader*>(pointer);
    std::string event = std::to_string(value);
    if (value == kro::kLoadFormChunk) {
      char text[5];
      if (int32_t err = kro::LoadBytes(loader, text, 5)) return err;
      event += ":" + std::string(text, 5);
    }
    // Normal events carry no suffix, so a message arriving for a different form makes the
    // comparison in the test fail.
    if (loader->form != kObjectDataForm) event += " in another form";
    g_deferred_events.push_back(event);
    return 0;
  }
  return ObjectMsgFunc(self, message, pointer, value);
}

// Fixture that runs the object file against the program's own HostServiceFunc. Save and Load go
// through a byte file in memory, and worlds made for loading are kept in others_, apart from the
// one MakeWorld builds.
class ObjectFileTest : public testing::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    // The former value is kept so that TearDown can put it back for tests that run later in the
    // same process.
    previous_ = KROSetVariable(KROV_HOSTSERVICE, reinterpret_cast<intptr_t>(&HostServiceFunc));
  }
  void TearDown() override {
    KROSetVariable(KROV_HOSTSERVICE, previous_);
    // The extra worlds were made on the base fixture's record, so they go before
    // WorldTest::TearDown.
    for (DocWorld*& w : others_) DocWorldFree(&w);
    WorldTest::TearDown();
  }

  // Writes the world's object form into memory and returns the bytes. The checks are EXPECT, so a
  // failed step is reported but whatever was written is still returned.
  Bytes Save(DocWorld* world) {
    MemoryByteFile file;
    TagFile handle;
    EXPECT_EQ(TagFileBeginWrite(&handle, &file, nullptr), kTagOk);
    EXPECT_EQ(KROSaveFile(world, 0, &handle), 0);
    EXPECT_EQ(TagFileEndWrite(&handle), 0);
    return file.bytes();
  }

  // Reads a saved file into world; the answer of KROLoadFile, or of closing
  // the form when that failed.
  int32_t Load(const Bytes& bytes, DocWorld* world, int32_t* unknown = nullptr) {
    MemoryByteFile file(bytes);
    TagContext top;
    // -100 and -101 are this helper's own answers, for bytes that do not start with a form and for
    // a form that cannot be opened; they keep such failures apart from those of the loader.
    if (TagOpenRead(&file, &top, nullptr) != kTagOk || TagReadChunkHeader(&top) != kTagForm) return -100;
    TagFile handle;
    TagFileBeginRead(&handle, &file, &top, nullptr);
    int32_t type = 0, size = 0;
    if (TagFormOpen(&handle, &type, &size)) return -101;
    int32_t answer = KROLoadFileEx(world, &handle, unknown);
    // The form is closed after a failed load too, and the load's own error is the one returned.
    int32_t closed = TagFormClose(&handle);
    return answer ? answer : closed;
  }

  // A second world on the same record's settings, to load into.
  DocWorld* Fresh(const PageSetup& setup) {
    DocWorld* world = nullptr;
    EXPECT_EQ(DocWorldNew(&world, &setup, record), 0);
    // others_ owns the world from here on; tests must not free it unless they also take it out of
    // the list.
    others_.push_back(world);
    return world;
  }

  // Collects the objects that belong to the page itself, in list order, so index 0 is the head.
  // New drawings go to the head, which is why the first one made is found at the highest index.
  static std::vector<Object*> Own(DocPage* page) {
    std::vector<Object*> out;
    for (SListNode* n = SListFirst(&page->objects); n; n = SListNext(n)) {
      // The cast relies on the list node being the first member of Object.
      auto* o = reinterpret_cast<Object*>(n);
      if (!(o->flags & kObjectMasterCopy)) out.push_back(o);
    }
    return out;
  }

  std::vector<DocWorld*> others_;

 private:
  intptr_t previous_ = 0;
};

// Facing pages bring a second master and so a second KRMP. The brackets are empty because no
// drawing was added: anything a new world sets up by itself is not written.
TEST_F(ObjectFileTest, MasterFormsComeBeforeThePagesAndMasterCopiesAreLeftOut) {
  struct Case {
    int32_t flags;
    const char* shape;
  } cases[] = {
      {0, "KRMP[] KROP[]"},
      {kPageFacing, "KRMP[] KRMP[] KROP[]"},
  };
  for (const Case& c : cases) {
    DocWorld* world = Fresh(Setup(1, c.flags));
    EXPECT_EQ(Shape(Save(world)), c.shape) << c.flags;
  }
}

TEST_F(ObjectFileTest, PositionsAreStoredFromThePaperEdgeAndWatermarksComeBack) {
  PageSetup setup = Setup(1, 0);
  setup.offset_left = 18000;
  setup.offset_top = 9000;
  DocWorld* world = MakeWorld(setup);
  Object* plain = NewDrawing(0, 0, 36000, 72000, 144000);
  Object* mark = NewDrawing(0, 100000, 200000, 50000, 60000);
  mark->flags |= kObjectWatermark;
  ASSERT_TRUE(plain && mark);

  Bytes file = Save(world);
  // plain was made first, lies last in the list and is therefore written first. WMRK comes
  // directly behind the DRAW of the marked object, which is the second one.
  EXPECT_EQ(Shape(file), "KRMP[] KROP[DRAW DRAW WMRK]");  // the page's last object first
  std::vector<Node> pages = Parse(file.data(), file.size())[0].children;
  // Layout of a record without links: byte 0 is the link count, then each slot takes five bytes
  // with its value in the last four. Slot n's value therefore starts at 2 + 5n: 2 for From Left, 7
  // for From Top, 12 for the width.
  const Bytes& record = pages[1].children[0].data;
  ASSERT_GE(record.size(), 11u);
  EXPECT_EQ(record[0], 0);                      // no links
  EXPECT_EQ(kro::GetBe32(&record[2]), 18000u);  // From Left 0 + the left offset
  EXPECT_EQ(kro::GetBe32(&record[7]), 45000u);  // From Top 36000 + the top offset

  DocWorld* loaded = Fresh(setup);
  EXPECT_EQ(Load(file, loaded), 0);
  std::vector<Object*> objects = Own(loaded->pages[0]);
  ASSERT_EQ(objects.size(), 2u);
  // Loading takes the paper offsets off again: 18000 - 18000 = 0 here and 45000 - 9000 = 36000 for
  // From Top.
  EXPECT_EQ(Slot(objects[1], kSlotFromLeft), 0);
  EXPECT_EQ(Slot(objects[1], kSlotFromTop), 36000);
  EXPECT_EQ(Slot(objects[1], kSlotHeight), 144000);
  EXPECT_FALSE(objects[1]->flags & kObjectWatermark);
  EXPECT_EQ(Slot(objects[0], kSlotFromLeft), 100000);
  EXPECT_TRUE(objects[0]->flags & kObjectWatermark);
  EXPECT_EQ(objects[0]->owner, loaded);
  // Saving the loaded world must give the same bytes, which also covers the order of the objects
  // and values not compared one by one above.
  EXPECT_EQ(Save(loaded), file);
}

TEST_F(ObjectFileTest, CopiesOfMasterObjectsAreLinksByTheirPlaceFromTheEnd) {
  const PageSetup setup = Setup(1, 0);
  DocWorld* world = MakeWorld(setup);
  NewDrawing(kMasterRight, 1000, 1000, 5000, 5000);
  Object* second_last = NewDrawing(kMasterRight, 2000, 2000, 5000, 5000);
  NewDrawing(kMasterRight, 3000, 3000, 5000, 5000);
  // The master's list is head first: the last drawing made is at the head,
  // so the one in the middle is the second-last counted from the end... of
  // the drawings: the frames lie behind them and are skipped.
  Object* copy = nullptr;
  ASSERT_EQ(ObjectClone(&copy, second_last, 1), 0);
  copy->page = 0;
  // Clearing the flags makes sure kObjectMasterCopy is off; an object with that flag is skipped by
  // Own and would count as the world's own copy.
  copy->flags = 0;
  SListAddAfter(copy, &world->pages[0]->objects);

  Bytes file = Save(world);
  std::vector<Node> pages = Parse(file.data(), file.size())[0].children;
  ASSERT_EQ(pages.size(), 2u);
  ASSERT_EQ(pages[1].children.size(), 1u);
  EXPECT_EQ(pages[1].children[0].id, "MPLK");
  // Places count from zero at the tail: the drawing at 1000 is 0, the one at 2000 is 1, the one at
  // 3000 is 2.
  EXPECT_EQ(pages[1].children[0].data, (Bytes{0, 0, 0, 1}));

  DocWorld* loaded = Fresh(setup);
  EXPECT_EQ(Load(file, loaded), 0);
  std::vector<Object*> masters = Own(loaded->right_master);
  std::vector<Object*> on_page = Own(loaded->pages[0]);
  ASSERT_EQ(masters.size(), 3u);
  ASSERT_EQ(on_page.size(), 1u);
  // Compares the slot pointers, not the values: the loaded copy must share the master's storage,
  // as the clone did before saving. masters[1] is the middle drawing whichever end one counts
  // from.
  EXPECT_EQ(on_page[0]->slots[kSlotFromLeft], masters[1]->slots[kSlotFromLeft]);
  EXPECT_EQ(Slot(on_page[0], kSlotFromLeft), 2000);
}

TEST_F(ObjectFileTest, ObjectsSharingAPositionOffTheMasterAreWrittenWhole) {
  const PageSetup setup = Setup(1, 0);
  DocWorld* world = MakeWorld(setup);
  Object* first = NewDrawing(0, 1000, 2000, 3000, 4000);
  Object* copy = nullptr;
  // The clone shares its position with first just as a master copy would, but first lies on an
  // ordinary page, so a link has nothing to name.
  ASSERT_EQ(ObjectClone(&copy, first, 1), 0);
  SListAddAfter(copy, &world->pages[0]->objects);
  Bytes file = Save(world);
  EXPECT_EQ(Shape(file), "KRMP[] KROP[DRAW DRAW]");  // no master object to link to: nothing is lost
  DocWorld* loaded = Fresh(setup);
  ASSERT_EQ(Load(file, loaded), 0);
  EXPECT_EQ(Own(loaded->pages[0]).size(), 2u);
}

TEST_F(ObjectFileTest, UnknownTypesArePassedOverAndTheRestLoads) {
  const PageSetup setup = Setup(1, 0);
  DocWorld* world = MakeWorld(setup);
  NewDrawing(0, 5000, 6000, 7000, 8000);
  Bytes saved = Save(world);
  // A record taken from a real save, so that the file built by hand below holds one object that
  // must load. The path is KROD, its second form (the page), and that page's first chunk.
  const Bytes record = Parse(saved.data(), saved.size())[0].children[1].children[0].data;

  Bytes file = Group("FORM", "KROD",
                     {Chunk("JUNK", Text("passed over")), Group("FORM", "KRMP", {}),
                      Group("FORM", "KROP",
                            {Chunk("ZZZZ", Text("a type nobody registered")), Chunk("DRAW", record),
                             Chunk("MPLK", Bytes{0, 0, 0, 9})})});
  DocWorld* loaded = Fresh(setup);
  int32_t unknown = 0;
  EXPECT_EQ(Load(file, loaded, &unknown), 0);
  // Only ZZZZ, in the place of an object, is counted. JUNK beside the page forms and the link to
  // place 9 of an empty master are passed over without adding to the number.
  EXPECT_EQ(unknown, 1);
  std::vector<Object*> objects = Own(loaded->pages[0]);
  ASSERT_EQ(objects.size(), 1u);  // the link names no master object: nothing placed
  EXPECT_EQ(Slot(objects[0], kSlotWidth), 7000);
}

TEST_F(ObjectFileTest, DamagedRecordsFailAndLeaveNothingHalfMade) {
  const PageSetup setup = Setup(1, 0);
  DocWorld* world = MakeWorld(setup);
  NewDrawing(0, 5000, 6000, 7000, 8000);
  Bytes saved = Save(world);
  const Bytes good = Parse(saved.data(), saved.size())[0].children[1].children[0].data;

  // Six bytes are the link count and slot 0; the record ends where slot 1 should begin.
  Bytes short_record(good.begin(), good.begin() + 6);
  Bytes too_many_links = good;
  too_many_links[0] = 200;
  // One link on slot 2 naming object 5 of page 0 (there is none).
  Bytes bad_object = {1, 2};
  // With links, the count is followed by the numbers of the linked slots, here just 2. Then come
  // slots 0 and 1, copied as ten bytes, and in slot 2's place five bytes naming an object and one
  // of its slots.
  bad_object.insert(bad_object.end(), good.begin() + 1, good.begin() + 11);
  bad_object.insert(bad_object.end(), {0, 0, 0, 5, 2});
  // A link on slot 2 to slot 4 of the same object (not read yet).
  Bytes forward_self = {1, 2};
  forward_self.insert(forward_self.end(), good.begin() + 1, good.begin() + 11);
  // Object 0 is the one being read, since it is the first on its page. Slot 4 comes after slot 2,
  // so there is nothing to share yet; an earlier slot is allowed, as the self link test shows.
  forward_self.insert(forward_self.end(), {0, 0, 0, 0, 4});
  // Two links, on slots 3 and 2: the numbers must rise.
  Bytes unordered = {2, 3, 2};
  Bytes far_away = good;
  far_away[2] = 0x7F;  // From Left about 2^31: beyond any page
  Bytes huge_width = good;
  // Bytes 12 to 15 are the width, high byte first; with 0x7F put in byte 12 afterwards the value
  // is 0x7FFFFFFF, the largest positive int32_t.
  for (int i : {12, 13, 14, 15}) huge_width[i] = 0xFF;
  huge_width[12] = 0x7F;  // a width far too large loads as the largest one
  struct Case {
    const char* name;
    Bytes record;
  } cases[] = {{"short", short_record},           {"link count", too_many_links},
               {"linked object", bad_object},     {"forward self link", forward_self},
               {"slots out of order", unordered}, {"position", far_away}};
  for (const Case& c : cases) {
    Bytes file =
        Group("FORM", "KROD", {Group("FORM", "KRMP", {}), Group("FORM", "KROP", {Chunk("DRAW", c.record)})});
    // A new world for each record, so an object left behind by one case cannot show up in the
    // next.
    DocWorld* loaded = Fresh(setup);
    EXPECT_NE(Load(file, loaded), 0) << c.name;
    EXPECT_TRUE(Own(loaded->pages[0]).empty()) << c.name;
  }
  Bytes file =
      Group("FORM", "KROD", {Group("FORM", "KRMP", {}), Group("FORM", "KROP", {Chunk("DRAW", huge_width)})});
  DocWorld* loaded = Fresh(setup);
  ASSERT_EQ(Load(file, loaded), 0);
  ASSERT_EQ(Own(loaded->pages[0]).size(), 1u);
  // Left plus 0x7FFFFFFF would run past the top of an int32_t and come out negative, so a right
  // edge beyond the left one shows that the width was limited first.
  EXPECT_GT(Own(loaded->pages[0])[0]->bounds.right, Own(loaded->pages[0])[0]->bounds.left);
}

TEST_F(ObjectFileTest, ASelfLinkSharesAnEarlierSlot) {
  const PageSetup setup = Setup(1, 0);
  DocWorld* world = MakeWorld(setup);
  NewDrawing(0, 5000, 6000, 7000, 8000);
  Bytes saved = Save(world);
  const Bytes good = Parse(saved.data(), saved.size())[0].children[1].children[0].data;
  // Slot 3 (height) shares slot 2 (width) of the object itself.
  Bytes record = {1, 3};
  // Bytes 1 to 15 are slots 0 to 2, five bytes each, so slot 2 is already read when the link on
  // slot 3 refers to it.
  record.insert(record.end(), good.begin() + 1, good.begin() + 16);  // slots 0-2
  record.insert(record.end(), {0, 0, 0, 0, 2});
  // Goes on at byte 21, leaving out bytes 16 to 20, the plain slot 3 that the link replaces.
  record.insert(record.end(), good.begin() + 21, good.end());
  Bytes file =
      Group("FORM", "KROD", {Group("FORM", "KRMP", {}), Group("FORM", "KROP", {Chunk("DRAW", record)})});
  DocWorld* loaded = Fresh(setup);
  ASSERT_EQ(Load(file, loaded), 0);
  std::vector<Object*> objects = Own(loaded->pages[0]);
  ASSERT_EQ(objects.size(), 1u);
  // Equal pointers: width and height are one stored value, so a change to either changes both.
  EXPECT_EQ(objects[0]->slots[2], objects[0]->slots[3]);
}

TEST_F(ObjectFileTest, ObjectsOnLaterPagesAddThePages) {
  const PageSetup setup = Setup(1, 0);
  DocWorld* world = MakeWorld(setup);
  ASSERT_EQ(DocAppendPage(world, 0, 0), 0);
  ASSERT_EQ(DocAppendPage(world, 0, 0), 0);
  NewDrawing(2, 1000, 2000, 3000, 4000);
  Bytes file = Save(world);
  // Empty pages are written as well. Without them the drawing's form would be the first KROP and
  // the object would land on the first page.
  EXPECT_EQ(Shape(file), "KRMP[] KROP[] KROP[] KROP[DRAW]");
  DocWorld* loaded = Fresh(setup);
  ASSERT_EQ(Load(file, loaded), 0);
  // The world loaded into starts with one page, so the other two come from the file.
  EXPECT_EQ(DocPageCount(loaded), 3);
  EXPECT_EQ(Own(loaded->pages[2]).size(), 1u);
}

TEST_F(ObjectFileTest, DeferredFormsFollowTheirRecordAndComeBackToTheirObject) {
  // Pairs of an attribute type and its group, one for each of the four position slots, ended by a
  // 0.
  static const uint32_t kSlots[] = {kAttrMeasure,   kGroupPosition, kAttrMeasure,
                                    kGroupPosition, kAttrMeasure,   kGroupPosition,
                                    kAttrMeasure,   kGroupPosition, 0};
  ASSERT_EQ(
      KRORegister(KRORegObject, TagData{kDeferringType}, KRORegDepends, reinterpret_cast<TagData>(kSlots),
                  KRORegMsgFunc, reinterpret_cast<TagData>(&DeferringMsg), TagEnd),
      0);
  const PageSetup setup = Setup(1, 0);
  DocWorld* world = MakeWorld(setup);
  Object* o = nullptr;
  ASSERT_EQ(ObjectNew(&o, kDeferringType, 1), 0);
  // Placed through the host's own request, the way the program does it, and before the drawing, so
  // it is the page's last object and the first one written.
  ASSERT_EQ(HostServiceFunc(world, kHostPlace, reinterpret_cast<intptr_t>(o), 0), 0);
  NewDrawing(0, 1000, 1000, 2000, 2000);
  Bytes file = Save(world);
  // The OBJF form stands directly behind the record of its object and before the next record; that
  // order is what ties it to the right object on loading.
  EXPECT_EQ(Shape(file), "KRMP[] KROP[DEFR OBJF DRAW]");

  g_deferred_events.clear();
  DocWorld* loaded = Fresh(setup);
  EXPECT_EQ(Load(file, loaded), 0);
  // The form begins (2), its chunk arrives with the text (4), the form ends (3): the numbers do
  // not rise in the order of the messages.
  EXPECT_EQ(g_deferred_events, (std::vector<std::string>{"2", "4:hello", "3"}));
  std::vector<Object*> objects = Own(loaded->pages[0]);
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[1]->def->id, kDeferringType);

  // Worlds holding objects of this type must be gone before the type is unregistered, so they are
  // freed here and not left to TearDown. Clearing others_ keeps TearDown from going over the same
  // entries again.
  DocWorldFree(&record->world);
  for (DocWorld*& w : others_) DocWorldFree(&w);
  others_.clear();
  KROUnregister(KRORegObject, TagData{kDeferringType}, TagEnd);
}

TEST_F(ObjectFileTest, ASmallDocumentMatchesItsGoldenFile) {
  PageSetup setup = Setup(1, kPageFacing);
  setup.offset_left = 18000;
  setup.offset_top = 18000;
  DocWorld* world = MakeWorld(setup);
  NewDrawing(kMasterRight, 1000, 2000, 3000, 4000);
  NewDrawing(0, 10000, 20000, 30000, 40000)->flags |= kObjectWatermark;
  NewDrawing(0, 50000, 60000, 70000, 80000);
  Bytes file = Save(world);
  const std::string golden = std::string(KRO_SOURCE_DIR) + "/wordproc/app/testdata/objects.krod";
  // Compares exact bytes, so a change in the format shows here even when saving and loading still
  // agree with each other.
  EXPECT_EQ(file, testing::ReadFileBytes(golden)) << "compare with " << golden;
  // EXPECT does not stop the test, so the new bytes are written out after a mismatch too and can
  // be set beside the golden file.
  std::ofstream(std::string(KRO_TEST_OUTPUT) + "/objects.krod", std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

// A group in the world around members already made (taken off their page).
Object* MakeGroup(DocWorld* world, std::vector<Object*> members) {
  Object* group = nullptr;
  EXPECT_EQ(ObjectNew(&group, kGroupType, 1), 0);
  GRect all{};
  for (size_t i = 0; i < members.size(); ++i) {
    Object* m = members[i];
    // A drawing is still on its page's list and has to leave it first, as a node can be in one
    // list only. A group just made by this helper is in no list and has no successor.
    if (m->node.succ) SListRemove(m);
    // Inserting before the tail keeps the members in the order of the argument, first one at the
    // front.
    SListAddBefore(&m->node, &GroupMembers(group)->tail);
    GRect r;
    ObjectGetPosition(m, &r);
    if (i == 0) {
      // Starting from the first member and not from the zero rectangle keeps the origin out of the
      // union.
      all = r;
    } else {
      GRectFastUnion(&all, &r);
    }
  }
  // The slots hold left, top, width and height, not the right and bottom edges. Members at
  // 10000,20000 sized 30000 by 40000 and at 50000,60000 sized 7000 by 8000 give 10000, 20000,
  // 47000, 48000.
  const int32_t values[4] = {all.left, all.top, all.right - all.left, all.bottom - all.top};
  for (int i = 0; i < 4; ++i) std::memcpy(group->slots[i], &values[i], 4);
  // The group is on no page yet: the caller adds it to a list or makes it the member of another
  // group.
  group->owner = group->document = world;
  group->bounds = all;
  return group;
}

// "GROU(DRAW@x,y w c, ...)" of a list, front first: type, position, "w" for a
// watermark, the colour value.
std::string Describe(SList* list) {
  std::string out;
  for (SListNode* n = SListFirst(list); n; n = SListNext(n)) {
    auto* o = reinterpret_cast<Object*>(n);
    if (o->flags & kObjectMasterCopy) continue;
    if (!out.empty()) out += ',';
    // The type id packs four characters with the first in the high byte, so the shifts unpack them
    // in reading order; the 0 ends the string.
    char id[5] = {char(o->def->id >> 24), char(o->def->id >> 16), char(o->def->id >> 8), char(o->def->id), 0};
    out += id;
    out += '@' + std::to_string(testing::WorldTest::Slot(o, kSlotFromLeft)) + ',' +
           std::to_string(testing::WorldTest::Slot(o, kSlotFromTop));
    if (o->flags & kObjectWatermark) out += " w";
    // Slot 4 is read for drawings only, since it is their colour and other types need not have
    // such a slot.
    if (o->def->id == testing::kDrawingType) out += ' ' + std::to_string(testing::WorldTest::Slot(o, 4));
    // Calls itself for the members, so one string compares a whole tree of groups at once.
    if (ObjectIsGroup(o)) out += '(' + Describe(GroupMembers(o)) + ')';
  }
  return out;
}

TEST_F(ObjectFileTest, GroupsOfGroupsComeBackWithWatermarksLinksAndColours) {
  const PageSetup setup = Setup(1, 0);
  DocWorld* world = MakeWorld(setup);
  Object* master = NewDrawing(kMasterRight, 5000, 5000, 5000, 5000);
  Object* copy = nullptr;
  ASSERT_EQ(ObjectClone(&copy, master, 1), 0);
  copy->page = 0;
  SListAddAfter(copy, &world->pages[0]->objects);
  Object* mark = NewDrawing(0, 10000, 20000, 30000, 40000);
  mark->flags |= kObjectWatermark;
  Object* plain = NewDrawing(0, 50000, 20000, 30000, 40000);
  ASSERT_EQ(ObjectSetColourIndex(plain, 4, 3), 0);  // a palette colour
  Object* outside = NewDrawing(0, 90000, 90000, 10000, 10000);
  Object* inner = MakeGroup(world, {mark, plain});
  // Making the groups takes mark, plain and outside off the page, which leaves just the master's
  // copy until outer is added at the head.
  Object* outer = MakeGroup(world, {inner, outside});
  SListAddAfter(outer, &world->pages[0]->objects);
  const std::string before = Describe(&world->pages[0]->objects);
  EXPECT_EQ(before.substr(0, 5), "GROU@");

  Bytes file = Save(world);
  // The copy is last on the page and comes out first, as a link. The members, inner group
  // included, are all inside the one OBJF behind GROU, which this text does not open.
  EXPECT_EQ(Shape(file), "KRMP[DRAW] KROP[MPLK GROU OBJF]");
  DocWorld* loaded = Fresh(setup);
  ASSERT_EQ(Load(file, loaded), 0);
  EXPECT_EQ(Describe(&loaded->pages[0]->objects), before);
  std::vector<Object*> masters = Own(loaded->right_master);
  std::vector<Object*> on_page = Own(loaded->pages[0]);
  ASSERT_EQ(on_page.size(), 2u);
  EXPECT_EQ(on_page[1]->slots[kSlotFromLeft], masters[0]->slots[kSlotFromLeft]);
  // The members belong to the loaded document and carry the group's page.
  Object* group = on_page[0];
  // The first member is the inner group, so document and page are checked on an object that was
  // read from the member form and not from the page itself.
  Object* first = reinterpret_cast<Object*>(SListFirst(GroupMembers(group)));
  EXPECT_EQ(first->document, loaded);
  EXPECT_EQ(first->page, 0);
}

TEST_F(ObjectFileTest, AGroupRecordWithoutItsMembersLoadsAsAnEmptyGroupThatUngroupRemoves) {
  const PageSetup setup = Setup(1, 0);
  DocWorld* world = MakeWorld(setup);
  Object* group = MakeGroup(world, {NewDrawing(0, 1000, 1000, 5000, 5000)});
  SListAddAfter(group, &world->pages[0]->objects);
  Bytes file = Save(world);
  std::vector<Node> top = Parse(file.data(), file.size());
  const Node& page = top[0].children[1];
  ASSERT_EQ(page.children.size(), 2u);
  // The same file with the group's record kept and the OBJF form holding its members left out.
  Bytes stripped =
      Group("FORM", "KROD",
            {Group("FORM", "KRMP", {}), Group("FORM", "KROP", {Chunk("GROU", page.children[0].data)})});
  DocWorld* loaded = Fresh(setup);
  ASSERT_EQ(Load(stripped, loaded), 0);
  std::vector<Object*> on_page = Own(loaded->pages[0]);
  ASSERT_EQ(on_page.size(), 1u);
  Object* empty = on_page[0];
  ASSERT_TRUE(ObjectIsGroup(empty));
  EXPECT_TRUE(SListIsEmpty(GroupMembers(empty)));
  // The point lies inside the group's stored rectangle, 1000 to 6000 both ways, yet the answer is
  // 0 because there is no member to hit.
  KROHitRecord hit{2000, 2000, 1, 1, 0, 0, 0, 0, 0};
  EXPECT_EQ(objects::SendObject(empty, KROMsgHitTest, &hit, 0), 0);
  KRODrawRecord draw{nullptr, {0, 0, 100000, 100000}, 0};
  EXPECT_EQ(objects::SendObject(empty, KROMsgDraw, &draw, 2), 0);
  // The command is given no object, only the world, so the group is selected first.
  ObjectSetSelected(empty, kSelectOn);
  EXPECT_EQ(CommandExecuteByName(loaded, "Ungroup", 0), 0);
  EXPECT_TRUE(Own(loaded->pages[0]).empty());
}

TEST_F(ObjectFileTest, GroupsNestedAsDeepAsTheFileAllowsSaveAndLoad) {
  // The object file and its page take two levels, each group's member form
  // one more.
  constexpr int kDepth = kTagMaxDepth - 3;
  const PageSetup setup = Setup(1, 0);
  DocWorld* world = MakeWorld(setup);
  Object* outer = NewDrawing(0, 1000, 1000, 5000, 5000);
  // Each round wraps the result of the last one, so the drawing ends up innermost, below kDepth
  // groups.
  for (int i = 0; i < kDepth; ++i) outer = MakeGroup(world, {outer});
  SListAddAfter(outer, &world->pages[0]->objects);
  Bytes file = Save(world);
  DocWorld* loaded = Fresh(setup);
  ASSERT_EQ(Load(file, loaded), 0);
  std::vector<Object*> on_page = Own(loaded->pages[0]);
  ASSERT_EQ(on_page.size(), 1u);
  int depth = 0;
  Object* at = on_page[0];
  // Each of these groups has a single member, so following first members leads to the drawing, and
  // the count must match what was built.
  while (ObjectIsGroup(at)) {
    ++depth;
    at = reinterpret_cast<Object*>(SListFirst(GroupMembers(at)));
    ASSERT_NE(at, nullptr);
  }
  EXPECT_EQ(depth, kDepth);
  EXPECT_EQ(at->def->id, testing::kDrawingType);
  EXPECT_EQ(Slot(at, kSlotFromLeft), 1000);
}

TEST_F(ObjectFileTest, ASmallGroupMatchesItsGoldenFile) {
  PageSetup setup = Setup(1, 0);
  DocWorld* world = MakeWorld(setup);
  Object* group =
      MakeGroup(world, {NewDrawing(0, 10000, 20000, 30000, 40000), NewDrawing(0, 50000, 60000, 7000, 8000)});
  SListAddAfter(group, &world->pages[0]->objects);
  Bytes file = Save(world);
  const std::string golden = std::string(KRO_SOURCE_DIR) + "/wordproc/app/testdata/group.krod";
  // Exact bytes again, here for a group's record and its member form; the group has the bounds
  // worked out in MakeGroup.
  EXPECT_EQ(file, testing::ReadFileBytes(golden)) << "compare with " << golden;
  std::ofstream(std::string(KRO_TEST_OUTPUT) + "/group.krod", std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

}  // namespace
}  // namespace scrivane
