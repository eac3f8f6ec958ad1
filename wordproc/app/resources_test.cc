// The program's resources: the strings the program and the core load by
// number, and every dialog template laid out as the program shows it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/resources.h"
#include "platform/win/string_table.h"

namespace scrivane {
namespace {

using kro::ui::CDialog;
using kro::ui::CDialogItem;
using kro::ui::ControlKind;
using kro::ui::RECT;

std::string String(UINT id) {
  char buffer[512];
  // LoadStringA answers the length, or 0 for a number it does not find, so a missing string reads
  // as empty. Texts of 512 characters or more arrive cut.
  const int n = LoadStringA(nullptr, id, buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

TEST(ResourcesTest, StringsLoadedByNumberAreThere) {
  struct Case {
    UINT id;
    const char* text;
  };
  const Case cases[] = {
      {2569, "From Left: ------.------    From Top: ------.------    Column ------    Page ------   "},
      {57345, "For Help, press F1"},
      {32944, "File"},
      {32951, "Drawing"},
      {32952, "&Undo Delete\tCtrl+Z"},
      {32954, "&Undo Bold\tCtrl+Z"},
      {32976, "&Undo Typing\tCtrl+Z"},
      {32977, "&Undo Object Change(s)\tCtrl+Z"},
      {32978, "Scrivane Documents (*.qmd)|*.qmd|All Files (*.*)|*.*||"},
  };
  for (const Case& c : cases) EXPECT_EQ(String(c.id), c.text) << c.id;
  // The table above compares the wording of a few entries; this loop demands that the range has no
  // gap from its first number to its last.
  for (UINT id = 32944; id <= 32977; ++id) EXPECT_FALSE(String(id).empty()) << id;
  // Just a part of the text is compared, so the rest of the filter list may change without
  // breaking the test.
  EXPECT_NE(String(32979).find("Tarrow Organiser (*.pln)|*.pln|"), std::string::npos);
  EXPECT_FALSE(String(2629).empty());
}

TEST(ResourcesTest, EveryToolBarButtonHasItsTooltipAndPrompt) {
  const UINT standard[] = {32884, 57601, 57603, 57608, 57609, 57635, 57634, 57637, 57643,
                           32822, 32885, 57636, 32821, 57696, 32772, 32813, 32790, 32791,
                           32792, 32793, 32794, 32785, 32801, 32826, 32815, 57671, 57669};
  const UINT formatting[] = {32865, 32833, 32834, 32779, 32780, 32781, 32835, 32836, 32837,
                             32838, 32839, 32846, 32848, 32850, 32851, 32852, 32853};
  const UINT drawing[] = {32866, 32867, 32868, 32869, 32870, 32871, 32872, 32873, 32874, 32875, 32876, 32878};
  std::vector<UINT> all(std::begin(standard), std::end(standard));
  all.insert(all.end(), std::begin(formatting), std::end(formatting));
  all.insert(all.end(), std::begin(drawing), std::end(drawing));
  // The three bars are joined first, so a button on one of them must pass the same two checks as
  // the others.
  for (UINT id : all) {
    EXPECT_FALSE(kro::ui::CommandTip(id).empty()) << id;
    EXPECT_FALSE(kro::ui::CommandPrompt(id).empty()) << id;
  }
  // The labels the bars' tables give.
  EXPECT_EQ(kro::ui::CommandTip(57609), "Print Preview");
  EXPECT_EQ(kro::ui::CommandTip(32785), "Spell Check");
  EXPECT_EQ(kro::ui::CommandTip(32853), "Decimal Tab");
  EXPECT_EQ(kro::ui::CommandTip(32878), "Picture Frame");
}

// Edges that merely touch do not overlap: a box ending at 50 and one starting at 50 pass.
bool Overlap(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Names a control in failure messages by its number and its label, or by its own text when the
// label is empty.
std::string Name(const CDialogItem* item) {
  return std::to_string(item->GetDlgCtrlID()) + " \"" +
         (item->label_text().empty() ? item->GetWindowText() : item->label_text()) + "\"";
}

// Every template: the controls inside the dialog, no two on top of each
// other (a field's label counts as the field's), every edit field labelled.
TEST(ResourcesTest, EveryDialogTemplateLaysOutWithoutOverlapsAndWithLabels) {
  const std::vector<const kro::ui::ResDialog*> templates = kro::ui::DialogResources("scrivane");
  // Guards the loop: with few or no templates found, the checks below would pass without having
  // looked at anything.
  ASSERT_GT(templates.size(), 40u);
  for (const kro::ui::ResDialog* res : templates) {
    // The using lines make the layout members of CDialog callable from the test. The dialog is
    // laid out but not run.
    struct Layout : CDialog {
      explicit Layout(UINT id) : CDialog(id) {}
      using CDialog::layout_height;
      using CDialog::layout_width;
      using CDialog::LayOutTemplate;
    } dialog(res->id);
    // Without a layout the rectangles below mean nothing, so the test stops at the first template
    // that fails.
    ASSERT_TRUE(dialog.LayOutTemplate()) << res->id;
    // Adds the template's number and caption to the failures reported inside this round of the
    // loop.
    SCOPED_TRACE(std::to_string(res->id) + " " + res->caption);
    struct Box {
      RECT rect;
      std::string name;
    };
    std::vector<Box> boxes;
    const std::vector<CDialogItem*> items = dialog.items();
    for (size_t i = 0; i < items.size(); ++i) {
      const CDialogItem* item = items[i];
      const RECT r = item->client_rect();
      EXPECT_LT(r.left, r.right) << Name(item);
      EXPECT_LT(r.top, r.bottom) << Name(item);
      // A control may reach exactly to the right and bottom edges of the dialog, but not start
      // left of it.
      EXPECT_GE(r.left, 0) << Name(item);
      EXPECT_LE(r.right, dialog.layout_width()) << Name(item);
      EXPECT_LE(r.bottom, dialog.layout_height()) << Name(item);
      boxes.push_back({r, Name(item)});
      // The label gets a box of its own, so it is checked against its own field as well as against
      // the other controls. Empty labels take no part.
      if (item->has_label() && !item->label_text().empty())
        boxes.push_back({item->label_rect(), Name(item) + " label"});
      if (item->kind() == ControlKind::kEdit) {
        EXPECT_TRUE(item->has_label()) << "edit " << Name(item) << " has no label";
      }
    }
    for (size_t i = 0; i < boxes.size(); ++i) {
      // Starting at i + 1 takes a pair once and spares a box the comparison with itself; Overlap
      // gives the same answer either way round.
      for (size_t j = i + 1; j < boxes.size(); ++j) {
        EXPECT_FALSE(Overlap(boxes[i].rect, boxes[j].rect)) << boxes[i].name << " overlaps " << boxes[j].name;
      }
    }
  }
}

}  // namespace
}  // namespace scrivane
