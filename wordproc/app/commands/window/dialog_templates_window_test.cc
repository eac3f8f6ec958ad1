// Every dialog template of the program built on the display: each check
// box's, radio button's and label's text, as the toolkit draws it, fits
// inside the dialog, and a label beside its field stays in its own box.
#include <gtest/gtest.h>
#include <wx/window.h>

#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/resources.h"
#include "platform/ui/wx_start.h"

namespace scrivane {
namespace {

using namespace kro::ui;

// What a widget's text needs beyond its box before the toolkit clips it
// (GTK rounds a text's width to the pixel).
constexpr int kSlack = 1;

TEST(DialogTemplatesWindowTest, EveryTextFitsInsideItsDialog) {
  if (StartGui(GuiChoice::kWx) != GuiToolkit::kWx) GTEST_SKIP() << "no display";
  const std::vector<const ResDialog*> templates = DialogResources("scrivane");
  ASSERT_GT(templates.size(), 40u);
  for (const ResDialog* res : templates) {
    SCOPED_TRACE(std::to_string(res->id) + " " + res->caption);
    // A template with a window class of the program's own needs the
    // program running (the class is registered at its start).
    bool custom = false;
    for (size_t i = 0; i < res->count; ++i) custom = custom || res->controls[i].kind == ControlKind::kCustom;
    if (custom) continue;
    CDialog dialog(res->id);
    ASSERT_TRUE(dialog.Create(res->id));
    wxWindow* window = dialog.GetWxWindow();
    ASSERT_NE(window, nullptr);
    const int width = window->GetClientSize().x;
    for (const CDialogItem* item : dialog.items()) {
      const std::string name = std::to_string(item->GetDlgCtrlID()) + " \"" + item->GetWindowText() + "\"";
      const ControlKind kind = item->kind();
      wxWindow* widget = item->widget();
      if (widget != nullptr && !item->GetWindowText().empty() &&
          (kind == ControlKind::kCheck || kind == ControlKind::kRadio || kind == ControlKind::kText)) {
        const RECT r = item->client_rect();
        const int needed = widget->GetBestSize().x;
        EXPECT_LE(r.left + needed, width + kSlack) << name << " runs past the dialog's right edge";
        // A label beside its field keeps to its box, short of the field.
        if (kind != ControlKind::kCheck && r.right - r.left < width / 2) {
          EXPECT_LE(needed, r.right - r.left + kSlack) << name << " runs into its field";
        }
      }
      if (wxWindow* label = item->label_widget(); label != nullptr && item->has_label()) {
        const RECT r = item->label_rect();
        const int needed = label->GetBestSize().x;
        EXPECT_LE(r.left + needed, width + kSlack) << name << "'s label runs past the dialog's right edge";
        if (r.bottom - r.top < 20 && r.right < item->client_rect().left + 1) {
          EXPECT_LE(needed, r.right - r.left + kSlack) << name << "'s label runs into its field";
        }
      }
    }
    dialog.DestroyWindow();
  }
  StopGui();
}

}  // namespace
}  // namespace scrivane
