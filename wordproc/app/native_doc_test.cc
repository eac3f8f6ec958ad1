// The native document reader and writer, the open and save dispatchers and
// the plain-text import, on real document worlds, real files in a temporary
// folder and chunk files in memory.
#include "wordproc/app/native_doc.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/array.h"
#include "core/commands.h"
#include "core/registry.h"
#include "core/memory.h"
#include "core/variables.h"
#include "platform/ui/dialog.h"
#include "platform/ui/wx_start.h"
#include "platform/win/prompts.h"
#include "wordproc/app/document.h"
#include "wordproc/app/doc_fonts.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/host_service.h"
#include "wordproc/app/markers.h"
#include "wordproc/app/program_commands.h"
#include "wordproc/app/styles.h"
#include "wordproc/app/tag_test_util.h"
#include "wordproc/app/testing/doc_record_setup.h"
#include "wordproc/app/testing/world_fixture.h"
#include "wordproc/text/frame_slots.h"
#include "wordproc/text/story_setup.h"
#include "wordproc/text/testing/story_builder.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_notes.h"
#include "wordproc/text/text_services.h"
#include "platform/win/byte_io.h"

namespace scrivane {
namespace {

using testing::Bytes;
using testing::Chunk;
using testing::Group;
using testing::Text;

// A parsed chunk: its id (a group's "FORM:TYPE"), offset of its data, data.
struct Node {
  // For a group this holds "FORM:" and the type, such as "FORM:KROD", so groups of different types
  // can be told apart in a shape string.
  std::string id;
  // Absolute position in the whole file, at nested levels too, so a test can change a byte of a
  // saved copy at offset plus the field's place. For a group it points at the four type letters,
  // before the first child.
  size_t offset = 0;
  // Filled for plain chunks and without the pad byte. A group leaves it empty and fills children
  // instead, so comparing data alone says nothing about what is inside a group.
  Bytes data;
  std::vector<Node> children;
};

// Parses a level; fails the test on a size that does not fit.
std::vector<Node> Parse(const Bytes& file, size_t at, size_t end) {
  // Walks one level and calls itself for groups. Both at and end are absolute offsets into the
  // same buffer, which is what makes the offsets in the nodes usable without knowing the nesting.
  std::vector<Node> out;
  while (at + 8 <= end) {
    Node node;
    std::string id(reinterpret_cast<const char*>(&file[at]), 4);
    const uint32_t size = kro::GetBe32(&file[at + 4]);
    // This size value is the mark of a header whose length was never filled in after its data was
    // written. Finding it means the writer did not go back to that chunk.
    EXPECT_NE(size, 0x80000001u) << id << " left unpatched";
    EXPECT_LE(at + 8 + size, end) << id << " runs past its group";
    // The expectation above records the failure but does not stop, so this break keeps the copy
    // below from reading past the buffer.
    if (at + 8 + size > end) break;
    node.offset = at + 8;
    if (id == "FORM") {
      node.id = "FORM:" + std::string(reinterpret_cast<const char*>(&file[at + 8]), 4);
      // The group's size counts its four type letters, so the children begin 12 bytes after the
      // header starts while the end is still measured from byte 8.
      node.children = Parse(file, at + 12, at + 8 + size);
    } else {
      node.id = id;
      node.data.assign(file.begin() + static_cast<long>(at + 8),
                       file.begin() + static_cast<long>(at + 8 + size));
    }
    out.push_back(node);
    // Chunks start on even lengths: an odd size is followed by one pad byte that the size does not
    // count. A chunk of 5 bytes takes 8 + 5 + 1 = 14 bytes.
    at += 8 + size + (size & 1);
  }
  // Also catches one to seven stray bytes at the end, too few for a header, and a last odd chunk
  // whose pad byte was left out of its group's size.
  EXPECT_EQ(at, end) << "level does not end where its group does";
  return out;
}

std::vector<Node> Top(const Bytes& file) {
  // A document file is a single outer form, so more than one node here is a failure. The result is
  // that form's children; an empty parse is handed back as it is, because top[0] would not exist.
  std::vector<Node> top = Parse(file, 0, file.size());
  EXPECT_EQ(top.size(), 1u);
  return top.empty() ? top : top[0].children;
}

// Chunk ids of the document form, runs of equal ids merged ("QFNT*2").
std::string Shape(const Bytes& file) {
  std::string out;
  std::string last;
  int count = 0;
  // Writes the finished run to out. The zero count is the state before the first chunk, where
  // there is nothing to write yet.
  auto flush = [&] {
    if (count == 0) return;
    if (!out.empty()) out += ' ';
    out += last + (count > 1 ? "*" + std::to_string(count) : "");
  };
  for (const Node& n : Top(file)) {
    if (n.id == last) {
      ++count;
      continue;
    }
    flush();
    last = n.id;
    count = 1;
  }
  // The loop writes a run when the next id differs, so the last run is still pending here. QTXT,
  // QTXT, QHED gives "QTXT*2" in the loop and "QHED" from this call.
  flush();
  return out;
}

int CountOf(const Bytes& file, const std::string& id) {
  int n = 0;
  // Looks at the direct children of the document form, so a chunk inside the nested object form is
  // not counted. The comparison adds 1 or 0.
  for (const Node& node : Top(file)) n += node.id == id;
  return n;
}

bool Contains(const Bytes& haystack, const std::string& needle) {
  // Searches the raw bytes, headers included, so text is found whichever chunk it lies in,
  // provided it is stored in one unbroken piece.
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

// A story's paragraphs as comparable text: lines, runs, tabs, break.
std::vector<std::string> Describe(TextStory* s) {
  // Gives one string per paragraph with values in place of pointers, so stories of two different
  // documents can be compared with ==. The lines come first in each string, which lets a caller
  // drop them by cutting at " run".
  std::vector<std::string> out;
  for (SListNode* n = SListFirst(&s->paras); n; n = SListNext(n)) {
    Paragraph* p = ParaOf(n);
    std::string d;
    for (SListNode* l = SListFirst(&p->lines); l; l = SListNext(l))
      d += "[" +
           std::string(reinterpret_cast<char*>(LineOf(l)->start), static_cast<size_t>(LineOf(l)->length)) +
           "]";
    for (SListNode* r = SListFirst(&p->runs); r; r = SListNext(r)) {
      const TextRun* run = RunOf(r);
      d += " run" + std::to_string(run->start) + ":" + std::to_string(run->font) + "/" +
           std::to_string(run->style1) + "/" + std::to_string(run->style2) + "/" +
           std::to_string(run->text_colour) + "/" + std::to_string(run->marker_kind) + "#" +
           std::to_string(run->marker_number);
    }
    // A paragraph whose tab list has a null head is taken to have no tab stops, and SListFirst is
    // not called on it.
    for (SListNode* t = p->tabs.head ? SListFirst(&p->tabs) : nullptr; t; t = SListNext(t))
      d += " tab" + std::to_string(TabOf(t)->kind) + "@" + std::to_string(TabOf(t)->position);
    // The last four flags are printed without separators, so "bytes1000" means no_hyphenation is
    // set and the other three are clear.
    d += " just" + std::to_string(p->justification) + " indent" + std::to_string(p->first_indent) + "," +
         std::to_string(p->left_indent) + "," + std::to_string(p->right_indent) + " style" +
         std::to_string(p->style) + " break" + std::to_string(p->break_after) + " tabs" +
         std::to_string(p->tab_interval) + " spacing" + std::to_string(p->spacing) + "," +
         std::to_string(p->spacing_mode) + "," + std::to_string(p->space_before) + "," +
         std::to_string(p->space_after) + " bytes" + std::to_string(p->no_hyphenation) +
         std::to_string(p->keep_together) + std::to_string(p->format1) + std::to_string(p->format2);
    for (SListNode* r = SListFirst(&p->runs); r; r = SListNext(r))
      d += " more" + std::to_string(RunOf(r)->back_colour) + "," + std::to_string(RunOf(r)->format1) + "," +
           std::to_string(RunOf(r)->format2);
    out.push_back(d);
  }
  return out;
}

// Sets up the process-wide hooks that reading and writing need, and owns the documents made
// through NewDoc by way of docs_. What SetUp replaces or installs globally must be put back in
// TearDown, or it would reach into later tests.
class NativeDocTest : public testing::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    // The earlier value is kept so that TearDown can restore it instead of clearing the variable.
    previous_ = KROSetVariable(KROV_HOSTSERVICE, reinterpret_cast<intptr_t>(&HostServiceFunc));
    TextSetMarkerChunkReader(&NativeReadMarkerChunk);
    // Starts from the services already installed and replaces two entries, so the others set up by
    // the base fixture stay in force.
    TextServices services = TextGetServices();
    services.marker_ref_add = &MarkerRefAdd;
    // The service passes the story as well, which MarkerRefRelease does not take; the lambda drops
    // it. It captures nothing and so still converts to a plain function pointer.
    services.marker_ref_release = [](TextStory*, TextRun* run, DocRecord* d) {
      return MarkerRefRelease(run, d);
    };
    TextSetServices(&services);
    // The process id keeps test processes that run at the same time out of each other's folder.
    dir_ = std::filesystem::temp_directory_path() / ("native_doc_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    // Message boxes with a single OK button get this scripted answer, so the error reports that
    // several tests provoke need no user.
    kro::win::prompt_script::SetDefault(MB_OK, IDOK);
  }
  void TearDown() override {
    // Documents go first, while the marker services, the host service and the base fixture they
    // were made under are still in place.
    for (DocRecord* d : docs_) FreeDoc(d);
    docs_.clear();
    TextSetMarkerChunkReader(nullptr);
    NativeSetPasswordPrompt(nullptr);
    KROSetVariable(KROV_HOSTSERVICE, previous_);
    std::filesystem::remove_all(dir_);
    WorldTest::TearDown();
  }

  // A new document as the shell sets one up: record, marker lists, world.
  DocRecord* NewDoc(bool facing = false) {
    DocRecord* r = nullptr;
    EXPECT_EQ(testing::NewDocRecord("Arial", &r), 0);
    // Entered in docs_ before the rest of the set-up, so TearDown frees the record even if a later
    // step reports a failure.
    docs_.push_back(r);
    MarkersInit(r);
    SListNew(&r->note_texts);
    // Lengths are 72000 to the inch: the paper is 595440 / 72000 = 8.27 inches wide and the
    // margins are one inch. The host part of the record has its own copy of the width, and the two
    // are set together.
    r->page_width = r->host.page_width = 595440;
    r->page_height = 843336;
    r->margin_top = r->margin_bottom = r->margin_left = r->margin_right = 72000;
    r->header_distance = r->footer_distance = 36000;
    r->columns = 1;
    r->column_gap = 18000;
    r->pages_across = 2;
    r->zoom = 100;
    r->facing_pages = facing;
    r->made = std::time(nullptr) + 100000;  // no editing time accrues while testing
    // Must follow the page settings above and come before the world is made, because DocWorldNew
    // takes the geometry block that this call computes from them.
    DocumentPageGeometry(r);
    DocWorld* world = nullptr;
    EXPECT_EQ(DocWorldNew(&world, &r->geometry.setup, r), 0);
    r->world = world;
    StyleListInit(r);
    return r;
  }

  static void FreeDoc(DocRecord* r) {
    // The font and the marker and note lists are released through the record, so the record itself
    // goes last. Whoever calls this directly must also take the document out of docs_, or TearDown
    // would free it a second time.
    if (r->bullet_font) DocFontRelease(r->bullet_font, &r->host);
    MarkersFree(r);
    NoteTextListFree(r);
    testing::FreeDocRecord(r);
  }

  // Selector 0 is the body; the headers and footers have the other selectors of kTargetSelectors.
  static TextStory* Body(DocRecord* r) { return FrameStory(DocFindFrame(r->world, 0)); }
  static Object* BodyFrame(DocRecord* r) { return DocFindFrame(r->world, 0); }

  static Bytes Save(DocRecord* r) {
    MemoryByteFile file;
    // An EXPECT because the function returns a value, where ASSERT does not compile. After a
    // failed write the caller still gets whatever bytes were written.
    EXPECT_EQ(NativeWrite(r, 0, 0, &file), kWriteOk);
    return file.bytes();
  }

  // Reads bytes into a new document: NativeRead's answer.
  int32_t Read(const Bytes& bytes, DocRecord** out = nullptr, bool facing = false) {
    // facing is the layout of the receiving document before the read, not what the file holds. The
    // document stays owned by docs_.
    DocRecord* r = NewDoc(facing);
    // Handed out before the read, so a caller can look at the document whatever status comes back.
    if (out) *out = r;
    MemoryByteFile file(bytes);
    return NativeRead(0, r, &file);
  }

  std::filesystem::path dir_;
  std::vector<DocRecord*> docs_;

 private:
  intptr_t previous_ = 0;
};

// Fills a story: paragraphs of texts, the paragraph after `page_break` ends
// a page.
void Fill(TextStory* s, Object* frame, const std::vector<std::string>& texts) {
  // ASSERT leaves this helper, not the calling test; the test goes on with the failure recorded.
  ASSERT_EQ(testing::StoryBuild(s, frame, testing::InBlocks(texts)), 0);
}

TEST_F(NativeDocTest, LayoutFollowsTheChunkOrderAndEverySizeIsPatched) {
  DocRecord* r = NewDoc();
  // Two paragraphs with the same settings need one QPAR, hence the "QPAR QTXT*2" below. The
  // untouched header and footer still write one paragraph each, and a one-sided document has one
  // of both.
  Fill(Body(r), BodyFrame(r), {"Hello", "World"});
  const Bytes file = Save(r);
  EXPECT_EQ(Shape(file),
            "QVRN QFNT QINF QDOC QKCO QPF0 QPF2 QSTY QSTT QBUL QPAR QTXT*2 QHED QPAR QTXT QFOT QPAR QTXT "
            "FORM:KROD");
  // The golden file keeps the layout byte for byte (its dates are zero).
  r->created = 0;
  // Saved a second time because the creation date differs from run to run; with it set to 0 the
  // bytes can be compared with a stored file.
  const Bytes again = Save(r);
  const std::string golden = std::string(KRO_TEST_DATA) + "/small.qmd";
  if (std::getenv("KRO_UPDATE_GOLDEN"))
    std::ofstream(golden, std::ios::binary)
        .write(reinterpret_cast<const char*>(again.data()), static_cast<std::streamsize>(again.size()));
  // With the environment variable set, the golden file has just been rewritten from this output,
  // and its temporary stream was closed at the end of that statement. The comparison then passes
  // by construction, so a real check needs a run without the variable.
  std::ifstream in(golden, std::ios::binary);
  const Bytes expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(again, expected);
}

TEST_F(NativeDocTest, WriterChunksFollowTheDocument) {
  struct Case {
    const char* name;
    bool password;
    bool facing;
    bool markers;
  } cases[] = {
      {"plain", false, false, false}, {"password", true, false, false}, {"facing", false, true, true}};
  for (const Case& c : cases) {
    DocRecord* r = NewDoc(c.facing);
    Fill(Body(r), BodyFrame(r), {"secret words here"});
    if (c.password) std::strcpy(r->password, "pw");
    if (c.markers) {
      BookmarkNew("Start", 4096, r);
      IndexEntryNew("Main", nullptr, nullptr, r);
      ListEntryAdd("Chapter", ListDefFindByNumber(0, r));
    }
    const Bytes file = Save(r);
    const std::string shape = Shape(file);
    SCOPED_TRACE(c.name);
    // Searching for both ids together also pins the order: the password chunk comes directly
    // before the document settings.
    EXPECT_EQ(shape.find("QPAS QDOC") != std::string::npos, c.password) << shape;
    EXPECT_EQ(CountOf(file, "QPAS"), c.password ? 1 : 0);
    EXPECT_EQ(CountOf(file, "QHED"), c.facing ? 2 : 1);
    EXPECT_EQ(CountOf(file, "QFOT"), c.facing ? 2 : 1);
    for (const char* id : {"QBOK", "QTOC", "QIND"}) EXPECT_EQ(CountOf(file, id), c.markers ? 1 : 0) << id;
    EXPECT_EQ(CountOf(file, "QNOT"), 0);
    // The documents without a password must show the word. That proves the search can find it, so
    // its absence in the other case means the text was scrambled.
    EXPECT_EQ(Contains(file, "secret"), !c.password);
  }
}

TEST_F(NativeDocTest, HeaderAndFooterSwitchesReadBack) {
  for (const bool facing : {false, true}) {
    for (const uint8_t hide : {0, 1}) {
      for (const uint8_t first : {0, 1}) {
        SCOPED_TRACE(std::to_string(facing) + std::to_string(hide) + std::to_string(first));
        DocRecord* r = NewDoc(facing);
        r->hide_headers = hide;
        r->header_on_first = first;
        DocRecord* back = nullptr;
        // Reads into a document of the opposite layout, so a reader that left the facing setting
        // alone would fail in all eight combinations.
        ASSERT_EQ(Read(Save(r), &back, !facing), -1);
        EXPECT_EQ(back->hide_headers, hide);
        EXPECT_EQ(back->header_on_first, first);
        EXPECT_EQ(back->facing_pages, facing);
      }
    }
  }
}

TEST_F(NativeDocTest, StoryChunksWriteWhatDiffersAndReadBackTheSame) {
  DocRecord* r = NewDoc();
  TextStory* s = Body(r);
  Fill(s, BodyFrame(r), {"one", "two", "three", std::string(1200, 'x')});
  // "three" gets a second run and a tab stop; the long paragraph a page break.
  Paragraph* third = ParaOf(SListNext(SListNext(SListFirst(&s->paras))));
  // The new run starts as a copy of the first, list links included; SListAddBefore then gives it
  // its own place. It needs its own count on the font too, because both runs now use it.
  TextRun* run = TextRunNew();
  *run = *FirstRun(third);
  // The first run keeps "th" and the second covers "ree".
  run->start = 2;
  run->style1 = 1;
  run->marker_kind = 1;
  run->marker_number = 4096;
  ++StoryFontOf(s, run->font)->use_count;
  // Inserting before the tail node appends. Runs are kept in order of their start, and this one at
  // 2 belongs after the first run.
  SListAddBefore(run, &third->runs.tail);
  auto* tab = static_cast<TabStop*>(MemCalloc(1, sizeof(TabStop)));
  tab->kind = kTabRight;
  tab->position = 144000;
  SListAddBefore(tab, &third->tabs.tail);
  ParaOf(s->paras.tailpred)->break_after = 1;
  BookmarkNew("Mark", 4096, r);

  const Bytes file = Save(r);
  std::vector<Node> top = Top(file);
  // Collects the body's chunks: it stops at the first header and leaves out the setup chunks. The
  // marker chunks are written after the stories, so the bookmark made above does not show up here.
  std::string body;
  for (const Node& n : top) {
    if (n.id == "QHED") break;
    if (n.id.rfind("Q", 0) == 0 && n.id != "QVRN" && n.id != "QFNT" && n.id != "QINF" && n.id != "QDOC" &&
        n.id != "QKCO" && n.id != "QPF0" && n.id != "QPF2" && n.id != "QSTY" && n.id != "QSTT" &&
        n.id != "QBUL")
      body += n.id + " ";
  }
  // Equal paragraphs share one QPAR; a one-run paragraph has no QFSC/QSPC;
  // the tab list is written where it changes, an emptied one too.
  EXPECT_EQ(body, "QPAR QTXT QTXT QTAB QTXT QFSC QSPC QTAB QTXT QPAG ");

  // Lines are read at most 500 characters long: with or without line-end
  // bytes a 1200-character line reads as 500, 500 and 200.
  for (uint8_t format : {0, 12}) {
    r->save_format = format;
    DocRecord* back = nullptr;
    ASSERT_EQ(Read(Save(r), &back), kReadOk);
    std::vector<std::string> got = Describe(Body(back)), want = Describe(s);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 3),
              std::vector<std::string>(want.begin(), want.begin() + 3));
    // The long line comes back split, so the bracketed line texts at the front differ. Cutting at
    // " run" compares runs, tabs and paragraph settings only.
    EXPECT_EQ(got[3].substr(got[3].find(" run")), want[3].substr(want[3].find(" run")));
    // The run's marker number 4096 is the bookmark's id, so reading the story back must count one
    // reference to the bookmark.
    EXPECT_EQ(BookmarkFind("Mark", back)->marks, 1);
    Paragraph* last = ParaOf(Body(back)->paras.tailpred);
    std::vector<int> lengths;
    for (SListNode* l = SListFirst(&last->lines); l; l = SListNext(l)) lengths.push_back(LineOf(l)->length);
    EXPECT_EQ(lengths, (std::vector<int>{500, 500, 200})) << int{format};
  }
}

TEST_F(NativeDocTest, PasswordScramblesTheTextAndTheRightEntryOpensIt) {
  DocRecord* r = NewDoc();
  Fill(Body(r), BodyFrame(r), {"confidential plans"});
  std::strcpy(r->password, "opensesame");
  const Bytes file = Save(r);
  EXPECT_FALSE(Contains(file, "confidential"));
  EXPECT_FALSE(Contains(file, "opensesame"));

  // Static because the prompt is a plain function pointer: its lambda can capture nothing, but it
  // can use a variable with static storage. A null entry plays the user pressing Cancel.
  static const char* entry = nullptr;
  NativeSetPasswordPrompt([](DocRecord*, char* out, int32_t room) {
    if (!entry) return false;
    std::snprintf(out, static_cast<size_t>(room), "%s", entry);
    return true;
  });
  entry = "opensesame";
  DocRecord* back = nullptr;
  ASSERT_EQ(Read(file, &back), kReadOk);
  EXPECT_EQ(Describe(Body(back)), Describe(Body(r)));
  // A wrong entry and a cancelled one must end in the same status.
  for (const char* wrong : {"nope", static_cast<const char*>(nullptr)}) {
    entry = wrong;
    EXPECT_EQ(Read(file), kReadPasswordRefused);
  }
  bool told = false;
  for (const auto& shown : kro::win::prompt_script::Shown())
    told = told || shown.text.find("Wrong Password") != std::string::npos;
  EXPECT_TRUE(told);
}

// Without a scripted entry the reader runs "EnterPassword": its dialog
// opens the document only for the exact password; a case difference or
// Cancel refuses it with the core's message, and the typed text shows in
// no prompt and no output.
TEST_F(NativeDocTest, PasswordDialogGuardsTheOpen) {
  // No scripted entry is installed here, so the reader runs the real command. That needs a user
  // interface for the dialog, here one without a screen, and the registered program commands.
  ASSERT_EQ(kro::ui::StartGui(kro::ui::GuiChoice::kHeadless), kro::ui::GuiToolkit::kHeadless);
  ASSERT_EQ(ProgramCommandsRegister(), 0);
  DocRecord* r = NewDoc();
  Fill(Body(r), BodyFrame(r), {"private words"});
  std::strcpy(r->password, "Secret7");
  const Bytes file = Save(r);
  struct Case {
    const char* typed;
    int button;
    int32_t want;
  };
  const Case cases[] = {{"Secret7", IDOK, kReadOk},
                        {"secret7", IDOK, kReadPasswordRefused},
                        {"Secret7", IDCANCEL, kReadPasswordRefused}};
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  for (const Case& c : cases) {
    bool asked = false;
    // The handler runs inside the Read below, so it may hold the loop's locals by reference. asked
    // shows that the dialog really came up, and that a refusal did not come from somewhere else.
    kro::ui::dialog_script::Push([&](kro::ui::CDialog* d) {
      asked = true;
      d->GetDlgItem(1293)->UserType(c.typed);
      d->GetDlgItem(c.button)->UserClick();
    });
    DocRecord* back = nullptr;
    EXPECT_EQ(Read(file, &back), c.want) << c.typed;
    EXPECT_TRUE(asked);
    if (c.want == kReadOk) {
      EXPECT_STREQ(back->password, "Secret7");
    }
  }
  std::string output = ::testing::internal::GetCapturedStdout();
  output += ::testing::internal::GetCapturedStderr();
  kro::ui::dialog_script::Reset();
  // The commands' pending undo steps close before the commands go.
  for (DocRecord* d : docs_)
    if (CommandDef* undo = CommandFindDef("Undo"); undo && d->world) undo->msgfunc(d->world, 55, nullptr, 0);
  ProgramCommandsUnregister();
  kro::ui::StopGui();
  // Two of the three cases are refused, and each must show the message exactly once.
  int told = 0;
  for (const auto& shown : kro::win::prompt_script::Shown()) {
    told += shown.text == "Wrong Password\nAccess Denied";
    // The first letter is left out on purpose, so the search matches both "Secret7" and "secret7".
    EXPECT_EQ(shown.text.find("ecret7"), std::string::npos);
  }
  EXPECT_EQ(told, 2);
  EXPECT_EQ(output.find("ecret7"), std::string::npos);
}

TEST_F(NativeDocTest, MarkerChunksReadIntoTheLists) {
  // A bookmark body is a two-byte big-endian id, here 12, and then the name with a closing zero.
  Bytes note = {0, 12};
  for (char c : std::string("##note")) note.push_back(static_cast<uint8_t>(c));
  note.push_back(0);
  // Id 7 comes first, then two flag bytes, of which the first is read back as flags[0] == 1, and
  // then the texts, each closed by a zero.
  Bytes index = {0, 7, 1, 0};
  for (char c : std::string("Main")) index.push_back(static_cast<uint8_t>(c));
  index.insert(index.end(), {0, 0});  // an empty first sub-entry, the second missing
  // List number 3 and entry number 32 lead, and the list's name follows with its closing zero. The
  // entry's name has none, so the end of the chunk ends it.
  Bytes contents = {0, 3, 0, 32, 2, 0};
  for (char c : std::string("Figures")) contents.push_back(static_cast<uint8_t>(c));
  contents.push_back(0);
  for (char c : std::string("A figure")) contents.push_back(static_cast<uint8_t>(c));
  // Id 0x1001 with an 80-letter name: the reader has to stop at the end of the chunk and cut the
  // name to 39 characters.
  Bytes long_name = {0x10, 0x01};
  long_name.insert(long_name.end(), 80, 'n');  // no terminator, longer than 39
  const Bytes file =
      Group("FORM", "QMTF",
            {Chunk("QVRN", Bytes{0, 0, 0, 7, 0, 0, 0, 0}), Chunk("QBOK", note), Chunk("QBOK", note),
             Chunk("QIND", index), Chunk("QTOC", contents), Chunk("QBOK", long_name)});
  DocRecord* r = nullptr;
  ASSERT_EQ(Read(file, &r), kReadOk);
  Bytes want_note;
  EXPECT_NE(BookmarkFind("Note #13", r), nullptr);
  // A name starting with "##" and "note" is turned into a numbered one, and the number shown is
  // the id plus one: 12 becomes "Note #13". The stored id stays 12.
  EXPECT_EQ(BookmarkFind("Note #13", r)->id, 12);
  int bookmarks = 0;
  for (SListNode* n = SListFirst(&r->bookmarks); n; n = SListNext(n)) ++bookmarks;
  EXPECT_EQ(bookmarks, 2);  // the repeated name is not added again
  EXPECT_NE(BookmarkFind(std::string(39, 'n').c_str(), r), nullptr);
  IndexEntry* e = IndexEntryFindById(7, r);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->texts[0], "Main");
  // An empty sub-entry is stored as a null pointer, not as an empty string, the same as one that
  // the chunk lacks.
  EXPECT_EQ(e->texts[1], nullptr);
  EXPECT_EQ(e->flags[0], 1);
  ListDef* d = ListDefFindByNumber(3, r);
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->name, "Figures");
  // The entry's full number joins both parts of the chunk: 32 | 3 = 35.
  ListEntry* le = ListEntryFind(32 | 3, d);
  ASSERT_NE(le, nullptr);
  EXPECT_STREQ(le->name, "A figure");
}

// Note texts go out with their numbers and come back; a text over 999
// bytes comes back cut.
TEST_F(NativeDocTest, NoteTextsRoundTrip) {
  DocRecord* r = NewDoc();
  Fill(Body(r), BodyFrame(r), {"body"});
  const std::string long_text(1200, 'n');
  // The doubled backslash puts a backslash and a "t" into the text, not a tab character. The pair
  // must come back unchanged.
  for (const auto& [number, text] : {std::pair<int, std::string>{0, "first \\t note"}, {1, long_text}}) {
    NoteText* note = NoteTextNew(number, text.c_str());
    ASSERT_NE(note, nullptr);
    SListAddBefore(note, &r->note_texts.tail);
  }
  const Bytes file = Save(r);
  // One chunk per note text. Note 0 is written like the others, so a zero number does not mean
  // that the note is missing.
  EXPECT_EQ(CountOf(file, "QNOT"), 2);
  DocRecord* back = nullptr;
  ASSERT_EQ(Read(file, &back), kReadOk);
  std::vector<std::pair<int32_t, std::string>> texts;
  for (SListNode* n = SListFirst(&back->note_texts); n; n = SListNext(n)) {
    const auto* note = reinterpret_cast<const NoteText*>(n);
    texts.emplace_back(note->number, note->text);
  }
  EXPECT_EQ(texts, (std::vector<std::pair<int32_t, std::string>>{{0, "first \\t note"},
                                                                 {1, long_text.substr(0, 999)}}));
}

TEST_F(NativeDocTest, ReaderStatusesAndSettings) {
  DocRecord* r = NewDoc();
  Fill(Body(r), BodyFrame(r), {"x"});
  const Bytes good = Save(r);
  // The QDOC record of a saved file, with its paper width changed.
  auto with_width = [&](uint32_t width) {
    Bytes copy = good;
    for (const Node& n : Top(good))
      if (n.id == "QDOC") {
        // The paper width is the second four-byte number of QDOC, high byte first. The shifts are
        // 24, 16, 8 and 0 for the four bytes.
        for (int i = 0; i < 4; ++i) copy[n.offset + 4 + i] = static_cast<uint8_t>(width >> (24 - 8 * i));
      }
    return copy;
  };
  DocRecord* wide = nullptr;
  // 3600000, which is 50 inches, is the largest width accepted. One more does not fail the read:
  // the status is still kReadOk, and the width is the 595440 that NewDoc had set.
  ASSERT_EQ(Read(with_width(3600000), &wide), kReadOk);
  EXPECT_EQ(wide->page_width, 3600000);
  DocRecord* too_wide = nullptr;
  ASSERT_EQ(Read(with_width(3600001), &too_wide), kReadOk);
  EXPECT_EQ(too_wide->page_width, 595440);

  // Numbers at their limits: the revision counts on by wrapping.
  Bytes info(184, 0);
  // The revision is the big-endian number at byte 164 of QINF. These bytes make it 0x7FFFFFFF, and
  // since reading adds one it must wrap to INT32_MIN.
  info[164] = 0x7F, info[165] = info[166] = info[167] = 0xFF;
  DocRecord* counted = nullptr;
  ASSERT_EQ(Read(Group("FORM", "QMTF", {Chunk("QVRN", Bytes{0, 0, 0, 7, 0, 0, 0, 0}), Chunk("QINF", info)}),
                 &counted),
            kReadOk);
  EXPECT_EQ(counted->revision, INT32_MIN);
  // Lengths are kept within the largest paper side.
  Bytes para(36, 0);
  // The first number of QPAR is the first-line indent. The same largest value is cut to the limit
  // here, where the revision above wraps.
  para[0] = 0x7F, para[1] = para[2] = para[3] = 0xFF;
  DocRecord* wide_indent = nullptr;
  ASSERT_EQ(Read(Group("FORM", "QMTF",
                       {Chunk("QVRN", Bytes{0, 0, 0, 7, 0, 0, 0, 0}), Chunk("QPAR", para),
                        Chunk("QTXT", Text("x"))}),
                 &wide_indent),
            kReadOk);
  EXPECT_EQ(FirstPara(Body(wide_indent))->first_indent, kTextReadLengthMax);

  // Three ways to fail are kept apart: a chunk file of another type, data that is no chunk file at
  // all, and a document form that ends too early. The open dispatcher needs the difference to know
  // when to try another format.
  EXPECT_EQ(Read(Group("FORM", "ABCD", {Chunk("QVRN", Bytes(8, 0))})), kReadNotNative);
  EXPECT_EQ(Read(Text("plain words")), kReadNotChunkFile);
  Bytes truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  EXPECT_EQ(Read(truncated), kReadDamaged);
  // Opening it fails with the damaged-file report.
  kro::win::prompt_script::Reset();
  // The list of shown messages was emptied so that the search below sees just the report of this
  // open, and the OK answer is set anew after that.
  kro::win::prompt_script::SetDefault(MB_OK, IDOK);
  MemoryByteFile cut(truncated);
  EXPECT_EQ(DocOpenFile(NewDoc(), 0, &cut), -1);
  bool told = false;
  for (const auto& shown : kro::win::prompt_script::Shown())
    told = told || shown.text == "Incorrect IFF file.";
  EXPECT_TRUE(told);

  // A version-4 file has no note settings: opening fills them from the
  // preferences.
  DocRecord* old = NewDoc();
  // Marks the preferences with values that can be recognised later, so that the note settings can
  // be traced back to them.
  old->prefs.longs_a[0] = 1234;
  old->prefs.longs_a[1] = 99;
  old->prefs.further_bytes[6] = 7;
  // Holds nothing but the version chunk. Opening still succeeds, so the other chunks are not
  // required.
  MemoryByteFile v4(Group("FORM", "QMTF", {Chunk("QVRN", Bytes{0, 0, 0, 4, 0, 0, 0, 0})}));
  ASSERT_EQ(DocOpenFile(old, 0, &v4), 0);
  uint32_t second = 0, first = 0;
  // The note settings are a block of bytes: the two longs land in bytes 0 to 3 and 4 to 7, and the
  // preference byte in byte 9. memcpy reads them without relying on alignment.
  std::memcpy(&first, old->note_settings, 4);
  std::memcpy(&second, old->note_settings + 4, 4);
  EXPECT_EQ(first, 1234u);
  EXPECT_EQ(second, 99u);
  EXPECT_EQ(old->note_settings[9], 7);
  // Byte 10 is not taken from a preference set here; opening the old file gives it the value 2.
  EXPECT_EQ(old->note_settings[10], 2);
}

TEST_F(NativeDocTest, StatisticsCountWordsLinesAndCharacters) {
  DocRecord* r = NewDoc();
  r->page_count = 1;
  TextStory* s = Body(r);
  // Three words, none and two make 5. Two blanks in a row do not make an extra word, and a tab
  // separates words as a blank does.
  Fill(s, BodyFrame(r), {"one  two\tthree", "", "last word"});
  TextStatistics all{};
  TextCountStatistics(&all, s);
  EXPECT_EQ(all.words, 5);
  EXPECT_EQ(all.paragraphs, 3);
  EXPECT_EQ(all.lines, 3);
  // "one  two", the tab and "three" are 8 + 1 + 5 = 14 characters and "last word" is 9. Paragraph
  // ends are not counted.
  EXPECT_EQ(all.characters, 14 + 9);
  EXPECT_EQ(all.pages, 1);
  // A selection ending inside a word does not count that word.
  Paragraph* first = FirstPara(s);
  s->sel_start = TextPosition{first, FirstLine(first), 0};
  // Offset 7 lies inside "two", so the selection is "one  tw": seven characters, but one whole
  // word.
  s->sel_end = TextPosition{first, FirstLine(first), 7};
  TextStatistics part{};
  part.selection = 1;
  TextCountStatistics(&part, s);
  EXPECT_EQ(part.words, 1);
  EXPECT_EQ(part.characters, 7);
  // Pages are not counted for a selection, although the document has one.
  EXPECT_EQ(part.pages, 0);
}

TEST_F(NativeDocTest, PlainTextImport) {
  struct Case {
    const char* name;
    std::string text;
    // The outer list is paragraphs and the inner one their lines. A line end at the very end of
    // the text opens no further paragraph, and 700 characters without one stay a single paragraph
    // of 301 + 301 + 98.
    std::vector<std::vector<int>> lines;  // line lengths per paragraph
  } cases[] = {
      {"CR LF", "ab\r\ncd\r\n", {{2}, {2}}},
      {"LF CR", "ab\n\rcd", {{2}, {2}}},
      {"empty line kept", "ab\n\ncd\n", {{2}, {0}, {2}}},
      {"long line", std::string(700, 'w'), {{301, 301, 98}}},
  };
  for (const Case& c : cases) {
    DocRecord* r = NewDoc();
    MemoryByteFile file(Text(c.text));
    ASSERT_EQ(TextImportFile(r, &file), -1) << c.name;
    std::vector<std::vector<int>> got;
    for (SListNode* n = SListFirst(&Body(r)->paras); n; n = SListNext(n)) {
      got.emplace_back();
      for (SListNode* l = SListFirst(&ParaOf(n)->lines); l; l = SListNext(l))
        got.back().push_back(LineOf(l)->length);
    }
    EXPECT_EQ(got, c.lines) << c.name;
  }
  // Neither native nor RTF: the dispatcher imports plain text.
  DocRecord* r = NewDoc();
  // The length is given because the bytes are taken as they stand: a control byte, a tab and a
  // byte above 127. The first and the last of these become blanks and the tab is kept.
  MemoryByteFile controls(Text(std::string("a\x01\tb\x85", 5)));
  ASSERT_EQ(DocOpenFile(r, 0, &controls), 0);
  // The dispatcher records the format it settled on, so a later save goes out as text.
  EXPECT_EQ(r->save_format, kFormatText);
  TextLine* line = FirstLine(FirstPara(Body(r)));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(line->start), 5), "a \tb ");
}

// The generated document of the round trip: styles, fonts, tabs, runs, page
// and column breaks, facing headers and footers, markers and objects.
void Generate(DocRecord* r, int pages) {
  // A fixed seed makes the same document on every run, so a failure can be repeated.
  std::mt19937 rng(50);
  std::vector<std::string> texts;
  for (int i = 0; i < pages * 12; ++i)
    texts.push_back(testing::Words(rng, 20 + static_cast<int>(rng() % 40)));
  TextStory* s = FrameStory(DocFindFrame(r->world, 0));
  const std::vector<testing::ParaSpec> specs = testing::InBlocks(texts);
  // Blocks are numbered from 0 in rising order, so the last line's block plus one is the count the
  // story needs.
  const int32_t blocks = specs.back().lines.back().block + 1;
  if (blocks > KROArrayCount(s->block_start)) {
    // Taken before the arrays grow, because the count changes with them. The entries from here on
    // are new and must be set to null by hand, and both arrays and block_capacity have to agree.
    const int32_t had = KROArrayCount(s->block_start);
    ASSERT_EQ(_ArrayResize(reinterpret_cast<void**>(&s->block_start), blocks), 0);
    ASSERT_EQ(_ArrayResize(reinterpret_cast<void**>(&s->block_end), blocks), 0);
    for (int32_t b = had; b < blocks; ++b) s->block_start[b] = s->block_end[b] = nullptr;
    s->block_capacity = static_cast<uint16_t>(blocks);
  }
  ASSERT_EQ(testing::StoryBuild(s, DocFindFrame(r->world, 0), testing::InBlocks(texts)), 0);
  GFontSpec spec{};
  std::strcpy(spec.face, "Times New Roman");
  // Sizes are in thousandths of a point, so this is 14 points. Scale and spacing are numbers with
  // 16 fraction bits: 90 << 16 stands for 90.
  spec.size = 14000;
  spec.scale = 90 << 16;
  spec.spacing = 1 << 16;
  GFont* times = DocFontCreate(&spec, 0, r);
  ASSERT_NE(times, nullptr);
  StyleEntry* normal = reinterpret_cast<StyleEntry*>(SListFirst(&r->styles));
  StyleEntry* heading = StyleCopy(normal);
  // The copy needs a number of its own, since paragraphs refer to a style by number; the loop
  // below sets p->style to 2.
  heading->number = 2;
  std::strcpy(heading->name, "Heading 1");
  void* tab = nullptr;
  ASSERT_EQ(_MemNew(&tab, sizeof(StyleTab)), 0);
  std::memset(tab, 0, sizeof(StyleTab));
  static_cast<StyleTab*>(tab)->kind = kTabCentred;
  static_cast<StyleTab*>(tab)->position = 216000;
  SListAddBefore(static_cast<StyleTab*>(tab), &heading->tabs.tail);
  SListAddBefore(heading, &r->styles.tail);
  BookmarkNew("Intro", 4096, r);
  // This name comes back as a numbered note, id 3 plus one, which the round trip looks up as "Note
  // #4".
  BookmarkNew("##NOTE", 3, r);
  IndexEntryNew("Apple", "Red", nullptr, r);
  ListEntryAdd("Chapter one", ListDefFindByNumber(0, r));
  int i = 0;
  for (SListNode* n = SListFirst(&s->paras); n; n = SListNext(n), ++i) {
    Paragraph* p = ParaOf(n);
    // The last of every twelve paragraphs ends a page or a column in turn: paragraph 11 gets 1,
    // paragraph 23 gets 3, paragraph 35 gets 1 again.
    if (i % 12 == 11) p->break_after = i % 24 == 11 ? 1 : 3;
    if (i % 7 == 0) {
      p->style = 2;
      p->justification = 1;
      TextRun* run = TextRunNew();
      *run = *FirstRun(p);
      run->start = 5;
      run->font = static_cast<uint8_t>(times->number);
      ++times->use_count;
      run->style1 = 2;
      // Every second one of these runs carries the bookmark, at paragraphs 0, 14, 28 and so on. On
      // the others the number stays set while kind 0 says there is no marker.
      run->marker_kind = i % 14 == 0 ? 1 : 0;
      run->marker_number = 4096;
      SListAddBefore(run, &p->runs.tail);
    }
    if (i % 5 == 0) {
      auto* tab = static_cast<TabStop*>(MemCalloc(1, sizeof(TabStop)));
      tab->kind = kTabDecimal;
      // The positions vary so that neighbouring lists differ: paragraphs 0, 5, 10 and 15 get
      // 36000, 72000, 108000 and 144000.
      tab->position = 36000 * (1 + i % 4);
      SListAddBefore(tab, &p->tabs.tail);
    }
  }
  // First and second header, then first and second footer. All four frames must exist, so the
  // callers pass a document with facing pages.
  for (int32_t selector : {13, 5, 14, 6}) {
    Object* frame = DocFindFrame(r->world, selector);
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(testing::StoryBuild(FrameStory(frame), frame,
                                  testing::Paras({"Header or footer " + std::to_string(selector)})),
              0);
  }
}

// A free text frame at the front of a page of r's world, `top` down.
Object* FreeFrame(DocRecord* r, int32_t page = 0, int32_t top = 144000) {
  Object* frame = nullptr;
  EXPECT_EQ(ObjectNew(&frame, kTextFrameType, 1), 0);
  if (!frame) return nullptr;
  frame->owner = frame->document = r->world;
  frame->page = static_cast<uint16_t>(page);
  // Added right after the list head, so the newest frame is the front one. Tests that index
  // FreeFrames must count in reverse order of creation.
  SListAddAfter(frame, &r->world->pages[page]->objects);
  // Slots 0 to 3 are left, top, width and height. The bounds further down must say the same:
  // 144000 + 216000 = 360000 for the right edge.
  const int32_t values[] = {144000, top, 216000, 72000};
  for (int32_t slot = 0; slot < 4; ++slot) FrameSlotSet(frame, slot, values[slot]);
  for (int32_t slot : {kSlotTopMargin, kSlotBottomMargin, kSlotLeftMargin, kSlotRightMargin})
    FrameSlotSet(frame, slot, 3600);
  FrameSlotSet(frame, kSlotColumns, 1);
  frame->bounds = GRect{144000, top, 360000, top + 72000};
  // Comes last, when owner, page, slots and bounds are all set.
  EXPECT_EQ(ObjectAdopt(nullptr, frame, 1), 0);
  return frame;
}

// The free text frames of a page, front first.
std::vector<Object*> FreeFrames(DocRecord* r, int32_t page = 0) {
  std::vector<Object*> out;
  for (SListNode* n = SListFirst(&r->world->pages[page]->objects); n; n = SListNext(n)) {
    auto* o = reinterpret_cast<Object*>(n);
    // Text frames marked as master copies are passed over, which leaves the frames placed by hand.
    if (o->def->id == kTextFrameType && !(o->flags & kObjectMasterCopy)) out.push_back(o);
  }
  return out;
}

// The chain indexes along a chain from its first frame.
std::vector<std::string> FlowOf(Object* first) {
  std::vector<std::string> out;
  // Reads the index stored in each link instead of counting steps, so a chain in the right order
  // with wrong numbers still shows.
  for (Object* f = first; f; f = FrameLink(f)->next) out.push_back(std::to_string(FrameLink(f)->index));
  return out;
}

TEST_F(NativeDocTest, ChainedFreeFramesKeepTheirTextAndFlow) {
  DocRecord* r = NewDoc();
  ASSERT_EQ(DocAppendPage(r->world, 0, 0), 0);
  // The chain runs from page 1 to page 0 and back: a frame's previous one is
  // read after it, on its own page and on the next.
  Object* first = FreeFrame(r, 1, 144000);
  Object* second = FreeFrame(r, 0, 144000);
  Object* third = FreeFrame(r, 1, 360000);
  Object* alone = FreeFrame(r, 0, 500000);
  ASSERT_TRUE(first && second && third && alone);
  // The message goes to the earlier frame and names the one that follows it. Linking comes before
  // the text is built, so the text goes into the story that the chain shares.
  ASSERT_EQ(kro::SendObject(first, kMsgLink, second, 0), 0);
  ASSERT_EQ(kro::SendObject(second, kMsgLink, third, 0), 0);
  std::vector<std::string> texts;
  for (int i = 0; i < 12; ++i) texts.push_back("Flowing words of paragraph " + std::to_string(i));
  ASSERT_EQ(testing::StoryBuild(FrameStory(first), first, testing::Paras(texts)), 0);
  ASSERT_EQ(testing::StoryBuild(FrameStory(alone), alone, testing::Paras({"By itself"})), 0);
  const auto story = Describe(FrameStory(first));

  DocRecord* back = nullptr;
  ASSERT_EQ(Read(Save(r), &back), kReadOk);
  const std::vector<Object*> page0 = FreeFrames(back, 0), page1 = FreeFrames(back, 1);
  ASSERT_EQ(page0.size(), 2u);
  ASSERT_EQ(page1.size(), 2u);
  // Front first: page 1 holds the third frame, then the first; page 0 the
  // lonely frame, then the second.
  Object* first_back = page1[1];
  EXPECT_EQ(FlowOf(first_back), (std::vector<std::string>{"0", "1", "2"}));
  // The indexes alone do not tell which frame holds which place, so the links themselves are
  // checked as well, across both pages.
  EXPECT_EQ(FrameLink(first_back)->next, page0[1]);
  EXPECT_EQ(FrameLink(page0[1])->next, page1[0]);
  EXPECT_EQ(FrameLink(page1[0])->prev, page0[1]);
  // One story for the three, the whole text in it, and the lonely frame
  // still on its own.
  EXPECT_EQ(FrameStory(page0[1]), FrameStory(first_back));
  EXPECT_EQ(FrameStory(page1[0]), FrameStory(first_back));
  EXPECT_EQ(Describe(FrameStory(first_back)), story);
  EXPECT_EQ(FrameStory(first_back)->frames_in_chain, 3);
  // Twelve lines do not fit one frame an inch high: the text flows on.
  EXPECT_GE(FrameStory(first_back)->frames_needed, 2);
  // The lonely frame must not be drawn into the chain, although it lies on the same page as the
  // second frame.
  EXPECT_EQ(FrameLink(page0[0])->prev, nullptr);
  EXPECT_EQ(FrameLink(page0[0])->next, nullptr);
  EXPECT_EQ(Describe(FrameStory(page0[0])), Describe(FrameStory(alone)));
  // Saved again, the chain is the same.
  DocRecord* again = nullptr;
  ASSERT_EQ(Read(Save(back), &again), kReadOk);
  EXPECT_EQ(FlowOf(FreeFrames(again, 1)[1]), (std::vector<std::string>{"0", "1", "2"}));
}

TEST_F(NativeDocTest, DamagedChainPlacesLinkNothing) {
  DocRecord* r = NewDoc();
  Object* a = FreeFrame(r, 0, 144000);
  Object* b = FreeFrame(r, 0, 300000);
  ASSERT_EQ(kro::SendObject(a, kMsgLink, b, 0), 0);
  ASSERT_EQ(testing::StoryBuild(FrameStory(a), a, testing::Paras({"kept text"})), 0);
  Bytes file = Save(r);
  // b's chain record holds a's place (page 0, a first from the end, so 1)
  // after four zero bytes and before its own chain index (1). Point it at b
  // itself (2), at nothing (9), at a page that does not exist.
  std::vector<size_t> places;
  const uint8_t one[] = {1, 0, 0, 0}, zero[] = {0, 0, 0, 0};
  // Starts at 4 because the test looks four bytes back, and stops while both four-byte numbers
  // still fit.
  for (size_t i = 4; i + 8 <= file.size(); ++i)
    if (std::memcmp(&file[i - 4], zero, 4) == 0 && std::memcmp(&file[i], one, 4) == 0 &&
        std::memcmp(&file[i + 4], one, 4) == 0)
      places.push_back(i);
  // The pattern is found by its bytes, not by parsing, so it has to be unique. With two matches
  // the damage might land in unrelated data.
  ASSERT_EQ(places.size(), 1u);
  const size_t at = places[0];
  for (const std::array<uint8_t, 4>& bad :
       {std::array<uint8_t, 4>{2, 0, 0, 0}, std::array<uint8_t, 4>{9, 0, 0, 0},
        std::array<uint8_t, 4>{1, 0, 7, 0}}) {
    // The place is two little-endian halves, position and page, so {1, 0, 7, 0} names position 1
    // on page 7, which this one-page document lacks.
    Bytes damaged = file;
    std::memcpy(&damaged[at], bad.data(), 4);
    DocRecord* back = nullptr;
    // A wrong place does not fail the read. The frames stay unlinked and the text is still there,
    // in one frame or the other.
    ASSERT_EQ(Read(damaged, &back), kReadOk);
    const std::vector<Object*> frames = FreeFrames(back);
    ASSERT_EQ(frames.size(), 2u);
    for (Object* f : frames) EXPECT_EQ(FrameLink(f)->next, nullptr);
    const auto described = Describe(FrameStory(a));
    EXPECT_TRUE(Describe(FrameStory(frames[0])) == described || Describe(FrameStory(frames[1])) == described);
  }
}

TEST_F(NativeDocTest, GeneratedDocumentRoundTripsToTheSameBytes) {
  DocRecord* r = NewDoc(true);
  Generate(r, 50);
  Object* aside = FreeFrame(r);
  ASSERT_NE(aside, nullptr);
  ASSERT_EQ(
      testing::StoryBuild(FrameStory(aside), aside, testing::Paras({"A note beside the text", "and more"})),
      0);
  FrameLink(aside)->relayout = 1;  // waiting for its layout, as a frame placed by the reader is
  DocRecord* fixture_record = record;
  record = r;  // the drawing goes on this document's first page
  NewDrawing(0, 72000, 72000, 144000, 72000);
  record = fixture_record;
  const Bytes first = Save(r);
  DocRecord* back = nullptr;
  ASSERT_EQ(Read(first, &back), kReadOk);  // a one-sided document takes the facing layout
  // The editing time is worked out from this moment, so both documents need the same one for their
  // saves to match.
  back->made = r->made;
  EXPECT_EQ(Describe(Body(back)), Describe(Body(r)));
  for (int32_t selector : {13, 5, 14, 6})
    EXPECT_EQ(Describe(FrameStory(DocFindFrame(back->world, selector))),
              Describe(FrameStory(DocFindFrame(r->world, selector))));
  EXPECT_NE(BookmarkFind("Note #4", back), nullptr);
  // The free frame's story comes back with the frame.
  ASSERT_EQ(FreeFrames(back).size(), 1u);
  EXPECT_EQ(Describe(FrameStory(FreeFrames(back)[0])), Describe(FrameStory(aside)));
  const auto* styles_back = reinterpret_cast<StyleEntry*>(SListNext(SListFirst(&back->styles)));
  ASSERT_NE(styles_back, nullptr);
  EXPECT_STREQ(styles_back->name, "Heading 1");
  ASSERT_FALSE(SListIsEmpty(&styles_back->tabs));
  EXPECT_EQ(reinterpret_cast<StyleTab*>(SListFirst(&styles_back->tabs))->position, 216000);
  // Saving what was read and comparing bytes covers fields that Describe does not print.
  Bytes second = Save(back);
  // Reading counts the revision up; everything else is the same.
  ASSERT_EQ(second.size(), first.size());
  for (const Node& n : Top(first))
    if (n.id == "QINF") {
      // The offsets come from the first file and hold for the second, as both have the same size
      // and layout. After the check the old number is copied over the new one, so the comparison
      // below needs no exception.
      EXPECT_EQ(kro::GetBe32(&second[n.offset + 164]), kro::GetBe32(&first[n.offset + 164]) + 1);
      std::memcpy(&second[n.offset + 164], &first[n.offset + 164], 4);
    }
  EXPECT_TRUE(second == first);
  {
    // Repeats the comparison chunk by chunk, so a failure names the chunk. A group has empty data
    // here, so differences inside the object form show in the whole-file check alone.
    std::vector<Node> a = Top(first), b = Top(second);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
      EXPECT_TRUE(a[i].id == b[i].id && a[i].data == b[i].data) << i << " " << a[i].id << " " << b[i].id;
  }
  EXPECT_EQ(CountOf(first, "QHED"), 2);
  bool drawing = false;
  for (const Node& n : Top(first))
    if (n.id == "FORM:KROD")
      for (const Node& page : n.children)
        for (const Node& o : page.children) drawing = drawing || o.id == "DRAW";
  EXPECT_TRUE(drawing);
}

// Long documents read back whole: the second save of what was read has the
// same chunks as the first (but the revision count).
TEST_F(NativeDocTest, LongDocumentsReadBackChunkByChunk) {
  for (int pages : {2000, 10000}) {
    SCOPED_TRACE(pages);
    DocRecord* r = NewDoc(true);
    // Twelve paragraphs a page make 24000 and then 120000 paragraphs.
    Generate(r, pages);
    const Bytes first = Save(r);
    DocRecord* back = nullptr;
    ASSERT_EQ(Read(first, &back), kReadOk);
    back->made = r->made;
    Bytes second = Save(back);
    ASSERT_EQ(second.size(), first.size());
    const std::vector<Node> a = Top(first), b = Top(second);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].id, b[i].id) << i;
      if (a[i].id == "QINF") std::memcpy(&second[a[i].offset + 164], &first[a[i].offset + 164], 4);
    }
    EXPECT_TRUE(second == first);
    // Both are taken out of docs_ before they are freed, or TearDown would free them again.
    // Freeing them here keeps the first size from taking memory during the second.
    docs_.erase(std::remove(docs_.begin(), docs_.end(), back), docs_.end());
    docs_.erase(std::remove(docs_.begin(), docs_.end(), r), docs_.end());
    FreeDoc(back);
    FreeDoc(r);
  }
}

// A writer whose file fails at its n-th write.
class FailingFile final : public ByteFile {
 public:
  // fail_at counts from 0, and -1 never matches, which turns the object into a plain counter of
  // writes. The inner file is not owned.
  FailingFile(ByteFile* inner, int fail_at) : inner_(inner), fail_at_(fail_at) {}
  int64_t Read(void* b, size_t n) override { return inner_->Read(b, n); }
  // One write fails and the later ones go through again, so a writer that looked only at its last
  // write would miss the error. The failed write is counted too.
  int64_t Write(const void* b, size_t n) override { return writes_++ == fail_at_ ? -1 : inner_->Write(b, n); }
  int64_t Seek(int64_t o, SeekFrom f) override { return inner_->Seek(o, f); }
  int Flush() override { return inner_->Flush(); }
  int writes_ = 0;

 private:
  ByteFile* inner_;
  int fail_at_;
};

// Passed through the save routine's untyped context pointer: fail_at goes in, result comes out,
// and writes is used by the counting pass.
struct Injection {
  int fail_at;
  int writes;
  int32_t result;
};

class StdioFile final : public ByteFile {
 public:
  explicit StdioFile(FILE* f) : f_(f) {}
  int64_t Read(void* b, size_t n) override { return static_cast<int64_t>(std::fread(b, 1, n, f_)); }
  int64_t Write(const void* b, size_t n) override {
    // A short write counts as a failure, as the interface reports either the full length or -1.
    return std::fwrite(b, 1, n, f_) == n ? static_cast<int64_t>(n) : -1;
  }
  int64_t Seek(int64_t o, SeekFrom f) override {
    // fseeko gives 0 on success and not the position, so the new position has to be asked for
    // separately.
    return fseeko(f_, o,
                  f == SeekFrom::kStart     ? SEEK_SET
                  : f == SeekFrom::kCurrent ? SEEK_CUR
                                            : SEEK_END)
               ? -1
               : ftello(f_);
  }
  int Flush() override { return std::fflush(f_); }

 private:
  FILE* f_;
};

TEST_F(NativeDocTest, FailedWriteLeavesTheOldFileWholeAndSaysFileError) {
  DocRecord* r = NewDoc();
  Fill(Body(r), BodyFrame(r), {"first version"});
  const std::string path = (dir_ / "doc.qmd").string();
  ASSERT_TRUE(DocSaveToPath(
      r, path.c_str(),
      [](DocRecord* d, void* stream, void*) { return NativeWriteHandler(d, static_cast<FILE*>(stream)); },
      nullptr));
  std::ifstream in(path, std::ios::binary);
  const Bytes old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The document must differ from the file on disk, or the comparison with the old bytes would
  // pass even if the file had been replaced.
  Fill(Body(r), BodyFrame(r), {"second version, longer"});
  Injection count{-1, 0, 0};
  {
    MemoryByteFile sink;
    FailingFile counting(&sink, -1);
    // A trial save into memory that counts the writes. The loop then fails each of them in turn,
    // from the first to the last.
    DocSave(r, 0, 0, &counting);
    count.writes = counting.writes_;
  }
  ASSERT_GT(count.writes, 5);
  for (int k = 0; k < count.writes; ++k) {
    kro::win::prompt_script::Reset();
    kro::win::prompt_script::SetDefault(MB_OK, IDOK);
    Injection inj{k, 0, 0};
    const bool saved = DocSaveToPath(
        r, path.c_str(),
        [](DocRecord* d, void* stream, void* context) {
          auto* in = static_cast<Injection*>(context);
          StdioFile base(static_cast<FILE*>(stream));
          FailingFile failing(&base, in->fail_at);
          in->result = DocSave(d, 0, 0, &failing);
          // Turns the writer's -1 for success into the 0 that the save routine expects; anything
          // else tells it to keep the old file.
          return in->result == kWriteOk ? 0 : 1;
        },
        &inj);
    EXPECT_FALSE(saved) << k;
    EXPECT_EQ(inj.result, kWriteFileError) << k;
    std::ifstream again(path, std::ios::binary);
    EXPECT_EQ(Bytes((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()), old) << k;
    bool told = false;
    for (const auto& shown : kro::win::prompt_script::Shown()) told = told || shown.text == "File Error";
    EXPECT_TRUE(told) << k;
  }
  EXPECT_EQ(std::filesystem::directory_iterator(dir_)->path().filename(), "doc.qmd");
}

TEST_F(NativeDocTest, DamagedFilesOpenOrFailCleanly) {
  DocRecord* r = NewDoc(true);
  Generate(r, 2);
  const Bytes good = Save(r);
  auto open = [&](const Bytes& bytes) {
    DocRecord* d = NewDoc();
    MemoryByteFile file(bytes);
    const int32_t answer = DocOpenFile(d, 0, &file);
    // Either answer will do for damaged input: the point is that opening returns at all and the
    // document can still be freed.
    EXPECT_TRUE(answer == 0 || answer == -1);
    FreeDoc(d);
    // The document just freed is the last one NewDoc entered, so dropping the last entry keeps
    // TearDown away from it. Freeing at once matters with well over ten thousand opens.
    docs_.pop_back();
  };
  // Cuts the file at every length from nothing to one byte short, so each field is cut off once at
  // each of its bytes.
  for (size_t n = 0; n < good.size(); ++n) open(Bytes(good.begin(), good.begin() + static_cast<long>(n)));
  std::mt19937 rng(10000);
  for (int i = 0; i < 10000; ++i) {
    Bytes bad = good;
    // Changes one to four bytes. The seed is fixed, so a failing file can be made again.
    const int changes = 1 + static_cast<int>(rng() % 4);
    for (int c = 0; c < changes; ++c) bad[rng() % bad.size()] = static_cast<uint8_t>(rng());
    open(bad);
  }
}

}  // namespace
}  // namespace scrivane
