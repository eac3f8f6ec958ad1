// The inspector and the Colours dialog in the running program on a private
// display: a rectangle placed through the host service, its fill chosen on
// its style page and seen in the document window, and the Colours dialog
// opened from the menu. Screenshots go beside the test's output.
#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/slider.h>
#include <wx/window.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/objects.h"
#include "core/registry.h"
#include "platform/plugins/drawing_tools/shape.h"
#include "platform/ui/input.h"
#include "platform/ui/wx_start.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/host_service.h"
#include "wordproc/app/page_place.h"
#include "wordproc/app/shell.h"
#include "wordproc/app/testing/program_window.h"
#include "wordproc/objects/colours.h"
#include "wordproc/objects/host_calls.h"
#include "wordproc/objects/inspector/colours_dialog.h"
#include "wordproc/objects/inspector/inspector.h"
#include "wordproc/objects/inspector/style_pages.h"
#include "wordproc/objects/selection.h"

namespace scrivane {
namespace {

using namespace kro::ui;

constexpr int32_t kInch = 72000;
constexpr UINT kColoursCommand = 32823;

class InspectorWindowTest : public ::scrivane::testing::ProgramWindowTest {
 protected:
  void SetUp() override {
    ProgramWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The drawing types come from the plug-in the program loads beside it;
    // the test links them.
    if (ObjectFindDef(drawing_tools::kRectangle) == nullptr) {
      ASSERT_EQ(DrawingToolsRegister(), 0);
      registered_ = true;
    }
    Settle();
  }
  void TearDown() override {
    if (app && Doc() != nullptr) ObjectInspectorsCloseAll(World());
    ProgramWindowTest::TearDown();
    if (registered_) DrawingToolsUnregister();
    kro::ui::dialog_script::Reset();
  }
  DocWorld* World() const { return Doc()->record()->world; }
  // A rectangle on page 1, placed as the program places a new object.
  Object* PlaceRectangle(const GRect& r) {
    Object* o = nullptr;
    EXPECT_EQ(ObjectNew(&o, drawing_tools::kRectangle, 1), 0);
    if (o == nullptr) return nullptr;
    const int32_t values[] = {r.left, r.top, r.right - r.left, r.bottom - r.top};
    for (int32_t slot = 0; slot < 4; ++slot) {
      int32_t value = values[slot];
      EXPECT_EQ(AttributeChange(objects::SlotAttribute(o, slot), &value, nullptr), 0);
    }
    EXPECT_EQ(HostServiceFunc(World(), kHostPlaceSnap, reinterpret_cast<intptr_t>(o), 0), 0);
    return o;
  }
  // The display as the X server holds it (the toolkit's own screen copy can
  // lag behind a closed modal dialog).
  wxImage Shot(const std::string& name) {
    if (!Screenshot(name)) {
      ADD_FAILURE() << "no screenshot " << name;
      return wxImage();
    }
    return wxImage(ScreenshotPath(name), wxBITMAP_TYPE_PNG);
  }
  // The screen colour at a point of the first page (page units).
  gdi::Colour ScreenColour(const wxImage& image, int32_t x, int32_t y) {
    PageLayout* layout = View()->layout();
    int32_t px = 0, py = 0;
    ::ViewPlacePage(0, &px, &py, nullptr, nullptr, layout, Doc()->record());
    const wxPoint p = View()->GetWxWindow()->ClientToScreen(
        wxPoint(px + x / layout->units_per_pixel_x, py + y / layout->units_per_pixel_y));
    return gdi::Rgb(image.GetRed(p.x, p.y), image.GetGreen(p.x, p.y), image.GetBlue(p.x, p.y));
  }

  bool registered_ = false;
};

TEST_F(InspectorWindowTest, FillChosenOnTheStylePageShowsInTheWindow) {
  ASSERT_NE(Doc(), nullptr);
  Menu(32825);  // 100 %
  Object* box = PlaceRectangle({kInch, kInch, 3 * kInch, 2 * kInch});
  ASSERT_NE(box, nullptr);
  ObjectSetSelected(box, kSelectOn);
  ASSERT_EQ(InspectObject(World(), box), 0);
  InspectorRecord* r = InspectorFind(World(), box);
  ASSERT_NE(r, nullptr);
  // The sheet beside the page, clear of the rectangle.
  if (wxWindow* sheet = r->sheet->GetWxWindow()) sheet->Move(900, 300);
  auto* style = dynamic_cast<QmStylePage*>(r->pages[kRectangleStyleSlot]);
  ASSERT_NE(style, nullptr);
  r->sheet->SetActivePage(style);
  Settle();
  style->GetDlgItem(kColourCombo)->UserSelect(4);  // "Green", after "Transparent"
  EXPECT_EQ(ObjectColourIndex(box, drawing_tools::kBoxFillSlot), 3);
  Settle();
  const wxImage image = Shot("inspector_window_fill");
  EXPECT_EQ(ScreenColour(image, 2 * kInch, kInch * 3 / 2),
            static_cast<gdi::Colour>(PaletteColourValue(World(), 3)));
  EXPECT_GT(World()->change_counter, 0);  // counted as a change of the document
}

TEST_F(InspectorWindowTest, ColoursDialogOpensFromTheMenuAndRecoloursThePage) {
  ASSERT_NE(Doc(), nullptr);
  Menu(32825);
  Object* box = PlaceRectangle({kInch, kInch, 3 * kInch, 2 * kInch});
  ASSERT_NE(box, nullptr);
  ASSERT_EQ(ObjectSetColourIndex(box, drawing_tools::kBoxFillSlot, 5), 0);
  bool shown = false;
  dialog_script::Push([&](CDialog* d) {
    auto* dialog = dynamic_cast<QmColoursDialog*>(d);
    ASSERT_NE(dialog, nullptr);
    shown = d->GetWxWindow() != nullptr && d->GetWxWindow()->IsShown();
    EXPECT_EQ(dialog->GetDlgItem(kColoursList)->GetCount(), 24);
    dialog->GetDlgItem(kColoursList)->UserSelect(5);
    // The upright bars lie across with their top (full colour) at the right.
    for (int bar : {kRedBar, kGreenBar, kBlueBar}) {
      wxWindow* slider = dialog->GetDlgItem(bar)->GetWxWindow();
      ASSERT_NE(slider, nullptr);
      EXPECT_TRUE(slider->HasFlag(wxSL_INVERSE)) << bar;
    }
    dialog->GetDlgItem(kRedBar)->UserSetPos(255 - 0xC0);
    dialog->GetDlgItem(kGreenBar)->UserSetPos(255 - 0x20);
    dialog->GetDlgItem(kBlueBar)->UserSetPos(255 - 0x60);
    WaitServingGui([] { return false; }, 300);
    const wxImage image = Shot("colours_dialog");
    // The sample shows the colour the bars give.
    wxWindow* sample = dialog->GetDlgItem(kColourSample)->GetWxWindow();
    ASSERT_NE(sample, nullptr);
    const wxPoint p =
        sample->ClientToScreen(wxPoint(sample->GetClientSize().x / 2, sample->GetClientSize().y / 2));
    EXPECT_EQ(gdi::Rgb(image.GetRed(p.x, p.y), image.GetGreen(p.x, p.y), image.GetBlue(p.x, p.y)),
              gdi::Rgb(0xC0, 0x20, 0x60));
    dialog->GetDlgItem(1)->UserClick();
  });
  Menu(kColoursCommand);
  EXPECT_EQ(dialog_script::Pending(), 0u);
  EXPECT_TRUE(shown);
  EXPECT_EQ(PaletteColourValue(World(), 5), static_cast<int32_t>(gdi::Rgb(0xC0, 0x20, 0x60)));
  // The view was redrawn with the edited entry.
  Settle();
  const wxImage image = Shot("colours_recoloured");
  EXPECT_EQ(ScreenColour(image, 2 * kInch, kInch * 3 / 2), gdi::Rgb(0xC0, 0x20, 0x60));
}

}  // namespace
}  // namespace scrivane
