/*
 * Chooses the gateway for a knowledge-base path and splits a phrase text into separate strings.
 * KbGatewayFind decides a directory by its description files and then by the topic-set probe, and
 * a plain file by its extension. PqListRead pulls tokens from the phrase parser and builds an
 * array that StrListFree releases. Results come from the task heap of the given gsv, so the caller
 * must free them there. The probe is the one piece of state kept between calls.
 */
#include "fulltext/query/kb_gateway.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "fulltext/runtime/engine_types.h"
#include "fulltext/runtime/fio.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/paths.h"

namespace {

constexpr int kColour = 0;

// Shared by the whole process, not held per task, hence the atomic.
std::atomic<KbTopsetProbe> topset_probe{nullptr};

char* TaskCopy(Gsv* gsv, const char* text) { return HEAP_strdup(gsv, gsv->heap, text, kColour); }

// The extension of a path's last name, or an empty text.
std::string Extension(const char* path) {
  // Searching only the last name keeps a dot in a folder name out of it: "kb.d/words" has no
  // extension, "a.b.skb" gives "skb".
  const char* base = IO_basename(path);
  const char* dot = std::strrchr(base != nullptr ? base : path, '.');
  return dot != nullptr ? std::string(dot + 1) : std::string();
}

}  // namespace

void KbSetTopsetProbe(KbTopsetProbe probe) { topset_probe.store(probe); }

int KbGatewayFind(Gsv* gsv, const char* path, char** gateway, char** description) {
  *gateway = nullptr;
  *description = nullptr;
  const char* found = nullptr;
  if (path != nullptr && *path != '\0' && IO_isdir(path)) {
    // Every description file of the directory; the last in name order wins,
    // so the choice does not depend on the file system's order.
    std::vector<std::string> matches;
    DirScan* scan = nullptr;
    std::string pattern = std::string("*.") + kKbDescriptionExt;
    if (IO_diropen(gsv, &scan, path, pattern.c_str(), 0) == 0) {
      char entry[kPathMax];
      while (IO_dirnext(gsv, scan, entry) == 0) matches.emplace_back(entry);
      IO_dirclose(gsv, scan);
    }
    if (!matches.empty()) {
      *description = TaskCopy(gsv, std::max_element(matches.begin(), matches.end())->c_str());
      return *description != nullptr ? 0 : -2;
    }
    // Loaded once, so the null test and the call use the same pointer even if the probe is
    // replaced meanwhile.
    KbTopsetProbe probe = topset_probe.load();
    if (probe != nullptr && probe(gsv, path)) found = kKbStdGateway;
  } else if (path != nullptr && *path != '\0' && IO_exists(gsv, path)) {
    std::string ext = Extension(path);
    // Case is ignored, so "words.THD" is a thesaurus too.
    if (strcasecmp(ext.c_str(), "syd") == 0 || strcasecmp(ext.c_str(), "thd") == 0) {
      found = kKbThesGateway;
    } else if (strcasecmp(ext.c_str(), "skb") == 0) {
      found = kKbSkbGateway;
    }
  } else {
    MSG_push(gsv, kMsgError, kMsgKbPathMissing, path != nullptr ? path : "");
    return -2;
  }
  if (found == nullptr) {
    MSG_push(gsv, kMsgError, kMsgKbUnknownKind, path);
    return -2;
  }
  *gateway = TaskCopy(gsv, found);
  return *gateway != nullptr ? 0 : -2;
}

int PqListRead(Gsv* gsv, const PqOptions* options, const char* text, char*** items, int* count) {
  *items = nullptr;
  *count = 0;
  PqParser* parser = nullptr;
  if (PqParse(gsv, &parser) != 0) return -2;
  if (options != nullptr) parser->options = *options;
  char** list = nullptr;
  int used = 0;
  int capacity = 0;
  bool ok = PqStrDup(gsv, parser, text != nullptr ? text : "") != nullptr;
  bool after_word = false;
  while (ok) {
    PqValue value;
    int token = PqScan(gsv, parser, &value);
    if (token == kPqEnd) break;
    if (token == kPqScanError) {
      ok = false;
      break;
    }
    // A token that is no word ends the current phrase, so "a (b c) d" gives three entries.
    if (token != kPqWord) {
      after_word = false;
      continue;
    }
    // The span counts from the parser's own text, not from the caller's pointer.
    std::string word(parser->text + value.span.start, value.span.length);
    if (after_word) {
      std::string joined = std::string(list[used - 1]) + " " + word;
      // A full phrase swallows further words: they are appended and cut off again at 255.
      if (joined.size() > static_cast<size_t>(kPqListItemMax)) joined.resize(kPqListItemMax);
      char* grown =
          static_cast<char*>(HEAP_realloc(gsv, gsv->heap, list[used - 1], joined.size() + 1, kColour));
      // The entry keeps its old pointer until the new one is known, so the cleanup below still has
      // a valid list.
      if (grown == nullptr) {
        ok = false;
        break;
      }
      std::memcpy(grown, joined.c_str(), joined.size() + 1);
      list[used - 1] = grown;
      continue;
    }
    // Room grows in steps of 16: 41 phrases take three steps and end with 48 slots.
    if (used == capacity) {
      void* grown = HEAP_realloc(gsv, gsv->heap, list, sizeof(char*) * (capacity + kPqListGrowth), kColour);
      if (grown == nullptr) {
        ok = false;
        break;
      }
      list = static_cast<char**>(grown);
      capacity += kPqListGrowth;
    }
    if (word.size() > static_cast<size_t>(kPqListItemMax)) word.resize(kPqListItemMax);
    list[used] = TaskCopy(gsv, word.c_str());
    if (list[used] == nullptr) {
      ok = false;
      break;
    }
    // Counted only once the text is stored, so a failure frees filled entries alone.
    used++;
    after_word = true;
  }
  PqFree(gsv, parser);
  if (!ok) {
    StrListFree(gsv, list, used);
    return -2;
  }
  *items = list;
  *count = used;
  return 0;
}

int StrListFree(Gsv* gsv, char** items, int count) {
  // PqListRead leaves a null list for an empty text, so that is accepted whatever the count.
  if (items == nullptr) return 0;
  for (int i = count - 1; i >= 0; i--) {
    if (items[i] != nullptr) HEAP_free(gsv, gsv->heap, items[i]);
  }
  HEAP_free(gsv, gsv->heap, items);
  return 0;
}
