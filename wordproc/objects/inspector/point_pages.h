// The point pages of lines and curves: a start, end or control point shown
// from the page's edge, and a line's arrowheads. Points move through the
// object's own messages, so that the shape keeps its other points; a locked
// object's coordinates are disabled, its arrowheads are not.
#ifndef WORDPROC_OBJECTS_INSPECTOR_POINT_PAGES_H_
#define WORDPROC_OBJECTS_INSPECTOR_POINT_PAGES_H_

#include <memory>
#include <string>

#include "platform/gdi/bitmap.h"
#include "wordproc/objects/inspector/object_page.h"

namespace scrivane {

inline constexpr UINT kLineStartTemplate = 1562;
inline constexpr UINT kLineEndTemplate = 1563;
inline constexpr UINT kCurveStartTemplate = 1565;
inline constexpr UINT kCurveEndTemplate = 1566;
inline constexpr UINT kCurveControlTemplate = 1567;
inline constexpr int kPointLeftField = 1124;
inline constexpr int kPointTopField = 1125;
inline constexpr int kArrowheadCombo = 1133;

inline constexpr int32_t kStartArrowSlot = 9;
inline constexpr int32_t kEndArrowSlot = 10;
// The control point in a curve's private data: its sixth and seventh words.
inline constexpr int kControlWordX = 5;
inline constexpr int kControlWordY = 6;

enum class PagePoint { kStart, kEnd, kControl };

class QmPointPage : public QmObjectPage {
 public:
  void FillFromObject() override;
  PagePoint point() const { return m_point; }

  std::string m_strLeft;
  std::string m_strTop;
  BOOL m_bLocked = FALSE;

 protected:
  QmPointPage(UINT template_id, PageKind kind, const DWORD* help, PagePoint point)
      : QmObjectPage(template_id, kind, help), m_point(point) {}
  void DoDataExchange(kro::ui::CDataExchange* pDX) override;
  void OnKillFocusLeft();
  void OnKillFocusTop();
  // The page's point in stored coordinates.
  bool StoredPoint(int32_t* x, int32_t* y) const;
  void CommitCoordinate(std::string& field, bool horizontal);
  kro::ui::CDialogItem* m_editLeft = nullptr;
  kro::ui::CDialogItem* m_editTop = nullptr;
  DECLARE_MESSAGE_MAP()

 private:
  PagePoint m_point;
};

// A line's start or end: the point and its arrowhead.
class QmLinePointPage : public QmPointPage {
 public:
  void FillFromObject() override;
  int m_nArrowhead = -1;

 protected:
  QmLinePointPage(UINT template_id, PageKind kind, const DWORD* help, PagePoint point, int32_t arrow_slot);
  void DoDataExchange(kro::ui::CDataExchange* pDX) override;
  bool SampleOf(UINT id, int item, SampleItem* sample) override;
  void OnSelChangeArrowhead();
  DECLARE_MESSAGE_MAP()

 private:
  int32_t m_arrowSlot;
  std::unique_ptr<gdi::Bitmap> m_arrowheads;
};

class QmLineStartPPage : public QmLinePointPage {
  DECLARE_DYNCREATE(QmLineStartPPage)

 public:
  QmLineStartPPage();
};

class QmLineEndPPage : public QmLinePointPage {
  DECLARE_DYNCREATE(QmLineEndPPage)

 public:
  QmLineEndPPage();
};

class QmCurveStartPPage : public QmPointPage {
  DECLARE_DYNCREATE(QmCurveStartPPage)

 public:
  QmCurveStartPPage();
};

class QmCurveEndPPage : public QmPointPage {
  DECLARE_DYNCREATE(QmCurveEndPPage)

 public:
  QmCurveEndPPage();
};

class QmCurveControlPPage : public QmPointPage {
  DECLARE_DYNCREATE(QmCurveControlPPage)

 public:
  QmCurveControlPPage();
};

}  // namespace scrivane

#endif  // WORDPROC_OBJECTS_INSPECTOR_POINT_PAGES_H_
