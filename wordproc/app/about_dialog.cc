#include "wordproc/app/about_dialog.h"

#include <optional>
#include <string>
#include <string_view>

#include "platform/win/string_table.h"

namespace scrivane {

BOOL QmAboutDialog::OnInitDialog() {
  QmHelpDialog::OnInitDialog();
  // The program's string table ("scrivane"); a missing text shows the
  // control's own default.
  const std::optional<std::string_view> credits =
      kro::win::LookupString(kro::win::FindStringTable("scrivane"), kCreditsText);
  SetDlgItemText(kCreditsControl, credits ? std::string(*credits).c_str() : "");
  return TRUE;
}

}  // namespace scrivane
