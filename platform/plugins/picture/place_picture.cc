// "PlacePicture": the user picks a picture file; it fills the selected empty
// picture frame, or lands as a new picture at the default place of the first
// visible page, at its natural size (made smaller to stay within the page's
// margins), selected.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <string>

#include "core/builtin_types.h"
#include "core/commands.h"
#include "core/error_state.h"
#include "core/grect.h"
#include "core/objects.h"
#include "core/slist.h"
#include "core/variables.h"
#include "platform/plugins/common/plugin_io.h"
#include "platform/plugins/picture/picture.h"
#include "platform/win/file_dialogs.h"

namespace picture {
namespace {

// Host service operations used here.
constexpr int32_t kHostOpWaitCursor = 3;
constexpr int32_t kHostOpChangeCounter = 4;
constexpr int32_t kHostOpPlace = 6;
constexpr int32_t kHostOpPages = 10;
constexpr int32_t kHostOpDefaultPlace = 14;
constexpr int32_t kHostOpFolder = 16;
constexpr intptr_t kPagesCount = 1;
constexpr intptr_t kPagesRecord = 2;
constexpr intptr_t kPagesRect = 3;
constexpr intptr_t kFolderClipArt = 5;
// View service operations.
constexpr int32_t kViewOpInvalidate = 1;
constexpr int32_t kViewOpChanged = 2;

// The default place lies this far inside the page's top left corner; the
// picture keeps the same distance from the right and bottom edges.
constexpr int32_t kMargin = 36000;

constexpr char kTitle[] = "Place Picture";
constexpr char kFilter[] =
    "Pictures (*.bmp;*.gif;*.tif;*.tiff;*.png;*.jpg;*.jpeg)\0*.bmp;*.gif;*.tif;*.tiff;*.png;*.jpg;*.jpeg\0"
    "Windows Bitmap (*.bmp)\0*.bmp\0"
    "GIF (*.gif)\0*.gif\0"
    "TIFF (*.tif;*.tiff)\0*.tif;*.tiff\0"
    "PNG (*.png)\0*.png\0"
    "JPEG (*.jpg;*.jpeg)\0*.jpg;*.jpeg\0"
    "All Files (*.*)\0*.*\0";

bool IsFolder(const char* path) {
  struct stat st {};
  return path && *path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder the dialog opens on: the clip-art folder of the settings, else
// the user's documents folder.
std::string InitialFolder(void* document) {
  const char* clip_art = nullptr;
  plugins::HostCall(document, kHostOpFolder, reinterpret_cast<intptr_t>(&clip_art), kFolderClipArt, 0);
  if (IsFolder(clip_art)) return clip_art;
  const char* home = std::getenv("HOME");
  if (!IsFolder(home)) return "";
  const std::string documents = std::string(home) + "/Documents";
  return IsFolder(documents.c_str()) ? documents : home;
}

intptr_t ViewCall(Object* o, int32_t operation, intptr_t a, intptr_t b) {
  auto view = reinterpret_cast<ViewServiceFunc>(KROGetVariable(KROV_VIEWSERVICE));
  return view ? view(o, operation, a, b) : 0;
}

// The first selected picture without pixels (an empty picture frame), page
// by page; null when there is none.
Object* SelectedEmptyFrame(void* document) {
  intptr_t count = 0;
  plugins::HostCall(document, kHostOpPages, reinterpret_cast<intptr_t>(&count), kPagesCount, 0);
  for (intptr_t n = 0; n < count; ++n) {
    intptr_t record = n;
    plugins::HostCall(document, kHostOpPages, reinterpret_cast<intptr_t>(&record), kPagesRecord, 0);
    auto* page = reinterpret_cast<KROPage*>(record);
    if (!page) continue;
    for (SListNode* node = SListFirst(&page->selected); node; node = SListNext(node)) {
      // Selected objects are linked through their second node.
      auto* o = reinterpret_cast<Object*>(reinterpret_cast<char*>(node) - offsetof(Object, hostnode));
      if (o->def && o->def->id == kPicture && !PictureHasPixels(o)) return o;
    }
  }
  return nullptr;
}

// The picture's rectangle at `corner`: its natural size, made smaller (with
// its proportions) where it would pass the page's margins.
GRect PlacedRect(const Object* o, GPoint corner, const GRect& page) {
  const GPoint natural = PictureNaturalSize(o);
  int64_t w = natural.x, h = natural.y;
  const int64_t room_w = std::max<int64_t>(page.right - corner.x - kMargin, 1);
  const int64_t room_h = std::max<int64_t>(page.bottom - corner.y - kMargin, 1);
  if (w > room_w) {
    h = std::max<int64_t>(h * room_w / w, 1);
    w = room_w;
  }
  if (h > room_h) {
    w = std::max<int64_t>(w * room_h / h, 1);
    h = room_h;
  }
  return {corner.x, corner.y, static_cast<int32_t>(corner.x + w), static_cast<int32_t>(corner.y + h)};
}

void SetEmbedded(Object* o) {
  if (Attribute* a = plugins::SlotAttribute(o, kLinkSlot); a && a->def->datasize >= sizeof(KROFileLink)) {
    reinterpret_cast<KROFileLink*>(a->value)->kind = kLinkNone;
  }
  Data(o)->link_kind = kLinkNone;
}

// Fills an empty frame in place: the picture is drawn stretched over it.
int32_t FillFrame(void* document, Object* frame, const char* path) {
  if (int32_t err = PictureReadFile(frame, path)) return err;
  SetEmbedded(frame);
  GRect bounds = frame->bounds;
  ViewCall(frame, kViewOpInvalidate, reinterpret_cast<intptr_t>(&bounds), 8);
  ViewCall(frame, kViewOpChanged, 0, -1);
  plugins::HostCall(document, kHostOpChangeCounter, 0, 0, 0);
  return 0;
}

int32_t PlaceNew(void* document, const char* path) {
  Object* o = nullptr;
  if (int32_t err = ObjectNew(&o, kPicture, 1)) return err;
  if (int32_t err = PictureReadFile(o, path)) {
    ObjectDelete(&o);
    return err;
  }
  SetEmbedded(o);
  GPoint corner{kMargin, kMargin};
  const intptr_t page =
      plugins::HostCall(document, kHostOpDefaultPlace, reinterpret_cast<intptr_t>(&corner), 0, 0);
  GRect page_rect{0, 0, 0, 0};
  plugins::HostCall(document, kHostOpPages, reinterpret_cast<intptr_t>(&page_rect), kPagesRect, 0);
  GRect r = PlacedRect(o, corner, page_rect);
  if (int32_t err = plugins::SendObject(o, KROMsgSetPosition, &r, 2)) {
    ObjectDelete(&o);
    return err;
  }
  if (int32_t err = static_cast<int32_t>(
          plugins::HostCall(document, kHostOpPlace, reinterpret_cast<intptr_t>(o), page & 0x0FFFFFFF, 0))) {
    if (o->node.pred) SListRemove(&o->node);
    ObjectDelete(&o);
    return err;
  }
  GRect bounds = o->bounds;
  ViewCall(o, kViewOpInvalidate, reinterpret_cast<intptr_t>(&bounds), 8);
  ObjectSelectPlaced(o);
  plugins::HostCall(document, kHostOpChangeCounter, 0, 0, 0);
  return 0;
}

int32_t PlacePicture(void* document) {
  const std::string folder = InitialFolder(document);
  char file[4096] = "";
  kro::win::OPENFILENAME ofn;
  ofn.lpstrFilter = kFilter;
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  ofn.lpstrTitle = kTitle;
  ofn.Flags = kro::win::OFN_FILEMUSTEXIST | kro::win::OFN_PATHMUSTEXIST | kro::win::OFN_HIDEREADONLY;
  if (!GetOpenFileNameA(&ofn)) return 0;

  plugins::HostCall(document, kHostOpWaitCursor, 0, 1, 0);
  Object* frame = SelectedEmptyFrame(document);
  const int32_t err = frame ? FillFrame(document, frame, file) : PlaceNew(document, file);
  plugins::HostCall(document, kHostOpWaitCursor, 0, 0, 0);
  if (err) ErrReport();
  return err;
}

}  // namespace

int32_t PlacePictureMsgFunc(void* self, int32_t message, void* pointer, intptr_t value) {
  (void)pointer;
  (void)value;
  return message == KROMsgCommandExecute ? PlacePicture(self) : 0;
}

}  // namespace picture
