// JPEG through libjpeg-turbo: colour, grey and CMYK (Adobe's inverted form
// included). libjpeg reports errors by a long jump that lands in the
// functions below, which hold nothing with a destructor.
#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include <bit>
#include <csetjmp>
#include <cstring>

#include "platform/imaging/picture.h"
#include "platform/imaging/picture_canvas.h"

namespace imaging {
namespace {

// Most scans a progressive picture may have: real ones have a dozen or so;
// more only burns time.
constexpr int kMaxScans = 200;
// Memory libjpeg may take beyond the pixels, in bytes.
constexpr long kMaxWorkMemory = 512l << 20;

// All a decode needs, plain data only (see the file comment).
struct JpegJob {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr errors;
  jpeg_progress_mgr progress;
  // Set anew by each function that calls libjpeg; a jump is valid only while the function that set
  // it is still running.
  std::jmp_buf jump;
  // Empty until a callback fills it; ReadJpeg adds it to the message when it is not.
  char error[JMSG_LENGTH_MAX];
  // True once the decompressor exists and so has to be destroyed.
  bool started;
  bool cmyk;
  bool adobe;
  std::uint32_t** rows;  // the Dib's rows
  JSAMPLE* cmyk_row;     // one CMYK row, width * 4 bytes
};

// libjpeg requires that this handler does not return. It saves the message in the job first, since
// the jump abandons the library's frames.
void OnErrorExit(j_common_ptr cinfo) {
  auto* job = reinterpret_cast<JpegJob*>(cinfo->client_data);
  (*cinfo->err->format_message)(cinfo, job->error);
  std::longjmp(job->jump, 1);
}
// Replaces the default handler, which would print to stderr.
void OnMessage(j_common_ptr) {}

// libjpeg calls this again and again while it decodes, which makes it the place to stop a small
// file that holds a huge number of scans.
void OnProgress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxScans) {
    auto* job = reinterpret_cast<JpegJob*>(cinfo->client_data);
    std::snprintf(job->error, sizeof job->error, "too many scans");
    std::longjmp(job->jump, 1);
  }
}

bool ReadJpegHeader(JpegJob* job, const std::uint8_t* data, std::size_t size) {
  if (setjmp(job->jump)) return false;
  jpeg_create_decompress(&job->cinfo);
  // Set only after creation returns: if creation itself jumps out, there is nothing for Destroy to
  // release.
  job->started = true;
  // The memory manager exists only after creation, and creation clears the structure apart from
  // err and client_data, so this limit and the progress hook must be set here.
  job->cinfo.mem->max_memory_to_use = kMaxWorkMemory;
  job->cinfo.progress = &job->progress;
  jpeg_mem_src(&job->cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&job->cinfo, TRUE);
  const J_COLOR_SPACE in = job->cinfo.jpeg_color_space;
  job->cmyk = in == JCS_CMYK || in == JCS_YCCK;
  job->adobe = job->cinfo.saw_Adobe_marker;
  // libjpeg converts YCCK to CMYK but not CMYK to RGB, so ReadJpegRows finishes those. Everything
  // else comes out as 4-byte BGRX, ready to be decoded straight into the Dib's rows.
  job->cinfo.out_color_space = job->cmyk ? JCS_CMYK : JCS_EXT_BGRX;
  return true;
}

bool ReadJpegRows(JpegJob* job) {
  // The jump target from ReadJpegHeader died when that function returned, so a new one is needed
  // before any further libjpeg call.
  if (setjmp(job->jump)) return false;
  jpeg_start_decompress(&job->cinfo);
  const JDIMENSION width = job->cinfo.output_width;
  while (job->cinfo.output_scanline < job->cinfo.output_height) {
    // Taken before the read, which advances output_scanline.
    const JDIMENSION y = job->cinfo.output_scanline;
    if (!job->cmyk) {
      JSAMPROW row = reinterpret_cast<JSAMPROW>(job->rows[y]);
      jpeg_read_scanlines(&job->cinfo, &row, 1);
      continue;
    }
    JSAMPROW row = job->cmyk_row;
    jpeg_read_scanlines(&job->cinfo, &row, 1);
    std::uint32_t* out = job->rows[y];
    for (JDIMENSION x = 0; x < width; ++x) {
      std::uint32_t c = row[4 * x], m = row[4 * x + 1], yl = row[4 * x + 2], k = row[4 * x + 3];
      // Adobe writes CMYK inverted (255 is no ink).
      if (!job->adobe) {
        c = 255 - c;
        m = 255 - m;
        yl = 255 - yl;
        k = 255 - k;
      }
      // With 255 meaning no ink, each colour is its own value dimmed by black: c = 200 and k = 128
      // give (25600 + 127) / 255 = 100. Adding 127 rounds to nearest.
      out[x] = PixelWord((c * k + 127) / 255, (m * k + 127) / 255, (yl * k + 127) / 255);
    }
  }
  jpeg_finish_decompress(&job->cinfo);
  return true;
}

}  // namespace

bool ReadJpeg(std::span<const std::uint8_t> bytes, Picture* picture, std::string* error) {
  // BGRX bytes read as a 0xXXRRGGBB word only on a little-endian machine.
  static_assert(std::endian::native == std::endian::little);
  // Zeroed on creation, so `started` is false and `error` is empty from the start.
  auto job = std::make_unique<JpegJob>();
  job->cinfo.err = jpeg_std_error(&job->errors);
  job->errors.error_exit = OnErrorExit;
  job->errors.output_message = OnMessage;
  job->cinfo.client_data = job.get();
  job->progress.progress_monitor = OnProgress;
  // Declared after `job`, so it runs before the job's memory goes. It covers every return below,
  // including those after a jump.
  struct Destroy {
    JpegJob* job;
    ~Destroy() {
      if (job->started) jpeg_destroy_decompress(&job->cinfo);
    }
  } destroy{job.get()};
  auto fail = [&](const char* what) {
    *error = job->error[0] ? std::string(what) + " (" + job->error + ")." : std::string(what) + ".";
    return false;
  };
  if (bytes.empty() || !ReadJpegHeader(job.get(), bytes.data(), bytes.size())) {
    return fail("The JPEG picture cannot be read");
  }
  const int components = job->cinfo.num_components;
  std::unique_ptr<gdi::Dib> dib = NewPictureCanvas(job->cinfo.image_width, job->cinfo.image_height,
                                                   components == 1 ? 8 : 24, error, CanvasStart::kUnpainted);
  if (!dib) return false;
  const int height = dib->height();
  // The vectors live here, not in ReadJpegRows, because a long jump over a destructor is undefined
  // behaviour. The job only borrows their pointers.
  std::vector<std::uint32_t*> rows(height);
  for (int y = 0; y < height; ++y) rows[y] = PictureRow(*dib, y);
  std::vector<JSAMPLE> cmyk_row(job->cmyk ? static_cast<std::size_t>(dib->width()) * 4 : 0);
  job->rows = rows.data();
  job->cmyk_row = cmyk_row.data();
  if (!ReadJpegRows(job.get())) return fail("The JPEG picture is damaged");
  FinishPictureCanvas(*dib);
  double x_ppi = 0, y_ppi = 0;
  if (job->cinfo.X_density > 0 && job->cinfo.Y_density > 0) {
    // Unit 1 is dots per inch and 2 is dots per centimetre: 118 * 2.54 is about 300. Any other
    // unit gives only a pixel aspect ratio, so the resolution stays 0.
    if (job->cinfo.density_unit == 1) {
      x_ppi = job->cinfo.X_density;
      y_ppi = job->cinfo.Y_density;
    } else if (job->cinfo.density_unit == 2) {
      x_ppi = job->cinfo.X_density * 2.54;
      y_ppi = job->cinfo.Y_density * 2.54;
    }
  }
  picture->dib = std::move(dib);
  // Counts the file's components, so a CMYK picture reports 32 although its canvas was asked for
  // at 24.
  picture->source_bits = components * 8;
  picture->x_ppi = x_ppi;
  picture->y_ppi = y_ppi;
  return true;
}

}  // namespace imaging
