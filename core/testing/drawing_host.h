// A small stand-in for the program's drawing host, for the drawing layer's
// tests: a host record with a font list behind the four font callbacks, a
// page layout at a zoom, and a graphics handle prepared as the page view
// prepares its live handle, drawing into an image (or any) device context.
#ifndef CORE_TESTING_DRAWING_HOST_H_
#define CORE_TESTING_DRAWING_HOST_H_

#include <memory>
#include <vector>

#include "core/gdraw.h"
#include "core/gfont.h"
#include "platform/gdi/dc.h"

namespace kro::testing {

class DrawingHost {
 public:
  // A host at `zoom` percent on a display of 96 pixels per inch, drawing into
  // an image of width x height pixels.
  DrawingHost(int zoom, int width, int height);
  ~DrawingHost();
  DrawingHost(const DrawingHost&) = delete;
  DrawingHost& operator=(const DrawingHost&) = delete;

  // Draws into `dc` instead of the image (the host keeps no ownership).
  void UseDc(gdi::Dc* dc);
  // Sets the zoom as the view does: layout scale, handle pixel size, and the
  // fonts' tables and device fonts dropped.
  void SetZoom(int zoom);
  // Makes a font record the way the document would (its number by the host).
  GFont* Font(const char* face, int32_t size_points_x1000);

  // The host record, with the way back to its DrawingHost behind it.
  struct HostBlock {
    GHostRecord record{};
    DrawingHost* owner = nullptr;
  };
  HostBlock block;
  GHostRecord& host = block.record;
  PageLayout layout{};
  GInfo g{};
  void* world[1];  // a "document world" whose first field leads to the host record
  std::unique_ptr<gdi::Dc> image;
  std::vector<GFont*> fonts;  // the host's font list
  int max_fonts = 255;        // the create callback refuses beyond this many
  int freed = 0;              // records freed by the release callback

 private:
  static GFont* Create(const GFontSpec* spec, int32_t zero, GHostRecord* host);
  static void Release(GFont* font, GHostRecord* host);
  static GFont* Find(int32_t number, GHostRecord* host);
  static int32_t Number(GFont* font, GHostRecord* host);
  static DrawingHost* Of(GHostRecord* host);
};

}  // namespace kro::testing

#endif  // CORE_TESTING_DRAWING_HOST_H_
