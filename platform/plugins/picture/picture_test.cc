// The picture type on a real page view and in the object file: import,
// drawing, keeping proportions and the saved forms of each link kind.
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/builtin_types.h"
#include "core/commands.h"
#include "core/registry.h"
#include "core/gattr.h"
#include "core/slist.h"
#include "core/gdraw.h"
#include "platform/gdi/dc.h"
#include "wordproc/objects/page_objects.h"
#include "wordproc/objects/selection.h"
#include "core/object_file.h"
#include "platform/imaging/picture_test_writers.h"
#include "platform/plugins/common/plugin_io.h"
#include "platform/plugins/drawing_tools/testing/shape_fixture.h"
#include "platform/plugins/picture/picture.h"
#include "platform/ui/file_dialog.h"
#include "platform/win/prompts.h"
#include "core/memory.h"
#include "wordproc/app/byte_file.h"
#include "wordproc/app/document.h"
#include "wordproc/app/host_service.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/tag_context.h"
#include "wordproc/app/tag_file.h"

namespace picture {
namespace {

using Bytes = std::vector<uint8_t>;

// A 4 to 3 shape whose sizes come out whole: at 96 ppi and 72000 units an inch, 64 by 48 pixels
// are 48000 by 36000 units.
constexpr int kW = 64;
constexpr int kH = 48;

// Takes pixel coordinates with y growing downwards: red and green above, blue and yellow below.
// The drawing tests call it with (qx * 32, qy * 24), the first pixel of a quadrant, to get the
// colour they expect in its middle.
gdi::Colour Quadrant(int x, int y) {
  if (y < kH / 2) return x < kW / 2 ? gdi::Rgb(255, 0, 0) : gdi::Rgb(0, 255, 0);
  return x < kW / 2 ? gdi::Rgb(0, 0, 255) : gdi::Rgb(255, 255, 0);
}

// A 64 x 48 PNG of four coloured quadrants at `ppi`.
Bytes QuadrantPng(double ppi) {
  Bytes rgb;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const gdi::Colour c = Quadrant(x, y);
      rgb.insert(rgb.end(), {static_cast<uint8_t>(gdi::RedOf(c)), static_cast<uint8_t>(gdi::GreenOf(c)),
                             static_cast<uint8_t>(gdi::BlueOf(c))});
    }
  // A `ppi` of 0 stands for a picture without a resolution, which the tests expect to be measured
  // at 96 pixels an inch.
  return imaging::testing::WritePngBytes(kW, kH, 8, PNG_COLOR_TYPE_RGB, false, rgb, {}, {}, ppi);
}

// Replaces a file of the same name. The stream is a temporary, so it is closed by the end of its
// statement and the file can be read as soon as the path is returned. A folder within `name` has
// to exist already.
std::string WriteFile(const std::string& name, const Bytes& bytes) {
  const std::string path = std::string(KRO_TEST_OUTPUT) + "/" + name;
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// Points into the object's own slot, so a test that writes through it changes the picture
// directly, without a message being sent.
KROFileLink* Link(Object* o) {
  return reinterpret_cast<KROFileLink*>(plugins::SlotAttribute(o, kLinkSlot)->value);
}

std::string Summary(Object* o) {
  char text[200] = "";
  Attribute* a = plugins::SlotAttribute(o, kSummarySlot);
  StringMsgFunc(a, KROMsgGetText, text, sizeof text);
  return text;
}

// Registers the picture type around each test and can carry a page through the object file: Save
// turns a world into bytes, and Reload builds a second world from them. `shapes` holds the
// pictures of the fixture's world, `others_` the reloaded worlds; TearDown has to empty both
// before the type is unregistered.
class PictureTest : public drawing_tools::testing::ShapeTest {
 protected:
  void SetUp() override {
    ShapeTest::SetUp();
    ASSERT_EQ(PictureRegister(), 0);
  }
  void TearDown() override {
    // The reloaded worlds contain pictures as well, so they too must go while PictureMsgFunc is
    // registered to free the stored bytes.
    for (DocWorld*& w : others_) DocWorldFree(&w);
    // The pictures go while their type is still registered.
    for (Object* o : shapes) {
      // The object leaves its page's list first, so that the page is not left linked to freed
      // memory.
      SListRemove(o);
      ObjectDelete(&o);
    }
    // The loop worked on copies of the pointers, so the vector still holds the deleted objects
    // until this.
    shapes.clear();
    PictureUnregister();
    ShapeTest::TearDown();
  }

  // A picture of the file at `r`.
  Object* Place(const std::string& path, const GRect& r) {
    Object* o = Add(kPicture);
    EXPECT_EQ(PictureReadFile(o, path.c_str()), 0);
    GRect copy = r;
    // The file is read first, so the picture has pixels by now and its default of keeping
    // proportions applies to this message. `r` should therefore have the picture's 4 to 3 shape,
    // as 96000 by 72000 has; another shape would be adjusted.
    EXPECT_EQ(plugins::SendObject(o, KROMsgSetPosition, &copy, 2), 0);
    return o;
  }

  Bytes Save(DocWorld* w) {
    scrivane::MemoryByteFile file;
    TagFile handle;
    // The checks here and in Reload are EXPECT because ASSERT returns without a value and can't be
    // used in a function that returns one.
    EXPECT_EQ(scrivane::TagFileBeginWrite(&handle, &file, nullptr), scrivane::kTagOk);
    EXPECT_EQ(KROSaveFile(w, 0, &handle), 0);
    EXPECT_EQ(scrivane::TagFileEndWrite(&handle), 0);
    return file.bytes();
  }

  // Loads the bytes into a fresh world; its first page's first object.
  Object* Reload(const Bytes& bytes) {
    DocWorld* w = nullptr;
    EXPECT_EQ(DocWorldNew(&w, &setup_, record), 0);
    // The fixture keeps the world until TearDown, so the object returned stays usable for the rest
    // of the test, even after another Reload.
    others_.push_back(w);
    scrivane::MemoryByteFile file(bytes);
    scrivane::TagContext top;
    EXPECT_EQ(scrivane::TagOpenRead(&file, &top, nullptr), scrivane::kTagOk);
    // The outer header has to be read before the handle takes over the context, and the form
    // opened before the world is loaded from it.
    EXPECT_EQ(scrivane::TagReadChunkHeader(&top), scrivane::kTagForm);
    TagFile handle;
    scrivane::TagFileBeginRead(&handle, &file, &top, nullptr);
    int32_t type = 0, size = 0;
    EXPECT_EQ(TagFormOpen(&handle, &type, &size), 0);
    int32_t unknown = 0;
    EXPECT_EQ(KROLoadFileEx(w, &handle, &unknown), 0);
    TagFormClose(&handle);
    SListNode* first = SListFirst(&w->pages[0]->objects);
    // Null for an empty page; callers assert on it before they look inside.
    return first ? reinterpret_cast<Object*>(first) : nullptr;
  }

  std::vector<DocWorld*> others_;
  PageSetup setup_ = Setup(1, 0);
};

TEST_F(PictureTest, ImportGivesPixelsSummaryAndNaturalSize) {
  const std::string path = WriteFile("quadrants.png", QuadrantPng(144));
  Object* o = Add(kPicture);
  ASSERT_EQ(PictureReadFile(o, path.c_str()), 0);
  ASSERT_TRUE(PictureHasPixels(o));
  // \xD7 is the multiplication sign as a single Latin-1 byte. The space after it also ends the hex
  // escape, which would otherwise take in the digits that follow.
  EXPECT_EQ(Summary(o), "quadrants.png, 64 \xD7 48 pixels, 24 bits");
  EXPECT_STREQ(Link(o)->path, path.c_str());
  EXPECT_EQ(PictureLinkKind(o), kLinkNone);
  // 64 pixels at 144 ppi are 32000 units; without a resolution 96 ppi.
  EXPECT_EQ(PictureNaturalSize(o).x, 32000);
  EXPECT_EQ(PictureNaturalSize(o).y, 24000);
  // The same object reads a second file, so the 144 ppi of the first must not linger: 64 * 72000 /
  // 96 is 48000, where the old resolution would give 32000 again.
  ASSERT_EQ(PictureReadFile(o, WriteFile("plain.png", QuadrantPng(0)).c_str()), 0);
  EXPECT_EQ(PictureNaturalSize(o).x, 48000);
}

TEST_F(PictureTest, AFileThatCannotBeReadChangesNothing) {
  const std::string good = WriteFile("good.png", QuadrantPng(0));
  Object* o = Add(kPicture);
  ASSERT_EQ(PictureReadFile(o, good.c_str()), 0);
  Bytes damaged = QuadrantPng(0);
  damaged.resize(damaged.size() / 2);
  // Three ways to fail: a file cut off halfway, a folder in place of a file, and a name that
  // doesn't exist. After each one the path and summary must still be those of good.png, so a
  // failed read can't have replaced part of the picture.
  for (const std::string& path : {WriteFile("damaged.png", damaged), std::string(KRO_TEST_OUTPUT),
                                  std::string(KRO_TEST_OUTPUT) + "/missing.png"}) {
    EXPECT_NE(PictureReadFile(o, path.c_str()), 0) << path;
    EXPECT_STREQ(Link(o)->path, good.c_str());
    EXPECT_EQ(Summary(o), "good.png, 64 \xD7 48 pixels, 24 bits");
  }
}

TEST_F(PictureTest, DrawsThePictureScaledWithItsBorder) {
  Object* o = Place(WriteFile("draw.png", QuadrantPng(0)), {72000, 72000, 72000 + 96000, 72000 + 72000});
  int32_t line = 0;
  Attribute* border = plugins::SlotAttribute(o, kSlotBorderStyle);
  // InitSlot zeroes the border style of a new picture, which means no border, so a style has to be
  // chosen before the colour and width can show.
  ASSERT_EQ(border->def->msgfunc(border, KROMsgAttribValue, &line, 0), 0);
  Set(o, kSlotBorderColour, 0xFF00FF);
  // 3000 units are 1/24 inch, or 4 pixels at 96 an inch, enough for the sample on the left edge to
  // land on the border.
  Set(o, kSlotBorderWidth, 3000);
  for (int zoom : {100, 200}) {
    SCOPED_TRACE(zoom);
    Zoom(zoom);
    Client(zoom == 100 ? 900 : 1700, zoom == 100 ? 1200 : 2300);
    PaintAll();
    SavePng(std::to_string(zoom));
    // Each quadrant's middle shows its colour.
    for (int qy = 0; qy < 2; ++qy)
      for (int qx = 0; qx < 2; ++qx) {
        // The picture is 96000 by 72000 units, so a quadrant is 48000 by 36000 and its middle lies
        // 24000 and 18000 in. For qx = 1, qy = 0 that gives x = 144000 and y = 90000, which must
        // be green. Sampling the middles keeps clear of the border and of the seams where scaling
        // could mix colours.
        const int32_t x = 72000 + 24000 + qx * 48000, y = 72000 + 18000 + qy * 36000;
        EXPECT_EQ(At(PixelX(x), PixelY(y)), Quadrant(qx * kW / 2, qy * kH / 2)) << qx << qy;
      }
    // The border on the left edge.
    EXPECT_EQ(At(PixelX(72000), PixelY(72000 + 36000)), gdi::Rgb(255, 0, 255));
  }
}

TEST_F(PictureTest, ThePrintedPictureMatchesTheSourceScaled) {
  Place(WriteFile("print.png", QuadrantPng(0)), {72000, 72000, 72000 + 144000, 72000 + 108000});
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  ASSERT_TRUE(PrintedPage(std::string(KRO_TEST_OUTPUT) + "/PictureTest.printed", &width, &height, &rgb));
  // Two inches by an inch and a half from (1, 1) inch: 96 pixels an inch.
  for (int qy = 0; qy < 2; ++qy)
    for (int qx = 0; qx < 2; ++qx) {
      // The same sampling in printed pixels: the picture is 192 by 144, a quadrant 96 by 72. For
      // qx = 1, qy = 1 the sample is at (240, 204), which must be yellow.
      const int x = 96 + 48 + qx * 96, y = 96 + 36 + qy * 72;
      // Rows are packed, three bytes a pixel. The cast makes the whole index size_t before the
      // multiplication.
      const unsigned char* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      const gdi::Colour want = Quadrant(qx * kW / 2, qy * kH / 2);
      // Each channel may be off by 8 here, while the screen test asks for the exact colour.
      EXPECT_NEAR(p[0], gdi::RedOf(want), 8) << qx << qy;
      EXPECT_NEAR(p[1], gdi::GreenOf(want), 8) << qx << qy;
      EXPECT_NEAR(p[2], gdi::BlueOf(want), 8) << qx << qy;
    }
}

TEST_F(PictureTest, MissingPixelsDrawACrossedFrame) {
  Object* o = Add(kPicture);
  GRect r{72000, 72000, 72000 + 144000, 72000 + 144000};
  // Without pixels SetPosition passes the rectangle on as it is, so the square stays a square
  // although keeping proportions is on by default.
  ASSERT_EQ(plugins::SendObject(o, KROMsgSetPosition, &r, 2), 0);
  Zoom(100);
  Client(900, 1200);
  PaintAll();
  // The middle of the square lies on both diagonals.
  EXPECT_EQ(At(PixelX(72000 + 72000), PixelY(72000 + 72000)), gdi::kBlack);
  // A quarter of the way across, the diagonals pass at heights 108000 and 180000. This point at
  // 144000 is 36000 units from both, so white shows that the frame is crossed and not filled.
  EXPECT_EQ(At(PixelX(72000 + 36000), PixelY(72000 + 72000)), gdi::kWhite);
}

TEST_F(PictureTest, KeepProportionsHoldsTheRatioOfEveryResize) {
  Object* o = Place(WriteFile("ratio.png", QuadrantPng(0)), {72000, 72000, 72000 + 48000, 72000 + 36000});
  // One resize from the common start: the rectangle asked for, whether proportions are kept, and
  // the rectangle the slots must hold afterwards.
  struct {
    const char* drag;
    GRect to;
    bool keep;
    GRect expected;
  } cases[] = {
      // An edge drag: the height follows the width.
      {"right edge", {72000, 72000, 72000 + 96000, 72000 + 36000}, true, {72000, 72000, 168000, 144000}},
      // A corner drag at the top left: the bottom right corner stays.
      {"top-left corner", {24000, 60000, 120000, 108000}, true, {24000, 36000, 120000, 108000}},
      {"right edge, off",
       {72000, 72000, 72000 + 96000, 72000 + 36000},
       false,
       {72000, 72000, 168000, 108000}},
  };
  // Each case starts from 48000 by 36000 units. The right edge drag doubles the width to 96000, so
  // the height becomes 96000 * 36000 / 48000 = 72000 and the bottom 144000. In the corner drag the
  // width doubles while the height grows by a third, so the width leads; the height is again
  // 72000, and the top becomes 108000 - 72000 = 36000.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.drag);
    Set(o, kKeepProportionsSlot, c.keep ? 1 : 0);
    GRect start{72000, 72000, 72000 + 48000, 72000 + 36000};
    // Off while the start is restored, or going back from the previous case's result would itself
    // be adjusted to the ratio.
    Set(o, kKeepProportionsSlot, 0);
    ASSERT_EQ(plugins::SendObject(o, KROMsgSetPosition, &start, 0), 0);
    Set(o, kKeepProportionsSlot, c.keep ? 1 : 0);
    GRect to = c.to;
    ASSERT_EQ(plugins::SendObject(o, KROMsgSetPosition, &to, 0), 0);
    // The slots hold a corner and a size, not two corners, hence the subtractions below.
    EXPECT_EQ(Get(o, kSlotFromLeft), c.expected.left);
    EXPECT_EQ(Get(o, kSlotFromTop), c.expected.top);
    EXPECT_EQ(Get(o, kSlotWidth), c.expected.right - c.expected.left);
    EXPECT_EQ(Get(o, kSlotHeight), c.expected.bottom - c.expected.top);
  }
}

TEST_F(PictureTest, AnEmbeddedPictureLoadsWithItsBytesUnchanged) {
  const Bytes png = QuadrantPng(72);
  const std::string path = WriteFile("embedded.png", png);
  Place(path, {72000, 72000, 136000, 120000});
  const Bytes saved = Save(world);
  WriteFile("embedded.krod", saved);  // a seed for the fuzz target
  ::unlink(path.c_str());             // the document holds the picture
  // With the file gone, pixels can come only from the 'PICD' chunk in the saved bytes.
  Object* loaded = Reload(saved);
  ASSERT_NE(loaded, nullptr);
  ASSERT_TRUE(PictureHasPixels(loaded));
  const PictureData* d = Data(loaded);
  ASSERT_EQ(d->size, png.size());
  // The chunk carries the original file and not a new encoding of the pixels, so the comparison is
  // byte for byte.
  EXPECT_EQ(std::memcmp(d->bytes, png.data(), png.size()), 0);
  // At 72 ppi a pixel is 1000 units. The 96 ppi default would give 48000, so the resolution has
  // survived as well.
  EXPECT_EQ(PictureNaturalSize(loaded).x, 64000);
  EXPECT_EQ(Summary(loaded), "embedded.png, 64 \xD7 48 pixels, 24 bits");
}

TEST_F(PictureTest, AStoredPositionFarOffThePageIsBroughtWithinReach) {
  Object* o = Place(WriteFile("far.png", QuadrantPng(0)), {72000, 72000, 136000, 120000});
  Poke(o, kSlotWidth, 2147000000);
  Object* loaded = Reload(Save(world));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(Get(loaded, kSlotFromLeft), 72000);
  // Load clips the right edge, 72000 + 2147000000, to 2^29 = 536870912. That leaves a width of
  // 536798912, which is then cut to kMaxObjectSize. The left edge was within range and stays.
  EXPECT_EQ(Get(loaded, kSlotWidth), kMaxObjectSize);
}

TEST_F(PictureTest, ALinkedPictureIsReadAgainAtLoad) {
  const std::string path = WriteFile("linked.png", QuadrantPng(0));
  Object* o = Place(path, {72000, 72000, 136000, 120000});
  // Set before saving, because Save writes the 'PICD' chunk for kLinkNone alone: this document
  // holds the link and the 16-byte record but no picture bytes.
  Link(o)->kind = kLinkCool;
  const Bytes saved = Save(world);
  WriteFile("linked.krod", saved);

  // The file changed since: the new pixels show.
  WriteFile("linked.png", imaging::testing::WriteGifBytes(4, 2, {0, 1, 1, 0, 0, 0, 1, 1},
                                                          {0, 0, 0, 255, 255, 255}, false, -1));
  Object* loaded = Reload(saved);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(PictureLinkKind(loaded), kLinkCool);
  ASSERT_TRUE(PictureHasPixels(loaded));
  // The picture was 64 pixels wide when the document was saved. A width of 4 proves that the
  // pixels come from the file as it is now, a GIF despite its .png name.
  EXPECT_EQ(static_cast<gdi::Dib*>(Link(loaded)->picture->handle)->width(), 4);

  // Missing: the link stays, the frame is crossed, and saving keeps the link.
  ::unlink(path.c_str());
  // The same saved bytes once more, in a world of their own. The load must succeed without the
  // file, since Load ignores the result of PictureReadLink.
  Object* missing = Reload(saved);
  ASSERT_NE(missing, nullptr);
  EXPECT_FALSE(PictureHasPixels(missing));
  EXPECT_STREQ(Link(missing)->path, path.c_str());
  EXPECT_EQ(PictureLinkKind(missing), kLinkCool);
}

TEST_F(PictureTest, ARelativeLinkIsReadInTheDocumentsFolderOnly) {
  const std::string folder = std::string(KRO_TEST_OUTPUT) + "/linked_doc";
  ::mkdir(folder.c_str(), 0700);
  ::mkdir((folder + "/pics").c_str(), 0700);
  const std::string path = WriteFile("linked_doc/pics/rel.png", QuadrantPng(0));
  Object* o = Place(path, {72000, 72000, 136000, 120000});
  Link(o)->kind = kLinkCool;
  // The link names the file from the document's folder.
  void* block = nullptr;
  // Twelve characters and the terminating zero. The block comes from the same allocator that
  // releases the old path, because the object owns its path from here on.
  ASSERT_EQ(_MemAlloc(&block, 13), 0);
  std::memcpy(block, "pics/rel.png", 13);
  void* old = Link(o)->path;
  _MemFree(&old);
  Link(o)->path = static_cast<char*>(block);
  const Bytes saved = Save(world);

  const KROObjectHostCalls calls{nullptr, &DocWorldFolder};
  ObjectSetHostCalls(&calls);
  // The name must be in place before Reload, as the link is read during the load. The folder of
  // letter.qmd plus "pics/rel.png" gives the file written above.
  std::snprintf(record->file_name, sizeof record->file_name, "%s/letter.qmd", folder.c_str());
  Object* loaded = Reload(saved);
  ASSERT_NE(loaded, nullptr);
  EXPECT_TRUE(PictureHasPixels(loaded));
  EXPECT_STREQ(Link(loaded)->path, "pics/rel.png");  // saved again as written

  // Without a folder (an untitled document, or no host) the name is not
  // taken from wherever the program happens to run.
  record->file_name[0] = '\0';
  Object* untitled = Reload(saved);
  ASSERT_NE(untitled, nullptr);
  EXPECT_FALSE(PictureHasPixels(untitled));
  EXPECT_STREQ(Link(untitled)->path, "pics/rel.png");
  // The host calls outlast the test unless they are taken out again.
  ObjectSetHostCalls(nullptr);
}

TEST_F(PictureTest, SwitchingALinkToNoneEmbedsThePicture) {
  const Bytes png = QuadrantPng(0);
  const std::string path = WriteFile("switch.png", png);
  Object* o = Place(path, {72000, 72000, 136000, 120000});
  Link(o)->kind = kLinkCool;
  // The options page sets the kind in place and reports the change.
  Link(o)->kind = kLinkNone;
  // The handler copies the link's kind into the picture's data. The file's bytes were kept while
  // the picture was linked, so Save can now write them as a chunk without reading the file again.
  ASSERT_EQ(plugins::SendObject(o, KROMsgChanged, nullptr, 0), 0);
  const Bytes saved = Save(world);
  ::unlink(path.c_str());
  Object* loaded = Reload(saved);
  ASSERT_NE(loaded, nullptr);
  // The file is deleted by now, so these pixels prove that the picture was embedded.
  EXPECT_TRUE(PictureHasPixels(loaded));
  EXPECT_EQ(Data(loaded)->size, png.size());
}

// "PlacePicture" through the headless file dialog, with the program's
// selection installed in the core and a clip-art folder of our own.
class PlacePictureTest : public PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    clip_art_ = std::string(KRO_TEST_OUTPUT) + "/clipart";
    ::mkdir(clip_art_.c_str(), 0700);
    // Points into clip_art_, which must not change while the shell can still ask for the folder.
    g_clip_art = clip_art_.c_str();
    g_wait.clear();
    scrivane::HostShell shell;
    shell.clip_art_folder = [] { return g_clip_art; };
    shell.wait_cursor = [](int32_t on) { g_wait.push_back(on); };
    scrivane::HostSetShell(&shell);
    const KROObjectHostCalls calls{&SelectionSelectPlaced, nullptr};
    ObjectSetHostCalls(&calls);
    // Scripted answers and the record of what was shown outlive a test, so both scripts are
    // cleared before and after each one.
    kro::ui::file_dialog_script::Reset();
    kro::win::prompt_script::Reset();
  }
  void TearDown() override {
    // The placed pictures are freed with the fixture's own.
    for (Object* o : PageObjects()) {
      // Pictures made by the command are on the page but not in `shapes`; those made with Add are
      // in both. The search keeps a picture from being listed, and so deleted, twice.
      if (std::find(shapes.begin(), shapes.end(), o) == shapes.end()) shapes.push_back(o);
    }
    ObjectSetHostCalls(nullptr);
    scrivane::HostSetShell(nullptr);
    kro::ui::file_dialog_script::Reset();
    kro::win::prompt_script::Reset();
    PictureTest::TearDown();
  }

  // Gives back the command's own result: 0 for a placed picture and also for a cancelled dialog,
  // so tests look at the page as well.
  int32_t Run() { return CommandExecuteByName(world, "PlacePicture", 0); }

  // The pictures of page 0 (the page's text frames are the world's).
  std::vector<Object*> PageObjects() {
    std::vector<Object*> objects;
    for (SListNode* n = SListFirst(&world->pages[0]->objects); n; n = SListNext(n)) {
      auto* o = reinterpret_cast<Object*>(n);
      if (o->def->id == kPicture) objects.push_back(o);
    }
    return objects;
  }

  std::string clip_art_;
  // Static, with g_wait, because the shell's lambdas capture nothing and can't reach the members
  // of a fixture.
  static inline const char* g_clip_art = nullptr;
  static inline std::vector<int32_t> g_wait;
};

TEST_F(PlacePictureTest, APictureLandsAtTheDefaultPlaceAtNaturalSizeSelected) {
  const Bytes png = QuadrantPng(144);
  WriteFile("clipart/flag.png", png);
  kro::ui::file_dialog_script::PushFile("flag.png");  // taken in the clip-art folder
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(kro::ui::file_dialog_script::Shown(), std::vector<std::string>{"Place Picture"});
  const std::vector<Object*> objects = PageObjects();
  ASSERT_EQ(objects.size(), 1u);
  Object* o = objects[0];
  EXPECT_EQ(o->def->id, kPicture);
  // Half an inch from the left and top edges of the page.
  EXPECT_EQ(o->bounds.left, 36000);
  EXPECT_EQ(o->bounds.top, 36000);
  // 64 pixels at 144 ppi are 64 * 72000 / 144 = 32000 units, and 48 are 24000.
  EXPECT_EQ(o->bounds.right - o->bounds.left, 32000);
  EXPECT_EQ(o->bounds.bottom - o->bounds.top, 24000);
  EXPECT_EQ(ObjectSelectionState(o), kSelectOn);
  EXPECT_EQ(Summary(o), "flag.png, 64 \xD7 48 pixels, 24 bits");
  EXPECT_EQ(PictureLinkKind(o), kLinkNone);
  EXPECT_EQ(Data(o)->size, png.size());
  // The wait cursor goes on once and off once, in that order.
  EXPECT_EQ(g_wait, (std::vector<int32_t>{1, 0}));
}

TEST_F(PlacePictureTest, ATooLargePictureIsFittedWithinTheMarginsKeepingItsShape) {
  // 64 x 48 pixels at 1 ppi: 64 inches across.
  WriteFile("clipart/huge.png", QuadrantPng(1));
  kro::ui::file_dialog_script::PushFile("huge.png");
  ASSERT_EQ(Run(), 0);
  ASSERT_EQ(PageObjects().size(), 1u);
  const GRect b = PageObjects()[0]->bounds;
  // The width is what limits this picture, so its right edge must meet the half-inch margin
  // exactly, while the bottom need only stay within its own.
  EXPECT_EQ(b.right, world->setup.width - 36000);
  EXPECT_LE(b.bottom, world->setup.height - 36000);
  // The sides are whole units, so the ratio may be off by a little rounding.
  EXPECT_NEAR(double(b.right - b.left) / double(b.bottom - b.top), 64.0 / 48.0, 0.01);
}

TEST_F(PlacePictureTest, ASelectedEmptyFrameIsFilledInPlace) {
  // 200000 by 60000 units is far from 4 to 3, so the unchanged bounds checked below show that
  // filling a frame doesn't reshape it to suit the picture.
  Object* frame = Add(kPicture, {100000, 200000, 300000, 260000});
  ASSERT_EQ(ObjectSelect(frame, kSelectOn, nullptr), 0);
  WriteFile("clipart/fill.png", QuadrantPng(0));
  kro::ui::file_dialog_script::PushFile("fill.png");
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(PageObjects().size(), 1u);
  EXPECT_TRUE(PictureHasPixels(frame));
  EXPECT_EQ(frame->bounds.left, 100000);
  EXPECT_EQ(frame->bounds.right, 300000);
  EXPECT_EQ(frame->bounds.bottom, 260000);
  EXPECT_EQ(PictureLinkKind(frame), kLinkNone);
  ObjectSetSelected(frame, kSelectNone);
}

TEST_F(PlacePictureTest, CancelOrAnUnreadableFilePlacesNothing) {
  kro::ui::file_dialog_script::PushCancel();
  // Cancelling counts as success and shows no message, whereas the damaged file below must give an
  // error and exactly one prompt.
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(PageObjects().empty());
  EXPECT_TRUE(kro::win::prompt_script::Shown().empty());

  Bytes damaged = QuadrantPng(0);
  damaged.resize(damaged.size() / 2);
  WriteFile("clipart/damaged.png", damaged);
  kro::ui::file_dialog_script::PushFile("damaged.png");
  EXPECT_NE(Run(), 0);
  // A failed read must not leave an empty picture behind on the page.
  EXPECT_TRUE(PageObjects().empty());
  ASSERT_EQ(kro::win::prompt_script::Shown().size(), 1u);  // the requester
  EXPECT_EQ(kro::win::prompt_script::Shown()[0].caption, "Error");
}

TEST_F(PlacePictureTest, WithoutAClipArtFolderTheDialogOpensOnTheDocumentsFolder) {
  g_clip_art = "/nonexistent/clipart";
  const std::string home = std::string(KRO_TEST_OUTPUT) + "/home";
  ::mkdir(home.c_str(), 0700);
  ::mkdir((home + "/Documents").c_str(), 0700);
  const char* old_home = std::getenv("HOME");
  // Copied before HOME is changed, since setenv may invalidate the pointer that getenv returned.
  const std::string saved = old_home ? old_home : "";
  ::setenv("HOME", home.c_str(), 1);
  WriteFile("home/Documents/doc.png", QuadrantPng(0));
  kro::ui::file_dialog_script::PushFile("doc.png");
  // EXPECT and not ASSERT, so that a failure still reaches the lines that restore HOME.
  EXPECT_EQ(Run(), 0);
  // A variable that was unset is removed again, which is not the same as setting it to an empty
  // string.
  if (old_home)
    ::setenv("HOME", saved.c_str(), 1);
  else
    ::unsetenv("HOME");
  EXPECT_EQ(PageObjects().size(), 1u);
}

TEST_F(PlacePictureTest, TheCommandComesAndGoesWithThePlugIn) {
  EXPECT_NE(CommandFindDef("PlacePicture"), nullptr);
  PictureUnregister();
  EXPECT_EQ(CommandFindDef("PlacePicture"), nullptr);
  EXPECT_EQ(Run(), kErrUnknownCommand);
  // Registered again because TearDown unregisters the type once more.
  ASSERT_EQ(PictureRegister(), 0);
}

}  // namespace
}  // namespace picture
