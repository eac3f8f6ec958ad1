// The hit positions of a search in one note, as "$Highlights_" items: the
// engine's positions of the search's query in the indexed document, mapped
// through the document's field map ("_CAIRN_FIELDPARA") to positions within
// the note's fields.
#include "fulltext/provider/ftq_highlights.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "fulltext/provider/ftq_provider.h"
#include "fulltext/provider/srk_api.h"
#include "fulltext/provider/srk_doc.h"
#include "platform/cairn/cairn_composite.h"
#include "platform/cairn/cairn_db.h"
#include "platform/cairn/cairn_log.h"
#include "platform/cairn/cairn_mem.h"
#include "platform/cairn/cairn_status.h"
#include "platform/win/byte_io.h"

namespace {

constexpr uint16_t kUnitParagraphs = 1;
constexpr uint32_t kMapHeader = 8;         // u16 count, u16 unit, u16 shift, u16 0
constexpr uint32_t kMapEntry = 4;          // u16 position, u16 field number
constexpr uint32_t kAttachmentAbove = 37;  // an attachment object's value is longer: type word and header
constexpr int32_t kHighlightsKind = 1;
constexpr size_t kSequenceTime = 8;
constexpr char kFileField[] = "$FILE";

uint16_t U16At(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return static_cast<uint16_t>(b[0] | b[1] << 8);
}

bool HighlightTrace() { return (FtqSettingsOf().debug_highlights & 0x01) != 0; }

// The file name of the occurrence-th (from 1) attachment object among the
// note's "$FILE" items: 0, or the walk's end status when there is none.
uint16_t AttachmentName(CairnNoteHandle note, uint16_t occurrence, std::string* name) {
  uint16_t flags = 0;
  STONoteGetInfo(note, CAIRN_NOTE_FLAGS, &flags);
  // Items handed out in their stored form carry their type word in the
  // canonical byte order (little-endian) at the head of the value.
  const bool stored_form = (flags & CAIRN_NOTE_FLAG_RAW_ITEMS) != 0;
  const auto name_length = static_cast<uint16_t>(std::strlen(kFileField));
  CairnItemRef item{};
  uint16_t type = 0;
  const void* value = nullptr;
  uint32_t length = 0;
  uint16_t seen = 0;
  CairnStatus st = STOItemInfo(note, kFileField, name_length, &item, &type, &value, &length);
  for (; st == CAIRN_NOERROR;
       st = STOItemInfoNext(note, item, kFileField, name_length, &item, &type, &value, &length)) {
    if (stored_form && length >= 2) type = U16At(value);
    if (type != CAIRN_TYPE_OBJECT || length <= kAttachmentAbove) continue;
    const void* at = static_cast<const uint8_t*>(value) + 2;
    uint32_t left = length - 2;
    CairnFileObject object{};
    if (CairnStructRead(&at, &left, CAIRN_STRUCT_FILE_OBJECT, &object, 1) != CAIRN_NOERROR) continue;
    if (object.kind != CAIRN_OBJECT_FILE || ++seen != occurrence) continue;
    name->assign(static_cast<const char*>(at), std::min<uint32_t>(object.name_length, left));
    return 0;
  }
  return st;
}

// The item name of a field occurrence into *name: 0, or the status of a
// field number the item definitions do not hold or of a missing attachment.
uint16_t ItemName(CairnNoteHandle note, const void* item_defs, uint16_t field, uint16_t occurrence,
                  std::string* name) {
  uint16_t type = 0, length = 0;
  const char* field_name = nullptr;
  if (const CairnStatus st = CairnItemDefEntry(item_defs, field, &type, &field_name, &length)) return st;
  length = std::min(length, kFtqFieldNameMax);
  name->assign(kFtqHighlightsPrefix);
  name->append(field_name, length);
  if (length == std::strlen(kFileField) && strncasecmp(field_name, kFileField, length) == 0) {
    std::string file;
    if (const uint16_t st = AttachmentName(note, occurrence, &file)) return st;
    name->push_back('.');
    name->append(file);
  }
  return 0;
}

// One raw field of an indexed document: the engine's value record, freed by
// its owner.
struct DocField {
  SrkDocFieldValue* value = nullptr;
  DocField(SrkSession* session, uint32_t doc, const char* field, void* buffer, int32_t size) {
    SrkDocFieldRequest rq{};
    rq.header = {sizeof rq, kSrkVersion};
    rq.doc_id = doc;
    rq.field = field;
    rq.type = kSrkValueRaw;
    rq.buffer_size = size;
    rq.buffer = static_cast<char*>(buffer);
    if (SrkDocGetInfo(session, &rq, &value) != 0 && value != nullptr) {
      SrkDocInfoFree(value);
      value = nullptr;
    }
  }
  ~DocField() {
    if (value != nullptr) SrkDocInfoFree(value);
  }
  DocField(const DocField&) = delete;
  DocField& operator=(const DocField&) = delete;
  int32_t length() const { return value != nullptr ? value->length[0] : 0; }
  const uint8_t* data() const {
    return value != nullptr ? static_cast<const uint8_t*>(value->value) : nullptr;
  }
};

}  // namespace

uint16_t FtqHighlightsWrite(CairnNoteHandle note, const void* item_defs, const uint8_t* map,
                            const SrkHighlightPosition* positions, uint32_t count, int flat, uint16_t stale,
                            uint32_t* written) {
  *written = 0;
  count = std::min(count, kFtqHighlightsMax);
  const uint16_t unit = U16At(map + 2);
  const bool paragraphs = unit == kUnitParagraphs;
  if (count == 0 || paragraphs == (flat != 0)) return 0;
  uint8_t fixed[kFtqHighlightsHeader + 4 * kFtqHighlightsFixed];
  uint8_t* buffer = fixed;
  CairnMemHandle block = 0;
  if (count > kFtqHighlightsFixed) {
    if (const CairnStatus st =
            CairnMemAlloc(kFtqHighlightsAllocId, kFtqHighlightsHeader + 4 * count, &block)) {
      return st;
    }
    buffer = static_cast<uint8_t*>(CairnMemLock(block));
    if (buffer == nullptr) {
      CairnMemFree(block);
      return CAIRN_ERR_MEMORY;
    }
  }
  const bool trace = HighlightTrace();
  uint16_t group_field = 0, group_occurrence = 0;
  uint32_t in_group = 0;
  // Appends the finished group as one item.
  auto append = [&]() -> uint16_t {
    if (in_group == 0) return 0;
    std::string name;
    if (const uint16_t st = ItemName(note, item_defs, group_field, group_occurrence, &name)) return st;
    kro::PutLe16(buffer, static_cast<uint16_t>(in_group));
    kro::PutLe16(buffer + 2, unit);
    kro::PutLe16(buffer + 4, stale);
    std::memset(buffer + 6, 0, 6);
    if (const CairnStatus st =
            STOItemAppend(note, 0, name.data(), static_cast<uint16_t>(name.size()), CAIRN_TYPE_HIGHLIGHTS,
                          buffer, kFtqHighlightsHeader + 4 * in_group)) {
      return st;
    }
    *written += in_group;
    in_group = 0;
    return 0;
  };
  uint16_t status = 0;
  uint32_t done = 0;
  for (const SrkHighlightPosition* p = positions; p != nullptr && done < count; p = p->next, done++) {
    const uint32_t position = p->position;
    uint16_t field = 0, occurrence = 0;
    uint32_t offset = 0, stored = 0;
    if (paragraphs) {
      // The absolute paragraph is looked up; the sentence and word bytes stay.
      const uint32_t paragraph = position >> 16, sentence = (position >> 8) & 0xFF, word = position & 0xFF;
      FTQFieldMapLookup(map, paragraph, &field, &offset, &occurrence);
      if (trace) {
        CairnLogPrintf("Highlight in field: %u; P: %u; S: %u; W: %u; (Abs. para: %u)\n", field, offset,
                       sentence, word, paragraph);
      }
      stored = (offset & 0xFFFF) | sentence << 16 | word << 24;
    } else {
      FTQFieldMapLookup(map, position, &field, &offset, &occurrence);
      if (trace) {
        CairnLogPrintf("Highlight in field: %u; word %lu (abs. word %lu)\n", field,
                       static_cast<unsigned long>(offset), static_cast<unsigned long>(position));
      }
      stored = offset;
    }
    if (in_group > 0 && (field != group_field || occurrence != group_occurrence)) status = append();
    if (status != 0) break;
    group_field = field;
    group_occurrence = occurrence;
    kro::PutLe32(buffer + kFtqHighlightsHeader + 4 * in_group, stored);
    in_group++;
  }
  if (status == 0) status = append();
  if (block != 0) {
    CairnMemUnlock(block);
    CairnMemFree(block);
  }
  return status;
}

uint16_t FTQGetHighlights(FTQThreadBlock*, FTQSearchHandle* search, CairnNoteHandle note, CairnNoteId note_id,
                          uint16_t* count) {
  if (count != nullptr) *count = 0;
  if (search == nullptr || count == nullptr) return CAIRN_ERR_BAD_ARGUMENT;
  FtqReadSessionSettings();
  char dir[FTQ_TEXT_MAX];
  if (const uint16_t st = GetIndexDir(search->db, dir)) return st;
  if (search->legacy_keys != 0) return 0;
  auto* session = static_cast<SrkSession*>(search->session);
  if (session == nullptr || search->collections == nullptr || search->collection_count == 0 ||
      search->engine_search == nullptr) {
    return kFtqEngineBadHandle;
  }

  char key[16];
  std::snprintf(key, sizeof key, "%08lx", static_cast<unsigned long>(note_id));
  SrkDocFindRecord find{};
  find.header = {sizeof find, kSrkVersion};
  find.collection = static_cast<Coll*>(search->collections[0]);
  find.key = key;
  SrkDocFindResult* found = nullptr;
  int16_t r = SrkDocFind(session, &find, &found);
  if (r != 0 || found == nullptr) return FTQMapError(r);  // a note not in the index has none
  const uint32_t doc = found->doc_id;
  SrkDocFindFree(found);

  SrkHighlightsRequest request{};
  request.header = {sizeof request, kSrkVersion};
  request.kind = kHighlightsKind;
  request.search = static_cast<SrkSearch*>(search->engine_search);
  request.doc_id = doc;
  SrkHighlights* hits = nullptr;
  r = SrkHighlightsGet(session, &request, &hits);
  if (r != 0) return FTQMapError(r);
  struct HitsHold {
    SrkHighlights* hits;
    ~HitsHold() {
      if (hits != nullptr) SrkHighlightsFree(hits);
    }
  } hold{hits};
  if (hits == nullptr || hits->count <= 0) return 0;

  // Positions of a note changed since it was indexed are stale.
  uint8_t sequence[kSequenceTime] = {};
  const DocField indexed_time(session, doc, "_SEQUENCE_TIME", sequence, sizeof sequence);
  CairnOriginatorId oid{};
  STONoteGetInfo(note, CAIRN_NOTE_OID, &oid);
  const uint16_t stale = indexed_time.length() < static_cast<int32_t>(kSequenceTime) ||
                                 std::memcmp(indexed_time.data(), &oid.sequence_time, kSequenceTime) != 0
                             ? 1
                             : 0;

  const DocField field_map(session, doc, "_CAIRN_FIELDPARA", nullptr, 0);
  const auto map_length = static_cast<uint32_t>(std::max(field_map.length(), 0));
  const uint8_t* map = field_map.data();
  // A map shorter than its header, or whose entries run past it, maps nothing.
  if (map == nullptr || map_length < kMapHeader || kMapHeader + kMapEntry * U16At(map) > map_length) return 0;

  if (search->item_defs == 0) {
    if (const CairnStatus st = STODbItemDefTable(search->db, &search->item_defs)) return st;
  }
  const void* defs = CairnMemLock(search->item_defs);
  if (defs == nullptr) return CAIRN_ERR_BAD_HANDLE;
  if (HighlightTrace()) FtqFieldMapDump(map, note_id, defs);
  uint32_t written = 0;
  const uint16_t status = FtqHighlightsWrite(note, defs, map, hits->positions,
                                             static_cast<uint32_t>(hits->count), hits->flat, stale, &written);
  CairnMemUnlock(search->item_defs);
  *count = static_cast<uint16_t>(std::min(written, kFtqHighlightsMax));
  return status;
}
