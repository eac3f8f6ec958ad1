// The Style pages: how an object is drawn. Fill, border and line colours come
// from the document palette's colour lists, the thickness from an editable
// combo, the border style from the 'BRDR' attribute and the line style from a
// byte. Every choice applies at once; style pages ignore the object's lock.
#ifndef WORDPROC_OBJECTS_INSPECTOR_STYLE_PAGES_H_
#define WORDPROC_OBJECTS_INSPECTOR_STYLE_PAGES_H_

#include <string>

#include "wordproc/objects/colours.h"
#include "wordproc/objects/inspector/object_page.h"

namespace scrivane {

inline constexpr UINT kCircleStyleTemplate = 1557;
inline constexpr UINT kCurveStyleTemplate = 1559;
inline constexpr UINT kRectangleStyleTemplate = 1561;
inline constexpr UINT kLineStyleTemplate = 1564;
inline constexpr UINT kPictureStyleTemplate = 1577;
inline constexpr int kColourCombo = 1129;  // fill colour, or a line's colour
inline constexpr int kBorderColourCombo = 1130;
inline constexpr int kThicknessCombo = 1131;
inline constexpr int kBorderStyleCombo = 1132;
inline constexpr int kLineStyleCombo = 1134;

// A thickness text: "None" (any case) 0, "Hairline" 1, otherwise points. False
// for a text that is none of these.
bool ParseThickness(const std::string& text, int32_t* thickness);

// The pages with colour combos and thickness combos: the style pages and the
// grid options page.
class QmColourPage : public QmObjectPage {
 protected:
  using QmObjectPage::QmObjectPage;
  // Refills a colour combo from its list in the load direction.
  void ExchangeColour(kro::ui::CDataExchange* pDX, int id, int& index, ColourList* list);
  // Sets a colour from a combo; a refused or unchanged choice puts the old one back.
  void ChooseColour(int& index, int32_t slot, bool fill);
  // The thickness combo `id` chose an item, or its typed text was left.
  void ChosenThickness(int id, std::string& text, int32_t slot);
  void CommitThickness(std::string& text, int32_t slot);
};

// What the five pages share; each page says which controls it has and which
// slots they edit (some depend on the object's type).
class QmStylePage : public QmColourPage {
 public:
  void FillFromObject() override;

  std::string m_strThickness;
  int m_nColour = -1;        // combo 1129: a fill (led by "Transparent") or a line colour
  int m_nBorderColour = -1;  // combo 1130
  int m_nBorderStyle = -1;   // combo 1132
  int m_nLineStyle = -1;     // combo 1134
  ColourList* m_pColourList = nullptr;
  ColourList* m_pBorderList = nullptr;

 protected:
  struct Layout {
    bool colour;         // 1129
    bool fill;           // 1129 is a fill (kind 1 list, shifted by one)
    bool border_colour;  // 1130
    bool border_style;   // 1132
    bool line_style;     // 1134
  };
  QmStylePage(UINT template_id, const DWORD* help, Layout layout)
      : QmColourPage(template_id, kPageKindStyle, help), m_layout(layout) {}

  // The slots of this page's object.
  virtual int32_t ColourSlot() const { return 7; }
  virtual int32_t ThicknessSlot() const { return 8; }
  static constexpr int32_t kBorderColourSlot = 7;
  static constexpr int32_t kStyleSlot = 6;

  void DoDataExchange(kro::ui::CDataExchange* pDX) override;
  bool SampleOf(UINT id, int item, SampleItem* sample) override;

  void OnSelChangeColour();
  void OnSelChangeBorderColour();
  void OnSelChangeThickness();
  void OnKillFocusThickness();
  void OnSelChangeBorderStyle();
  void OnSelChangeLineStyle();

  DECLARE_MESSAGE_MAP()

 private:
  Layout m_layout;
};

class QmCircleStylePPage : public QmStylePage {
  DECLARE_DYNCREATE(QmCircleStylePPage)

 public:
  QmCircleStylePPage();

 protected:
  int32_t ColourSlot() const override;
};

class QmRectangleStylePPage : public QmStylePage {
  DECLARE_DYNCREATE(QmRectangleStylePPage)

 public:
  QmRectangleStylePPage();

 protected:
  int32_t ColourSlot() const override;
};

class QmPictureStylePPage : public QmStylePage {
  DECLARE_DYNCREATE(QmPictureStylePPage)

 public:
  QmPictureStylePPage();
};

class QmLineStylePPage : public QmStylePage {
  DECLARE_DYNCREATE(QmLineStylePPage)

 public:
  QmLineStylePPage();
};

class QmCurveStylePPage : public QmStylePage {
  DECLARE_DYNCREATE(QmCurveStylePPage)

 public:
  QmCurveStylePPage();

 protected:
  int32_t ColourSlot() const override { return 6; }
  int32_t ThicknessSlot() const override { return 7; }
};

}  // namespace scrivane

#endif  // WORDPROC_OBJECTS_INSPECTOR_STYLE_PAGES_H_
