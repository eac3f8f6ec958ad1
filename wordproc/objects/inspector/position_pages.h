// The Position pages: where an object lies and how big it is. Left and top
// are shown from the page's edge (the stored coordinate plus the margin);
// every field commits when the user leaves it; a locked object's fields are
// disabled.
#ifndef WORDPROC_OBJECTS_INSPECTOR_POSITION_PAGES_H_
#define WORDPROC_OBJECTS_INSPECTOR_POSITION_PAGES_H_

#include <string>

#include "wordproc/objects/inspector/object_page.h"

namespace scrivane {

// Templates and controls.
inline constexpr UINT kCirclePositionTemplate = 188;
inline constexpr UINT kEllipsePositionTemplate = 1558;
inline constexpr UINT kRegPolyPositionTemplate = 1560;
inline constexpr UINT kPicturePositionTemplate = 1573;
inline constexpr int kLeftField = 1124;
inline constexpr int kTopField = 1125;
inline constexpr int kDiameterField = 1126;
inline constexpr int kAngleField = 1127;
inline constexpr int kWidthField = 1130;
inline constexpr int kHeightField = 1131;
inline constexpr int kSidesField = 1132;
inline constexpr int kKeepProportionsBox = 1145;

// Slots the position pages edit beyond the four common ones.
inline constexpr int32_t kAngleSlot = 9;            // regular polygon, 16.16 degrees
inline constexpr int32_t kSidesSlot = 10;           // regular polygon
inline constexpr int32_t kKeepProportionsSlot = 9;  // picture, one byte

// What the four pages share: left and top.
class QmPositionPage : public QmObjectPage {
 public:
  QmPositionPage(UINT template_id, const DWORD* help) : QmObjectPage(template_id, kPageKindPosition, help) {}

  std::string m_strLeft;
  std::string m_strTop;
  BOOL m_bLocked = FALSE;

 protected:
  void OnKillFocusLeft();
  void OnKillFocusTop();
  // Binds and exchanges left and top.
  void ExchangeLeftTop(kro::ui::CDataExchange* pDX);
  // A diameter: compared with the width, written to width and height at once.
  void CommitDiameter(std::string& field);

  kro::ui::CDialogItem* m_editLeft = nullptr;
  kro::ui::CDialogItem* m_editTop = nullptr;
};

class QmCirclePositionPPage : public QmPositionPage {
  DECLARE_DYNCREATE(QmCirclePositionPPage)

 public:
  QmCirclePositionPPage();
  std::string m_strDiameter;

 protected:
  void DoDataExchange(kro::ui::CDataExchange* pDX) override;
  void OnKillFocusDiameter();
  kro::ui::CDialogItem* m_editDiameter = nullptr;
  DECLARE_MESSAGE_MAP()
};

class QmEllipsePositionPPage : public QmPositionPage {
  DECLARE_DYNCREATE(QmEllipsePositionPPage)

 public:
  QmEllipsePositionPPage();
  std::string m_strHeight;
  std::string m_strWidth;

 protected:
  QmEllipsePositionPPage(UINT template_id, const DWORD* help) : QmPositionPage(template_id, help) {}
  void DoDataExchange(kro::ui::CDataExchange* pDX) override;
  void OnKillFocusWidth();
  void OnKillFocusHeight();
  kro::ui::CDialogItem* m_editWidth = nullptr;
  kro::ui::CDialogItem* m_editHeight = nullptr;
  DECLARE_MESSAGE_MAP()
};

class QmPicturePositionPPage : public QmEllipsePositionPPage {
  DECLARE_DYNCREATE(QmPicturePositionPPage)

 public:
  QmPicturePositionPPage();
  int m_nKeepProportions = 0;

 protected:
  void DoDataExchange(kro::ui::CDataExchange* pDX) override;
  void OnKeepProportions();
  kro::ui::CDialogItem* m_checkKeep = nullptr;
  DECLARE_MESSAGE_MAP()
};

class QmRegPolyPositionPPage : public QmPositionPage {
  DECLARE_DYNCREATE(QmRegPolyPositionPPage)

 public:
  QmRegPolyPositionPPage();
  std::string m_strDiameter;
  UINT m_nSides = 0;
  std::string m_strAngle;

 protected:
  void DoDataExchange(kro::ui::CDataExchange* pDX) override;
  void OnKillFocusAngle();
  void OnKillFocusDiameter();
  void OnKillFocusSides();
  kro::ui::CDialogItem* m_editSides = nullptr;
  kro::ui::CDialogItem* m_editAngle = nullptr;
  kro::ui::CDialogItem* m_editDiameter = nullptr;
  DECLARE_MESSAGE_MAP()
};

}  // namespace scrivane

#endif  // WORDPROC_OBJECTS_INSPECTOR_POSITION_PAGES_H_
