// The document settings' place in the program: the shell calls the page
// setup needs (rebuilding the pages, the view's page size, zoom and
// repaint, fonts, preferences), and the page-setup and statistics sheets
// with their blocks behind the view's dialog commands.
#ifndef WORDPROC_APP_DOCUMENT_SETTINGS_H_
#define WORDPROC_APP_DOCUMENT_SETTINGS_H_

namespace scrivane {

// Installs the page setup's shell calls.
void DocumentSettingsInstall();
// Puts the two sheets and their blocks into the view's dialog kit; the
// kit's other entries stay, and a sheet already installed is kept.
void DocumentSettingsKitInstall();
void DocumentSettingsRemove();

}  // namespace scrivane

#endif  // WORDPROC_APP_DOCUMENT_SETTINGS_H_
