// The About box: the program's name, version and notices beside the
// scrolling credits (control 1263, text from string 2629).
#ifndef WORDPROC_APP_ABOUT_DIALOG_H_
#define WORDPROC_APP_ABOUT_DIALOG_H_

#include "wordproc/dialogs/help_dialog.h"

namespace scrivane {

inline constexpr UINT kAboutTemplate = 1555;
inline constexpr UINT kCreditsControl = 1263;
inline constexpr UINT kCreditsText = 2629;
inline constexpr UINT kAboutPicture = 198;

class QmAboutDialog : public QmHelpDialog {
 public:
  explicit QmAboutDialog(kro::ui::CWnd* parent = nullptr) : QmHelpDialog(kAboutTemplate, parent) {}

 protected:
  // The base set-up, then the credits text into control 1263.
  BOOL OnInitDialog() override;
};

}  // namespace scrivane

#endif  // WORDPROC_APP_ABOUT_DIALOG_H_
