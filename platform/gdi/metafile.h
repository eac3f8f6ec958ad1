// Recorded pictures (the stand-in for enhanced metafiles): drawing recorded
// through a device context once, played back scaled into any rectangle.
#ifndef PLATFORM_GDI_METAFILE_H_
#define PLATFORM_GDI_METAFILE_H_

#include <memory>

#include "platform/gdi/types.h"

typedef struct _cairo_surface cairo_surface_t;

namespace gdi {

class Dc;

class Metafile {
 public:
  ~Metafile();
  Metafile(const Metafile&) = delete;
  Metafile& operator=(const Metafile&) = delete;

  // A copy of the picture; null when it cannot be made.
  std::unique_ptr<Metafile> Clone() const;
  // The picture's frame in device pixels of the device it was recorded for.
  const Rect& bounds() const { return bounds_; }
  int dpi() const { return dpi_; }
  // Palette entries the picture carries (none: no palette device).
  int palette_entries() const { return 0; }
  // Plays the picture scaled so that its frame fills `dest` (logical units
  // of `dc`). Nothing for an empty rectangle.
  void Play(Dc& dc, const Rect& dest) const;
  cairo_surface_t* surface() const { return surface_; }

 private:
  friend class MetafileRecorder;
  Metafile(cairo_surface_t* surface, const Rect& bounds, int dpi);
  cairo_surface_t* surface_;
  Rect bounds_;
  int dpi_;
};

// Records a picture: draw into dc(), then Close() gives the metafile.
class MetafileRecorder {
 public:
  // `bounds` is the frame in device pixels at `dpi` pixels per inch.
  MetafileRecorder(const Rect& bounds, int dpi = 96);
  ~MetafileRecorder();
  MetafileRecorder(const MetafileRecorder&) = delete;
  MetafileRecorder& operator=(const MetafileRecorder&) = delete;

  Dc& dc() { return *dc_; }
  // Ends the recording; the recorder's device context must not be used after.
  std::unique_ptr<Metafile> Close();

 private:
  Rect bounds_;
  int dpi_;
  cairo_surface_t* surface_;
  std::unique_ptr<Dc> dc_;
};

}  // namespace gdi

#endif  // PLATFORM_GDI_METAFILE_H_
