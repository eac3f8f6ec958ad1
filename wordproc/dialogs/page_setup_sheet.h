// The page-setup sheet: the "Page" page (template 164) over the
// PageSetupData block, the "Options" page (template 166) over the
// DocOptionsData block, and the "Notes" page (template 2014) over the
// document's note settings: where notes go (footnotes or endnotes), the
// start number and the note style.
//
// The sheet has no Apply or Help button; "?" and a right click open the
// help stand-in for the control (the templates' help ids).
#ifndef WORDPROC_DIALOGS_PAGE_SETUP_SHEET_H_
#define WORDPROC_DIALOGS_PAGE_SETUP_SHEET_H_

#include <string>

#include "platform/ui/property_sheet.h"
#include "wordproc/dialogs/help_dialog.h"
#include "wordproc/dialogs/page_setup.h"

namespace scrivane {

inline constexpr UINT kPageTemplate = 164;
inline constexpr UINT kOptionsTemplate = 166;
inline constexpr UINT kNotesPageTemplate = 2014;
// "Page" page controls.
inline constexpr int kPageSize = 1059, kPageWidth = 1060, kPageHeight = 1077, kPageLandscape = 1061;
inline constexpr int kPageFacing = 1062, kPageDoubleSpread = 1063, kPageMirror = 1066;
inline constexpr int kPageLeft = 1011, kPageRight = 1014, kPageTop = 1065, kPageBottom = 1024;
inline constexpr int kPageColumns = 1012, kPageGap = 1067;
// "Options" page controls.
inline constexpr int kOptUseHeaders = 1070, kOptFirstPage = 1071, kOptHeaderMargin = 1072,
                     kOptFooterMargin = 1074;
inline constexpr int kOptStartAt = 1073, kOptStyle = 1075, kOptDate = 1076, kOptTime = 1077;
inline constexpr int kOptSuperscript = 1068, kOptSmallCaps = 1069;
// "Notes" page controls.
inline constexpr int kNotesFootnotes = 1360, kNotesEndnotes = 1361, kNotesStart = 1362, kNotesStyle = 1363;
inline constexpr UINT kNotesStartMax = 9999;
// Length fields hold at most this many characters.
inline constexpr int kLengthChars = 10;

// Lengths as the fields show them (KROFormatUnits, the current unit) and back.
std::string LengthText(int32_t value);
int32_t LengthValue(const std::string& text);

class QmDocumentPSheet : public QmHelpSheet {
 public:
  QmDocumentPSheet(const char* caption, kro::ui::CWnd* parent = nullptr, UINT first_page = 0)
      : QmHelpSheet(caption, parent, first_page) {}
};

class QmDocumentDialog : public kro::ui::CPropertyPage {
 public:
  explicit QmDocumentDialog(DocRecord* doc) : kro::ui::CPropertyPage(kPageTemplate), doc_(doc) {}
  // The members from a block, and back (lengths parsed).
  void Fill(const PageSetupData& block);
  void Read(PageSetupData* block) const;

  int paper_index = -1;
  std::string width, height, left, right, top, bottom, gap;
  int landscape = 0, facing = 0, double_spread = 0, mirror = 0;
  UINT columns = 1;

 protected:
  void DoDataExchange(kro::ui::CDataExchange* pDX) override;
  void OnSize();
  void OnPaperEdited();
  void OnLandscape();
  void OnFacing();
  // A length field that loses the focus shows its value in the current unit.
  void OnLeaveLeft() { Reformat(kPageLeft); }
  void OnLeaveRight() { Reformat(kPageRight); }
  void OnLeaveTop() { Reformat(kPageTop); }
  void OnLeaveBottom() { Reformat(kPageBottom); }
  void OnLeaveWidth() { Reformat(kPageWidth); }
  void OnLeaveHeight() { Reformat(kPageHeight); }
  void OnLeaveGap() { Reformat(kPageGap); }

 private:
  void Reformat(int id);
  DocRecord* doc_;
  bool first_filled_ = false;
  bool filling_ = false;

  DECLARE_MESSAGE_MAP()
};

class QmDocOptionsDialog : public kro::ui::CPropertyPage {
 public:
  QmDocOptionsDialog() : kro::ui::CPropertyPage(kOptionsTemplate) {}
  void Fill(const DocOptionsData& block);
  void Read(DocOptionsData* block) const;

  int use_headers = 0, show_on_first_page = 0;
  std::string header_margin, footer_margin;
  UINT start_at = 1;
  int style = -1, date_format = -1, time_format = -1;
  UINT superscript = 70, small_caps = 80;

 protected:
  void DoDataExchange(kro::ui::CDataExchange* pDX) override;
  void OnUseHeaders();
  void OnLeaveHeader() { Reformat(kOptHeaderMargin); }
  void OnLeaveFooter() { Reformat(kOptFooterMargin); }

 private:
  void Reformat(int id);
  bool first_filled_ = false;

  DECLARE_MESSAGE_MAP()
};

class QmDocumentNotesPPage : public kro::ui::CPropertyPage {
 public:
  explicit QmDocumentNotesPPage(DocRecord* doc) : kro::ui::CPropertyPage(kNotesPageTemplate), doc_(doc) {}
  // From the document's note settings, and back into them on OK (then the
  // notes are rebuilt); true when OK changed something.
  void Fill();
  bool Store();

  int placement = 0;  // 0 footnotes, 1 endnotes
  UINT start = 1;
  int style = -1;  // index in the document's style list

 protected:
  void DoDataExchange(kro::ui::CDataExchange* pDX) override;

 private:
  DocRecord* doc_;
};

// Runs the sheet over the two blocks (filled by the caller's Get): fills
// the pages, runs modally, and on OK reads the pages back into the blocks
// and stores the Notes page. *options_changed tells that the Options page
// differs from what it was given. IDOK or IDCANCEL.
int PageSetupSheetRun(DocRecord* doc, const char* caption, PageSetupData* page, DocOptionsData* options,
                      int32_t* options_changed);

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_PAGE_SETUP_SHEET_H_
