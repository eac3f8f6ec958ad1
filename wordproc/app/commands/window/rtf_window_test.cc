// RTF in the program on the display: a letter named to the program opens with
// its text, and Save As writes it as RTF (read back by pandoc) and as text
// with a line end after every laid-out line. The file dialog is answered by
// script; screenshots of the display go beside the test's output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/file_dialog.h"
#include "platform/ui/input.h"
#include "platform/ui/wx_start.h"
#include "platform/win/prompts.h"
#include "platform/win/testutil.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/native_doc.h"
#include "wordproc/app/shell.h"
#include "wordproc/app/testing/pandoc.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_story.h"
#include "wordproc/app/splash.h"
#include "wordproc/app/testing/program_window.h"

namespace scrivane {
namespace {

using namespace kro::ui;
namespace fs = std::filesystem;

// Filter indexes of the Save As dialog (1-based): RTF, and text with a line
// end after every line.
constexpr DWORD kFilterRtf = 2;
constexpr DWORD kFilterTextLines = 4;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class RtfWindowTest : public ::scrivane::testing::ProgramWindowTest {
 protected:
  void SetUp() override {
    file_dialog_script::Reset();
    NativeInstallFileHandlers();
    ProgramWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Settle();
    dir = fs::path(KRO_TEST_OUTPUT) / "rtf_window";
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    ProgramWindowTest::TearDown();
    file_dialog_script::Reset();
  }
  // Save As on the document, as its window's File menu runs it.
  void SaveAs(CScrivaneDoc* doc) {
    doc->DoSave(nullptr, TRUE);
    Settle();
  }
  // The lines of the body story, and its paragraphs' texts.
  static std::vector<std::vector<std::string>> Lines(CScrivaneDoc* doc) {
    TextStory* s = FrameStory(DocFindFrame(doc->record()->world, kRoleBody));
    std::vector<std::vector<std::string>> out;
    for (SListNode* n = SListFirst(&s->paras); n; n = SListNext(n)) {
      out.emplace_back();
      for (SListNode* l = SListFirst(&ParaOf(n)->lines); l; l = SListNext(l))
        out.back().emplace_back(reinterpret_cast<const char*>(LineOf(l)->start),
                                static_cast<size_t>(LineOf(l)->length));
    }
    return out;
  }

  fs::path dir;
};

TEST_F(RtfWindowTest, ALetterOpensAndSavesAsRtfAndAsTextWithLineBreaks) {
  const fs::path letter = fs::path(KRO_SOURCE_DIR) / "wordproc/app/testdata/letter.rtf";
  auto* doc = dynamic_cast<CScrivaneDoc*>(app->OpenDocumentFile(letter.c_str()));
  ASSERT_NE(doc, nullptr);
  Settle();
  Screenshot("rtf_window_letter");
  std::vector<std::string> texts;
  for (const auto& lines : Lines(doc)) {
    std::string text;
    for (const std::string& l : lines) text += l;
    texts.push_back(text);
  }
  ASSERT_EQ(texts.size(), 7u);
  EXPECT_EQ(texts[0], "A Letter from the Harbour Office");
  EXPECT_EQ(texts[1], "Dear Ms Caf\xE9,");
  EXPECT_EQ(texts[6], "The Harbour Office");
  // The long paragraph was laid out on more than one line.
  EXPECT_GT(Lines(doc)[2].size(), 1u);

  const fs::path rtf = dir / "letter-saved.rtf";
  file_dialog_script::PushFile(rtf.string(), kFilterRtf);
  SaveAs(doc);
  ASSERT_TRUE(fs::exists(rtf));
  bool ok = false;
  const std::vector<testing::StyledPara> theirs = testing::PandocParagraphs(rtf.string(), &ok);
  if (testing::PandocAvailable()) {
    ASSERT_TRUE(ok);
    ASSERT_EQ(theirs.size(), texts.size());
    ASSERT_EQ(theirs[0].size(), texts[0].size());
    for (const testing::StyledChar& c : theirs[0]) EXPECT_EQ(c.styles, testing::kStyledBold);
    std::string dear;
    for (const testing::StyledChar& c : theirs[1]) dear += c.code < 256 ? static_cast<char>(c.code) : '?';
    EXPECT_EQ(dear, texts[1]);
  }

  const fs::path txt = dir / "letter-saved.txt";
  file_dialog_script::PushFile(txt.string(), kFilterTextLines);
  SaveAs(doc);
  ASSERT_TRUE(fs::exists(txt));
  // A CR LF after every laid-out line.
  std::string expected;
  for (const auto& lines : Lines(doc))
    for (const std::string& l : lines) expected += l + "\r\n";
  const fs::path want = dir / "letter-expected.txt";
  std::ofstream(want, std::ios::binary) << expected;
  int status = -1;
  testing::RunProgram({"cmp", want.string(), txt.string()}, &status);
  EXPECT_EQ(status, 0) << ReadAll(txt);
  Screenshot("rtf_window_saved");
}

}  // namespace
}  // namespace scrivane
