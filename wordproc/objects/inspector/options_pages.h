// The Options pages: a table's grid lines (colour and thickness), and whether
// a picture is kept in the document or linked to its file.
#ifndef WORDPROC_OBJECTS_INSPECTOR_OPTIONS_PAGES_H_
#define WORDPROC_OBJECTS_INSPECTOR_OPTIONS_PAGES_H_

#include <string>

#include "wordproc/objects/inspector/style_pages.h"

namespace scrivane {

inline constexpr UINT kGridOptionsTemplate = 2003;
inline constexpr UINT kPictureOptionsTemplate = 1574;
inline constexpr int kGridColourCombo = 1294;
inline constexpr int kGridThicknessCombo = 1296;
inline constexpr int kLinkCombo = 1146;
inline constexpr int kFileNameField = 1147;
inline constexpr int kSummaryField = 1148;

inline constexpr int32_t kGridColourSlot = 11;
inline constexpr int32_t kGridThicknessSlot = 12;
inline constexpr int32_t kPictureLinkSlot = 12;
inline constexpr int32_t kPictureSummarySlot = 13;

class QmGridOptionsPPage : public QmColourPage {
  DECLARE_DYNCREATE(QmGridOptionsPPage)

 public:
  QmGridOptionsPPage();
  void FillFromObject() override;

  int m_nGridColour = -1;
  std::string m_strThickness;
  ColourList* m_pColourList = nullptr;

 protected:
  void DoDataExchange(kro::ui::CDataExchange* pDX) override;
  bool SampleOf(UINT id, int item, SampleItem* sample) override;
  void OnSelChangeColour();
  void OnSelChangeThickness();
  void OnKillFocusThickness();
  DECLARE_MESSAGE_MAP()
};

class QmPictureOptionsPPage : public QmObjectPage {
  DECLARE_DYNCREATE(QmPictureOptionsPPage)

 public:
  QmPictureOptionsPPage();
  void FillFromObject() override;

  int m_nLink = -1;
  std::string m_strFileName;
  std::string m_strSummary;

 protected:
  void DoDataExchange(kro::ui::CDataExchange* pDX) override;
  // Stores the link kind as a new 'LINK' value, so that the document knows
  // it changed.
  void OnSelChangeLink();
  DECLARE_MESSAGE_MAP()
};

}  // namespace scrivane

#endif  // WORDPROC_OBJECTS_INSPECTOR_OPTIONS_PAGES_H_
