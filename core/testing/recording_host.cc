/*
 * Puts two static callbacks into the core's host and view variables, logs the calls they receive
 * and gives fixed or computed answers. The callbacks get no object pointer, so they reach the live
 * RecordingHost through g_host, which the constructor sets and the destructor clears. A call is
 * logged before it is answered, so refused and unknown operations show up in the counts too.
 * Answers that need state come from the TestDocument passed as target or from the public fields a
 * test fills in beforehand.
 */
#include "core/testing/recording_host.h"

#include <cstdarg>
#include <cstring>

#include "core/commands.h"
#include "core/memory.h"
#include "core/registry.h"
#include "core/variables.h"

namespace kro::testing {
namespace {
// Holds one object, not a stack of them, so only one RecordingHost may be alive at a time:
// destroying any of them sets this to null.
RecordingHost* g_host = nullptr;

// The catalogue texts the core asks for, as the program holds them.
const std::map<int32_t, std::string> kCoreTexts = {
    {441, " in"},  {442, " cm"}, {443, " mm"},  {444, " pt"}, {445, " pc"}, {446, " ft"},
    {447, " min"}, {448, "%"},   {449, "\xB0"}, {450, "M"},   {451, "K"},   {472, "."},
};

intptr_t DocBlocks(TestDocument* doc, intptr_t a, intptr_t b, bool refuse) {
  // b carries both the block and the action: 0 to 2 address block 0 and 3 to 5 block 1, while b %
  // 3 picks get, resize or free. For example, b = 4 resizes blocks[1].
  int which = b >= 3 ? 1 : 0;
  switch (b % 3) {
    case 0:
      return reinterpret_cast<intptr_t>(doc->blocks[which]);
    case 1: {
      if (refuse) return 0;
      // The resize works on a copy of the pointer, so the document keeps its old one when the call
      // fails.
      void* block = doc->blocks[which];
      if (_MemRealloc(&block, static_cast<uint32_t>(a)) != 0) return 0;
      doc->blocks[which] = block;
      return reinterpret_cast<intptr_t>(block);
    }
    default:
      _MemFree(&doc->blocks[which]);
      return 0;
  }
}

intptr_t Pages(TestDocument* doc, intptr_t a, intptr_t b) {
  switch (b) {
    case 1:
      *reinterpret_cast<int32_t*>(a) = static_cast<int32_t>(doc->pages.size());
      return 0;
    case 2: {
      // The word at a is both input and output: a page index goes in and a page address comes out.
      // With three pages, 2 yields the last page, while 3 or -1 yields 0; the answer is 0 either
      // way.
      auto* slot = reinterpret_cast<intptr_t*>(a);
      intptr_t n = *slot;
      *slot = n >= 0 && n < static_cast<intptr_t>(doc->pages.size())
                  ? reinterpret_cast<intptr_t>(doc->pages[static_cast<size_t>(n)])
                  : 0;
      return 0;
    }
    case 3:
      *reinterpret_cast<GRect*>(a) = doc->page_rect;
      return 0;
    default:
      return 1;
  }
}

}  // namespace

RecordingHost::RecordingHost() : catalogue(kCoreTexts) {
  g_host = this;
  previous_ = KROSetVariable(KROV_HOSTSERVICE, reinterpret_cast<intptr_t>(&RecordingHost::Service));
  previous_view_ = KROSetVariable(KROV_VIEWSERVICE, reinterpret_cast<intptr_t>(&RecordingHost::View));
}

RecordingHost::~RecordingHost() {
  KROSetVariable(KROV_HOSTSERVICE, previous_);
  KROSetVariable(KROV_VIEWSERVICE, previous_view_);
  g_host = nullptr;
}

int RecordingHost::Count(int32_t operation) const {
  int n = 0;
  for (const auto& c : calls) n += c.operation == operation;
  return n;
}

int RecordingHost::ViewCount(int32_t operation) const {
  int n = 0;
  for (const auto& c : view_calls) n += c.operation == operation;
  return n;
}

intptr_t RecordingHost::Service(void* target, int32_t operation, intptr_t a, intptr_t b, ...) {
  if (!g_host) return 1;
  g_host->calls.push_back({target, operation, a, b});
  // Operations 7, 12 and 19 read a further word.
  intptr_t c = 0;
  // HostCall passes just four arguments, and reading a variadic argument that was not passed is
  // undefined, so the fifth word is fetched for these operations alone.
  if (operation == 7 || operation == 12 || operation == 19) {
    va_list args;
    va_start(args, b);
    c = va_arg(args, intptr_t);
    va_end(args);
  }
  switch (operation) {
    case 0:
      return target ? DocBlocks(static_cast<TestDocument*>(target), a, b, g_host->refuse_blocks) : 0;
    case 7: {
      auto* def = reinterpret_cast<CommandDef*>(a);
      // The command comes either as a definition address in a or, when a is null, through a lookup
      // by the string in c.
      if (!def && c) def = CommandFindDef(reinterpret_cast<const char*>(c));
      if (!def) return 0;
      // Both bits are cleared first, so b gives the whole new state and is not a toggle: b = 2
      // leaves a command checked and enabled, whatever it was before.
      uint8_t state = def->state & ~(kCommandStateDisabledBit | kCommandStateCheckedBit);
      if (b & 1) state |= kCommandStateDisabledBit;
      if (b & 2) state |= kCommandStateCheckedBit;
      if (state & kCommandStateWatchedBit) state |= kCommandStateChangedBit;
      def->state = state;
      return 0;
    }
    case 10:
      return target ? Pages(static_cast<TestDocument*>(target), a, b) : 1;
    case 12: {
      auto* buffer = reinterpret_cast<uint8_t*>(a);
      auto n = static_cast<size_t>(c);
      if (b == 7) {
        g_host->chunk.insert(g_host->chunk.end(), buffer, buffer + n);
        return 0;
      }
      if (b == 6) {
        // A read is all or nothing: with 10 bytes stored and read_pos at 8, asking for 4 answers 1
        // and leaves read_pos at 8.
        if (g_host->read_pos + n > g_host->chunk.size()) return 1;
        std::memcpy(buffer, g_host->chunk.data() + g_host->read_pos, n);
        g_host->read_pos += n;
        return 0;
      }
      return 0;
    }
    case 19: {
      // The caller receives a pointer into the map's own string, so it holds only until that entry
      // is changed or removed.
      auto it = g_host->catalogue.find(static_cast<int32_t>(c));
      *reinterpret_cast<const char**>(a) = it == g_host->catalogue.end() ? "" : it->second.c_str();
      return 0;
    }
    case 21:
      g_host->undo_text = reinterpret_cast<const char*>(a);
      ++g_host->undo_text_calls;
      return 0;
    default:
      return 0;
  }
}

intptr_t RecordingHost::View(void* object, int32_t operation, intptr_t a, intptr_t b) {
  if (!g_host) return 1;
  ViewCallRecord record{object, operation, a, b, {}};
  // The rectangle is copied now because the record keeps only the raw address a, whose contents
  // may have changed by the time a test looks.
  if ((operation == 1 || operation == 13 || operation == 16) && a) record.rect = *reinterpret_cast<GRect*>(a);
  g_host->view_calls.push_back(record);
  if (operation < 1 || operation > 18) return 1;
  switch (operation) {
    case 7: {  // b = 0: is the point in the handle square placed at the first corner?
      auto* p = reinterpret_cast<int32_t*>(a);  // x, y, square (4), first corner, second corner
      int32_t x = p[0], y = p[1];
      // The square is relative to the corner, and its right and bottom edges are outside: with -2
      // to 2 around a corner at 100, x from 98 to 101 hits and 102 misses.
      GRect square{p[2] + p[6], p[3] + p[7], p[4] + p[6], p[5] + p[7]};
      return square.left <= x && x < square.right && square.top <= y && y < square.bottom ? 15 : 0;
    }
    case 8: {  // units per pixel x, y; extents left, top, right, bottom; point
      auto* r = reinterpret_cast<int32_t*>(a);
      if (b == 0) r[2] = r[3] = r[4] = r[5] = 2;
      int32_t ux = r[0], uy = r[1], x = r[6], y = r[7];
      // Extents count pixels on each side of the point's own pixel, hence the + 1 below. With 10
      // units per pixel, x = 100 and extents of 2, the span is 80 to 130, five pixels. The results
      // overwrite the extents, so all four are worked out before any is stored.
      int32_t left = x - r[2] * ux, top = y - r[3] * uy;
      int32_t right = x + (r[4] + 1) * ux, bottom = y + (r[5] + 1) * uy;
      r[2] = left, r[3] = top, r[4] = right, r[5] = bottom;
      return 0;
    }
    case 9:
    case 16:
    case 17:
      return 1;
    default:
      return 0;
  }
}

}  // namespace kro::testing
