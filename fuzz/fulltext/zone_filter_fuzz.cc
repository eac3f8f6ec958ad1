// The zone filter over arbitrary text in each of its modes, and zone
// specification files read by its -config option. The first byte picks the
// mode; the rest is the document (or, for -config, the specification).
#include <unistd.h>

#include <cstdint>
#include <string>

#include "fulltext/collection/zone_filter.h"
#include "fulltext/runtime/heap.h"
#include "fuzz/fulltext/fuzz_task.h"

namespace {

struct Source {
  CharStream stream{};
  const uint8_t* data;
  size_t size;
  size_t at = 0;
};

int SourceNext(Gsv*, CharStream* s) {
  auto* self = static_cast<Source*>(s->data);
  return self->at < self->size ? self->data[self->at++] : -1;
}

// The identity table stands in for the character map.
int Identity(Gsv*, const char*, const uint8_t** table) {
  static uint8_t map[256];
  for (int i = 0; i < 256; i++) map[i] = static_cast<uint8_t>(i);
  *table = map;
  return 0;
}

const char kPage[] = "Subject: s\n\n<html><title>T &amp; &eacute;</title><p>x<doc>y</doc></html>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Gsv* gsv = FuzzTask();
  if (gsv == nullptr || size == 0) return 0;
  static const bool installed = (ZoneFilterInstall(), ZoneCharmapInstall(Identity), true);
  (void)installed;
  static const std::string folder = FuzzFolder("/tmp/zone_fuzz_XXXXXX");
  static const char* const kModes[] = {"zone -html",    "zone -email", "zone -news",
                                       "zone -traffic", "zone",        nullptr};
  const int mode = data[0] % 6;
  std::string text = kModes[mode] != nullptr ? kModes[mode] : "";
  Source source{{}, data + 1, size - 1};
  if (kModes[mode] == nullptr) {
    const std::string path = folder + "/spec.zon";
    if (!WriteFuzzInput(path, data + 1, size - 1)) return 0;
    text = "zone -config " + path;
    source.data = reinterpret_cast<const uint8_t*>(kPage);
    source.size = sizeof kPage - 1;
  }
  source.stream.data = &source;
  source.stream.next = SourceNext;
  CharStream stream{};
  stream.filter = HEAP_strdup(gsv, gsv->heap, text.c_str(), kColourDefault);
  stream.source = &source.stream;
  if (FilterSelect(gsv, &stream) == 0 && stream.next != nullptr) {
    for (int n = 0; n < 1 << 22 && stream.next(gsv, &stream) >= 0; n++) {
      const auto* t = reinterpret_cast<const CharToken*>(stream.exchange);
      if (t != nullptr && t->length > 0 && t->text[t->length - 1] == 0x7f) n++;  // touch the token
    }
  }
  if (stream.close != nullptr) stream.close(gsv, &stream);
  HEAP_free(gsv, gsv->heap, stream.filter);
  return 0;
}
