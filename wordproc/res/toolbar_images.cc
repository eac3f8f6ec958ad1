/*
 * Draws the button pictures of two toolbar strips, and a small strip of font marks, with cairo
 * instead of loading image files. One table, kButtons, links a command to its strip and its glyph.
 * ToolbarBitmap walks it to paint a strip cell by cell, and ToolbarImageOf walks it in the same
 * order to tell a command's place in that strip, so the two agree as long as both follow the
 * table. The small helpers share the cairo context and leave their colour, line width and current
 * point behind in it.
 */
#include "wordproc/res/toolbar_images.h"

#include <cairo.h>

#include <cmath>
#include <cstring>

namespace scrivane::res {
namespace {

enum Glyph {
  kPage,
  kFolder,
  kDisk,
  kPrinter,
  kPreview,
  kScissors,
  kCopy,
  kPaste,
  kUndo,
  kPlus,
  kAt,
  kFind,
  kGoTo,
  kLetterA,
  kPilcrow,
  kPencil,
  kProperties,
  kForward,
  kBackward,
  kToFront,
  kToBack,
  kSpell,
  kLibrarian,
  kZoom,
  kCodes,
  kHelp,
  kWhatsThis,
  kBold,
  kItalic,
  kUnderline,
  kSmallCaps,
  kAlignLeft,
  kAlignCentre,
  kAlignRight,
  kJustify,
  kSingle,
  kDouble,
  kTabLeft,
  kTabRight,
  kTabCentre,
  kTabDecimal,
  kPointer,
  kLine,
  kRect,
  kRoundRect,
  kCircle,
  kEllipse,
  kPolygon,
  kRegular,
  kCurve,
  kFreehand,
  kTextEffects,
  kTextFrame,
  kPicture,
};

// One toolbar button. The position of an entry among those with the same bitmap is its image
// index, so inserting or moving an entry shifts the images after it in that strip.
struct Button {
  unsigned command;
  int bitmap;
  Glyph glyph;
};

// The button map, in the order of each strip.
constexpr Button kButtons[] = {
    {32884, kToolbarBitmap, kPage},        {57601, kToolbarBitmap, kFolder},
    {57603, kToolbarBitmap, kDisk},        {57608, kToolbarBitmap, kPrinter},
    {57609, kToolbarBitmap, kPreview},     {57635, kToolbarBitmap, kScissors},
    {57634, kToolbarBitmap, kCopy},        {57637, kToolbarBitmap, kPaste},
    {57643, kToolbarBitmap, kUndo},        {32822, kToolbarBitmap, kPlus},
    {32885, kToolbarBitmap, kAt},          {57636, kToolbarBitmap, kFind},
    {32821, kToolbarBitmap, kGoTo},        {57696, kToolbarBitmap, kLetterA},
    {32772, kToolbarBitmap, kPilcrow},     {32813, kToolbarBitmap, kPencil},
    {32790, kToolbarBitmap, kProperties},  {32791, kToolbarBitmap, kForward},
    {32792, kToolbarBitmap, kBackward},    {32793, kToolbarBitmap, kToFront},
    {32794, kToolbarBitmap, kToBack},      {32785, kToolbarBitmap, kSpell},
    {32801, kToolbarBitmap, kLibrarian},   {32826, kToolbarBitmap, kZoom},
    {32815, kToolbarBitmap, kCodes},       {57671, kToolbarBitmap, kHelp},
    {57669, kToolbarBitmap, kWhatsThis},   {32779, kToolbarBitmap, kBold},
    {32780, kToolbarBitmap, kItalic},      {32781, kToolbarBitmap, kUnderline},
    {32835, kToolbarBitmap, kSmallCaps},   {32836, kToolbarBitmap, kAlignLeft},
    {32837, kToolbarBitmap, kAlignCentre}, {32838, kToolbarBitmap, kAlignRight},
    {32839, kToolbarBitmap, kJustify},     {32846, kToolbarBitmap, kSingle},
    {32848, kToolbarBitmap, kDouble},      {32850, kToolbarBitmap, kTabLeft},
    {32851, kToolbarBitmap, kTabRight},    {32852, kToolbarBitmap, kTabCentre},
    {32853, kToolbarBitmap, kTabDecimal},  {32866, kDrawingBitmap, kPointer},
    {32867, kDrawingBitmap, kLine},        {32868, kDrawingBitmap, kRect},
    {32869, kDrawingBitmap, kRoundRect},   {32870, kDrawingBitmap, kCircle},
    {32871, kDrawingBitmap, kEllipse},     {32872, kDrawingBitmap, kPolygon},
    {32873, kDrawingBitmap, kRegular},     {32874, kDrawingBitmap, kCurve},
    {32875, kDrawingBitmap, kFreehand},    {32900, kDrawingBitmap, kTextEffects},
    {32876, kDrawingBitmap, kTextFrame},   {32878, kDrawingBitmap, kPicture},
};

void Colour(cairo_t* cr, double r, double g, double b) { cairo_set_source_rgb(cr, r, g, b); }

// Here x, y is the left end of the baseline, not the top of the letters. The string must be UTF-8,
// hence the escaped bytes some callers pass. Afterwards cairo's current point stands behind the
// last letter, so a path that follows should begin with a move.
void Text(cairo_t* cr, const char* text, double size, bool bold, bool italic, double x, double y) {
  cairo_select_font_face(cr, "Sans", italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, text);
}

// The half-pixel offset puts a line of width 1 on whole pixels instead of smearing it over two.
// The outline therefore covers one pixel more than w and h: a width of 11 from x = 2 reaches
// pixels 2 to 13. With fill, the current colour is used for the inside and the outline is black,
// and black stays set for whatever is drawn next.
void Box(cairo_t* cr, double x, double y, double w, double h, bool fill = false) {
  cairo_rectangle(cr, x + 0.5, y + 0.5, w, h);
  if (fill) {
    cairo_fill_preserve(cr);
    Colour(cr, 0, 0, 0);
  }
  cairo_stroke(cr);
}

// Draws lines of text as strokes, with align 0 for left, 1 for centred and any other value for
// right. The margins assume a picture 16 units wide with text between 2 and 14: a line of width 8
// starts at 2, 4 or 6 respectively. The array needs at least count widths.
void Lines(cairo_t* cr, const double* widths, int count, int align, double gap) {
  for (int i = 0; i < count; ++i) {
    const double w = widths[i];
    const double x = align == 0 ? 2 : align == 1 ? (16 - w) / 2 : 14 - w;
    cairo_move_to(cr, x, 3.5 + i * gap);
    cairo_line_to(cr, x + w, 3.5 + i * gap);
  }
  cairo_stroke(cr);
}

// White has to be set first because Box fills with the current colour. The result is 9 by 12
// pixels with its outline, and the colour is black on return.
void Page(cairo_t* cr, double x, double y) {
  Colour(cr, 1, 1, 1);
  Box(cr, x, y, 8, 11, true);
}

// Kind 0 is a left tab, 1 right, 2 centred and 3 decimal, which is the centred mark plus a dot.
// With a line width of 2 the stem at 5 covers 4 to 6 and so ends flush with the foot's left end at
// 4; the stem at 11 does the same at 12. The width of 2 is not put back.
void TabMark(cairo_t* cr, int kind) {
  cairo_set_line_width(cr, 2);
  const double x = kind == 0 ? 5 : kind == 1 ? 11 : 8;
  cairo_move_to(cr, x, 2);
  cairo_line_to(cr, x, 11);
  cairo_move_to(cr, kind == 1 ? 4 : kind == 0 ? 4 : 3, 11);
  cairo_line_to(cr, kind == 1 ? 12 : kind == 0 ? 12 : 13, 11);
  cairo_stroke(cr);
  if (kind == 3) {
    cairo_arc(cr, 11, 7, 1.2, 0, 2 * M_PI);
    cairo_fill(cr);
  }
}

// Draws one glyph with the origin at the top-left corner of its button. It starts from black and a
// line width of 1, which Box and Lines rely on, but does not restore what a case changes; the
// caller wraps the call in a save and restore. It also expects an empty path, since several cases
// start with an arc, and cairo joins an arc to an existing current point.
void DrawGlyph(cairo_t* cr, Glyph glyph) {
  Colour(cr, 0, 0, 0);
  cairo_set_line_width(cr, 1);
  static const double kLeft[] = {12, 8, 12, 8, 12};
  static const double kFull[] = {12, 12, 12, 12, 12};
  switch (glyph) {
    case kPage:
      Page(cr, 3, 1);
      break;
    case kFolder:
      Colour(cr, 0.9, 0.8, 0.3);
      cairo_move_to(cr, 1.5, 4.5);
      cairo_line_to(cr, 6.5, 4.5);
      cairo_line_to(cr, 7.5, 6.5);
      cairo_line_to(cr, 14.5, 6.5);
      cairo_line_to(cr, 14.5, 13.5);
      cairo_line_to(cr, 1.5, 13.5);
      cairo_close_path(cr);
      cairo_fill_preserve(cr);
      Colour(cr, 0, 0, 0);
      cairo_stroke(cr);
      break;
    case kDisk:
      Colour(cr, 0.2, 0.3, 0.7);
      Box(cr, 2, 1, 12, 12, true);
      Colour(cr, 1, 1, 1);
      Box(cr, 4, 1, 8, 5, true);
      break;
    case kPrinter:
      Page(cr, 4, 1);
      Colour(cr, 0.6, 0.6, 0.6);
      Box(cr, 1, 7, 14, 5, true);
      break;
    case kPreview:
      Page(cr, 2, 1);
      cairo_arc(cr, 10, 9, 3, 0, 2 * M_PI);
      cairo_stroke(cr);
      cairo_move_to(cr, 12, 11);
      cairo_line_to(cr, 15, 14);
      cairo_stroke(cr);
      break;
    case kScissors:
      cairo_arc(cr, 5, 11, 2, 0, 2 * M_PI);
      // Stroking here empties the path; otherwise cairo would join the second ring to the first
      // with a line.
      cairo_stroke(cr);
      cairo_arc(cr, 11, 11, 2, 0, 2 * M_PI);
      cairo_stroke(cr);
      cairo_move_to(cr, 6, 9);
      cairo_line_to(cr, 11, 1);
      cairo_move_to(cr, 10, 9);
      cairo_line_to(cr, 5, 1);
      cairo_stroke(cr);
      break;
    case kCopy:
      Page(cr, 1, 1);
      Page(cr, 6, 3);
      break;
    case kPaste:
      Colour(cr, 0.7, 0.5, 0.3);
      Box(cr, 2, 2, 10, 11, true);
      Page(cr, 7, 4);
      break;
    case kUndo:
      cairo_set_line_width(cr, 2);
      // With y pointing down, growing angles run clockwise: the arc starts at the left, passes
      // over the top and ends a little below the right side. The triangle filled next is the arrow
      // head at its left end.
      cairo_arc(cr, 8, 9, 4.5, M_PI, 2.2 * M_PI);
      cairo_stroke(cr);
      cairo_move_to(cr, 1, 7);
      cairo_line_to(cr, 4, 11);
      cairo_line_to(cr, 6, 7);
      cairo_fill(cr);
      break;
    case kPlus:
      Text(cr, "+", 14, true, false, 3, 13);
      break;
    case kAt:
      Text(cr, "@", 12, false, false, 1, 12);
      break;
    case kFind:
      cairo_set_line_width(cr, 2);
      cairo_arc(cr, 6, 6, 4, 0, 2 * M_PI);
      cairo_stroke(cr);
      cairo_move_to(cr, 9, 9);
      cairo_line_to(cr, 14, 14);
      cairo_stroke(cr);
      break;
    case kGoTo:
      Text(cr, "\xE2\x86\x92", 13, true, false, 1, 12);
      break;
    case kLetterA:
      Colour(cr, 0.1, 0.1, 0.6);
      Text(cr, "A", 13, true, false, 3, 13);
      break;
    case kPilcrow:
      Text(cr, "\xC2\xB6", 12, true, false, 4, 12);
      break;
    case kPencil:
      Colour(cr, 0.9, 0.7, 0.1);
      cairo_set_line_width(cr, 3);
      cairo_move_to(cr, 3, 13);
      cairo_line_to(cr, 13, 3);
      cairo_stroke(cr);
      break;
    case kProperties:
      Box(cr, 1, 2, 13, 10);
      Lines(cr, kLeft, 3, 0, 3);
      break;
    case kForward:
    case kBackward:
    case kToFront:
    case kToBack: {
      // The blue box stands for the object being moved. The second box covers the first where they
      // overlap, so blue is drawn second for the forward pair and first for the backward pair. The
      // short bar below marks the two commands that go all the way.
      const bool front = glyph == kForward || glyph == kToFront;
      Colour(cr, front ? 1 : 0.3, front ? 1 : 0.5, front ? 1 : 0.9);
      Box(cr, 1, 1, 8, 8, true);
      Colour(cr, front ? 0.3 : 1, front ? 0.5 : 1, front ? 0.9 : 1);
      Box(cr, 6, 5, 8, 8, true);
      if (glyph == kToFront || glyph == kToBack) {
        cairo_move_to(cr, 1, 14);
        cairo_line_to(cr, 5, 14);
        cairo_stroke(cr);
      }
      break;
    }
    case kSpell:
      Text(cr, "abc", 7, true, false, 1, 7);
      Colour(cr, 0, 0.5, 0);
      Text(cr, "\xE2\x9C\x93", 9, true, false, 6, 14);
      break;
    case kLibrarian:
      Text(cr, "Ab", 9, true, true, 1, 11);
      break;
    case kZoom:
      cairo_arc(cr, 6, 6, 4.5, 0, 2 * M_PI);
      cairo_stroke(cr);
      Text(cr, "+", 8, true, false, 3, 9);
      cairo_set_line_width(cr, 2);
      cairo_move_to(cr, 9, 9);
      cairo_line_to(cr, 14, 14);
      cairo_stroke(cr);
      break;
    case kCodes:
      Colour(cr, 0, 0, 0.7);
      Text(cr, "\xC2\xB6", 11, false, false, 1, 12);
      Text(cr, "\xC2\xB7", 11, true, false, 9, 12);
      break;
    case kHelp:
      Colour(cr, 0, 0, 0.7);
      Text(cr, "?", 13, true, false, 4, 13);
      break;
    case kWhatsThis:
      cairo_move_to(cr, 1, 1);
      cairo_line_to(cr, 1, 11);
      cairo_line_to(cr, 6, 7);
      cairo_close_path(cr);
      cairo_fill(cr);
      Colour(cr, 0, 0, 0.7);
      Text(cr, "?", 10, true, false, 8, 13);
      break;
    case kBold:
      Text(cr, "B", 12, true, false, 3, 12);
      break;
    case kItalic:
      Text(cr, "I", 12, true, true, 5, 12);
      break;
    case kUnderline:
      Text(cr, "U", 11, true, false, 3, 11);
      cairo_move_to(cr, 3, 13.5);
      cairo_line_to(cr, 13, 13.5);
      cairo_stroke(cr);
      break;
    case kSmallCaps:
      Text(cr, "A", 11, true, false, 1, 12);
      Text(cr, "A", 7, true, false, 9, 12);
      break;
    case kAlignLeft:
      Lines(cr, kLeft, 5, 0, 2);
      break;
    case kAlignCentre:
      Lines(cr, kLeft, 5, 1, 2);
      break;
    case kAlignRight:
      Lines(cr, kLeft, 5, 2, 2);
      break;
    case kJustify:
      Lines(cr, kFull, 5, 0, 2);
      break;
    case kSingle:
      Lines(cr, kFull, 5, 0, 2);
      break;
    case kDouble:
      // Three lines at a gap of 4 fall on 3.5, 7.5 and 11.5, the same height that five lines at a
      // gap of 2 take up.
      Lines(cr, kFull, 3, 0, 4);
      break;
    case kTabLeft:
      TabMark(cr, 0);
      break;
    case kTabRight:
      TabMark(cr, 1);
      break;
    case kTabCentre:
      TabMark(cr, 2);
      break;
    case kTabDecimal:
      TabMark(cr, 3);
      break;
    case kPointer:
      cairo_move_to(cr, 4, 1);
      cairo_line_to(cr, 4, 13);
      cairo_line_to(cr, 7, 10);
      cairo_line_to(cr, 9, 14);
      cairo_line_to(cr, 11, 13);
      cairo_line_to(cr, 9, 9);
      cairo_line_to(cr, 13, 9);
      cairo_close_path(cr);
      cairo_fill(cr);
      break;
    case kLine:
      cairo_move_to(cr, 2, 13);
      cairo_line_to(cr, 14, 2);
      cairo_stroke(cr);
      break;
    case kRect:
      Box(cr, 2, 3, 11, 9);
      break;
    case kRoundRect: {
      const double x = 2.5, y = 3.5, w = 11, h = 9, r = 3;
      // Four quarter arcs are enough, because cairo draws a straight line from the end of one to
      // the start of the next and the close adds the last side. The extent matches the box of
      // kRect.
      cairo_new_sub_path(cr);
      cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
      cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
      cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
      cairo_arc(cr, x + r, y + r, r, M_PI, 1.5 * M_PI);
      cairo_close_path(cr);
      cairo_stroke(cr);
      break;
    }
    case kCircle:
      cairo_arc(cr, 8, 7.5, 5.5, 0, 2 * M_PI);
      cairo_stroke(cr);
      break;
    case kEllipse:
      cairo_save(cr);
      cairo_translate(cr, 8, 7.5);
      cairo_scale(cr, 6.5, 4);
      cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
      // The scale turns a unit circle into an ellipse 13 wide and 8 high. It is undone before the
      // stroke because the path survives a restore while the pen would be stretched with the
      // scale, giving an outline of uneven thickness.
      cairo_restore(cr);
      cairo_stroke(cr);
      break;
    case kPolygon:
      cairo_move_to(cr, 2, 12);
      cairo_line_to(cr, 5, 2);
      cairo_line_to(cr, 13, 5);
      cairo_line_to(cr, 10, 13);
      cairo_close_path(cr);
      cairo_stroke(cr);
      break;
    case kRegular:
      for (int i = 0; i < 6; ++i) {
        // Corners lie 60 degrees apart on a circle of radius 6, starting at the right: i = 0 gives
        // (14, 7.5) and i = 3 gives (2, 7.5).
        const double a = M_PI / 3 * i;
        const double x = 8 + 6 * std::cos(a), y = 7.5 + 6 * std::sin(a);
        if (i == 0)
          cairo_move_to(cr, x, y);
        else
          cairo_line_to(cr, x, y);
      }
      cairo_close_path(cr);
      cairo_stroke(cr);
      break;
    case kCurve:
      cairo_move_to(cr, 1, 12);
      cairo_curve_to(cr, 4, -2, 11, 17, 15, 3);
      cairo_stroke(cr);
      break;
    case kFreehand:
      cairo_move_to(cr, 1, 8);
      cairo_curve_to(cr, 3, 2, 5, 14, 8, 7);
      cairo_curve_to(cr, 10, 2, 12, 12, 15, 5);
      cairo_stroke(cr);
      break;
    case kTextEffects:
      // Letters climbing an arc.
      for (int i = 0; i < 3; ++i) {
        // Saved per letter so that shifts and turns do not add up. The letters start at (2.5, 11),
        // (7, 8) and (11.5, 11), turned by -0.5, 0 and 0.5 radians.
        cairo_save(cr);
        cairo_translate(cr, 2.5 + i * 4.5, 12 - (i == 1 ? 4 : 1));
        cairo_rotate(cr, (i - 1) * 0.5);
        Colour(cr, i * 0.3, 0, 0.8 - i * 0.3);
        Text(cr, "A", 7, true, false, 0, 0);
        cairo_restore(cr);
      }
      break;
    case kTextFrame:
      Box(cr, 1, 1, 13, 12);
      Text(cr, "T", 10, true, false, 4, 11);
      break;
    case kPicture:
      Box(cr, 1, 1, 13, 12);
      Colour(cr, 0.2, 0.6, 0.2);
      cairo_move_to(cr, 2, 13);
      cairo_line_to(cr, 6, 6);
      cairo_line_to(cr, 9, 10);
      cairo_line_to(cr, 11, 8);
      cairo_line_to(cr, 14, 13);
      cairo_close_path(cr);
      cairo_fill(cr);
      break;
  }
}

}  // namespace

// Returns false and leaves both outputs untouched for a command that has no button.
bool ToolbarImageOf(unsigned command, int* bitmap, int* index) {
  int counts[2] = {0, 0};
  for (const Button& b : kButtons) {
    // Each strip counts for itself. Command 32900 gets index 10 in the drawing strip although 41
    // toolbar entries come before that strip; its place in the table counts, not its number.
    int& n = counts[b.bitmap == kToolbarBitmap ? 0 : 1];
    if (b.command == command) {
      *bitmap = b.bitmap;
      *index = n;
      return true;
    }
    ++n;
  }
  return false;
}

// Null for an id other than the two strips, or when the bitmap cannot be created. Otherwise the
// caller owns the strip, which is as wide as its number of buttons.
std::unique_ptr<gdi::Bitmap> ToolbarBitmap(int id) {
  if (id != kToolbarBitmap && id != kDrawingBitmap) return nullptr;
  int count = 0;
  for (const Button& b : kButtons) count += b.bitmap == id ? 1 : 0;
  auto strip = gdi::Bitmap::Create(count * kButtonWidth, kButtonHeight);
  if (!strip) return nullptr;
  cairo_t* cr = cairo_create(strip->surface());
  // The toolkit takes light grey as the buttons' face (transparent).
  cairo_set_source_rgb(cr, 192 / 255.0, 192 / 255.0, 192 / 255.0);
  cairo_paint(cr);
  int i = 0;
  for (const Button& b : kButtons) {
    if (b.bitmap != id) continue;
    cairo_save(cr);
    cairo_rectangle(cr, i * kButtonWidth, 0, kButtonWidth, kButtonHeight);
    // Keeps a glyph inside its own cell, and also clears the path. That matters after a glyph that
    // ends in text: kAt leaves a current point, and kFind, the next one, begins with an arc that
    // would be joined to it.
    cairo_clip(cr);
    cairo_translate(cr, i * kButtonWidth, 0);
    DrawGlyph(cr, b.glyph);
    cairo_restore(cr);
    // Advances for buttons of this strip alone, which keeps the cell number equal to the index
    // ToolbarImageOf reports.
    ++i;
  }
  cairo_destroy(cr);
  // Makes cairo finish pending drawing before the pixels are read by other means. Destroying the
  // context does not free the surface, which the strip still uses.
  cairo_surface_flush(strip->surface());
  return strip;
}

// Paints two marks side by side in a strip two buttons wide, or returns null if it cannot be
// created. There is no shift of origin per mark, so the kFontKind offsets are added to each x.
std::unique_ptr<gdi::Bitmap> FontKindBitmap() {
  auto strip = gdi::Bitmap::Create(2 * kButtonWidth, kButtonHeight);
  if (!strip) return nullptr;
  cairo_t* cr = cairo_create(strip->surface());
  // White is left alone where the marks are drawn by AND.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  // A device font: a small printer.
  Colour(cr, 0, 0, 0);
  cairo_set_line_width(cr, 1);
  // Paper, body and tray share their edges at y = 6 and y = 11, so the three outlines read as one
  // shape.
  Box(cr, kFontKindDeviceX + 4, 2, 7, 4);
  Box(cr, kFontKindDeviceX + 2, 6, 11, 5);
  Box(cr, kFontKindDeviceX + 4, 11, 7, 2);
  // An outline face: two overlapping T's, grey behind black.
  cairo_set_line_width(cr, 2);
  Colour(cr, 0.5, 0.5, 0.5);
  cairo_move_to(cr, kFontKindTrueTypeX + 1, 3);
  cairo_line_to(cr, kFontKindTrueTypeX + 9, 3);
  cairo_move_to(cr, kFontKindTrueTypeX + 5, 3);
  cairo_line_to(cr, kFontKindTrueTypeX + 5, 11);
  // The grey letter is stroked before the colour changes, since a stroke uses the colour set at
  // that moment; the black one then covers it where they cross.
  cairo_stroke(cr);
  Colour(cr, 0, 0, 0);
  cairo_move_to(cr, kFontKindTrueTypeX + 6, 6);
  cairo_line_to(cr, kFontKindTrueTypeX + 15, 6);
  cairo_move_to(cr, kFontKindTrueTypeX + 10.5, 6);
  cairo_line_to(cr, kFontKindTrueTypeX + 10.5, 14);
  cairo_stroke(cr);
  cairo_destroy(cr);
  cairo_surface_flush(strip->surface());
  return strip;
}

}  // namespace scrivane::res
