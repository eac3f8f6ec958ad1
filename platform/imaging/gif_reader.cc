// GIF through giflib: the first frame on the logical screen, its
// transparent colour showing white. Interlaced frames are put in order.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "platform/imaging/picture.h"
#include "platform/imaging/picture_canvas.h"

namespace imaging {
namespace {

// The unread part of the file's bytes; `at` never passes the end, so the subtraction in ReadMemory
// cannot wrap.
struct MemoryInput {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
};

// The giflib read callback. It copies what is left when less than `length` remains, and giflib
// takes the short count as a read error, which is how truncated files come to light.
int ReadMemory(GifFileType* gif, GifByteType* out, int length) {
  auto* in = static_cast<MemoryInput*>(gif->UserData);
  const std::size_t n =
      std::min<std::size_t>(static_cast<std::size_t>(std::max(length, 0)), in->bytes.size() - in->at);
  if (n > 0) std::memcpy(out, in->bytes.data() + in->at, n);
  in->at += n;
  return static_cast<int>(n);
}

// Lets unique_ptr close the decoder on every return path; the close status is dropped because the
// result is already decided by then.
struct GifCloser {
  void operator()(GifFileType* gif) const {
    int ignored;
    DGifCloseFile(gif, &ignored);
  }
};

// Returns false so that callers can report and leave in one statement. The reason in brackets is
// left out when giflib has no text for the code.
bool Fail(std::string* error, const char* what, int code) {
  const char* reason = GifErrorString(code);
  *error = std::string(what) + (reason ? std::string(" (") + reason + ")" : std::string()) + ".";
  return false;
}

}  // namespace

bool ReadGif(std::span<const std::uint8_t> bytes, Picture* picture, std::string* error) {
  // Declared before `gif` so that it is destroyed after it: the decoder keeps a pointer to it as
  // UserData.
  MemoryInput input{bytes, 0};
  int code = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&input, ReadMemory, &code));
  if (!gif) return Fail(error, "The GIF picture cannot be read", code);

  // No pixel index equals -1, so nothing is transparent until a graphics control block names a
  // colour.
  int transparent = -1;
  for (;;) {
    GifRecordType record;
    if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) {
      return Fail(error, "The GIF picture is damaged", gif->Error);
    }
    if (record == TERMINATE_RECORD_TYPE) {
      *error = "The GIF picture has no image.";
      return false;
    }
    if (record == EXTENSION_RECORD_TYPE) {
      int kind;
      GifByteType* block;
      if (DGifGetExtension(gif.get(), &kind, &block) == GIF_ERROR) {
        return Fail(error, "The GIF picture is damaged", gif->Error);
      }
      bool first = true;
      // The whole chain of sub-blocks has to be read, even for extensions of no interest, to reach
      // the next record. Each block starts with its length byte, and giflib returns null after the
      // last one.
      while (block) {
        if (first && kind == GRAPHICS_EXT_FUNC_CODE) {
          GraphicsControlBlock control;
          if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
            transparent = control.TransparentColor;
          }
        }
        first = false;
        if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) {
          return Fail(error, "The GIF picture is damaged", gif->Error);
        }
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) {
      return Fail(error, "The GIF picture is damaged", gif->Error);
    }
    const GifImageDesc& desc = gif->Image;
    // The frame's own colour table takes precedence over the screen's.
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!map || map->ColorCount <= 0) {
      *error = "The GIF picture has no colour table.";
      return false;
    }
    const std::int64_t left = desc.Left, top = desc.Top, fw = desc.Width, fh = desc.Height;
    // Checked before the sums and the line buffer below, which are sized from these values.
    if (fw <= 0 || fh <= 0 || fw > kMaxPictureSide || fh > kMaxPictureSide) {
      *error = "The GIF picture's frame size is damaged.";
      return false;
    }
    // The screen holds the frame; a screen too small grows to the frame.
    const std::int64_t width = std::max<std::int64_t>(gif->SWidth, left + fw);
    // For example, a screen 100 high with a frame of 90 rows starting at 20 gives a height of 110,
    // so every frame row fits the canvas.
    const std::int64_t height = std::max<std::int64_t>(gif->SHeight, top + fh);
    std::unique_ptr<gdi::Dib> dib = NewPictureCanvas(width, height, 8, error);
    if (!dib) return false;
    std::vector<GifPixelType> line(static_cast<std::size_t>(fw));
    // Decodes the next line of the stream and places it at frame row `row`. The stream can only be
    // read forward, so the calls must follow the order in which the file stores its rows.
    auto put_row = [&](int row) -> bool {
      if (DGifGetLine(gif.get(), line.data(), static_cast<int>(fw)) == GIF_ERROR) {
        return Fail(error, "The GIF picture is truncated", gif->Error);
      }
      std::uint32_t* out = PictureRow(*dib, static_cast<int>(top + row)) + left;
      for (std::int64_t x = 0; x < fw; ++x) {
        const int index = line[x];
        // Leaves the canvas as it was made. Because this test comes first, a transparent index
        // outside the colour table is accepted.
        if (index == transparent) continue;
        if (index >= map->ColorCount) {
          *error = "The GIF picture uses a colour outside its colour table.";
          return false;
        }
        const GifColorType& c = map->Colors[index];
        out[x] = PixelWord(c.Red, c.Green, c.Blue);
      }
      return true;
    };
    if (desc.Interlace) {
      static const int kStart[] = {0, 4, 2, 1};
      static const int kStep[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass) {
        // Four passes fill in the gaps. With 10 rows the stream holds 0 and 8, then 4, then 2 and
        // 6, then 1, 3, 5, 7 and 9. A pass whose start lies beyond a short frame reads nothing.
        for (std::int64_t row = kStart[pass]; row < fh; row += kStep[pass]) {
          if (!put_row(static_cast<int>(row))) return false;
        }
      }
    } else {
      for (std::int64_t row = 0; row < fh; ++row) {
        if (!put_row(static_cast<int>(row))) return false;
      }
    }
    FinishPictureCanvas(*dib);
    picture->dib = std::move(dib);
    // The depth is that of the colour table in use, which may be the frame's own.
    picture->source_bits = map->BitsPerPixel;
    picture->x_ppi = picture->y_ppi = 0;
    return true;
  }
}

}  // namespace imaging
