// The modeless Zoom Custom dialog over a document record of a real world:
// what it asks of the view, and its one slot in the application record.
#include "wordproc/dialogs/zoom_dialog.h"

#include <gtest/gtest.h>

#include <vector>

#include "wordproc/dialogs/testing/dialogs_fixture.h"

namespace scrivane {
namespace {

std::vector<int32_t>* g_refreshed = nullptr;
int g_closed = 0;

class ZoomDialogTest : public testing::DialogsTest {
 protected:
  void SetUp() override {
    DialogsTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    SListNew(&app.documents);
    node.record = record;
    SListAddBefore(&node, &app.documents.tail);
    record->app = &app;
    record->host.layout = &view;
    view.zoom = 100;
    g_refreshed = &refreshed;
    g_closed = 0;
    ZoomDialogCalls calls;
    calls.refresh = [](DocRecord* doc, PageLayout* layout, int32_t zoom) {
      g_refreshed->push_back(zoom);
      if (zoom > 2) layout->zoom = zoom;
      doc->host.layout = layout;
    };
    calls.closed = [](AppRecord*) { ++g_closed; };
    ZoomDialogSetCalls(&calls);
  }
  void TearDown() override {
    if (g_refreshed == &refreshed) {
      if (app.zoom_dialog) static_cast<QmZoomDialog*>(app.zoom_dialog)->DestroyWindow();
      ZoomDialogSetCalls(nullptr);
      record->app = nullptr;
      g_refreshed = nullptr;
    }
    DialogsTest::TearDown();
  }
  // Opens the dialog as the view's Zoom Custom command does.
  QmZoomDialog* Open() {
    auto* dialog = new QmZoomDialog(&app, record, &view);
    dialog->pages = QmZoomDialog::PagesIndex(record);
    dialog->zoom = "100%";
    app.zoom_dialog_layout = &view;
    app.zoom_dialog = dialog;
    EXPECT_TRUE(dialog->Create(kZoomTemplate));
    return dialog;
  }

  AppRecord app{};
  AppDocNode node{};
  PageLayout view{};
  std::vector<int32_t> refreshed;
};

TEST_F(ZoomDialogTest, TypedZoomsApplyFrom25To200) {
  QmZoomDialog* dialog = Open();
  kro::ui::CDialogItem* level = dialog->GetDlgItem(kZoomLevel);
  struct Case {
    const char* typed;
    std::vector<int32_t> applied;
  };
  const std::vector<Case> cases = {
      {"5", {}}, {"50", {50}}, {"300", {}}, {"24", {}}, {"25", {25}}, {"200%", {200}}, {"abc", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    refreshed.clear();
    level->UserType(c.typed);
    EXPECT_EQ(refreshed, c.applied);
    EXPECT_EQ(dialog->GetDlgItemText(kZoomLevel), c.typed) << "the typed text stays";
  }
}

TEST_F(ZoomDialogTest, ChoicesZoomAndShowTheResult) {
  QmZoomDialog* dialog = Open();
  kro::ui::CDialogItem* level = dialog->GetDlgItem(kZoomLevel);
  view.zoom = 50;
  level->UserSelect(3);  // "100% (Normal)"
  EXPECT_EQ(refreshed, std::vector<int32_t>{100});
  EXPECT_EQ(dialog->GetDlgItemText(kZoomLevel), "100%");
  refreshed.clear();
  level->UserSelect(kZoomFitWholePage);
  level->UserSelect(kZoomFitPageWidth);
  EXPECT_EQ(refreshed, (std::vector<int32_t>{kZoomCodeFitPage, kZoomCodeFitWidth}));

  // A facing change elsewhere shows in "View pages".
  record->pages_across = 2;
  ZoomStatusText(record);
  EXPECT_EQ(dialog->GetDlgItem(kZoomPages)->GetCurSel(), 1);
  record->pages_across = 4;
  ZoomStatusText(record);
  EXPECT_EQ(dialog->GetDlgItem(kZoomPages)->GetCurSel(), 2);
}

TEST_F(ZoomDialogTest, ClosingClearsTheSlotAndAClosedDocumentIsLeftAlone) {
  QmZoomDialog* dialog = Open();
  dialog->GetDlgItem(1)->UserClick();  // Close
  EXPECT_EQ(app.zoom_dialog, nullptr);
  EXPECT_EQ(g_closed, 1);
  // Reopened, then closed as the title bar's button and Escape do (a
  // cancel without a Cancel button).
  dialog = Open();
  dialog->SendMessage(kro::ui::WM_COMMAND, IDCANCEL, 0);
  EXPECT_EQ(app.zoom_dialog, nullptr);
  EXPECT_EQ(g_closed, 2);

  dialog = Open();
  SListRemove(&node);  // the document closed
  dialog->GetDlgItem(kZoomLevel)->UserType("50");
  EXPECT_TRUE(refreshed.empty());
  SListAddBefore(&node, &app.documents.tail);
}

}  // namespace
}  // namespace scrivane
