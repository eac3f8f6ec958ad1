// Marks and the texts made from them in the program on the display: headings
// marked as list entries and words as index entries, then a table of
// contents and an index created from the Tools menu; notes added through the
// Notes command in a document saved with footnote placement, and a bookmark.
// The dialogs are played by script while they are on the screen; screenshots
// of the dialogs and of the pages go beside the test's output, and the
// printed PDFs are read back with pdftotext.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/registry.h"
#include "platform/plugins/drawing_tools/shape.h"
#include "platform/ui/dialog.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/printing.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/markers.h"
#include "wordproc/app/native_doc.h"
#include "wordproc/app/program_commands.h"
#include "wordproc/app/shell.h"
#include "wordproc/app/view_input.h"
#include "wordproc/app/testing/program_window.h"
#include "wordproc/dialogs/generated_text.h"
#include "wordproc/dialogs/index_dialogs.h"
#include "wordproc/dialogs/list_dialogs.h"
#include "wordproc/dialogs/note_dialogs.h"
#include "wordproc/dialogs/note_marks.h"
#include "wordproc/text/text_edit.h"
#include "wordproc/text/text_editing.h"
#include "wordproc/text/text_fields.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_notes.h"
#include "wordproc/text/text_story.h"

namespace scrivane {
namespace {

using namespace kro::ui;
namespace fs = std::filesystem;

// Menu commands of the Tools and Insert menus.
constexpr unsigned kMenuCreateList = 32807;
constexpr unsigned kMenuCreateIndex = 32808;
constexpr unsigned kMenuNotes = 32829;
constexpr unsigned kMenuFitPage = 32828;
constexpr DWORD kFilterNative = 1;

std::string RunTool(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 4096> buffer;
  size_t n = 0;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  pclose(pipe);
  return out;
}

// The text of one printed page, as pdftotext lays it out.
std::string PageText(const std::string& pdf, int page) {
  return RunTool("pdftotext -layout -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" + pdf +
                 "' - 2>/dev/null");
}

int PdfPages(const std::string& path) {
  const std::string info = RunTool("pdfinfo '" + path + "' 2>/dev/null");
  const size_t at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + 6);
}

// The printed line holding text, with its runs of spaces made one.
std::string PrintedLine(const std::string& page, const std::string& text) {
  const size_t at = page.find(text);
  if (at == std::string::npos) return "";
  const size_t start = page.rfind('\n', at) == std::string::npos ? 0 : page.rfind('\n', at) + 1;
  const size_t end = page.find('\n', at);
  std::string line;
  for (char c : page.substr(start, end == std::string::npos ? std::string::npos : end - start)) {
    if (c == ' ' && (line.empty() || line.back() == ' ')) continue;
    line += c;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// The printed line holding text with its spaces left out (pdftotext
// renders a tab as spaces, or as none when the tab stop is near).
std::string PrintedWords(const std::string& page, const std::string& text) {
  std::string line = PrintedLine(page, text);
  std::erase(line, ' ');
  return line;
}

// A word of a printed page with its box (pdftotext -bbox).
struct PrintedWord {
  double x_min, y_min, x_max, y_max;
  std::string text;
};
std::vector<PrintedWord> PageWords(const std::string& pdf, int page) {
  const std::string html = RunTool("pdftotext -bbox -f " + std::to_string(page) + " -l " +
                                   std::to_string(page) + " '" + pdf + "' - 2>/dev/null");
  std::vector<PrintedWord> out;
  size_t at = 0;
  while ((at = html.find("<word ", at)) != std::string::npos) {
    PrintedWord w{};
    if (std::sscanf(html.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\">", &w.x_min,
                    &w.y_min, &w.x_max, &w.y_max) != 4)
      break;
    const size_t open = html.find('>', at) + 1;
    const size_t close = html.find("</word>", open);
    w.text = html.substr(open, close - open);
    out.push_back(w);
    at = close;
  }
  return out;
}
// The word printed just before the first word of a line that begins with
// first, on the same line (its box overlapping the line's height): a
// footnote's number before its text.
std::string WordBefore(const std::vector<PrintedWord>& words, const std::string& first) {
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i].text != first) continue;
    const PrintedWord& w = words[i];
    for (const PrintedWord& o : words)
      if (o.x_max <= w.x_min + 0.5 && o.x_min < w.x_min && o.y_max > w.y_min && o.y_min < w.y_max &&
          w.x_min - o.x_max < 72)
        return o.text;
  }
  return "";
}

class MarksWindowTest : public ::scrivane::testing::ProgramWindowTest {
 protected:
  void SetUp() override {
    dialog_script::Reset();
    file_dialog_script::Reset();
    NativeInstallFileHandlers();
    ProgramWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The footnote separator is a line of the drawing plug-in that the
    // program loads beside it; the test links its types.
    if (ObjectFindDef(drawing_tools::kLine) == nullptr) {
      ASSERT_EQ(DrawingToolsRegister(), 0);
      registered_ = true;
    }
    Settle();
    // A folder per test: ctest runs this fixture's tests side by side.
    dir = fs::path(KRO_TEST_OUTPUT) / "marks_window" /
          ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    ProgramWindowTest::TearDown();
    if (registered_) DrawingToolsUnregister();
    dialog_script::Reset();
    file_dialog_script::Reset();
  }

  // The body frame of the document, the one being edited.
  Object* Body(CScrivaneDoc* doc) {
    DocWorld* world = doc->record()->world;
    Object* body = DocFindFrame(world, kRoleBody);
    EXPECT_NE(body, nullptr);
    return body;
  }
  // Opens a plain-text document of the lines, one paragraph each, as File
  // Open does; its view is the active one.
  CScrivaneDoc* OpenText(const std::string& name, const std::vector<std::string>& lines) {
    const fs::path path = dir / name;
    {
      std::ofstream out(path, std::ios::binary);
      for (const std::string& l : lines) out << l << "\r\n";
    }
    auto* doc = dynamic_cast<CScrivaneDoc*>(app->OpenDocumentFile(path.c_str()));
    Settle();
    return doc;
  }
  // Selects characters [from, to) of the paragraph.
  static void Select(TextStory* story, int32_t para, int32_t from, int32_t to) {
    StorySelect(story, StoryPosition(story, {para, from}), StoryPosition(story, {para, to}));
  }
  // Runs the command through its dialog, as the menu or the Insert dialog
  // does: user plays the dialog while it is on the screen; the first time a
  // shot name is given, the display is kept under that name.
  void RunDialog(CScrivaneDoc* doc, const char* command, unsigned menu, const std::string& shot,
                 const std::function<void(CDialog*)>& user) {
    dialog_script::Push([this, shot, user](CDialog* d) {
      Settle();
      if (!shot.empty()) {
        EXPECT_TRUE(Screenshot(shot));
      }
      user(d);
    });
    if (menu != 0) {
      Menu(menu);
    } else {
      EXPECT_EQ(DocCommandExecuteByName(doc->record()->world, command, 0), 0) << command;
    }
    EXPECT_EQ(dialog_script::Pending(), 0u) << command;
    Settle();
  }
  // Prints all pages of the document's view into the PDF.
  bool Print(CScrivaneDoc* doc, const std::string& pdf) {
    dialog_script::Push([pdf](CDialog* d) {
      d->GetDlgItem(kPrintFile)->UserType(pdf);
      d->GetDlgItem(IDOK)->UserClick();
    });
    auto* view = dynamic_cast<CScrivaneView*>(doc->views().front());
    const bool printed = view != nullptr && view->PrintDocument(FALSE) != FALSE;
    Settle();
    return printed;
  }
  // The number of the first paragraph that holds text (marks left out).
  int32_t ParaIndex(CScrivaneDoc* doc, const std::string& text) {
    const std::vector<std::string> paras = Paragraphs(doc);
    for (size_t i = 0; i < paras.size(); ++i)
      if (paras[i].find(text) != std::string::npos) return static_cast<int32_t>(i);
    ADD_FAILURE() << "no paragraph holds " << text;
    return 0;
  }
  std::vector<std::string> Paragraphs(CScrivaneDoc* doc) {
    std::vector<std::string> out;
    TextStory* story = FrameStory(Body(doc));
    for (SListNode* n = SListFirst(&story->paras); n; n = SListNext(n)) {
      std::string text = ParaString(ParaOf(n));
      std::erase(text, '\x05');
      out.push_back(text);
    }
    return out;
  }

  fs::path dir;
  bool registered_ = false;
};

// Four chapters of one page each; the chapter headings go into the table
// of contents and the words "harbour" (pages 2 and 3) and "lighthouse"
// (page 4) into the index. The contents, made at the start of the text,
// moves every chapter a page on, and the index counts the moved pages.
TEST_F(MarksWindowTest, ContentsAndIndexFromMarkedHeadingsAndWords) {
  CScrivaneDoc* doc = OpenText("chapters.txt", {"Chapter One", "The voyage starts on a quiet morning.",
                                                "Chapter Two", "The harbour is full of boats.",
                                                "Chapter Three", "Back to the harbour before the storm.",
                                                "Chapter Four", "A lighthouse stands on the rocks."});
  ASSERT_NE(doc, nullptr);
  Menu(kMenuFitPage);
  Object* body = Body(doc);
  ASSERT_NE(body, nullptr);
  TextStory* story = FrameStory(body);
  // Each chapter on its own page, the breaks put in as the Insert dialog's
  // "Page Break" puts them.
  for (int32_t para : {5, 3, 1}) {
    StoryCaretTo(story, StoryPlace{para, 1000});
    EXPECT_EQ(DocCommandExecuteByName(doc->record()->world, "InsertPageBreak", 0), 0);
  }
  Settle();
  ASSERT_EQ(DocPageCount(doc->record()->world), 4);

  // Headings, as the Insert dialog's Insert List Entry marks them: the
  // selection is the entry's text, level 1.
  bool first_shot = true;
  for (const char* heading : {"Chapter One", "Chapter Two", "Chapter Three", "Chapter Four"}) {
    Select(story, ParaIndex(doc, heading), 0, static_cast<int32_t>(std::strlen(heading)));
    RunDialog(doc, "InsertListEntry", 0, first_shot ? "insert_list_entry_dialog" : "", [heading](CDialog* d) {
      EXPECT_EQ(d->GetDlgItemText(kListEntryListName), "Table of Contents");
      EXPECT_EQ(d->GetDlgItemText(kListEntryText), heading);
      d->GetDlgItem(kListEntryLevel)->UserType("1");
      d->GetDlgItem(IDOK)->UserClick();
    });
    first_shot = false;
  }
  // Words for the index: the selection is the main text.
  const struct {
    const char* para;
    int32_t from;
    const char* word;
  } words[] = {{"The harbour is", 4, "harbour"},
               {"Back to the harbour", 12, "harbour"},
               {"A lighthouse", 2, "lighthouse"}};
  first_shot = true;
  for (const auto& w : words) {
    Select(story, ParaIndex(doc, w.para), w.from, w.from + static_cast<int32_t>(std::strlen(w.word)));
    RunDialog(doc, "InsertIndexEntry", 0, first_shot ? "insert_index_entry_dialog" : "", [&w](CDialog* d) {
      EXPECT_EQ(d->GetDlgItemText(kIndexEntryMain), w.word);
      d->GetDlgItem(IDOK)->UserClick();
    });
    first_shot = false;
  }
  EXPECT_EQ(SListLength(&doc->record()->notes), 3);

  // The table of contents at the start of the text.
  StoryCaretTo(story, StoryPlace{0, 0});
  RunDialog(doc, nullptr, kMenuCreateList, "create_list_dialog", [](CDialog* d) {
    EXPECT_EQ(d->GetDlgItemText(kCreateListTitle), "Table of Contents");
    d->GetDlgItem(IDOK)->UserClick();
  });
  std::vector<std::string> paras = Paragraphs(doc);
  ASSERT_GE(paras.size(), 7u);
  EXPECT_EQ(std::vector<std::string>(paras.begin(), paras.begin() + 7),
            (std::vector<std::string>{"Table of Contents", "", "Chapter One\t2", "Chapter Two\t3",
                                      "Chapter Three\t4", "Chapter Four\t5", ""}));
  ASSERT_EQ(DocPageCount(doc->record()->world), 5);
  Screenshot("contents_page");

  RunDialog(doc, nullptr, kMenuCreateIndex, "create_index_dialog", [](CDialog* d) {
    EXPECT_EQ(d->GetDlgItemText(kCreateIndexTitle), "Index");
    d->GetDlgItem(IDOK)->UserClick();
  });
  paras = Paragraphs(doc);
  const std::vector<std::string> index = {"Index",         "", "", "H", "", "harbour, 3-4", "", "L", "",
                                          "lighthouse, 5", ""};
  ASSERT_GE(paras.size(), index.size());
  EXPECT_EQ(std::vector<std::string>(paras.end() - static_cast<long>(index.size()), paras.end()), index);
  const int32_t pages = DocPageCount(doc->record()->world);
  EXPECT_EQ(pages, 6);
  // The view scrolled to the end shows the index page.
  auto* view = dynamic_cast<CScrivaneView*>(doc->views().front());
  ASSERT_NE(view, nullptr);
  for (int i = 0; i < 5; ++i) view->OnVScroll(SB_PAGEDOWN, 0);
  Settle();
  Screenshot("index_page");

  const std::string pdf = (dir / "contents_index.pdf").string();
  ASSERT_TRUE(Print(doc, pdf));
  ASSERT_EQ(PdfPages(pdf), pages);
  const std::string first = PageText(pdf, 1), last = PageText(pdf, pages);
  EXPECT_EQ(PrintedLine(first, "Table of Contents"), "Table of Contents") << first;
  EXPECT_EQ(PrintedWords(first, "Chapter One"), "ChapterOne2") << first;
  EXPECT_EQ(PrintedWords(first, "Chapter Four"), "ChapterFour5") << first;
  // Each chapter prints on the page its line gives.
  const char* chapters[] = {"Chapter One", "Chapter Two", "Chapter Three", "Chapter Four"};
  for (int page = 2; page <= 5; ++page)
    EXPECT_EQ(PrintedLine(PageText(pdf, page), chapters[page - 2]), chapters[page - 2]) << page;
  EXPECT_EQ(PrintedLine(last, "harbour,"), "harbour, 3-4") << last;
  EXPECT_EQ(PrintedLine(last, "lighthouse,"), "lighthouse, 5") << last;
  RunTool("pdftoppm -png -r 50 -f 1 -l 1 '" + pdf + "' '" + (dir / "printed_contents").string() +
          "' 2>/dev/null");
  RunTool("pdftoppm -png -r 50 -f " + std::to_string(pages) + " -l " + std::to_string(pages) + " '" + pdf +
          "' '" + (dir / "printed_index").string() + "' 2>/dev/null");
}

// A document saved with footnote placement and opened again: the Notes
// command adds two notes with their texts, each numbered at the foot of its
// reference's page on the screen and in print; Insert Bookmark adds a
// bookmark.
TEST_F(MarksWindowTest, NotesInADocumentSavedWithFootnotePlacement) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 75; ++i) lines.push_back("Line " + std::to_string(i) + " of the noted document");
  CScrivaneDoc* first = OpenText("footnotes.txt", lines);
  ASSERT_NE(first, nullptr);
  // Footnotes under a one-point separator line.
  DocRecord* settings = first->record();
  settings->note_settings[kNotePlacementAt] = kNotesAtFoot;
  const int32_t thickness = 1000;
  std::memcpy(settings->note_settings + kNoteThicknessAt, &thickness, 4);
  const fs::path saved = dir / "footnotes.qmd";
  file_dialog_script::PushFile(saved.string(), kFilterNative);
  first->DoSave(nullptr, TRUE);
  Settle();
  ASSERT_TRUE(fs::exists(saved));

  auto* doc = dynamic_cast<CScrivaneDoc*>(app->OpenDocumentFile(saved.c_str()));
  ASSERT_NE(doc, nullptr);
  Settle();
  DocRecord* record = doc->record();
  ASSERT_EQ(record->note_settings[kNotePlacementAt], kNotesAtFoot);
  ASSERT_EQ(record->page_count, 2);
  Object* body = Body(doc);
  ASSERT_NE(body, nullptr);
  TextStory* story = FrameStory(body);
  ASSERT_EQ(DocGetTextObject(record->world), body) << "the opened document edits its main text";

  auto add_note = [&](int32_t para, const std::string& words, const std::string& shot) {
    StoryCaretTo(story, StoryPlace{para, 4});
    dialog_script::Push([this, words, shot](CDialog* d) {
      Settle();
      d->GetDlgItem(kNotesInsert)->UserClick();
      d->GetDlgItem(kNotesText)->UserType(words);
      d->GetDlgItem(kNotesText)->UserLeave();
      Settle();
      if (!shot.empty()) {
        EXPECT_TRUE(Screenshot(shot));
      }
      d->GetDlgItem(IDOK)->UserClick();
    });
    Menu(kMenuNotes);  // to the active window: the document just opened
    EXPECT_EQ(dialog_script::Pending(), 0u);
    Settle();
  };
  add_note(2, "First footnote at the foot", "notes_dialog");
  add_note(70, "Second footnote on page two", "");
  ASSERT_EQ(SListLength(&record->note_texts), 2);
  EXPECT_EQ(record->page_count, 2);

  StoryCaretTo(story, StoryPlace{5, 0});
  RunDialog(doc, "InsertBookmark", 0, "insert_bookmark_dialog", [](CDialog* d) {
    d->GetDlgItem(kBookmarkName)->UserType("Chapter");
    d->GetDlgItem(IDOK)->UserClick();
  });
  EXPECT_NE(BookmarkFind("Chapter", record), nullptr);

  // The first page whole, its foot with the first note.
  StoryCaretTo(story, StoryPlace{0, 0});
  Menu(kMenuFitPage);
  Screenshot("notes_page_foot");

  const std::string pdf = (dir / "footnotes.pdf").string();
  ASSERT_TRUE(Print(doc, pdf));
  const std::string one = PageText(pdf, 1), two = PageText(pdf, 2);
  EXPECT_EQ(PrintedLine(one, "First footnote"), "First footnote at the foot") << one;
  EXPECT_EQ(one.find("Second footnote"), std::string::npos);
  EXPECT_GT(one.find("First footnote at the foot"), one.find("Line 30 of the noted document"));
  EXPECT_EQ(PrintedLine(two, "Second footnote"), "Second footnote on page two") << two;
  // Each note's number stands before its text, raised, on the note's line;
  // the references in the text show the same numbers.
  EXPECT_EQ(WordBefore(PageWords(pdf, 1), "First"), "1");
  EXPECT_EQ(WordBefore(PageWords(pdf, 2), "Second"), "2");
  EXPECT_NE(one.find("Line1 3 of the noted document"), std::string::npos) << one;
  RunTool("pdftoppm -png -r 50 -f 1 -l 1 '" + pdf + "' '" + (dir / "printed_notes_page").string() +
          "' 2>/dev/null");

  // Deleting the first reference in the text takes its note away and makes
  // the second note the first: the program's active object is the main text.
  const std::vector<NoteMark> marks = NoteMarksOf(story, kCharMarker2);
  ASSERT_FALSE(marks.empty());
  StorySelect(story, marks.front().at, AfterMark(marks.front()));
  TextDeleteSelection(0, story);
  Settle();
  ASSERT_EQ(SListLength(&record->note_texts), 1);
  const auto* left = reinterpret_cast<const NoteText*>(SListFirst(&record->note_texts));
  EXPECT_EQ(left->number, 0);
  EXPECT_STREQ(left->text, "Second footnote on page two");
}

}  // namespace
}  // namespace scrivane
