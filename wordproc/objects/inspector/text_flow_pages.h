// The Text Flow pages: how the text of text frames flows round an object
// (the repel mode in slot 4) and at what distance (the stand-off, slot 5).
#ifndef WORDPROC_OBJECTS_INSPECTOR_TEXT_FLOW_PAGES_H_
#define WORDPROC_OBJECTS_INSPECTOR_TEXT_FLOW_PAGES_H_

#include <string>

#include "wordproc/objects/inspector/object_page.h"

namespace scrivane {

inline constexpr UINT kCircleTextflowTemplate = 1556;
inline constexpr UINT kGroupTextFlowTemplate = 1570;
inline constexpr UINT kRectangleTextFlowTemplate = 1575;
inline constexpr int kFlowList = 1128;
inline constexpr int kStandOffField = 1127;
inline constexpr int kMembersField = 1129;

inline constexpr int32_t kRepelSlot = 4;
inline constexpr int32_t kStandOffSlot = 5;

// The list index a stored repel value shows as (5 as 3, 6 as 4), and back.
int32_t FlowIndexOfMode(int32_t mode);
int32_t FlowModeOfIndex(int32_t index);

// What the three pages share.
class QmTextFlowPage : public QmObjectPage {
 public:
  int m_nFlow = -1;
  std::string m_strStandOff;

 protected:
  // `contours`: the list offers the two contour modes; `rewrite_equal`: a
  // stand-off equal to the current one is written back in the current unit.
  QmTextFlowPage(UINT template_id, const DWORD* help, bool contours, bool rewrite_equal)
      : QmObjectPage(template_id, kPageKindTextFlow, help), m_contours(contours), m_rewrite(rewrite_equal) {}
  void ExchangeFlow(kro::ui::CDataExchange* pDX);
  void OnSelChangeFlow();
  void OnKillFocusStandOff();
  kro::ui::CDialogItem* m_comboFlow = nullptr;
  kro::ui::CDialogItem* m_editStandOff = nullptr;

 private:
  bool m_contours;
  bool m_rewrite;
};

class QmCircleTextflowPPage : public QmTextFlowPage {
  DECLARE_DYNCREATE(QmCircleTextflowPPage)

 public:
  QmCircleTextflowPPage();

 protected:
  void DoDataExchange(kro::ui::CDataExchange* pDX) override;
  DECLARE_MESSAGE_MAP()
};

class QmRectangleTextFlowPPage : public QmTextFlowPage {
  DECLARE_DYNCREATE(QmRectangleTextFlowPPage)

 public:
  QmRectangleTextFlowPPage();

 protected:
  void DoDataExchange(kro::ui::CDataExchange* pDX) override;
  DECLARE_MESSAGE_MAP()
};

class QmGroupTextFlowPPage : public QmTextFlowPage {
  DECLARE_DYNCREATE(QmGroupTextFlowPPage)

 public:
  QmGroupTextFlowPPage();
  int m_nObjects = 0;

 protected:
  void DoDataExchange(kro::ui::CDataExchange* pDX) override;
  kro::ui::CDialogItem* m_editObjects = nullptr;
  DECLARE_MESSAGE_MAP()
};

}  // namespace scrivane

#endif  // WORDPROC_OBJECTS_INSPECTOR_TEXT_FLOW_PAGES_H_
