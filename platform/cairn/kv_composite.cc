// KVAPI45: composites — the records of rich-text items.
#include "platform/cairn/kv_composite.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/cairn/cairn_db.h"
#include "platform/cairn/cairn_status.h"
#include "platform/cairn/kv_items.h"
#include "platform/cairn/kv_state.h"
#include "platform/win/byte_io.h"

namespace kvapi {

namespace {

// Splits item bytes into records; false for a record whose length does not fit.
bool ParseRecords(const uint8_t* p, uint32_t len, std::vector<CompositeRecord>* out) {
  // A record is a 2-byte signature, a 4-byte length that counts these 6 header bytes, the body,
  // and a zero byte when the length is odd.
  uint32_t at = 0;
  while (at < len) {
    if (len - at < 6) return false;
    uint16_t sig = kro::GetLe16(p + at);
    uint32_t rlen = kro::GetLe32(p + at + 2);
    // A length under 6 would make the body size wrap below. Comparing with len - at, not adding to
    // at, avoids overflow.
    if (rlen < 6 || rlen > len - at) return false;
    out->push_back({sig, std::string(reinterpret_cast<const char*>(p + at + 6), rlen - 6)});
    // Steps over the pad byte: length 9 moves on by 10. The pad may be absent after the last
    // record, as at then passes len and the loop ends.
    at += rlen + (rlen & 1);
  }
  return true;
}

// The inverse of ParseRecords. The stored length leaves out the pad byte: a 3-byte body is written
// with length 9 and takes 10 bytes.
std::string Serialize(const std::vector<CompositeRecord>& records) {
  std::string out;
  for (const auto& r : records) {
    kro::AppendLe16(out, r.signature);
    kro::AppendLe32(out, static_cast<uint32_t>(r.body.size() + 6));
    out += r.body;
    if ((r.body.size() + 6) & 1) out.push_back('\0');
  }
  return out;
}

// Builds one paragraph definition, then for each line a paragraph record, followed by a text
// record unless the line is empty. "a\n\nb" gives six records: definition, paragraph, text,
// paragraph, paragraph, text. Empty text still gives the definition and one paragraph.
std::vector<CompositeRecord> TextRecords(std::string_view text) {
  std::vector<CompositeRecord> out;
  std::string def;
  kro::AppendLe16(def, 1);
  kro::AppendLe16(def, 0);
  kro::AppendLe16(def, 0);
  out.push_back({kSigParagraphDef, def});
  size_t start = 0;
  // The <= lets a text that ends in '\n' produce its last, empty paragraph, when start equals the
  // size.
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    std::string_view line =
        text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back({kSigParagraph, {}});
    if (!line.empty()) {
      std::string run;
      // A text body starts with a 4-byte font; RecordsText and KVCDRecordGetPointer rely on this
      // when they skip 4 bytes.
      kro::AppendLe32(run, kPlainFont);
      run.append(line);
      out.push_back({kSigText, run});
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

// On failure *c is null and the error is already recorded through Fail, so callers just return the
// status.
KVSTATUS GetComposite(KVHANDLE h, CompositeObject** c) {
  *c = Composites().Get(h);
  return *c ? KV_OK : Fail(KV_ERR_BAD_HANDLE, "Invalid composite handle");
}

// Writes the records to item `name` of the document, replacing an item of that name. The document
// may be another one than the composite came from.
KVSTATUS Store(KVHANDLE doc, const char* name, const std::vector<CompositeRecord>& records) {
  DocObject* d = Docs().Get(doc);
  if (!d) return Fail(KV_ERR_BAD_HANDLE, "Invalid document handle");
  if (!name || !*name) return Fail(KV_ERR_BAD_ARGUMENT, "No item name");
  std::string bytes = Serialize(records);
  return PutCompositeItem(d->note, name, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// The text of records first..last (from 1; 0 and 0 for all).
std::string RecordsText(const std::vector<CompositeRecord>& records, uint32_t first, uint32_t last) {
  if (first == 0) first = 1;
  // A last beyond the end is cut to the count. When first is beyond the end the loop does not run
  // and the text is empty.
  if (last == 0 || last > records.size()) last = static_cast<uint32_t>(records.size());
  std::string out;
  bool any = false;
  for (uint32_t i = first; i <= last; ++i) {
    const CompositeRecord& r = records[i - 1];
    if (r.signature == kSigParagraph) {
      // A paragraph record starts a line, so its break goes before it and is left out for the
      // first one: paragraph, "a", paragraph, "b" gives "a\nb".
      if (any) out.push_back('\n');
      any = true;
    } else if (r.signature == kSigLineBreak) {
      out.push_back('\n');
    } else if (r.signature == kSigText && r.body.size() >= 4) {
      // Skips the font in front of the characters.
      out.append(r.body, 4);
      any = true;
    }
  }
  return out;
}

}  // namespace

// Only the low byte of the signature picks the kind, so signatures that differ in the high byte
// alone give the same kind. Those not listed are reported as KV_CD_PLATFORM.
uint32_t RecordKind(uint16_t signature) {
  switch (signature & 0xFF) {
    case kSigParagraphDef:
      return KV_CD_PARAGRAPH_DEF;
    case kSigParagraph:
      return KV_CD_PARAGRAPH;
    case kSigLineBreak:
      return KV_CD_LINE_BREAK;
    case kSigText:
      return KV_CD_TEXT;
    case kSigLink:
      return KV_CD_LINK;
    case kSigField:
      return KV_CD_FIELD;
    case kSigHotspotBegin:
      return KV_CD_HOTSPOT_BEGIN;
    case kSigButton:
      return KV_CD_BUTTON;
    case kSigHotspotEnd:
      return KV_CD_HOTSPOT_END;
    case kSigFormula:
      return KV_CD_FORMULA;
    case kSigFormulaRef:
      return KV_CD_FORMULA_REF;
    case kSigSection:
      return KV_CD_SECTION;
    default:
      return KV_CD_PLATFORM;
  }
}

KVSTATUS PutCompositeItem(CairnNoteHandle note, const char* name, const char* data, uint32_t len) {
  std::vector<CompositeRecord> records;
  // Checked before the delete below, so damaged bytes leave the existing item as it was.
  if (!ParseRecords(reinterpret_cast<const uint8_t*>(data), len, &records))
    return Fail(KV_ERR_BAD_ARGUMENT, "Rich text records are damaged");
  // The scan stops one past the longest legal name, so a name that is too long keeps a length over
  // the limit and is not cut to a legal one.
  uint16_t n = static_cast<uint16_t>(strnlen(name, CAIRN_MAX_ITEM_NAME + 1));
  CairnStatus st = STOItemDelete(note, name, n);
  // No old item is the normal case for a first write; any other failure stops before the append.
  if (st && st != CAIRN_ERR_ITEM_NOT_FOUND) return FromCore(st, "replacing rich text");
  return FromCore(STOItemAppend(note, 0, name, n, CAIRN_TYPE_COMPOSITE, data, len), "writing rich text");
}

KVSTATUS PutTextAsComposite(CairnNoteHandle note, const char* name, std::string_view text) {
  std::string bytes = Serialize(TextRecords(text));
  return PutCompositeItem(note, name, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Copies the item's records into a new composite, so later edits stay in memory until
// KVCompositeClose writes them back. An item of another type is first turned into text and then
// into records. Both `name` and `composite` must be non-null.
KVSTATUS OpenCompositeFromItem(KVHANDLE doc, const char* name, KVHANDLE* composite) {
  *composite = 0;
  DocObject* d = Docs().Get(doc);
  if (!d) return Fail(KV_ERR_BAD_HANDLE, "Invalid document handle");
  uint16_t type;
  const void* value;
  uint32_t len;
  if (STOItemInfo(d->note, name, static_cast<uint16_t>(strnlen(name, CAIRN_MAX_ITEM_NAME + 1)), nullptr,
                  &type, &value, &len) != 0 ||
      len < 2)
    return Fail(KV_ERR_ITEM_NOT_FOUND, std::string("Item not found: ") + name);
  auto c = std::make_unique<CompositeObject>();
  c->doc = doc;
  c->item = name;
  // The value starts with a 2-byte type word that len counts too; hence the test for len < 2 above
  // and the len - 2 below.
  const auto* p = static_cast<const uint8_t*>(value) + 2;
  if (type == CAIRN_TYPE_COMPOSITE) {
    if (!ParseRecords(p, len - 2, &c->records))
      return Fail(KV_ERR_BAD_ARGUMENT, "Rich text records are damaged");
  } else {
    c->records = TextRecords(ValueText(type, p, len - 2));
  }
  *composite = Composites().Add(std::move(c));
  return *composite ? KV_OK : Fail(KV_ERR_MEMORY, "Too many open composites");
}

}  // namespace kvapi

using namespace kvapi;

extern "C" {

KVSTATUS KVCompositeCreate(KVHANDLE doc, const char* name, KVHANDLE* composite) {
  if (!composite) return Fail(KV_ERR_BAD_ARGUMENT, "No handle");
  *composite = 0;
  if (!Docs().Get(doc)) return Fail(KV_ERR_BAD_HANDLE, "Invalid document handle");
  auto c = std::make_unique<CompositeObject>();
  c->doc = doc;
  // Without a name the composite has no item to return to, and KVCompositeClose writes nothing.
  c->item = name ? name : "";
  *composite = Composites().Add(std::move(c));
  return *composite ? KV_OK : Fail(KV_ERR_MEMORY, "Too many open composites");
}

// The write happens only for a named composite whose document is still open; otherwise the records
// are dropped and the result is KV_OK.
KVSTATUS KVCompositeClose(KVHANDLE composite, uint32_t flags) {
  CompositeObject* c;
  if (KVSTATUS st = GetComposite(composite, &c)) return st;
  KVSTATUS st = KV_OK;
  // Flag 0 writes the records back to their item; 1 discards them.
  if (flags == 0 && !c->item.empty() && Docs().Get(c->doc)) st = Store(c->doc, c->item.c_str(), c->records);
  // The handle is given up even when the write failed, so st is the caller's only sign of lost
  // edits. The object c must not be used after this.
  Composites().Remove(composite);
  return st;
}

// What `out` must point to depends on id: a uint32_t for the record count (1), a KVHANDLE for the
// document (3) or its database (4).
KVSTATUS KVCompositeGetProperty(KVHANDLE composite, uint32_t id, void* out) {
  CompositeObject* c;
  if (KVSTATUS st = GetComposite(composite, &c)) return st;
  if (!out) return Fail(KV_ERR_BAD_ARGUMENT, "No buffer");
  // May be null when the document was closed first. Only property 4 needs it, so the others still
  // work.
  DocObject* d = Docs().Get(c->doc);
  switch (id) {
    case 1:
      *static_cast<uint32_t*>(out) = static_cast<uint32_t>(c->records.size());
      return KV_OK;
    case 3:
      *static_cast<KVHANDLE*>(out) = c->doc;
      return KV_OK;
    case 4:
      if (!d) return Fail(KV_ERR_BAD_HANDLE, "The composite's document is closed");
      *static_cast<KVHANDLE*>(out) = d->db;
      return KV_OK;
    default:
      return Fail(KV_ERR_UNKNOWN_PROPERTY, "Unknown composite property " + std::to_string(id));
  }
}

// Writes the records as they are now, with edits not yet saved, and leaves the composite open and
// unchanged.
KVSTATUS KVCompositeCopy(KVHANDLE composite, KVHANDLE doc, const char* name, uint32_t) {
  CompositeObject* c;
  if (KVSTATUS st = GetComposite(composite, &c)) return st;
  return Store(doc, name, c->records);
}

KVSTATUS KVCompositeCopySubset(KVHANDLE composite, uint32_t first, uint32_t last, KVHANDLE doc,
                               const char* name, uint32_t) {
  CompositeObject* c;
  if (KVSTATUS st = GetComposite(composite, &c)) return st;
  // Unlike in KVCompositeListText, 0 does not stand for the whole range here.
  if (first < 1 || last < first || last > c->records.size())
    return Fail(KV_ERR_BAD_ARGUMENT, "Records out of range");
  // Turns a range from 1 with both ends included into iterators: first 2 and last 3 take begin + 1
  // up to begin + 3, two records.
  std::vector<CompositeRecord> part(c->records.begin() + (first - 1), c->records.begin() + last);
  return Store(doc, name, part);
}

KVSTATUS KVCompositeConvertDocument(KVHANDLE doc, uint32_t, const char*, KVHANDLE* composite) {
  if (!composite) return Fail(KV_ERR_BAD_ARGUMENT, "No handle");
  *composite = 0;
  DocObject* d = Docs().Get(doc);
  if (!d) return Fail(KV_ERR_BAD_HANDLE, "Invalid document handle");
  // Every field that is not the platform's own, one paragraph each.
  std::string text;
  CairnItemRef ref;
  char name[CAIRN_MAX_ITEM_NAME + 1];
  uint16_t type;
  const void* value;
  uint32_t len;
  // A null name of length 0 starts a walk over all items. The loop ends at the first status that
  // is not 0.
  CairnStatus st = STOItemInfo(d->note, nullptr, 0, &ref, nullptr, nullptr, nullptr);
  while (st == 0) {
    STOItemQuery(ref, name, sizeof name, nullptr, &type, &value, &len);
    if (name[0] != '$') {
      if (!text.empty()) text.push_back('\n');
      // Gives a line such as "Form: Memo"; the + 2 and - 2 leave out the type word. TextRecords
      // later splits at each '\n', so a value with breaks in it takes several paragraphs.
      text += std::string(name) + ": " + ValueText(type, static_cast<const uint8_t*>(value) + 2, len - 2);
    }
    st = STOItemInfoNext(d->note, ref, nullptr, 0, &ref, nullptr, nullptr, nullptr);
  }
  auto c = std::make_unique<CompositeObject>();
  c->doc = doc;
  // The item name stays empty, so closing this composite never writes to the document.
  c->records = TextRecords(text);
  *composite = Composites().Add(std::move(c));
  return *composite ? KV_OK : Fail(KV_ERR_MEMORY, "Too many open composites");
}

KVSTATUS KVCompositeListText(KVHANDLE composite, uint32_t first, uint32_t last, uint32_t, uint32_t size,
                             char* buffer, uint32_t* length) {
  CompositeObject* c;
  if (KVSTATUS st = GetComposite(composite, &c)) return st;
  if (!buffer || size == 0) return Fail(KV_ERR_BAD_ARGUMENT, "No buffer");
  // Zeros for first and last list the whole composite.
  std::string text = RecordsText(c->records, first, last);
  CopyText(buffer, size, text);
  // Counts the text that fits beside the final NUL: 10 bytes of text and a size of 8 report 7.
  if (length) *length = static_cast<uint32_t>(std::min<size_t>(text.size(), size - 1));
  return KV_OK;
}

KVSTATUS KVCDRecordGetCount(KVHANDLE composite, uint32_t* count) {
  CompositeObject* c;
  if (KVSTATUS st = GetComposite(composite, &c)) return st;
  if (!count) return Fail(KV_ERR_BAD_ARGUMENT, "No count");
  *count = static_cast<uint32_t>(c->records.size());
  return KV_OK;
}

KVSTATUS KVCDRecordGetInfo(KVHANDLE composite, uint32_t index, uint32_t* kind, uint32_t* length) {
  CompositeObject* c;
  if (KVSTATUS st = GetComposite(composite, &c)) return st;
  if (index < 1 || index > c->records.size())
    return Fail(KV_ERR_BAD_ARGUMENT, "No record " + std::to_string(index));
  const CompositeRecord& r = c->records[index - 1];
  if (kind) *kind = RecordKind(r.signature);
  // Header and body without the pad byte, so an odd length here needs one byte more in
  // KVCDRecordFetch.
  if (length) *length = static_cast<uint32_t>(r.body.size() + 6);
  return KV_OK;
}

// Copies no data: rec->data points into the composite's own record and holds only until that
// record is updated or the composite is closed.
KVSTATUS KVCDRecordGetPointer(KVHANDLE composite, uint32_t index, uint32_t* kind, KVCDREC* rec) {
  CompositeObject* c;
  if (KVSTATUS st = GetComposite(composite, &c)) return st;
  if (!rec) return Fail(KV_ERR_BAD_ARGUMENT, "No record");
  if (index < 1 || index > c->records.size())
    return Fail(KV_ERR_BAD_ARGUMENT, "No record " + std::to_string(index));
  const CompositeRecord& r = c->records[index - 1];
  uint32_t k = RecordKind(r.signature);
  if (kind) *kind = k;
  std::memset(rec, 0, sizeof *rec);
  rec->signature = r.signature;
  const auto* body = reinterpret_cast<const uint8_t*>(r.body.data());
  // For text the font is split off and data covers the characters alone; other kinds give the
  // whole body.
  if (k == KV_CD_TEXT && r.body.size() >= 4) {
    rec->font = kro::GetLe32(body);
    rec->data = r.body.data() + 4;
    rec->length = static_cast<uint32_t>(r.body.size() - 4);
  } else {
    rec->data = r.body.data();
    rec->length = static_cast<uint32_t>(r.body.size());
    // The alignment is the second 16-bit word of a definition's body.
    if (k == KV_CD_PARAGRAPH_DEF && r.body.size() >= 4) rec->alignment = kro::GetLe16(body + 2);
  }
  return KV_OK;
}

KVSTATUS KVCDRecordFetch(KVHANDLE composite, uint32_t index, uint32_t size, void* buffer) {
  CompositeObject* c;
  if (KVSTATUS st = GetComposite(composite, &c)) return st;
  if (index < 1 || index > c->records.size())
    return Fail(KV_ERR_BAD_ARGUMENT, "No record " + std::to_string(index));
  // The record in its stored form, with header and pad byte, so the buffer size needed is always
  // even.
  std::string whole = Serialize({c->records[index - 1]});
  if (!buffer || size < whole.size()) return Fail(KV_ERR_BUFFER_TOO_SMALL, "The record does not fit");
  std::memcpy(buffer, whole.data(), whole.size());
  return KV_OK;
}

// Changes the record in memory only; closing with flag 0 or copying the composite writes it out.
KVSTATUS KVCDRecordUpdate(KVHANDLE composite, uint32_t index, uint32_t kind, const KVCDREC* rec) {
  CompositeObject* c;
  if (KVSTATUS st = GetComposite(composite, &c)) return st;
  if (!rec) return Fail(KV_ERR_BAD_ARGUMENT, "No record");
  if (index < 1 || index > c->records.size())
    return Fail(KV_ERR_BAD_ARGUMENT, "No record " + std::to_string(index));
  CompositeRecord& r = c->records[index - 1];
  // The signature is never changed, so a record keeps its kind for life.
  if (RecordKind(r.signature) != kind) return Fail(KV_ERR_WRONG_TYPE, "The record is of another kind");
  if (kind == KV_CD_PARAGRAPH_DEF) {
    // Makes room for the alignment; 6 bytes is the size TextRecords gives a definition. The other
    // words of the body are kept.
    if (r.body.size() < 4) r.body.resize(6, '\0');
    r.body[2] = static_cast<char>(rec->alignment & 0xFF);
    r.body[3] = static_cast<char>(rec->alignment >> 8);
    return KV_OK;
  }
  if (rec->length > CAIRN_MAX_ITEM_VALUE || (rec->length && !rec->data))
    return Fail(KV_ERR_BAD_ARGUMENT, "Bad record data");
  // Built apart from r.body because rec->data may point into the old body, as KVCDRecordGetPointer
  // hands it out.
  std::string body;
  // Puts back the font that KVCDRecordGetPointer split off, so a record read and written unchanged
  // stays the same.
  if (kind == KV_CD_TEXT) kro::AppendLe32(body, rec->font);
  body.append(static_cast<const char*>(rec->data ? rec->data : ""), rec->length);
  r.body = std::move(body);
  return KV_OK;
}

}  // extern "C"
