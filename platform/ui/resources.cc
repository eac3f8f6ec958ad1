// The registry of compiled resources and their loaders.
#include "platform/ui/resources.h"

#include <cairo.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/dc.h"
#include "platform/ui/menu.h"
#include "platform/win/string_table.h"

namespace kro::ui {
namespace {

// Holds one process-wide list of resource modules and answers id lookups from their tables. The
// typed finders share one template that walks the list under the mutex and returns a pointer
// straight into a module's table. The loaders build on them: bitmaps are decoded through cairo,
// menus rebuilt from a flattened item list, accelerators matched by key and modifiers. Command
// prompts and tips come from string tables instead. A module has to be registered before a lookup
// can see it.
struct Registry {
  std::mutex mutex;
  std::vector<const ResourceModule*> modules;
};

// Allocated once and never deleted, so static constructors that register and code that runs at
// process exit both find a live registry.
Registry& Modules() {
  static auto* registry = new Registry;
  return *registry;
}

// Scans the newest module first and each table from its start, so if two modules define id 128 the
// later registered one wins. The pointer is used after the lock is released, which relies on
// tables being static storage.
template <class T>
const T* Find(UINT id, const T* (*table)(const ResourceModule&, size_t*)) {
  Registry& r = Modules();
  std::lock_guard lock(r.mutex);
  for (auto it = r.modules.rbegin(); it != r.modules.rend(); ++it) {
    size_t count = 0;
    const T* entries = table(**it, &count);
    for (size_t i = 0; i < count; ++i) {
      if (entries[i].id == id) return &entries[i];
    }
  }
  return nullptr;
}

const ResFile* FindBitmap(UINT id) {
  return Find<ResFile>(id, [](const ResourceModule& m, size_t* n) {
    *n = m.bitmap_count;
    return m.bitmaps;
  });
}

struct PngReader {
  const unsigned char* bytes;
  size_t size;
  size_t at = 0;
};

cairo_status_t ReadPng(void* closure, unsigned char* data, unsigned int length) {
  auto* reader = static_cast<PngReader*>(closure);
  // `at` never passes `size`, so the subtraction cannot wrap. With 10 bytes left, a request for 16
  // fails and copies nothing.
  if (reader->size - reader->at < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, reader->bytes + reader->at, length);
  reader->at += length;
  return CAIRO_STATUS_SUCCESS;
}

// Appends the items of one menu level, from `*at` to its kEnd.
void AppendLevel(CMenu* menu, const ResMenu& res, size_t* at) {
  while (*at < res.count) {
    const ResMenuItem& item = res.items[(*at)++];
    switch (item.kind) {
      case ResMenuItem::kEnd:
        return;
      case ResMenuItem::kSeparator:
        menu->AppendMenu(MF_SEPARATOR);
        break;
      case ResMenuItem::kItem:
        menu->AppendMenu(MF_STRING | item.flags, item.id, item.text);
        break;
      case ResMenuItem::kPopup: {
        CMenu popup;
        // The recursion shares `at` and leaves it past the popup's kEnd, so this loop goes on with
        // the next sibling. For kPopup, kItem, kEnd, kItem the inner call returns with the
        // position at 3.
        AppendLevel(&popup, res, at);
        menu->AppendMenu(MF_POPUP | item.flags, &popup, item.text);
        break;
      }
    }
  }
}

}  // namespace

void RegisterResourceModule(const ResourceModule* module) {
  Registry& r = Modules();
  std::lock_guard lock(r.mutex);
  r.modules.push_back(module);
}

const ResMenu* FindMenuResource(UINT id) {
  return Find<ResMenu>(id, [](const ResourceModule& m, size_t* n) {
    *n = m.menu_count;
    return m.menus;
  });
}

const ResAccelTable* FindAcceleratorResource(UINT id) {
  return Find<ResAccelTable>(id, [](const ResourceModule& m, size_t* n) {
    *n = m.accelerator_count;
    return m.accelerators;
  });
}

const ResToolbar* FindToolbarResource(UINT id) {
  return Find<ResToolbar>(id, [](const ResourceModule& m, size_t* n) {
    *n = m.toolbar_count;
    return m.toolbars;
  });
}

const ResFile* FindCursorResource(UINT id) {
  return Find<ResFile>(id, [](const ResourceModule& m, size_t* n) {
    *n = m.cursor_count;
    return m.cursors;
  });
}

const ResDialog* FindDialogResource(UINT id) {
  return Find<ResDialog>(id, [](const ResourceModule& m, size_t* n) {
    *n = m.dialog_count;
    return m.dialogs;
  });
}

std::unique_ptr<gdi::Bitmap> LoadBitmapResource(UINT id) {
  const ResFile* file = FindBitmap(id);
  if (file == nullptr) return nullptr;
  PngReader reader{file->bytes, file->size};
  cairo_surface_t* png = cairo_image_surface_create_from_png_stream(&ReadPng, &reader);
  // Cairo reports failure through a surface in an error state, not through null, and that surface
  // has to be destroyed too.
  if (cairo_surface_status(png) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(png);
    return nullptr;
  }
  const int width = cairo_image_surface_get_width(png);
  const int height = cairo_image_surface_get_height(png);
  std::unique_ptr<gdi::Bitmap> bitmap = gdi::Bitmap::Create(width, height);
  if (bitmap) {
    cairo_t* cr = cairo_create(bitmap->surface());
    cairo_set_source_surface(cr, png, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    // Cairo may hold drawing back; the flush makes it visible to code that reads the pixels
    // directly.
    cairo_surface_flush(bitmap->surface());
  }
  cairo_surface_destroy(png);
  return bitmap;
}

BOOL LoadMenuResource(CMenu* menu, UINT id) {
  const ResMenu* res = FindMenuResource(id);
  if (res == nullptr || menu == nullptr) return FALSE;
  size_t at = 0;
  AppendLevel(menu, *res, &at);
  return TRUE;
}

UINT FindAccelerator(UINT id, int virtual_key, BYTE modifiers) {
  const ResAccelTable* table = FindAcceleratorResource(id);
  if (table == nullptr) return 0;
  // Other bits are dropped, then the modifiers must match exactly: Ctrl+Shift+N does not fire an
  // entry for Ctrl+N.
  const BYTE wanted = modifiers & (FSHIFT | FCONTROL | FALT);
  for (size_t i = 0; i < table->count; ++i) {
    const ACCEL& a = table->entries[i];
    if ((a.fVirt & FVIRTKEY) != 0 && a.key == virtual_key &&
        (a.fVirt & (FSHIFT | FCONTROL | FALT)) == wanted) {
      return a.cmd;
    }
  }
  return 0;
}

namespace {
// Cuts at the first newline: "Open a file\nOpen" gives the prompt "Open a file" and the tip
// "Open". Without a newline the whole text is the prompt and the tip is empty.
std::string CommandStringPart(UINT id, bool tip) {
  if (id == 0) return {};
  char buffer[512];
  const int n = LoadStringA(nullptr, id, buffer, sizeof buffer);
  if (n <= 0) return {};
  const std::string text(buffer, static_cast<size_t>(n));
  const size_t cut = text.find('\n');
  if (tip) return cut == std::string::npos ? std::string() : text.substr(cut + 1);
  return text.substr(0, cut);
}
}  // namespace

std::vector<const ResDialog*> DialogResources(const char* module) {
  std::vector<const ResDialog*> found;
  Registry& r = Modules();
  std::lock_guard lock(r.mutex);
  for (const ResourceModule* m : r.modules) {
    // Several modules may share a name; the dialogs of each are gathered, in registration order
    // rather than newest first. A null name on either side matches nothing.
    if (module == nullptr || m->name == nullptr || std::strcmp(m->name, module) != 0) continue;
    for (size_t i = 0; i < m->dialog_count; ++i) found.push_back(&m->dialogs[i]);
  }
  return found;
}

std::string CommandPrompt(UINT id) { return CommandStringPart(id, false); }
std::string CommandTip(UINT id) { return CommandStringPart(id, true); }

}  // namespace kro::ui
