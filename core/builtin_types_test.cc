/*
 * Runs the built-in attribute types inside a started core and compares their values and saved
 * bytes. Saved data goes to the recording host's chunk, which tests also fill to feed a load.
 * Attributes gathered in made_ are deleted in TearDown while the host and core are still up. The
 * last test instead restarts the core again and again with one allocation failing each time.
 */
#include "core/builtin_types.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/commands.h"
#include "core/core_startup.h"
#include "core/events.h"
#include "core/gattr.h"
#include "core/object_io.h"
#include "core/objects.h"
#include "core/registry.h"
#include "core/testing/core_fixture.h"
#include "core/testing/recording_host.h"

namespace {

using kro::testing::D;
using kro::testing::RecordingHost;
using Bytes = std::vector<uint8_t>;

class BuiltinTypesTest : public kro::testing::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    host_ = std::make_unique<RecordingHost>();
    // Saver and loader only need a file address; the int behind it holds no data.
    saver_.file = &file_;
    loader_.file = &file_;
  }
  void TearDown() override {
    for (Attribute*& a : made_) AttributeDelete(&a);
    host_.reset();
    CoreTest::TearDown();
  }
  Attribute* New(uint32_t id, int32_t init = 1) {
    Attribute* a = nullptr;
    EXPECT_EQ(AttributeNew(&a, id, init), 0);
    made_.push_back(a);
    return a;
  }
  // Saves the attribute: the size the size pass counted, and the bytes.
  Bytes Save(Attribute* a, int32_t* size) {
    host_->chunk.clear();
    // The size pass adds to this field, so it starts at 0 for each save.
    saver_.size = 0;
    EXPECT_EQ(kro::SendAttribute(a, KROMsgSave, &saver_, kro::kSaveSizePass), 0);
    *size = saver_.size;
    EXPECT_EQ(kro::SendAttribute(a, KROMsgSave, &saver_, kro::kSaveDataPass), 0);
    return host_->chunk;
  }
  int32_t Load(Attribute* a, const Bytes& bytes) {
    host_->chunk = bytes;
    // Rewinds, so that the load begins at the first byte of the new chunk.
    host_->read_pos = 0;
    return kro::SendAttribute(a, KROMsgLoad, &loader_, kro::kLoadData);
  }
  static const char* Text(Attribute* a) { return *reinterpret_cast<char**>(a->value); }
  static BorderDef* Style(Attribute* a) { return *reinterpret_cast<BorderDef**>(a->value); }

  std::unique_ptr<RecordingHost> host_;
  int file_ = 0;
  KROSaver saver_{};
  KROLoader loader_{};
  std::vector<Attribute*> made_;
};

TEST_F(BuiltinTypesTest, TheFourTypesAreRegisteredAtStart) {
  const std::pair<uint32_t, const char*> types[] = {{kAttrBorder, "Border"},
                                                    {kAttrString, "Text string"},
                                                    {kAttrLink, "File link"},
                                                    {kAttrPreview, "Preview"}};
  for (const auto& [id, name] : types) {
    AttributeDef* def = AttributeFindDef(id);
    ASSERT_NE(def, nullptr) << name;
    EXPECT_STREQ(def->name, name);
    EXPECT_EQ(def->version, 100);
  }
  // The mode takes a single byte, unlike the other types, which hold pointers.
  EXPECT_EQ(AttributeFindDef(kAttrPreview)->datasize, 1u);
}

TEST_F(BuiltinTypesTest, BorderValuesFollowTheRegisteredStyles) {
  // Registers just the first and last styles, which leaves 'LIDB' unknown for the load cases
  // below.
  ASSERT_EQ(KRORegister(KRORegBorder, TagData{kBorderStyles[0]}, KRORegName, D("Line"), KRORegBorder,
                        TagData{kBorderStyles[5]}, KRORegName, D("Shadow"), TagEnd),
            0);
  Attribute* a = New(kAttrBorder);
  ASSERT_EQ(Style(a), BorderFindDef(kBorderStyles[0]));  // a new value is 'LINB'
  int32_t index = 5;
  ASSERT_EQ(BorderMsgFuncBuiltin(a, KROMsgAttribValue, &index, 0), 0);
  EXPECT_EQ(Style(a), BorderFindDef(kBorderStyles[5]));
  // Starts from a value no style has, so reading 5 proves the message wrote it.
  index = -1;
  BorderMsgFuncBuiltin(a, KROMsgAttribValue, &index, 3);
  EXPECT_EQ(index, 5);

  int32_t size = 0;
  EXPECT_EQ(Save(a, &size), (Bytes{'S', 'H', 'D', 'W'}));
  EXPECT_EQ(size, 4);
  saver_.size = kro::kSizeUnknown;  // an unknown size stays unknown
  kro::SendAttribute(a, KROMsgSave, &saver_, kro::kSaveSizePass);
  EXPECT_EQ(saver_.size, kro::kSizeUnknown);

  struct Case {
    Bytes bytes;
    BorderDef* style;
  };
  const Case cases[] = {{{'L', 'I', 'N', 'B'}, BorderFindDef(kBorderStyles[0])},
                        {{'L', 'I', 'D', 'B'}, nullptr},  // not registered: no border
                        {{0, 0, 0, 0}, nullptr}};
  for (const Case& c : cases) {
    ASSERT_EQ(Load(a, c.bytes), 0);
    EXPECT_EQ(Style(a), c.style);
  }
  // The last case left no border, which reports index 0 just as 'LINB' would.
  BorderMsgFuncBuiltin(a, KROMsgAttribValue, &index, 3);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(Save(a, &size), (Bytes{0, 0, 0, 0}));
  EXPECT_NE(Load(a, {'L', 'I'}), 0);  // a short chunk fails
}

TEST_F(BuiltinTypesTest, TextStringsSaveLoadAndCopy) {
  Attribute* a = New(kAttrString);
  EXPECT_EQ(Text(a), nullptr);
  // A starting value that no save can give shows that the size really is set.
  int32_t size = -5;
  EXPECT_EQ(Save(a, &size), (Bytes{0, 0}));
  EXPECT_EQ(size, 2);
  ASSERT_EQ(StringMsgFunc(a, KROMsgSetText, const_cast<char*>("Hello"), 0), 0);
  EXPECT_EQ(Save(a, &size), (Bytes{0, 5, 'H', 'e', 'l', 'l', 'o'}));
  EXPECT_EQ(size, 7);

  Attribute* copy = nullptr;
  ASSERT_EQ(AttributeClone(&copy, a), 0);
  made_.push_back(copy);
  EXPECT_STREQ(Text(copy), "Hello");
  // Each attribute frees its own text, so the clone needs a separate block.
  EXPECT_NE(Text(copy), Text(a));

  // Room for three characters and the NUL, so "Hello" has to be cut.
  char small[4];
  StringMsgFunc(a, KROMsgGetText, small, sizeof small);
  EXPECT_STREQ(small, "Hel");

  struct Case {
    Bytes bytes;
    const char* text;
  };
  const Bytes ten = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  // The same length, 10, in both byte orders; both forms must load the same ten characters.
  Bytes be = {0x00, 0x0A}, le = {0x0A, 0x00};
  be.insert(be.end(), ten.begin(), ten.end());
  le.insert(le.end(), ten.begin(), ten.end());  // 2560 big-endian: read as 10
  const Case cases[] = {{be, "0123456789"}, {le, "0123456789"}, {{0, 0}, nullptr}};
  for (const Case& c : cases) {
    ASSERT_EQ(Load(a, c.bytes), 0);
    if (c.text) {
      EXPECT_STREQ(Text(a), c.text);
    } else {
      EXPECT_EQ(Text(a), nullptr);
    }
  }
  EXPECT_NE(Load(a, {0x00, 0x0A, '1'}), 0);  // the chunk holds fewer bytes than the length
  // The case before left no text, so null here shows that the partly read block was not kept.
  EXPECT_EQ(Text(a), nullptr);
}

TEST_F(BuiltinTypesTest, FileLinksCopyThePathButNotThePicture) {
  Attribute* a = New(kAttrLink);
  auto* link = reinterpret_cast<KROFileLink*>(a->value);
  EXPECT_EQ(link->path, nullptr);
  // Puts a saved path straight into the chunk: length 8, high byte first, then eight characters
  // with no NUL.
  host_->chunk = {0, 8, 'p', 'i', 'c', '.', 't', 'i', 'f', 'f'};
  host_->read_pos = 0;
  ASSERT_EQ(kro::SendAttribute(a, KROMsgLoad, &loader_, kro::kLoadData), 0);
  EXPECT_STREQ(link->path, "pic.tiff");
  link->kind = 3;
  // A real bitmap makes the check on the copy meaningful: with a null picture, a shared pointer
  // would go unnoticed.
  ASSERT_EQ(GBitmapNew(&link->picture), 0);
  Attribute* copy = nullptr;
  ASSERT_EQ(AttributeClone(&copy, a), 0);
  made_.push_back(copy);
  auto* copied = reinterpret_cast<KROFileLink*>(copy->value);
  EXPECT_STREQ(copied->path, "pic.tiff");
  EXPECT_NE(copied->path, link->path);
  EXPECT_EQ(copied->kind, 3);
  EXPECT_EQ(copied->picture, nullptr);
  int32_t size = 0;
  EXPECT_EQ(Save(copy, &size), (Bytes{0, 8, 'p', 'i', 'c', '.', 't', 'i', 'f', 'f'}));
  // Two length bytes and eight characters; the kind set to 3 adds nothing to the saved size.
  EXPECT_EQ(size, 10);
}

TEST_F(BuiltinTypesTest, ANewPreviewIsModeTwo) {
  // Passes init 0 where the other tests use the default 1, so the mode has to come from creation
  // itself.
  Attribute* a = New(kAttrPreview, 0);
  EXPECT_EQ(a->value[0], kPreviewNew);
  int32_t size = 0;
  EXPECT_EQ(Save(a, &size), (Bytes{kPreviewNew}));
  EXPECT_EQ(size, 1);
}

}  // namespace

namespace {

TEST_F(BuiltinTypesTest, AFailedStartUpUndoesTheStagesBeforeIt) {
  // Host and core go first, so the block count taken next is the level each failed start must
  // return to. TearDown resetting the host again is harmless.
  host_.reset();
  kro::CoreShutdown();
  long live = kro::MemLiveBlocks();
  // Moves the failure one allocation later each round, reaching every stage of the start in turn.
  // The loop ends when a start succeeds because it no longer reaches the n-th allocation.
  for (long n = 1;; ++n) {
    kro::MemFailAt(n);
    int32_t err = kro::CoreStartup();
    // Turned off before the checks, so that nothing they do can fail by design.
    kro::MemFailAt(0);
    if (err == 0) break;
    EXPECT_EQ(err, kErrOutOfMemory);
    EXPECT_EQ(AttributeFindDef(kAttrBorder), nullptr);
    EXPECT_EQ(CommandFindDef(kCommandUndo), nullptr);
    // An equal count means the failed start released every block it had taken.
    EXPECT_EQ(kro::MemLiveBlocks(), live) << n;
  }
  // The final start succeeded, so the core is running again for TearDown to shut down.
  EXPECT_NE(AttributeFindDef(kAttrPreview), nullptr);
  ErrClear();
}

}  // namespace
