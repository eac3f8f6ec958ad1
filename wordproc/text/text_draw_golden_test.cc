// A three-page story in two columns drawn at 100 % on the screen, checked
// against pictures kept in testdata; and the same pages printed to PDF.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/gdraw.h"
#include "core/objects.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/text/testing/layout_fixture.h"
#include "wordproc/text/text_draw.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_layout.h"

namespace scrivane::testing {
namespace {

constexpr int32_t kPixel = 750;    // internal units per pixel at 100 %
constexpr int32_t kBorder = 7200;  // drawn round each frame
// A pixel differs when a channel is this far off; a page matches when at
// most this share of its pixels differ.
constexpr int kChannelTolerance = 48;
constexpr double kPixelShare = 0.005;

class GoldenTest : public LayoutTest {
 protected:
  std::vector<Object*> Pages() {
    FrameGeometry geometry;
    geometry.width = 288000;  // 4 by 3 inches
    geometry.height = 216000;
    geometry.columns = 2;
    std::vector<Object*> frames;
    for (int i = 0; i < 3; ++i) {
      frames.push_back(NewFrame(geometry));
      if (i > 0) {
        EXPECT_EQ(SendFrame(frames[i - 1], kMsgLink, frames[i], 0), 0);
      }
    }
    TextStory* s = FrameStory(frames[0]);
    std::mt19937 rng(3);
    std::vector<std::string> texts;
    for (int i = 0; i < 12; ++i) texts.push_back(Words(rng, 22));
    EXPECT_EQ(StoryBuild(s, frames[0], InBlocks(texts)), 0);
    Plain(s);
    LayOutAll(s);
    return frames;
  }

  // Draws one frame as the page view does: white paper, then message 0.
  void DrawFrame(Object* frame, gdi::Dc* target, int32_t kind) {
    GInfo page = g;
    page.dc = target;
    page.kind = kind;
    page.pixel_x = page.pixel_y = kPixel;
    page.origin_x = kBorder - frame->bounds.left;
    page.origin_y = kBorder - frame->bounds.top;
    page.clip_left = page.clip_top = 0;
    page.clip_right = (frame->bounds.right - frame->bounds.left + 2 * kBorder) / kPixel;
    page.clip_bottom = (frame->bounds.bottom - frame->bounds.top + 2 * kBorder) / kPixel;
    GRect paper{frame->bounds.left - kBorder, frame->bounds.top - kBorder, frame->bounds.right + kBorder,
                frame->bounds.bottom + kBorder};
    GFillRect(&page, &paper, 0xFFFFFF);
    KRODrawRecord draw{&page, frame->bounds, 0};
    EXPECT_EQ(SendFrame(frame, KROMsgDraw, &draw, 2), 0);
  }

  static int Width(Object* frame) {
    return (frame->bounds.right - frame->bounds.left + 2 * kBorder) / kPixel + 1;
  }
  static int Height(Object* frame) {
    return (frame->bounds.bottom - frame->bounds.top + 2 * kBorder) / kPixel + 1;
  }
};

// The share of pixels of dc that differ from the picture at path; -1 when
// the picture cannot be read or has another size.
double Differing(const gdi::Dc& dc, int width, int height, const std::string& path) {
  cairo_surface_t* golden = cairo_image_surface_create_from_png(path.c_str());
  if (cairo_surface_status(golden) != CAIRO_STATUS_SUCCESS ||
      cairo_image_surface_get_width(golden) != width || cairo_image_surface_get_height(golden) != height) {
    cairo_surface_destroy(golden);
    return -1;
  }
  cairo_surface_flush(golden);
  const unsigned char* data = cairo_image_surface_get_data(golden);
  const int stride = cairo_image_surface_get_stride(golden);
  long differing = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t want = *reinterpret_cast<const uint32_t*>(data + y * stride + 4 * x);
      const gdi::Colour got = dc.Pixel(x, y);
      const int channels[3][2] = {{static_cast<int>((want >> 16) & 0xFF), gdi::RedOf(got)},
                                  {static_cast<int>((want >> 8) & 0xFF), gdi::GreenOf(got)},
                                  {static_cast<int>(want & 0xFF), gdi::BlueOf(got)}};
      for (const auto& c : channels)
        if (std::abs(c[0] - c[1]) > kChannelTolerance) {
          ++differing;
          break;
        }
    }
  cairo_surface_destroy(golden);
  return static_cast<double>(differing) / (static_cast<double>(width) * height);
}

TEST_F(GoldenTest, ThreePagesInTwoColumnsMatchTheirPictures) {
  std::vector<Object*> frames = Pages();
  TextStory* s = FrameStory(frames[0]);
  ASSERT_EQ(s->frames_needed, 3);
  record->show_margins = 1;
  for (size_t i = 0; i < frames.size(); ++i) {
    auto image = gdi::Dc::CreateImage(Width(frames[i]), Height(frames[i]));
    ASSERT_NE(image, nullptr);
    DrawFrame(frames[i], image.get(), 0);
    const std::string name = "three_pages_" + std::to_string(i) + ".png";
    // Beside the test output for a person to look at, and to take as the
    // new picture when the drawing changes on purpose.
    ASSERT_TRUE(image->WritePng(std::string(KRO_TEST_OUTPUT) + "/" + name));
    const double share =
        Differing(*image, Width(frames[i]), Height(frames[i]), std::string(KRO_TEST_DATA) + "/" + name);
    EXPECT_GE(share, 0) << name << " is missing from testdata or of another size: see " << KRO_TEST_OUTPUT;
    EXPECT_LE(share, kPixelShare) << name;
  }
  // The same pages printed: one PDF page each.
  auto pdf = gdi::Dc::CreatePdf(std::string(KRO_TEST_OUTPUT) + "/three_pages.pdf", Width(frames[0]),
                                Height(frames[0]), 96);
  ASSERT_NE(pdf, nullptr);
  for (Object* frame : frames) {
    DrawFrame(frame, pdf.get(), 1);
    pdf->EndPage();
  }
  EXPECT_TRUE(pdf->Finish());
}

}  // namespace
}  // namespace scrivane::testing
