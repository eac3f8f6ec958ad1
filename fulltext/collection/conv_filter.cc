/*
 * Finds the conversion library on disk and rewrites a stream's filter text so that the IOFILTER
 * filter can load it. AutoFilterStart searches with ConvLibFind, gets a name for the path from the
 * driver registry and joins that name, the entry and the stream's old options into one
 * specification. The names searched for come from one settings object shared by the whole process,
 * so ConvLibConfigure has to run before a stream is set up for its values to count.
 */
#include "fulltext/collection/conv_filter.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "fulltext/runtime/driver_registry.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/runtime/shared_lib.h"

namespace {

ConvLibSettings g_settings;

// "./" and "../" resolved; false when the result does not fit.
bool Resolve(const std::string& path, char* out) {
  if (path.size() + 1 >= kPathMax) return false;
  std::memcpy(out, path.c_str(), path.size() + 1);
  IO_normpath(out);
  return true;
}

int AutoFilterStart(Gsv* gsv, CharStream* stream, const char* entry) {
  char dir[kPathMax];
  if (ConvLibFind(gsv, dir) != 0) {
    MSG_push(gsv, kMsgError, kMsgConvNotFound);
    return -2;
  }
  const std::string path = std::string(dir) + "/" + g_settings.base + LIB_suffix(gsv);
  char name[32];
  if (DRV_enginelib(gsv, path.c_str(), name, sizeof name) != 0) return -2;
  std::string loader_name = std::string("DLL:") + name + ":" + entry;
  // The options behind the filter's name stay behind the library's.
  const char* text = stream->filter != nullptr ? stream->filter : "";
  // The options start at the first blank: "auto 0" gives " 0", and the text becomes
  // "DLL:@1:TestFilter 0" for the entry TestFilter.
  const char* blank = std::strchr(text, ' ');
  if (blank != nullptr) loader_name += blank;
  char* made = HEAP_strdup(gsv, gsv->heap, loader_name.c_str(), kColourDefault);
  if (made == nullptr) {
    MSG_push(gsv, kMsgError, kMsgConvNoMemory);
    return -2;
  }
  // The old text goes only once its replacement exists; after the failures above the stream still
  // has its filter text.
  HEAP_freeif(gsv, stream->filter);
  stream->filter = made;
  return IofilterInit(gsv, stream);
}

}  // namespace

void ConvLibConfigure(const ConvLibSettings& settings) { g_settings = settings; }

int ConvLibPresent(Gsv* gsv, const char* dir) {
  char resolved[kPathMax];
  if (dir == nullptr || !Resolve(dir, resolved) || !IO_isdir(resolved)) return 0;
  const std::string file = std::string(resolved) + "/" + g_settings.base + LIB_suffix(gsv);
  return ::access(file.c_str(), R_OK) == 0 ? 1 : 0;
}

int ConvLibFind(Gsv* gsv, char* out) {
  out[0] = 0;
  // The order counts: beside each search directory the family's name is tried in both places
  // before "filters".
  const std::string names[] = {g_settings.family, "filters"};
  for (DirList* d = IO_searchlist(gsv); d != nullptr; d = d->next) {
    std::string base = d->dir != nullptr ? d->dir : "";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    for (const std::string& n : names) {
      // With base "a/data" and the name "filters" this resolves to "a/filters", next to the data
      // directory.
      const std::string beside = base + "/../" + n;
      if (ConvLibPresent(gsv, beside.c_str()) == 1 && Resolve(beside, out)) return 0;
      char platform[kPathMax];
      // Here an existing directory is enough; the library file itself is not looked for.
      if (Resolve(base + "/../_nti35/" + n, platform) && IO_isdir(platform)) {
        std::snprintf(out, kPathMax, "%s", platform);
        return 0;
      }
    }
  }
  // The directories of PATH are not tried: the library is the engine's own.
  out[0] = 0;
  return -2;
}

int AutoFilterSetup(Gsv* gsv, CharStream* stream) {
  return AutoFilterStart(gsv, stream, g_settings.entry.c_str());
}

int AutoIcfFilterSetup(Gsv* gsv, CharStream* stream) { return AutoFilterStart(gsv, stream, "icf"); }

void ConvFilterInstall() {
  FilterSetSetup("auto", AutoFilterSetup);
  FilterSetSetup("autoicf", AutoIcfFilterSetup);
}
