/*
 * Gives the runtime three callbacks for reading message texts from a record table. Opening finds
 * the file and returns the table as an opaque pointer, which the text lookup and the close then
 * cast back. Callers turn a message number into a field name with MsgDbKey before asking for a
 * row.
 */
#include "fulltext/storage/msg_db.h"

#include <algorithm>
#include <cstring>

#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/storage/sdb.h"

namespace {

constexpr int kFindHome = 5;
constexpr int kFindSearch = 3;

int DbOpen(Gsv* gsv, void** db, const char* name, int) {
  *db = nullptr;
  char file[kPathMax];
  char found[kPathMax];
  // With the limit of 8 the file name takes at most 15 bytes including its NUL, so the unchecked
  // copies below fit.
  if (name == nullptr || std::strlen(name) > 8) return -2;
  std::strcpy(file, "srk10.");
  std::strcat(file, name);
  if (IO_findfile(gsv, nullptr, file, found, kFindHome) != 0 &&
      IO_findfile(gsv, nullptr, file, found, kFindSearch) != 0) {
    return -2;
  }
  SdbTable* table;
  if (SdbOpen(gsv, &table, found, 0) != 0) return -2;
  *db = table;
  return 0;
}

// Copies the text of `field` at `row`; its length, or -1 when there is none.
// Nothing is posted: a lookup failure falls back to the built-in text.
int DbText(Gsv* gsv, void* db, const char* field, long row, char* out, size_t size) {
  auto* table = static_cast<SdbTable*>(db);
  int number = SdbFieldFind(gsv, table, field);
  if (number < 0 || row < 0) return -1;
  const SdbField* f = table->desc->slots[number].field;
  // `of` and `sz` are slot numbers of the companion fields that hold a text's offset and length.
  if ((f->type & 0x0F) != kSdbVarwidth || f->of < 0 || f->sz < 0) return -1;
  const SdbDataTable* dt = table->desc->slots[number].table;
  const SdbTableSlot& slot = table->slots[dt->number];
  FioHandle var = table->var_handles[f->var_file];
  if (row >= static_cast<long>(slot.rows) || slot.handle == 0 || var == 0) return -1;
  const SdbField* of = table->desc->slots[f->of].field;
  const SdbField* sz = table->desc->slots[f->sz].field;
  // Offset in the first four bytes, length in the last four, hence the width limit below.
  uint8_t record[8] = {};
  int64_t base = dt->offset + int64_t{row} * dt->record_length;
  if (of->width > 4 || sz->width > 4 ||
      FIO_read(gsv, slot.handle, base + of->position, of->width, record) != of->width ||
      FIO_read(gsv, slot.handle, base + sz->position, sz->width, record + 4) != sz->width) {
    return -1;
  }
  uint32_t offset = static_cast<uint32_t>(SdbGetUInt(record, of->width, 1));
  uint32_t length = static_cast<uint32_t>(SdbGetUInt(record + 4, sz->width, 1));
  if (length == 0) return -1;
  // Longer texts are cut to `size`, and no NUL is added.
  int64_t n = std::min<int64_t>(length, static_cast<int64_t>(size));
  if (FIO_read(gsv, var, offset, n, out) != n) return -1;
  return static_cast<int>(n);
}

void DbClose(Gsv* gsv, void* db) {
  SdbClose(gsv, static_cast<SdbTable*>(db));
  SdbRegistrySweep(gsv);
}

}  // namespace

const MsgDbOps kMsgDbOps = {DbOpen, DbText, DbClose};

// Bit 15 picks the letter and bits 11 to 14 the digit: -27834 is 0x9346 as 16 bits, which gives
// "E2".
void MsgDbKey(int number, char* key) {
  auto u = static_cast<uint16_t>(number);
  key[0] = (u & 0x8000) ? 'E' : 'M';
  key[1] = "0123456789ABCDEF"[(u >> 11) & 0xF];
  key[2] = 0;
}
