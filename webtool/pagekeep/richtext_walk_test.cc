#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "addons/tiffexport/tiffx_testutil.h"
#include "platform/cairn/kv_composite.h"
#include "webtool/pagekeep/pagekeep_testutil.h"
#include "webtool/pagekeep/richtext.h"

namespace pagekeep {
namespace {

using tiffx::test::CdRecords;
using tiffx::test::U16s;

std::vector<uint8_t> Def(uint16_t id, uint16_t alignment, uint16_t flags, uint32_t left_margin = 0) {
  std::vector<uint8_t> body = U16s({id, alignment, flags, 0, 0});
  for (int b = 0; b < 4; ++b) body.push_back(static_cast<uint8_t>(left_margin >> (8 * b)));
  for (int b = 0; b < 4; ++b) body.push_back(static_cast<uint8_t>(left_margin >> (8 * b)));
  return body;
}

std::vector<uint8_t> TextRun(const std::string& text, uint32_t font = kvapi::kPlainFont) {
  std::vector<uint8_t> body;
  for (int b = 0; b < 4; ++b) body.push_back(static_cast<uint8_t>(font >> (8 * b)));
  body.insert(body.end(), text.begin(), text.end());
  return body;
}

std::vector<uint8_t> Named(uint16_t id) { return U16s({id}); }

class RichTextWalkTest : public ServiceThreadTest {
 protected:
  void SetUp() override {
    ServiceThreadTest::SetUp();
    DbCacheEntry* entry = database_open_cached("Local", webtool::kConfigDatabase, handle_);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(KVDocumentCreate(entry->handle, 0, &doc_), KV_OK);
  }
  void TearDown() override {
    if (doc_) KVDocumentClose(doc_, KV_DOC_DISCARD);
    ServiceThreadTest::TearDown();
  }
  // The HTML of the records in `mode`.
  std::string Html(const CdRecords& records, int mode = 0) {
    const auto& bytes = records.bytes();
    EXPECT_EQ(KVItemPut(doc_, "Body", 0, static_cast<uint32_t>(bytes.size()), KV_TYPE_RICH_TEXT, bytes.data(), 0),
              KV_OK);
    KVHANDLE composite = 0;
    uint32_t type = KV_TYPE_RICH_TEXT, length = 0;
    EXPECT_EQ(KVItemGetPointer(doc_, "Body", 0, &length, &type, &composite), KV_OK);
    char* data = nullptr;
    size_t size = 0;
    FILE* file = open_memstream(&data, &size);
    richtext_to_html(composite, doc_, mode, nullptr, file, state_);
    fclose(file);
    KVCompositeClose(composite, 0);
    std::string html(data, size);
    free(data);
    return html;
  }
  KVHANDLE doc_ = 0;
};

TEST_F(RichTextWalkTest, HideWhenNewDocHidesWhenComposingOnly) {
  CdRecords r;
  r.Add(kvapi::kSigParagraphDef, Def(1, 0, 0x800));
  std::vector<uint8_t> formula = U16s({1});
  const std::string text = "@IsNewDoc";
  formula.insert(formula.end(), text.begin(), text.end());
  r.Add(kvapi::kSigFormula, formula);
  r.Add(kvapi::kSigParagraph, Named(1));
  r.Add(kvapi::kSigText, TextRun("secret"));
  EXPECT_EQ(Html(r, 2).find("secret"), std::string::npos);
  EXPECT_NE(Html(r, 1).find("secret"), std::string::npos);
}

TEST_F(RichTextWalkTest, HideFlagsByMode) {
  CdRecords r;
  r.Add(kvapi::kSigParagraphDef, Def(1, 0, 0x10));
  r.Add(kvapi::kSigParagraphDef, Def(2, 0, 0x20));
  r.Add(kvapi::kSigParagraph, Named(1));
  r.Add(kvapi::kSigText, TextRun("reading"));
  r.Add(kvapi::kSigParagraph, Named(2));
  r.Add(kvapi::kSigText, TextRun("editing"));
  const std::string display = Html(r, 0), edit = Html(r, 1);
  EXPECT_EQ(display.find("reading"), std::string::npos);
  EXPECT_NE(display.find("editing"), std::string::npos);
  EXPECT_NE(edit.find("reading"), std::string::npos);
  EXPECT_EQ(edit.find("editing"), std::string::npos);
}

TEST_F(RichTextWalkTest, RunsAreEscapedButBracketedBoldIsLive) {
  CdRecords r;
  r.Add(kvapi::kSigParagraphDef, Def(1, 0, 0));
  r.Add(kvapi::kSigParagraph, Named(1));
  r.Add(kvapi::kSigText, TextRun("[<b>]bold[</b>] <script>alert(1)</script> 1 < 2"));
  const std::string html = Html(r);
  EXPECT_NE(html.find("<b> bold </b>"), std::string::npos) << html;
  EXPECT_EQ(html.find("<script"), std::string::npos) << html;
  EXPECT_NE(html.find("&lt;script&gt;"), std::string::npos) << html;
  EXPECT_NE(html.find("1 &lt; 2"), std::string::npos) << html;
}

TEST_F(RichTextWalkTest, BulletsAtMarginsOpenNestedListsAndTheEndClosesThem) {
  CdRecords r;
  r.Add(kvapi::kSigParagraphDef, Def(1, 0, 0x400, 0));
  r.Add(kvapi::kSigParagraphDef, Def(2, 0, 0x400, 720));
  for (uint16_t id : {1, 2, 1}) {
    r.Add(kvapi::kSigParagraph, Named(id));
    r.Add(kvapi::kSigText, TextRun("item"));
  }
  const std::string html = Html(r);
  const size_t first = html.find("\n<UL>");
  ASSERT_NE(first, std::string::npos) << html;
  const size_t second = html.find("\n<UL>", first + 1);
  ASSERT_NE(second, std::string::npos) << html;
  const size_t close = html.find("</UL>", second);
  ASSERT_NE(close, std::string::npos) << html;
  // One level is still open until the end closes it.
  EXPECT_EQ(html.rfind("</UL>"), html.size() - 5) << html;
  EXPECT_NE(html.rfind("</UL>"), close);
  EXPECT_NE(html.find("<LI>"), std::string::npos);
}

TEST_F(RichTextWalkTest, CentredColouredTextAndLinkHotspotText) {
  CdRecords r;
  r.Add(kvapi::kSigParagraphDef, Def(1, 3, 0));
  r.Add(kvapi::kSigParagraph, Named(1));
  r.Add(kvapi::kSigText, TextRun("red", 1u << 24 | 0x01u << 16 | 0x12u << 8 | 12));
  r.Add(kvapi::kSigHotspotBegin, U16s({11, 0}));
  r.Add(kvapi::kSigText, TextRun("<i>link</i>"));
  r.Add(kvapi::kSigHotspotEnd, {});
  const std::string html = Html(r);
  EXPECT_NE(html.find("\n<center>"), std::string::npos);
  EXPECT_NE(html.find("<FONT size=+1 color=#ff0000><B>\nred"), std::string::npos) << html;
  EXPECT_NE(html.find("&lt;i&gt;link&lt;/i&gt;</A>"), std::string::npos) << html;
}

TEST_F(RichTextWalkTest, BitmapsBecomeImgTagsOfGifs) {
  tiffx::test::TestBitmap a = tiffx::test::MakeBitmap(12, 3, 8);
  a.rows.assign(12 * 3, 1);
  a.colors = {255, 0, 0, 0, 255, 0};
  tiffx::test::TestBitmap b = tiffx::test::MakeBitmap(17, 2, 1);
  b.rows.assign(3 * 2, 0x5A);
  CdRecords r;
  r.Add(kvapi::kSigParagraphDef, Def(1, 0, 0));
  r.Add(kvapi::kSigParagraph, Named(1));
  for (const auto* bitmap : {&a, &b}) {
    const std::vector<uint8_t> bytes = tiffx::test::BitmapRecords(*bitmap).bytes();
    size_t at = 0;
    while (at < bytes.size()) {
      const uint32_t length = bytes[at + 2] | bytes[at + 3] << 8 | bytes[at + 4] << 16;
      r.Add(static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8),
            std::vector<uint8_t>(bytes.begin() + at + 6, bytes.begin() + at + length));
      at += length + (length & 1);
    }
    r.Add(kvapi::kSigText, TextRun("after"));
  }
  const std::string html = Html(r);
  size_t at = 0;
  int images = 0;
  while ((at = html.find("<IMG SRC=\"FILE:///", at)) != std::string::npos) {
    const size_t start = at + 18, end = html.find('"', start);
    const std::string gif = html.substr(start, end - start);
    EXPECT_TRUE(std::filesystem::exists(gif)) << gif;
    ++images;
    at = end;
  }
  EXPECT_EQ(images, 2) << html;
  EXPECT_NE(html.find("width=12 height=3 border=0>"), std::string::npos) << html;
}

TEST_F(RichTextWalkTest, ShortAndUnknownRecordsAreSkipped) {
  CdRecords r;
  r.Add(kvapi::kSigParagraphDef, U16s({1}));  // cut short
  r.Add(kvapi::kSigParagraph, Named(1));
  r.Add(kvapi::kSigParagraph, {});
  r.Add(kvapi::kSigText, {1, 2});  // shorter than its font
  r.Add(0x7777, {1, 2, 3});
  r.Add(kvapi::kSigHotspotBegin, {});
  r.Add(kvapi::kSigText, TextRun("kept"));
  r.Add(kvapi::kSigParagraphDef, Def(2, 0, 0x400));
  r.Add(kvapi::kSigParagraph, Named(2));
  r.Add(153, {1});  // a graphic without its parts: the export fails and the walk ends
  r.Add(kvapi::kSigText, TextRun("after"));
  const std::string html = Html(r);
  EXPECT_NE(html.find("kept"), std::string::npos) << html;
  EXPECT_EQ(html.find("after"), std::string::npos) << html;
  EXPECT_EQ(html.find("\x01"), std::string::npos);
  // The open list is closed all the same.
  EXPECT_EQ(html.substr(html.size() - 5), "</UL>") << html;
}

}  // namespace
}  // namespace pagekeep
