/*
 * Exercises document records from creation to release: preferences taken over and passed on, page
 * counts and repainting, save formats, proposed names, and saves to real files in a temporary
 * folder. The fixture adds an application record with default preferences and an empty documents
 * list; tests that create records through it release them by hand. The record, layout and window
 * inherited from the page-view fixture serve the tests that need a view. Two small writer
 * functions, one that completes and one that fails half-way, show both ends of a save.
 */
#include "wordproc/app/document.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/memory.h"
#include "platform/gdi/image_window.h"
#include "platform/win/testutil.h"
#include "wordproc/app/app_prefs.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/page_draw.h"
#include "wordproc/app/page_place.h"
#include "wordproc/app/testing/page_view_fixture.h"

namespace scrivane::testing {
namespace {

// The inherited record is not on app's list, which is why Listed() counts just the records a test
// creates.
class DocumentTest : public PageViewTest {
 protected:
  void SetUp() override {
    PageViewTest::SetUp();
    app = std::make_unique<AppRecord>();
    // The memset must come first, or it would wipe the defaults and the list's links.
    std::memset(app.get(), 0, sizeof(AppRecord));
    PrefsSetDefaults(app.get());
    SListNew(&app->documents);
  }
  int Listed() const { return SListLength(const_cast<SList*>(&app->documents)); }
  std::unique_ptr<AppRecord> app;
};

TEST_F(DocumentTest, RecordTakesThePreferencesAndJoinsTheList) {
  app->prefs.margins[0] = 50000;
  app->prefs.columns = 0;
  app->prefs.facing_pages = 1;
  DocRecord* r = DocRecordCreate(app.get());
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->app, app.get());
  EXPECT_EQ(r->world, nullptr);  // the first view builds it
  EXPECT_EQ(r->prefs.margins[0], 50000);
  EXPECT_EQ(r->margin_top, 50000);
  EXPECT_EQ(r->columns, 1);
  EXPECT_EQ(r->page_count, 0);
  EXPECT_EQ(r->byte_183, 183);
  EXPECT_EQ(r->view_default_word, 100);
  EXPECT_EQ(r->view_default_scaled, 90);
  EXPECT_EQ(r->ruler_drag, -1);
  ASSERT_NE(r->default_font, nullptr);
  // Facing pages: a spread of two pages, one across.
  EXPECT_EQ(r->geometry.setup.width, 2 * 595440);
  EXPECT_EQ(r->geometry.page_width, 595440);
  EXPECT_EQ(r->geometry.setup.across, 2);
  // kPageOneAcross follows from the record's pages_across being 0, independent of the 2 in
  // setup.across.
  EXPECT_EQ(r->geometry.setup.flags & (kPageOneAcross | 1), kPageOneAcross | 1);
  EXPECT_EQ(r->geometry.last, 1);
  EXPECT_EQ(Listed(), 1);

  DocRecord* second = DocRecordCreate(app.get());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(Listed(), 2);
  // Releasing the older record first shows that the node is found by its record and not by its
  // place in the list.
  DocRecordRelease(nullptr, r);
  EXPECT_EQ(Listed(), 1);
  EXPECT_EQ(reinterpret_cast<AppDocNode*>(SListFirst(&app->documents))->record, second);
  DocRecordRelease(nullptr, second);
  EXPECT_EQ(Listed(), 0);
}

// Fails the first allocation, then the second and so on, until creation comes through. Each failed
// round must give back what it took, counted in live blocks, and leave the list empty.
TEST_F(DocumentTest, CreationFailingAtAnyAllocationLeavesNothing) {
  const long before = kro::MemLiveBlocks();
  bool made = false;
  for (long n = 1; n < 400 && !made; ++n) {
    SCOPED_TRACE(n);
    kro::MemFailAt(n);
    DocRecord* r = DocRecordCreate(app.get());
    kro::MemFailAt(0);
    if (r == nullptr) {
      EXPECT_EQ(kro::MemLiveBlocks(), before);
      EXPECT_EQ(Listed(), 0);
      continue;
    }
    // Creation also survives a failed list node, so this record may be unlisted, and its release
    // must still free the rest.
    made = true;
    DocRecordRelease(nullptr, r);
    EXPECT_EQ(kro::MemLiveBlocks(), before);
  }
  // Guards the loop bound: without one success in 399 rounds, the test could not claim to have
  // passed every allocation.
  EXPECT_TRUE(made);
}

TEST_F(DocumentTest, ReleaseFreesTheWorldAndForgetsTheDialogRecord) {
  DocRecord* r = DocRecordCreate(app.get());
  ASSERT_NE(r, nullptr);
  DocWorld* world = nullptr;
  ASSERT_EQ(DocWorldNew(&world, &r->geometry.setup, r), 0);
  // The same world now hangs in the record and in the local slot, so release must free it once and
  // clear the slot.
  r->world = world;
  app->dialog_record = r;
  DocRecordRelease(&world, r);
  EXPECT_EQ(world, nullptr);
  EXPECT_EQ(app->dialog_record, nullptr);
}

// 7 is a value no case stores, so a field that still reads 7 was left alone. Types 5 and 40 lie
// past the list and fall to text with line breaks.
TEST_F(DocumentTest, SaveTypesChooseTheFormat) {
  struct Case {
    int32_t type;
    uint8_t format, option1, option2;
  } const cases[] = {
      {kSaveTypeNone, 7, 7, 7},
      {kSaveTypeNative, 0, 7, 7},
      {kSaveTypeRtf, 6, 7, 7},
      {kSaveTypeText, 1, 1, 1},
      {kSaveTypeTextLines, 1, 1, 0},
      {kSaveTypeSupplement, 13, 7, 7},
      {5, 1, 1, 0},
      {40, 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    record->prefs.save_format = record->prefs.text_option1 = record->prefs.text_option2 = 7;
    DocApplySaveType(record, c.type);
    EXPECT_EQ(record->prefs.save_format, c.format);
    EXPECT_EQ(record->prefs.text_option1, c.option1);
    EXPECT_EQ(record->prefs.text_option2, c.option2);
  }
}

// A title with no stop character stays whole, and one that begins with a stop leaves nothing. The
// extension joins after the cut, so "My Report" with ".qmd" becomes "My.qmd".
TEST(DocProposedName, CutsTheTitleBeforeTheFirstStopCharacter) {
  struct Case {
    const char* title;
    const char* extension;
    const char* name;
  } const cases[] = {{"Letter #2", "", "Letter"},
                     {"Document1", "", "Document1"},
                     {"My Report", ".qmd", "My.qmd"},
                     {"50%off", "", "50"},
                     {"a;b", "", "a"},
                     {"x/y\\z", "", "x"},
                     {"#1", "", ""}};
  for (const Case& c : cases) EXPECT_EQ(DocProposedName(c.title, c.extension), c.name) << c.title;
}

// A zeroed record and world are enough, since the function reads owner and file_name alone. The
// name that starts with byte 1 shows that a template's mark is not part of the path.
TEST(DocWorldFolder, IsTheFolderOfTheRecordsFile) {
  DocRecord record{};
  DocWorld world{};
  world.owner = &record;
  struct Case {
    const char* file_name;
    int32_t answer;
    const char* folder;
  } const cases[] = {{"/home/ann/letter.qmd", 0, "/home/ann"},
                     {"letter.qmd", 0, "."},
                     {"/letter.qmd", 0, "/"},
                     {"\x01/usr/share/Normal.qmd", 0, "/usr/share"},
                     {"", 1, ""}};
  for (const Case& c : cases) {
    std::snprintf(record.file_name, sizeof record.file_name, "%s", c.file_name);
    char folder[64] = "";
    EXPECT_EQ(DocWorldFolder(&world, folder, sizeof folder), c.answer) << c.file_name;
    if (c.answer == 0) {
      EXPECT_STREQ(folder, c.folder) << c.file_name;
    }
  }
  std::snprintf(record.file_name, sizeof record.file_name, "/home/ann/letter.qmd");
  char small[9];
  EXPECT_EQ(DocWorldFolder(&world, small, sizeof small), 1);  // "/home/ann" does not fit
  world.owner = nullptr;
  EXPECT_EQ(DocWorldFolder(&world, small, sizeof small), 1);
}

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The context is the content itself, as a std::string. The result follows DocFileWriter: 0 for
// success, non-zero when fewer bytes went out.
int32_t WriteAll(DocRecord*, void* stream, void* text) {
  const auto* s = static_cast<const std::string*>(text);
  return std::fwrite(s->data(), 1, s->size(), static_cast<FILE*>(stream)) == s->size() ? 0 : 1;
}

// Writes half of the new content, then fails.
int32_t FailMidway(DocRecord*, void* stream, void* text) {
  const auto* s = static_cast<const std::string*>(text);
  std::fwrite(s->data(), 1, s->size() / 2, static_cast<FILE*>(stream));
  // The flush pushes the half out of the stream's buffer, so the save fails with content already
  // in the temporary file.
  std::fflush(static_cast<FILE*>(stream));
  return 1;
}

// Old and new content differ in letter and length, so a mixture of the two could not pass for
// either.
TEST_F(DocumentTest, SavingReplacesTheFileOnlyWhenTheWriteSucceeds) {
  kro::win::testing::TempDir dir;
  const std::string path = dir.path() + "/letter.qmd";
  const std::string old_content(5000, 'o');
  { std::ofstream(path, std::ios::binary) << old_content; }
  std::string new_content(8000, 'n');
  EXPECT_FALSE(DocSaveToPath(record, path.c_str(), &FailMidway, &new_content));
  EXPECT_EQ(Contents(path), old_content);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
      << "a temporary file stayed";

  EXPECT_TRUE(DocSaveToPath(record, path.c_str(), &WriteAll, &new_content));
  EXPECT_EQ(Contents(path), new_content);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  // No temporary can be created in a missing folder, so the save stops before the writer is
  // called.
  const std::string missing = dir.path() + "/no/such/folder/x.qmd";
  EXPECT_FALSE(DocSaveToPath(record, missing.c_str(), &WriteAll, &new_content));
  EXPECT_FALSE(std::filesystem::exists(missing));
}

// The temporaries of a save, named as the save names them.
std::vector<std::string> Temporaries(const std::string& folder, const std::string& name) {
  std::vector<std::string> found;
  const std::string prefix = "." + name + ".scrivane-save-";
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string file = e.path().filename().string();
    // rfind with position 0 tests just the start of the name. Length and tail are not checked, so
    // look-alikes that the clean-up leaves show up here too.
    if (file.rfind(prefix, 0) == 0) found.push_back(file);
  }
  return found;
}

TEST_F(DocumentTest, NewFilesTakeTheUmaskAndReplacedOnesKeepTheirMode) {
  kro::win::testing::TempDir dir;
  const std::string path = dir.path() + "/letter.qmd";
  std::string content(100, 'x');
  // 0666 less 022 leaves the 0644 expected below. The mask belongs to the whole process, so it is
  // put back right after the save.
  const mode_t old_mask = umask(022);
  EXPECT_TRUE(DocSaveToPath(record, path.c_str(), &WriteAll, &content));
  umask(old_mask);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  // 0640 differs from the 0644 the first save gave, so a result of 0644 would show that the old
  // mode was lost.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  EXPECT_TRUE(DocSaveToPath(record, path.c_str(), &WriteAll, &content));
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(DocumentTest, StaleTemporariesGoAndOtherFilesStay) {
  kro::win::testing::TempDir dir;
  const std::string folder = dir.path();
  const std::string path = folder + "/letter.qmd";
  auto make = [&](const std::string& name) { std::ofstream(folder + "/" + name) << "FORM half"; };
  // Left by interrupted saves of this document.
  make(".letter.qmd.scrivane-save-Ab3xY9");
  make(".letter.qmd.scrivane-save-000000");
  // Not this program's, or not this document's: they stay.
  const std::vector<std::string> kept = {
      ".letter.qmd.scrivane-save-Ab3x",   ".letter.qmd.scrivane-save-Ab3xY9z",
      ".letter.qmd.scrivane-save-Ab-xY9", ".other.qmd.scrivane-save-Ab3xY9",
      "letter.qmd.scrivane-save-Ab3xY9",  "letter.qmd.bak",
      ".letter.qmd.scrivane-save-Held01", "letter.qmd.Ab3xY9"};
  for (const auto& name : kept) make(name);
  // One that points elsewhere is no temporary of ours either.
  make("target");
  std::filesystem::create_symlink(folder + "/target", folder + "/.letter.qmd.scrivane-save-Link01");
  // One a running save holds.
  const int held = open((folder + "/.letter.qmd.scrivane-save-Held01").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  // flock ties a lock to the open file, not to the process, so the clean-up's own open in this
  // same process is refused the lock.
  ASSERT_EQ(flock(held, LOCK_EX), 0);

  // The two are Ab3xY9 and 000000. Held01 is well formed too and stays because of the lock alone;
  // Link01 fails at the open because it is a link.
  EXPECT_EQ(DocRemoveStaleTemporaries(path.c_str()), 2);
  for (const auto& name : kept) EXPECT_TRUE(std::filesystem::exists(folder + "/" + name)) << name;
  EXPECT_TRUE(std::filesystem::is_symlink(folder + "/.letter.qmd.scrivane-save-Link01"));
  // Closing gives up the lock, which makes Held01 stale for the save below.
  close(held);

  // A save removes what was left and leaves none of its own.
  make(".letter.qmd.scrivane-save-zzzzzz");
  std::string content(100, 'x');
  EXPECT_TRUE(DocSaveToPath(record, path.c_str(), &WriteAll, &content));
  // The held one is free now, so it goes too; the look-alikes stay.
  std::vector<std::string> left = Temporaries(folder, "letter.qmd");
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{
                      ".letter.qmd.scrivane-save-Ab-xY9", ".letter.qmd.scrivane-save-Ab3x",
                      ".letter.qmd.scrivane-save-Ab3xY9z", ".letter.qmd.scrivane-save-Link01"}));
}

TEST_F(DocumentTest, AddedPagesRepaintOnlyTheirOwnPlaces) {
  // The zoom must be small enough for the centres of four pages to lie inside the 1200 by 900
  // client area, or the new ones would be clipped away.
  Zoom(10);
  Client(1200, 900);
  Pages(2);
  record->view_ready = 1;
  // Clears what the setup left to repaint, so whatever is invalid later comes from
  // DocPagesChanged.
  window->UpdateNow();
  ASSERT_TRUE(window->invalid().IsEmpty());
  DocPagesChanged(record, 0, 2);
  EXPECT_EQ(record->page_count, 4);
  // The geometry block's count starts at 0 here while the record's starts at 2, so adding 2 gives
  // 2 in one and 4 in the other.
  EXPECT_EQ(record->geometry.page_count, 2);
  const gdi::Region& invalid = window->invalid();
  ASSERT_FALSE(invalid.IsEmpty());
  int32_t x[4], y[4], left, right;
  for (int i = 0; i < 4; ++i) ViewPlacePage(i, &x[i], &y[i], &left, &right, &layout, record);
  auto centre_invalid = [&](int i) {
    return invalid.Contains(x[i] + layout.page_width / 2, y[i] + layout.page_height / 2);
  };
  EXPECT_FALSE(centre_invalid(0));
  EXPECT_FALSE(centre_invalid(1));
  EXPECT_TRUE(centre_invalid(2));
  EXPECT_TRUE(centre_invalid(3));
  // Index 1 is the second page. The repainted area starts an inch above a new page and must still
  // begin below the second page's bottom edge.
  EXPECT_GE(invalid.Box().top, y[1] + layout.page_height);  // nothing of page 2 itself
}

TEST_F(DocumentTest, PagesChangedBeforeTheViewIsReadyOnlyCount) {
  Pages(2);
  window->UpdateNow();
  // view_ready is not set in this test, so the function returns once the counts have moved: 2 + 3
  // = 5.
  DocPagesChanged(record, 0, 3);
  EXPECT_EQ(record->page_count, 5);
  EXPECT_TRUE(window->invalid().IsEmpty());
}

// docs[1] plays the document where the change was made and must keep its old values; docs[0] and
// docs[2] must follow the application.
TEST_F(DocumentTest, PreferenceChangesReachTheOtherDocumentsOnly) {
  DocRecord* docs[3];
  app->prefs.frame_guides = 1;  // new documents start with the frame guides hidden
  for (DocRecord*& d : docs) {
    d = DocRecordCreate(app.get());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->frame_guides_hidden, 1);
  }
  app->prefs.measure = 1;
  app->prefs.vertical_ruler = 0;
  app->prefs.frame_guides = 0;
  app->prefs.spell_as_you_type = 1;
  app->prefs.capitalise_days = 0;
  EXPECT_EQ(AppRefreshAllViews(app.get(), 110, docs[1]), 0);
  EXPECT_EQ(AppRefreshAllViews(app.get(), 115, docs[1]), 0);
  EXPECT_EQ(AppRefreshAllViews(app.get(), 999, docs[1]), 0);
  for (int i : {0, 2}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(docs[i]->measure, 1);
    EXPECT_EQ(docs[i]->vertical_ruler, 0);
    EXPECT_EQ(docs[i]->prefs.frame_guides, 0);
    EXPECT_EQ(docs[i]->frame_guides_hidden, 0) << "the view draws the guides again";
    EXPECT_EQ(docs[i]->capitalise_days, 0);
    // The application's value is 1 by now, but code 112, which carries it, is sent further down.
    EXPECT_EQ(docs[i]->spell_as_you_type, 0);  // spelling options were not sent
  }
  EXPECT_EQ(docs[1]->measure, 0);
  EXPECT_EQ(docs[1]->frame_guides_hidden, 1);
  EXPECT_EQ(docs[1]->vertical_ruler, 1);
  EXPECT_EQ(docs[1]->capitalise_days, 1);
  AppRefreshAllViews(app.get(), 112, docs[1]);
  EXPECT_EQ(docs[0]->spell_as_you_type, 1);
  EXPECT_EQ(docs[1]->spell_as_you_type, 0);
  // Released here, while the application's list that the records unlink themselves from still
  // exists.
  for (DocRecord* d : docs) DocRecordRelease(nullptr, d);
}

}  // namespace
}  // namespace scrivane::testing
