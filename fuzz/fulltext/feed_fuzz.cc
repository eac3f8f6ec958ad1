// The document feed over notes whose items hold arbitrary bytes: each input
// describes the items of one note (a type selector, a name length, a value
// length and the bytes), stored through the platform stand-in and read back
// through the feed's open, read and close, batch by batch, to the end.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "fulltext/provider/ftq_provider.h"
#include "fulltext/storage/gateway.h"
#include "platform/cairn/kcairn.h"
#include "fuzz/fuzz_folder.h"

namespace {

// Each input becomes one note in a store that stays open for the whole process; the note is saved,
// read back through the feed by key, and deleted. Setup runs once, before the first input, and
// leaves the open store in g_db. The context must be bound before the feed is opened, and it is
// freed and unbound after the feed is closed. Check reads what the tokens of each batch point to,
// so a wrong length or a missing terminator shows up as a bad read.
const uint16_t kTypes[] = {CAIRN_TYPE_TEXT,         CAIRN_TYPE_TEXT_LIST, CAIRN_TYPE_NUMBER,
                           CAIRN_TYPE_NUMBER_RANGE, CAIRN_TYPE_TIME,      CAIRN_TYPE_TIME_RANGE,
                           CAIRN_TYPE_COMPOSITE,    CAIRN_TYPE_OBJECT,    CAIRN_TYPE_USERID,
                           CAIRN_TYPE_HIGHLIGHTS};

CairnDbHandle g_db = 0;

std::string g_dir;

void Setup() {
  char pattern[] = "/tmp/ftqfeedfuzzXXXXXX";
  if (FuzzMkdtemp(pattern) == nullptr) abort();
  g_dir = pattern;
  setenv(CAIRN_ENV_DATA_DIR, pattern, 1);
  // atexit takes a plain function pointer, so the handler cannot capture and reaches the store and
  // the folder through globals. It closes the store before removing its files.
  std::atexit([] {
    STODbClose(g_db);
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
  });
  CairnLogSetSink([](void*, const char*) {}, nullptr);
  if (STODbCreate("fuzz.sto", CAIRN_DB_MODE_SINGLE, 1) != 0 || STODbOpen("fuzz.sto", &g_db) != 0) abort();
  FtqReadSessionSettings();
}

// Every token's texts end within what the feed hands over.
void Check(const GatewayTokenBatch* b) {
  if (b->item_count > 25) abort();
  for (uint32_t i = 0; i < b->item_count; i++) {
    const GatewayToken& t = b->items[i];
    if (t.words[0] != 0) {
      // The volatile result keeps the scan for the terminator from being optimized away.
      volatile size_t n = std::strlen(reinterpret_cast<const char*>(t.words[0]));
      (void)n;
    }
    // For this kind words[3] is an address and words[2] its byte count, so the bytes are read by
    // length and need no terminator.
    if (t.kind == 0x154 && t.words[3] != 0 && t.words[2] > 0) {
      const auto* p = reinterpret_cast<const volatile uint8_t*>(t.words[3]);
      uint8_t sum = 0;
      for (intptr_t k = 0; k < t.words[2]; k++) sum = static_cast<uint8_t>(sum + p[k]);
      (void)sum;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = (Setup(), true);
  (void)once;
  CairnNoteHandle note = 0;
  if (STONoteCreate(g_db, &note) != 0) return 0;
  size_t at = 0;
  for (int items = 0; items < 16 && at + 4 <= size; items++) {
    const uint16_t type = kTypes[data[at] % (sizeof kTypes / sizeof kTypes[0])];
    const uint8_t flags = data[at + 1];
    size_t name_len = 1 + data[at + 2] % 12;
    // Three flag bits extend the length byte to a range of 0 to 2047: flags 0x30 with byte 0x05
    // give 0x305, or 773.
    size_t value_len = data[at + 3] | (flags & 0x70) << 4;
    at += 4;
    std::string name = "F";
    for (size_t k = 0; k + 1 < name_len && at < size; k++, at++)
      name += static_cast<char>('a' + data[at] % 26);
    // Names of the catalog style's fields, whose texts a catalog run gathers.
    if (flags & 0x08)
      name = kFtqCatalogFields[name_len % (sizeof kFtqCatalogFields / sizeof kFtqCatalogFields[0])];
    // The subtraction cannot wrap: the loop condition guarantees the four header bytes, and the
    // name loop stops at the end of the input.
    value_len = value_len < size - at ? value_len : size - at;
    STOItemAppend(note, 0, name.data(), static_cast<uint16_t>(name.size()), type, data + at,
                  static_cast<uint32_t>(value_len));
    at += value_len;
  }
  if (STONoteUpdate(note, 0) != 0) {
    STONoteClose(note);
    return 0;
  }
  CairnNoteId id = 0;
  STONoteGetInfo(note, CAIRN_NOTE_ID, &id);
  STONoteClose(note);

  FTQIndexContext ctx{};
  ctx.reader.db = g_db;
  // The first byte does double duty, as it also picks the first item's type: 0xC0 sets this
  // option, asks for a catalog run, and selects entry 192 % 10 = 2, a number.
  ctx.options = size > 0 && (data[0] & 0x80) ? 0x0010 : 0;
  ctx.format = 0x90000;
  STODbItemDefTable(g_db, &ctx.item_defs);
  ctx.item_def_count = CairnItemDefCount(CairnMemLock(ctx.item_defs));
  CairnMemUnlock(ctx.item_defs);
  FtqFeedBind(&ctx);
  char key[64];
  std::snprintf(key, sizeof key, "%08lx", static_cast<unsigned long>(id));
  if (size > 0 && (data[0] & 0x40)) {
    // A catalog run: the note found by its universal id.
    CairnOriginatorId oid{};
    STODbGetNoteInfo(g_db, id, &oid, nullptr, nullptr);
    ctx.catalog = 1;
    ctx.db2 = g_db;
    // Six groups of eight digits and two colons make 50 characters, which fit the 64-byte key with
    // the terminator.
    std::snprintf(key, sizeof key, "%08x%08x:%08x%08x:%08x%08x", 1u, 2u, oid.unid.file.w[0],
                  oid.unid.file.w[1], oid.unid.note.w[0], oid.unid.note.w[1]);
  }
  GwStreamRequest rq{};
  rq.header = {sizeof rq, 0x0120};
  rq.key = key;
  void* doc = nullptr;
  if (FtqFeedOpen(0, 0, reinterpret_cast<intptr_t>(&doc), reinterpret_cast<intptr_t>(&rq)) == 0) {
    for (int guard = 0; guard < 1 << 20; guard++) {
      GatewayTokenBatch* b = nullptr;
      if (FtqFeedRead(0, reinterpret_cast<intptr_t>(doc), reinterpret_cast<intptr_t>(&b)) != 0 ||
          b == nullptr)
        break;
      Check(b);
      // A last token of kind -1 ends the document; the guard stops a feed that never sends one.
      if (b->item_count > 0 && b->items[b->item_count - 1].kind == -1) break;
    }
    FtqFeedClose(0, reinterpret_cast<intptr_t>(doc));
  }
  FtqFeedFree(&ctx);
  // The context is a local of this call, so it must not stay bound after the return.
  FtqFeedBind(nullptr);
  CairnMemFree(ctx.item_defs);
  // Deleting the note keeps the shared store from growing with every input.
  STONoteDelete(g_db, id, 0);
  return 0;
}
