#include "wordproc/dialogs/bullet_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "wordproc/app/byte_file.h"
#include "wordproc/app/doc_fonts.h"
#include "wordproc/app/native_doc.h"
#include "wordproc/dialogs/insert_symbol.h"
#include "wordproc/dialogs/testing/dialogs_fixture.h"

namespace scrivane::testing {
namespace {

using kro::ui::CDialog;
namespace dialog_script = kro::ui::dialog_script;

class BulletFormatTest : public DialogsTest {
 protected:
  void SetUp() override {
    DialogsTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    BulletFontNames() = {"Arial", "Courier New", "Times New Roman"};
  }
  void TearDown() override {
    dialog_script::Reset();
    BulletFontNames().clear();
    DialogsTest::TearDown();
  }
  // The QBUL chunk of a save.
  std::vector<uint8_t> SavedBullet() {
    MemoryByteFile file;
    EXPECT_EQ(NativeWrite(record, 0, 0, &file), kWriteOk);
    const std::vector<uint8_t>& b = file.bytes();
    for (size_t i = 12; i + 88 <= b.size(); ++i)
      if (std::memcmp(b.data() + i, "QBUL", 4) == 0)
        return {b.begin() + static_cast<long>(i) + 8, b.begin() + static_cast<long>(i) + 88};
    return {};
  }
};

TEST_F(BulletFormatTest, NewDocumentOpensOnSameFontAndCancelChangesNothing) {
  Build({"one"});
  EXPECT_EQ(record->bullet_char, kBulletDefault);
  EXPECT_EQ(record->bullet_font, nullptr);
  int choice = -1, font = -1;
  dialog_script::Push([&](CDialog* d) {
    choice = d->IsDlgButtonChecked(kBulletSame) ? 0 : 1;
    font = d->GetDlgItem(kBulletFont)->GetCurSel();
    d->GetDlgItem(kBulletFont)->UserSelect(1);
    d->GetDlgItem(kBulletChar)->UserType("*");
    d->GetDlgItem(IDCANCEL)->UserClick();
  });
  ASSERT_EQ(BulletFormatDialog(world), 0);
  EXPECT_EQ(choice, 0);
  EXPECT_EQ(font, 0);
  EXPECT_EQ(record->bullet_char, kBulletDefault);
  EXPECT_EQ(record->bullet_font, nullptr);
  EXPECT_EQ(record->working_bullet_font, nullptr);
}

TEST_F(BulletFormatTest, ChoosingAFontGivesAnOwnFontFromTheCaretAndSameFontRemovesIt) {
  Build({"one"});
  bool other = false;
  dialog_script::Push([&](CDialog* d) {
    d->GetDlgItem(kBulletFont)->UserSelect(1);
    other = d->IsDlgButtonChecked(kBulletOther) != 0;
    d->GetDlgItem(kBulletChar)->UserType("o");
    d->GetDlgItem(IDOK)->UserClick();
  });
  ASSERT_EQ(BulletFormatDialog(world), 0);
  EXPECT_TRUE(other) << "a font choice switches to Other:";
  ASSERT_NE(record->bullet_font, nullptr);
  EXPECT_STREQ(record->bullet_font->spec.face, "Courier New");
  GFont* caret = StoryFontOf(story, TextRunAtCaret(0, story)->font);
  EXPECT_EQ(record->bullet_font->spec.size, caret->spec.size) << "the size of the text at the caret";
  EXPECT_EQ(record->bullet_char, 'o');
  EXPECT_EQ(record->working_bullet_font, nullptr);
  std::vector<uint8_t> qbul = SavedBullet();
  ASSERT_EQ(qbul.size(), 80u);
  EXPECT_STREQ(reinterpret_cast<const char*>(qbul.data()), "Courier New");
  EXPECT_EQ((qbul[60] << 8 | qbul[61]), caret->spec.size / 1000) << "big-endian size";
  EXPECT_EQ(qbul[76], 'o');
  // Reopening keeps the bullet.
  MemoryByteFile saved;
  ASSERT_EQ(NativeWrite(record, 0, 0, &saved), kWriteOk);
  DocFontRelease(record->bullet_font, &record->host);
  record->bullet_font = nullptr;
  record->bullet_char = kBulletDefault;
  MemoryByteFile again(saved.bytes());
  ASSERT_EQ(NativeRead(0, record, &again), kReadOk);
  ASSERT_NE(record->bullet_font, nullptr);
  EXPECT_STREQ(record->bullet_font->spec.face, "Courier New");
  EXPECT_EQ(record->bullet_char, 'o');
  // "Same font" removes it: QBUL starts with 60 zero bytes.
  dialog_script::Push([&](CDialog* d) {
    d->GetDlgItem(kBulletSame)->UserClick();
    d->GetDlgItem(IDOK)->UserClick();
  });
  ASSERT_EQ(BulletFormatDialog(world), 0);
  EXPECT_EQ(record->bullet_font, nullptr);
  qbul = SavedBullet();
  ASSERT_EQ(qbul.size(), 80u);
  EXPECT_EQ(std::vector<uint8_t>(qbul.begin(), qbul.begin() + 60), std::vector<uint8_t>(60, 0));
}

TEST_F(BulletFormatTest, SelectTakesTheFirstCharacterOfTheSymbolText) {
  Build({"one"});
  std::string title, face;
  dialog_script::Push([&](CDialog* d) {
    dialog_script::Push([&](CDialog* s) {
      title = s->GetWindowText();
      face = static_cast<QmInsertSymbolDialog*>(s)->font_face;
      s->GetDlgItem(kSymbolFirstButton + ('#' - 32))->UserClick();
      s->GetDlgItem(kSymbolFirstButton + ('$' - 32))->UserClick();
      s->GetDlgItem(IDOK)->UserClick();
    });
    d->GetDlgItem(kBulletSelect)->UserClick();
    d->GetDlgItem(IDOK)->UserClick();
  });
  ASSERT_EQ(BulletFormatDialog(world), 0);
  EXPECT_EQ(record->bullet_char, '#');
  EXPECT_EQ(title, "Bullet Point Symbol");
  EXPECT_EQ(face, "Arial") << "no bullet font";
}

TEST_F(BulletFormatTest, InsertSymbolGridAndText) {
  Build({"one"});
  std::string text;
  std::vector<std::pair<int, kro::ui::RECT>> buttons;
  std::string captions;
  dialog_script::Push([&](CDialog* d) {
    for (int i = 0; i < kSymbolSlots + 8; ++i)
      if (kro::ui::CDialogItem* b = d->GetDlgItem(kSymbolFirstButton + i)) {
        buttons.emplace_back(i, b->client_rect());
        captions += b->GetWindowText();
      }
    d->GetDlgItem(kSymbolFirstButton + ('A' - 32))->UserClick();
    d->GetDlgItem(kSymbolFirstButton + (169 - 64))->UserClick();
    d->GetDlgItem(kSymbolFirstButton + ('z' - 32))->UserClick();
    text = d->GetDlgItemText(kSymbolText);
    d->GetDlgItem(IDOK)->UserClick();
  });
  ASSERT_EQ(Run("InsertSymbol"), 0);
  EXPECT_EQ(text, std::string("A\xA9z"));
  EXPECT_EQ(Texts()[0].substr(0, 3), std::string("A\xA9z")) << "inserted at the caret";
  ASSERT_EQ(buttons.size(), 191u);
  EXPECT_EQ(captions.find('\x7F'), std::string::npos) << "no button for code 127";
  for (size_t k = 0; k < buttons.size(); ++k) {
    const auto& [i, r] = buttons[k];
    SCOPED_TRACE(i);
    EXPECT_NE(i, kSymbolEmptySlot);
    EXPECT_EQ(static_cast<uint8_t>(captions[k]), i < 96 ? i + 32 : i + 64);
    const int column = i % 24, row = i / 24;
    const int top = 44 + 24 * row + (i >= 96 ? 8 : 0);
    EXPECT_EQ(r.left, column * 24 + 11);
    EXPECT_EQ(r.right, column * 24 + 34);
    EXPECT_EQ(r.top, top);
    EXPECT_EQ(r.bottom, top + 23);
  }
  std::set<int> codes;
  for (unsigned char c : captions) codes.insert(c);
  EXPECT_EQ(codes.size(), 191u);
  EXPECT_EQ(*codes.begin(), 32);
  EXPECT_EQ(*codes.rbegin(), 255);
  EXPECT_EQ(codes.count(127) + codes.count(159) + codes.count(128), 0u);
}

}  // namespace
}  // namespace scrivane::testing
