// The text frame's own pages: its inner margins, and its columns (number and
// gap). Every field applies as the user leaves it, and the frame lays its
// text out again as its slots change.
#ifndef WORDPROC_OBJECTS_INSPECTOR_TEXT_FRAME_PAGES_H_
#define WORDPROC_OBJECTS_INSPECTOR_TEXT_FRAME_PAGES_H_

#include <string>

#include "wordproc/objects/inspector/object_page.h"

namespace scrivane {

inline constexpr UINT kTextFrameMarginsTemplate = 1568;
inline constexpr UINT kTextFrameColumnsTemplate = 1569;
// These ids tie the exchange and the message maps to the dialog templates. The help tables in the
// .cc file repeat them as literals.
inline constexpr int kMarginLeftField = 1135;
inline constexpr int kMarginRightField = 1136;
inline constexpr int kMarginTopField = 1137;
inline constexpr int kMarginBottomField = 1138;
inline constexpr int kColumnCountField = 1139;
inline constexpr int kColumnGapField = 1140;

// Filling and committing use the same slot constants, so a field is written back to the slot it
// was read from.
inline constexpr int32_t kFrameTopMarginSlot = 10;
inline constexpr int32_t kFrameBottomMarginSlot = 11;
inline constexpr int32_t kFrameLeftMarginSlot = 12;
inline constexpr int32_t kFrameRightMarginSlot = 13;
inline constexpr int32_t kFrameColumnsSlot = 14;
inline constexpr int32_t kFrameGapSlot = 15;
// Both limits are inclusive: 1 and 30 columns are accepted, 0 and 31 are not. The exchange and the
// kill-focus handler both test them.
inline constexpr int kMinColumns = 1;
inline constexpr int kMaxColumns = 30;

class QmTextFrameMarginsPPage : public QmObjectPage {
  DECLARE_DYNCREATE(QmTextFrameMarginsPPage)

 public:
  QmTextFrameMarginsPPage();
  void FillFromObject() override;

  // Margins are held as the text shown in the fields; the numeric lengths stay in the object's
  // slots.
  std::string m_strBottom;
  std::string m_strLeft;
  std::string m_strRight;
  std::string m_strTop;

 protected:
  void DoDataExchange(kro::ui::CDataExchange* pDX) override;
  void OnKillFocusBottom();
  void OnKillFocusLeft();
  void OnKillFocusRight();
  void OnKillFocusTop();
  DECLARE_MESSAGE_MAP()
};

class QmTextFrameColumnsPPage : public QmObjectPage {
  DECLARE_DYNCREATE(QmTextFrameColumnsPPage)

 public:
  QmTextFrameColumnsPPage();
  void FillFromObject() override;

  std::string m_strGap;
  // The starting 0 lies below kMinColumns, so OnKillFocusNumber would not write it to a frame.
  UINT m_nNumber = 0;

 protected:
  void DoDataExchange(kro::ui::CDataExchange* pDX) override;
  void OnKillFocusGap();
  void OnKillFocusNumber();
  DECLARE_MESSAGE_MAP()
};

}  // namespace scrivane

#endif  // WORDPROC_OBJECTS_INSPECTOR_TEXT_FRAME_PAGES_H_
