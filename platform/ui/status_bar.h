// The status bar: panes given by command ids, each as wide as its resource
// text in the bar's font, with the CAP, NUM and SCRL
// indicators showing their text while the key is on. Pane 0 (ID_SEPARATOR)
// stretches over what the others leave.
#ifndef PLATFORM_UI_STATUS_BAR_H_
#define PLATFORM_UI_STATUS_BAR_H_

#include <string>
#include <vector>

#include "platform/ui/frame_wnd.h"

namespace kro::ui {

constexpr UINT ID_INDICATOR_EXT = 0xE700;
constexpr UINT ID_INDICATOR_CAPS = 0xE701;
constexpr UINT ID_INDICATOR_NUM = 0xE702;
constexpr UINT ID_INDICATOR_SCRL = 0xE703;
// Pane styles.
constexpr UINT SBPS_NORMAL = 0x0000;
constexpr UINT SBPS_NOBORDERS = 0x0100;
constexpr UINT SBPS_POPOUT = 0x0200;
constexpr UINT SBPS_DISABLED = 0x04000000;
constexpr UINT SBPS_STRETCH = 0x08000000;

class CStatusBar : public CWnd {
  DECLARE_DYNAMIC(CStatusBar)

 public:
  ~CStatusBar() override;
  // Attaches the bar to `pParentWnd` (its wx status bar on wx).
  BOOL Create(CFrameWnd* pParentWnd);
  // One pane per id; FALSE when `nIDCount` is not positive.
  BOOL SetIndicators(const UINT* lpIDArray, int nIDCount);
  BOOL SetPaneText(int nIndex, LPCSTR lpszNewText);
  std::string GetPaneText(int nIndex) const;
  void GetPaneInfo(int nIndex, UINT& nID, UINT& nStyle, int& cxWidth) const;
  int GetCount() const { return static_cast<int>(panes_.size()); }
  // Width of `text` in the bar's font, pixels (headless: the GUI font; on wx
  // the desktop font the bar shows).
  static int TextWidth(const std::string& text);
  int WidthFor(const std::string& text);
  // The frame is going: the bar forgets it.
  void OnFrameDestroyed() {
    frame_ = nullptr;
    SetParent(nullptr);
  }
  // Runs update-UI over the panes through the frame (indicators: key state).
  void OnUpdateCmdUI(CFrameWnd* pTarget);

 private:
  struct Pane {
    UINT id = 0;
    UINT style = SBPS_NORMAL;
    int width = 0;      // pixels, without the border
    std::string text;   // shown text
    std::string label;  // the resource text an indicator shows while on
  };
  void PushToWx();

  std::vector<Pane> panes_;
  CFrameWnd* frame_ = nullptr;
};

// Whether a toggle key is on: VK_CAPITAL, VK_NUMLOCK, VK_SCROLL (headless: never).
bool ToggleKeyOn(int virtual_key);

}  // namespace kro::ui

#endif  // PLATFORM_UI_STATUS_BAR_H_
