// Helpers for the tests of the GUI layer: a fixture that runs each test on
// both toolkits.
#ifndef PLATFORM_UI_TESTUTIL_H_
#define PLATFORM_UI_TESTUTIL_H_

#include <gtest/gtest.h>

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>

#include <string>

#include "platform/ui/wx_start.h"
#include "platform/win/prompts.h"

namespace kro::ui::testing {

// Starts the toolkit of the test's parameter on the test's thread and stops it
// at the end. A wx case is skipped when no display can be opened.
class GuiTest : public ::testing::TestWithParam<GuiToolkit> {
 protected:
  void SetUp() override {
    win::prompt_script::Reset();
    const GuiToolkit got = StartGui(GetParam() == GuiToolkit::kWx ? GuiChoice::kWx : GuiChoice::kHeadless);
    if (got == GuiToolkit::kNone) GTEST_SKIP() << "no display";
    ASSERT_EQ(got, GetParam());
  }
  void TearDown() override {
    StopGui();
    win::prompt_script::Reset();
  }
  GuiToolkit Toolkit() const { return GetParam(); }
};

// The whole screen of the wx display as an image.
inline wxImage ScreenImage() {
  wxScreenDC screen;
  const wxSize size = screen.GetSize();
  wxBitmap shot(size.x, size.y);
  {
    wxMemoryDC memory(shot);
    memory.Blit(0, 0, size.x, size.y, &screen, 0, 0);
  }
  return shot.ConvertToImage();
}

inline std::string ToolkitName(const ::testing::TestParamInfo<GuiToolkit>& info) {
  return info.param == GuiToolkit::kWx ? "Wx" : "Headless";
}

}  // namespace kro::ui::testing

#endif  // PLATFORM_UI_TESTUTIL_H_
