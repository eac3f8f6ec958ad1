/*
 * Chooses a character filter from the first word of a stream's filter text and installs its
 * functions on the stream. Set-up comes first, then the start function, then repeated next calls,
 * and close at the end. The table of filters is shared by the whole process, and other code can
 * replace its set-up functions. The library-backed filter forwards each read to an attached
 * driver, which calls back here for the source's characters.
 */
#include "fulltext/storage/char_filter.h"

#include <cstring>

#include "fulltext/runtime/api_objects.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/storage/driver_manager.h"

namespace {

// Includes the terminating zero, so the longest word compared has 63 characters.
constexpr size_t kFilterWordMax = 64;
constexpr size_t kListLine = 256;

int NotBuilt(Gsv*, CharStream*) { return -2; }

// The pass-through filter: the source's characters unchanged.
int NopNext(Gsv* gsv, CharStream* stream) {
  CharStream* s = stream->source;
  return s != nullptr && s->next != nullptr ? s->next(gsv, s) : -1;
}

// Needs neither a start function nor a private block, since its only state is the stream's source
// pointer.
int nop(Gsv* gsv, CharStream* stream) { return IofilterSetup(gsv, stream, nullptr, NopNext, 0); }

struct FilterEntry {
  const char* name;
  FilterSetupFn setup;
};

// The order matters: an empty filter text matches whichever entry stands first.
FilterEntry g_filters[] = {{"auto", NotBuilt}, {"autoicf", NotBuilt}, {"zone", NotBuilt}, {"nop", nop}};

// The cast keeps characters of 0x80 and above from becoming negative table indexes.
bool IsSpace(Gsv* gsv, char c) { return (gsv->lng.ctype[static_cast<uint8_t>(c)] & kCtypeSpace) != 0; }

int FreeBlockClose(Gsv* gsv, CharStream* stream) {
  if (stream->filter_block != nullptr) HEAP_free(gsv, gsv->heap, stream->filter_block);
  // Clearing the pointer makes a second close harmless.
  stream->filter_block = nullptr;
  return 0;
}

// The IOFILTER filter's private block.
struct IofilterBlock {
  Driver* driver;
  // Kept here because the source callback is given the stream alone but needs the task's state to
  // read on.
  Gsv* gsv;
};

// The enumerators below index the driver's slots in the order of these names, so the two must
// change together.
const char* const kIofilterEntries[] = {"INIT", "GETC", nullptr};
enum { kIofInit, kIofGetc };

// The library calls this with the stream address that INIT received. A missing block or source
// reads as the end of input.
long IofilterSource(intptr_t stream) {
  auto* s = reinterpret_cast<CharStream*>(stream);
  auto* block = static_cast<IofilterBlock*>(s->filter_block);
  CharStream* src = s->source;
  if (block == nullptr || src == nullptr || src->next == nullptr) return -1;
  return src->next(block->gsv, src);
}

int IofilterStart(Gsv* gsv, CharStream* stream, void*) {
  auto* block = static_cast<IofilterBlock*>(stream->filter_block);
  if (block == nullptr || block->driver == nullptr || block->driver->slots[kIofInit] == nullptr) return -2;
  Driver* d = block->driver;
  long r = API_invoke(gsv, 12, d->slots[kIofInit], reinterpret_cast<intptr_t>(d->handle),
                      reinterpret_cast<intptr_t>(&IofilterSource), reinterpret_cast<intptr_t>(stream), 0, 0);
  if (r == 0) return 0;
  // Status 1 is a success with nothing to read: the stream is only marked as ended. Statuses other
  // than 0 and 1 become -2.
  if (r == 1) {
    stream->flags |= kCharStreamEnd;
    return 0;
  }
  return -2;
}

int IofilterNext(Gsv* gsv, CharStream* stream) {
  auto* block = static_cast<IofilterBlock*>(stream->filter_block);
  if (block == nullptr || block->driver == nullptr || block->driver->slots[kIofGetc] == nullptr) return -1;
  Driver* d = block->driver;
  // The library gets the address of the exchange word, not its value, so it can change the word
  // along with returning a character.
  return static_cast<int>(API_invoke(gsv, 8, d->slots[kIofGetc], reinterpret_cast<intptr_t>(d->handle),
                                     reinterpret_cast<intptr_t>(&stream->exchange), 0, 0, 0));
}

int IofilterClose(Gsv* gsv, CharStream* stream) {
  auto* block = static_cast<IofilterBlock*>(stream->filter_block);
  int r = 0;
  // The driver must be detached before the block holding its pointer is freed. The block goes even
  // if detaching fails, and that status is still returned.
  if (block != nullptr && block->driver != nullptr) r = DRV_detach(gsv, block->driver);
  FreeBlockClose(gsv, stream);
  return r;
}

}  // namespace

// Cuts spaces at both ends and shortens each inner run to its first space character, all in place.
// Thus "  a  b  " becomes "a b" and 2 is returned; text of spaces alone becomes empty and gives
// -1.
int FilterTrim(Gsv* gsv, char* text, int last, int minimum) {
  if (text == nullptr || last < minimum) return last;
  while (last >= 0 && IsSpace(gsv, text[last])) last--;
  text[last + 1] = 0;
  int lead = 0;
  while (lead <= last && IsSpace(gsv, text[lead])) lead++;
  if (lead > 0) {
    // The length covers the remaining characters and the terminating zero.
    std::memmove(text, text + lead, static_cast<size_t>(last - lead + 2));
    last -= lead;
  }
  // Going backwards means a removal shifts only text already examined. Runs are shortened only at
  // indexes from `minimum` up.
  for (int i = last; i > 0 && i >= minimum; i--) {
    if (IsSpace(gsv, text[i]) && IsSpace(gsv, text[i - 1])) {
      std::memmove(text + i, text + i + 1, static_cast<size_t>(last - i + 1));
      last--;
    }
  }
  return last;
}

int FilterSelect(Gsv* gsv, CharStream* stream) {
  if (stream == nullptr || stream->filter == nullptr) return 0;
  char* text = stream->filter;
  FilterTrim(gsv, text, static_cast<int>(std::strlen(text)) - 1, 0);
  size_t len = 0;
  while (text[len] != 0 && !IsSpace(gsv, text[len])) len++;
  // A word too long for the buffer is treated like an unknown name: nothing is set up and 0 is
  // returned.
  if (len >= kFilterWordMax) return 0;
  char word[kFilterWordMax];
  std::memcpy(word, text, len);
  word[len] = 0;
  // The name's terminating zero takes part, so "aut" and "autox" name nothing;
  // an empty word compares no characters and selects the first filter.
  size_t n = len > 0 ? len + 1 : 0;
  for (const FilterEntry& f : g_filters) {
    if (gsv->lng.fold_compare_n(gsv, word, f.name, n) != 0) continue;
    // A failed set-up is returned at once, and the start function is not run.
    int r = f.setup(gsv, stream);
    if (r != 0) return r;
    return stream->start != nullptr ? stream->start(gsv, stream, nullptr) : 0;
  }
  return 0;
}

void FilterList(Gsv* gsv) {
  MSG_push(gsv, kMsgStatus, kMsgFilterList);
  char line[kListLine] = "       ";
  for (const FilterEntry& f : g_filters) {
    // strncat's limit leaves out the terminating zero, hence the extra 1 subtracted from the free
    // space.
    std::strncat(line, f.name, sizeof line - std::strlen(line) - 1);
    std::strncat(line, " ", sizeof line - std::strlen(line) - 1);
  }
  MSG_push(gsv, kMsgStatus, -4, line);
}

int FilterSetSetup(const char* name, FilterSetupFn setup) {
  for (FilterEntry& f : g_filters) {
    // The name must match exactly here, including case, unlike the folded comparison in
    // FilterSelect.
    if (name != nullptr && std::strcmp(f.name, name) == 0) {
      // A null set-up puts back the one that answers -2.
      f.setup = setup != nullptr ? setup : NotBuilt;
      return 0;
    }
  }
  return -2;
}

int IofilterSetup(Gsv* gsv, CharStream* stream, CharStartFn start, CharNextFn next, uint16_t block_size) {
  stream->start = start;
  stream->next = next;
  // Set before the allocation, so the stream can be closed even when that fails. With a block size
  // of 0 the block pointer is not touched, so the stream must arrive with it null.
  stream->close = FreeBlockClose;
  if (block_size != 0) {
    stream->filter_block = HEAP_alloc(gsv, gsv->heap, block_size, kColourDefault);
    if (stream->filter_block == nullptr) return -2;
  }
  return 0;
}

// Installs the functions and attaches the driver but does not run INIT; the caller does that
// through the stream's start function.
int IofilterInit(Gsv* gsv, CharStream* stream) {
  if (IofilterSetup(gsv, stream, IofilterStart, IofilterNext, sizeof(IofilterBlock)) != 0) return -2;
  // Must follow IofilterSetup, which installs a close function that would free the block without
  // detaching the driver.
  stream->close = IofilterClose;
  auto* block = static_cast<IofilterBlock*>(stream->filter_block);
  block->gsv = gsv;
  if (DRV_attach(gsv, stream->filter, "IOFILTER", kIofilterEntries, &block->driver) != 0) return -2;
  return 0;
}
