/*
 * Shows text that scrolls upwards in a window, and draws pictures through a mask. The window
 * procedure ties one heap record to each credits window from WM_NCCREATE to WM_NCDESTROY and sends
 * the messages between them to the dispatcher. Setting the text computes lines, heights and the
 * starting scroll, which painting then reads and advances. A worker thread sets the pace by
 * invalidating the window, while the text, fonts and bitmap are left to the window's messages. The
 * worker must therefore be joined before the record is freed.
 */
#include "wordproc/app/credits.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <system_error>

#include "platform/gdi/system_values.h"
#include "platform/ui/resources.h"

namespace scrivane {

namespace ui = kro::ui;

namespace {

constexpr int kBoldWeight = 700;

}  // namespace

bool CreditsRegisterClass(HINSTANCE instance) {
  ui::WNDCLASS wc;
  wc.style = ui::CS_OWNDC;
  wc.lpfnWndProc = &CreditsWindowProc;
  wc.hInstance = instance;
  wc.lpszClassName = kCreditsClassName;
  return ui::RegisterClass(&wc) != 0;
}

// Null before WM_NCCREATE has stored the record and again after WM_NCDESTROY has cleared it; the
// window procedure gives such messages to the default handler.
CreditsControl* CreditsOf(HWND window) {
  return reinterpret_cast<CreditsControl*>(ui::GetWindowLongPtr(window, ui::GWLP_USERDATA));
}

LRESULT CreditsWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == ui::WM_NCCREATE) {
    auto* control = new (std::nothrow) CreditsControl;
    // Returning 0 refuses the creation of the window, so no window exists without a record.
    if (control == nullptr) return 0;
    control->window = window;
    ui::SetWindowLongPtr(window, ui::GWLP_USERDATA, reinterpret_cast<LONG_PTR>(control));
    return ui::DefWindowProc(window, message, wParam, lParam);
  }
  if (message == ui::WM_NCDESTROY) {
    const LRESULT result = ui::DefWindowProc(window, message, wParam, lParam);
    if (CreditsControl* control = CreditsOf(window)) {
      // Joins the worker before the delete, since the thread reads control->stop until it ends.
      // The slot is cleared in between so that a later message cannot find a dangling pointer.
      CreditsDestroy(control);
      ui::SetWindowLongPtr(window, ui::GWLP_USERDATA, 0);
      delete control;
    }
    return result;
  }
  CreditsControl* control = CreditsOf(window);
  if (control == nullptr) return ui::DefWindowProc(window, message, wParam, lParam);
  return CreditsDispatch(control, message, wParam, lParam);
}

LRESULT CreditsDispatch(CreditsControl* control, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case ui::WM_CREATE: {
      const auto* create = reinterpret_cast<const ui::CREATESTRUCT*>(lParam);
      // The size must be stored before CreditsSetText, which derives the scroll start and the fill
      // rectangle from it. No message handled here changes it afterwards.
      control->width = create->cx;
      control->height = create->cy;
      CreditsSetText(control, create->lpszName);
      control->picture = gdi::Bitmap::Create(control->width, control->height);
      if (!control->picture) return -1;
      try {
        // Started last, when lines and picture are ready. If no thread can be created, -1 makes
        // the window's creation fail.
        control->thread = std::thread(&CreditsThread, control);
      } catch (const std::system_error&) {
        return -1;
      }
      return 0;
    }
    case ui::WM_SETTEXT:
      CreditsSetText(control, reinterpret_cast<const char*>(lParam));
      return TRUE;
    case ui::WM_PAINT: {
      ui::PAINTSTRUCT ps;
      gdi::Dc* dc = ui::BeginPaint(control->window, &ps);
      if (dc != nullptr) CreditsPaint(control, dc);
      ui::EndPaint(control->window, &ps);
      return 0;
    }
    case ui::WM_SETFONT: {
      control->normal_font.reset();
      control->bold_font.reset();
      // The control makes two fonts of its own from the description, so the sender keeps ownership
      // of the font it passed. A null font leaves both empty, and painting then uses whatever font
      // the device context has.
      if (const auto* font = reinterpret_cast<const gdi::Font*>(wParam)) {
        gdi::LogFont description = font->request();
        // Created before the weight is changed below, so the normal font keeps the requested
        // weight.
        control->normal_font = gdi::Font::Create(description);
        description.weight = kBoldWeight;
        control->bold_font = gdi::Font::Create(description);
      }
      return 0;
    }
    default:
      return ui::DefWindowProc(control->window, message, wParam, lParam);
  }
}

// The new lines are built completely before they replace the old ones. "Head\n\nNext\nplain" gives
// four lines with bold 1, 0, 1, 0: "Head" is first and "Next" follows an empty line.
void CreditsSetText(CreditsControl* control, const char* text) {
  if (text == nullptr || *text == '\0') text = kCreditsDefaultText;
  std::vector<CreditLine> lines;
  const std::string_view all(text);
  size_t start = 0;
  for (size_t end = all.find('\n'); end != std::string_view::npos; end = all.find('\n', start)) {
    CreditLine line;
    line.text.assign(all.substr(start, end - start));
    line.bold = lines.empty() || lines.back().text.empty() ? 1 : 0;
    lines.push_back(std::move(line));
    start = end + 1;
  }
  // What follows the last newline is added outside the loop and keeps bold 0, even when it is the
  // whole text. A text ending in a newline therefore gets an empty last line.
  CreditLine last;
  last.text.assign(all.substr(start));
  lines.push_back(std::move(last));
  control->lines = std::move(lines);

  int line_height = 0;
  if (gdi::Dc* dc = ui::GetDC(control->window)) {
    // Measured with the bold font when there is one, and the former font is put back because
    // WM_SETFONT may free this one later.
    const gdi::Font* previous = control->bold_font ? dc->SelectFont(control->bold_font.get()) : nullptr;
    line_height = dc->GetTextExtentPoint32(" ").cy;
    if (control->bold_font) dc->SelectFont(previous);
    ui::ReleaseDC(control->window, dc);
  }
  // A line is at least one pixel high, so that painting always moves on.
  control->line_height = std::max(line_height, 1);
  // With 3 lines of 16 pixels in a control 60 high, the total is 48 and the fill still reaches
  // down to 60; with 4 lines both are 64.
  control->total_height = static_cast<int>(control->lines.size()) * control->line_height;
  control->scroll = -control->height;
  control->fill = gdi::Rect{0, 0, control->width, std::max(control->total_height, control->height)};
  ui::InvalidateRect(control->window, nullptr, FALSE);
}

void CreditsPaint(CreditsControl* control, gdi::Dc* dc) {
  if (!control->picture) return;
  std::unique_ptr<gdi::Dc> memory = gdi::Dc::CreateMemory(dc);
  if (!memory) return;
  gdi::Bitmap* old_bitmap = memory->SelectBitmap(control->picture.get());
  // The fill rectangle, and the whole visible part with it: above the text's
  // start and below its end the frame must not keep the last frame's pixels.
  gdi::Rect fill = control->fill;
  fill.top = std::min(fill.top, control->scroll);
  fill.bottom = std::max(fill.bottom, control->scroll + control->height);
  const gdi::BkMode old_mode = memory->SetBkMode(gdi::BkMode::kTransparent);
  // Lets the lines be drawn at their own text coordinates: at scroll -60 the line at y 0 lands on
  // bitmap row 60, just below a control 60 high.
  memory->SetWindowOrg(gdi::Point{0, control->scroll});
  memory->FillRect(fill, gdi::Brush::Solid(gdi::GetSysColour(gdi::SystemColour::kButtonFace)));

  const gdi::Font* old_font = nullptr;
  bool font_selected = false;
  // Matches neither 0 nor 1, so the first line drawn always tries to select its font.
  int last_bold = -1;
  gdi::Rect rect{0, 0, control->width, control->line_height};
  for (const CreditLine& line : control->lines) {
    if (rect.top > control->total_height) break;
    if (rect.bottom >= control->scroll) {
      if (line.bold != last_bold) {
        const gdi::Font* font = line.bold != 0 ? control->bold_font.get() : control->normal_font.get();
        if (font != nullptr) {
          const gdi::Font* previous = memory->SelectFont(font);
          if (!font_selected) old_font = previous;
          font_selected = true;
        }
        last_bold = line.bold;
      }
      memory->SetTextColor(line.colour);
      const int text_width = memory->GetTextExtentPoint32(line.text).cx;
      // Centres the line: 100 pixels of text in a width of 160 start at 30. Wider text starts left
      // of the edge and is cut equally on both sides.
      memory->TextOut(gdi::Point{rect.left + (rect.Width() - text_width) / 2, rect.top}, line.text);
    }
    rect.top += control->line_height;
    rect.bottom += control->line_height;
  }

  dc->BitBlt(gdi::Rect{0, 0, control->width, control->height}, *memory, gdi::Point{0, control->scroll},
             gdi::Rop::kSrcCopy);
  // The fonts and the bitmap belong to the control and outlive this memory context, so they are
  // deselected before it is destroyed.
  if (font_selected) memory->SelectFont(old_font);
  memory->SelectBitmap(old_bitmap);
  memory->SetBkMode(old_mode);
  memory.reset();

  // Every completed paint advances the text, whatever caused it. With height 60 and total 48 the
  // scroll runs from -60 to 48, so a round takes 109 frames.
  control->scroll += 1;
  if (control->scroll > control->total_height) control->scroll = -control->height;
}

// Works from a copied window handle and the stop flag, and leaves the other fields alone, so they
// need no lock.
unsigned CreditsThread(CreditsControl* control) {
  const HWND window = control->window;
  while (!control->stop.load(std::memory_order_acquire)) {
    ui::InvalidateRect(window, nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(kCreditsFramePeriod));
  }
  return 0;
}

void CreditsDestroy(CreditsControl* control) {
  control->stop.store(true, std::memory_order_release);
  // Waits for at most about the rest of one sleep. The thread is not joinable if WM_CREATE failed
  // before starting it.
  if (control->thread.joinable()) control->thread.join();
  control->picture.reset();
  control->normal_font.reset();
  control->bold_font.reset();
  control->lines.clear();
}

MaskedBitmap::MaskedBitmap(HINSTANCE, UINT picture_id, UINT mask_id)
    : picture_(ui::LoadBitmapResource(picture_id)), mask_(ui::LoadBitmapResource(mask_id)) {
  // The size comes from the picture alone, and stays 0 by 0 if that could not be loaded.
  if (picture_) {
    width_ = picture_->width();
    height_ = picture_->height();
  }
}

bool MaskedBitmap::Draw(gdi::Dc* dc, int x, int y) const {
  if (dc == nullptr || !picture_ || !mask_) return true;
  std::unique_ptr<gdi::Dc> picture_dc = gdi::Dc::CreateMemory(dc);
  std::unique_ptr<gdi::Dc> mask_dc = gdi::Dc::CreateMemory(dc);
  if (!picture_dc || !mask_dc) return true;
  gdi::Bitmap* old_picture = picture_dc->SelectBitmap(picture_.get());
  gdi::Bitmap* old_mask = mask_dc->SelectBitmap(mask_.get());
  const gdi::Rect block{x, y, x + width_, y + height_};
  // Invert, mask, invert again. Take a target byte 0x0C and picture byte 0xF0: the first step
  // gives 0xFC. White mask bits keep 0xFC and the last step restores 0x0C; black bits clear it to
  // 0 and the last step leaves 0xF0, the picture.
  dc->BitBlt(block, *picture_dc, gdi::Point{0, 0}, gdi::Rop::kSrcInvert);
  dc->BitBlt(block, *mask_dc, gdi::Point{0, 0}, gdi::Rop::kSrcAnd);
  dc->BitBlt(block, *picture_dc, gdi::Point{0, 0}, gdi::Rop::kSrcInvert);
  picture_dc->SelectBitmap(old_picture);
  mask_dc->SelectBitmap(old_mask);
  return true;
}

}  // namespace scrivane
