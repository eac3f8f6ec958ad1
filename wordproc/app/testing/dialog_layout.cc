// Prints where the controls of one of the program's dialog templates lie as
// the program shows them, in the dialog's client pixels: a line
// "ID LEFT TOP RIGHT BOTTOM" a control in tab order, then "size WIDTH
// HEIGHT". The window checks click a control at the middle of its box.
//   dialog_layout TEMPLATE_ID
#include <cstdio>
#include <cstdlib>

#include "platform/ui/dialog.h"

namespace {

struct Layout : kro::ui::CDialog {
  explicit Layout(UINT id) : CDialog(id) {}
  using CDialog::layout_height;
  using CDialog::layout_width;
  using CDialog::LayOutTemplate;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: dialog_layout TEMPLATE_ID\n");
    return 2;
  }
  char* end = nullptr;
  const unsigned long id = std::strtoul(argv[1], &end, 10);
  if (end == argv[1] || *end != '\0' || id == 0 || id > 0xFFFF) {
    std::fprintf(stderr, "dialog_layout: \"%s\" is not a template number\n", argv[1]);
    return 2;
  }
  Layout dialog(static_cast<UINT>(id));
  if (!dialog.LayOutTemplate()) {
    std::fprintf(stderr, "dialog_layout: there is no dialog template %lu\n", id);
    return 1;
  }
  for (const kro::ui::CDialogItem* item : dialog.items()) {
    const kro::ui::RECT r = item->client_rect();
    std::printf("%u %ld %ld %ld %ld\n", item->GetDlgCtrlID(), static_cast<long>(r.left),
                static_cast<long>(r.top), static_cast<long>(r.right), static_cast<long>(r.bottom));
  }
  std::printf("size %d %d\n", dialog.layout_width(), dialog.layout_height());
  return 0;
}
