// The Options sheet: the "View" page (template 1571) over ViewOptionsData,
// the "Spelling" page (template 1578) over SpellOptionsData with the
// document's hyphenation switch, and the "File" page (template 1580) with
// the documents and pictures folders and the default organiser file; then
// the tool bar layer's "Toolbars" and "Keyboard" pages over the main frame.
//
// Each page remembers the document and, when it becomes active, stores its
// number there (View 0, Spelling 1, File 2), so that the sheet opens on the
// page last shown (the sheet stores 3 or 4 for the tool bar layer's pages
// when it closes on one). The user dictionary changes at once on the Spelling page;
// Cancel does not take those changes back. The sheet has no Apply or Help
// button; "?" and a right click open the help of the control.
#ifndef WORDPROC_DIALOGS_OPTIONS_SHEET_H_
#define WORDPROC_DIALOGS_OPTIONS_SHEET_H_

#include <string>

#include "platform/ui/property_sheet.h"
#include "wordproc/dialogs/help_dialog.h"
#include "wordproc/dialogs/options_data.h"

namespace scrivane {

inline constexpr UINT kOptionsViewTemplate = 1571;
inline constexpr UINT kOptionsSpellTemplate = 1578;
inline constexpr UINT kOptionsFileTemplate = 1580;
// The pages' numbers in the sheet.
inline constexpr int32_t kOptionsViewPage = 0;
inline constexpr int32_t kOptionsSpellPage = 1;
inline constexpr int32_t kOptionsFilePage = 2;
inline constexpr int32_t kOptionsToolbarsPage = 3;
inline constexpr int32_t kOptionsCommandsPage = 4;
inline constexpr int32_t kOptionsPages = 5;
// "View" controls.
inline constexpr int kOptFrameGuides = 1142, kOptMarginGuides = 1143, kOptHandles = 1144, kOptUnit = 1145;
// "Spelling" controls.
inline constexpr int kOptWordList = 1157, kOptWord = 1158, kOptNewWord = 1159, kOptDeleteWord = 1160;
inline constexpr int kOptHyphenation = 1161, kOptSpellAsYouType = 1162;
// "File" controls.
inline constexpr int kOptDocuments = 1267, kOptPictures = 1269, kOptOrganiser = 1271;
inline constexpr int kOptBrowseDocuments = 1273, kOptBrowsePictures = 1274, kOptBrowseOrganiser = 1275;
// Folder and file fields hold at most this many characters.
inline constexpr int kOptionsPathChars = 255;

// Program catalogue texts of the File page's choosers.
inline constexpr uint32_t kMsgChooseOrganiser = 427;
inline constexpr uint32_t kMsgChooseDocuments = 429;
inline constexpr uint32_t kMsgChoosePictures = 430;
inline constexpr uint32_t kMsgOrganiserFilter = 431;

class QmOptionsDialog : public QmHelpSheet {
 public:
  QmOptionsDialog(const char* caption, kro::ui::CWnd* parent = nullptr, UINT first_page = 0)
      : QmHelpSheet(caption, parent, first_page) {}
};

class QmOptionsViewPPage : public kro::ui::CPropertyPage {
 public:
  explicit QmOptionsViewPPage(DocRecord* doc) : kro::ui::CPropertyPage(kOptionsViewTemplate), doc_(doc) {}
  // The four shown fields from a block, and back.
  void Fill(const ViewOptionsData& block);
  void Read(ViewOptionsData* block) const;

  int frame_guides = 0;
  int margin_guides = 0;
  int handles = -1;  // index in "&Object selection:"
  int unit = -1;     // index in "Measurement &unit:"

 protected:
  BOOL OnSetActive() override;
  void DoDataExchange(kro::ui::CDataExchange* pDX) override;

 private:
  DocRecord* doc_;
};

class QmOptionsSpellPPage : public kro::ui::CPropertyPage {
 public:
  QmOptionsSpellPPage(DocRecord* doc, SpellOptionsData* block)
      : kro::ui::CPropertyPage(kOptionsSpellTemplate), doc_(doc), block_(block) {}

  int selection = -1;  // the selected word, -1 for none
  std::string word;
  int hyphenation = 0;
  int spell_as_you_type = 0;

 protected:
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  void DoDataExchange(kro::ui::CDataExchange* pDX) override;
  void OnSelect();
  void OnNew();
  void OnDelete();
  // Leaving the word field replaces the selected word by the field's text.
  void OnLeaveWord();

 private:
  SList* Words() const { return block_ ? block_->words : nullptr; }
  // The list control shows the block's words again, with the selection.
  void Refill();
  DocRecord* doc_;
  SpellOptionsData* block_;
  bool first_filled_ = false;

  DECLARE_MESSAGE_MAP()
};

class QmOptionsFilePPage : public kro::ui::CPropertyPage {
 public:
  explicit QmOptionsFilePPage(DocRecord* doc) : kro::ui::CPropertyPage(kOptionsFileTemplate), doc_(doc) {}

  std::string documents;
  std::string pictures;
  std::string organiser;

 protected:
  BOOL OnInitDialog() override;
  BOOL OnSetActive() override;
  void DoDataExchange(kro::ui::CDataExchange* pDX) override;
  void OnBrowseDocuments() { BrowseFolder(kOptDocuments, kMsgChooseDocuments); }
  void OnBrowsePictures() { BrowseFolder(kOptPictures, kMsgChoosePictures); }
  void OnBrowseOrganiser();

 private:
  // The GUI layer's folder chooser at the field's folder; the chosen folder
  // replaces the field. The working directory is never changed.
  void BrowseFolder(int field, uint32_t title);
  DocRecord* doc_;

  DECLARE_MESSAGE_MAP()
};

// What the sheet shows besides the two blocks, and on OK gets back.
struct OptionsSheetValues {
  int32_t start_page = 0;  // kOptionsViewPage...; another number opens the first page
  uint8_t hyphenation = 0;
  uint8_t spell_as_you_type = 0;
  char documents_folder[kOptionsPathChars + 1] = {};
  char clipart_folder[kOptionsPathChars + 1] = {};
  char organiser_file[kOptionsPathChars + 1] = {};
  // The frame whose tool bars the last two pages change; null: the
  // application's main frame.
  kro::ui::CFrameWnd* frame = nullptr;
};

// Runs the sheet over the two blocks (filled by the caller's Get) and the
// values: fills the pages, runs modally, and on OK reads the View page into
// the view block and the Spelling and File pages into the values; the
// Toolbars and Commands pages apply themselves to the frame's bars. IDOK or
// IDCANCEL.
int OptionsSheetRun(DocRecord* doc, const char* caption, ViewOptionsData* view, SpellOptionsData* spell,
                    OptionsSheetValues* values);

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_OPTIONS_SHEET_H_
