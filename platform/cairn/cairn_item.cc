// Items of open notes: append, find, walk, delete, and the typed values.
#include <cstring>
#include <string>
#include <string_view>

#include "platform/cairn/cairn_db.h"
#include "platform/cairn/cairn_status.h"
#include "platform/cairn/note_store.h"
#include "platform/win/byte_io.h"

namespace cairn {

// Stores the type word, low byte first, followed by the value bytes, and puts the item at the end
// of the note. Type 0x0102 with value 41 42 becomes 02 01 41 42. Names are not checked for
// duplicates, so a note can hold several items of one name; SetValue is the path that replaces
// them. The checks come first, so a refused call leaves the note unchanged.
CairnStatus AppendItem(Note& note, uint16_t flags, const char* name, uint16_t name_len, uint16_t type,
                       const void* value, uint32_t value_len) {
  if (!name || name_len == 0 || name_len > CAIRN_MAX_ITEM_NAME || std::memchr(name, 0, name_len)) {
    return CAIRN_ERR_BAD_ARGUMENT;
  }
  if (value_len > CAIRN_MAX_ITEM_VALUE || (!value && value_len)) return CAIRN_ERR_BAD_ARGUMENT;
  auto item = std::make_unique<Item>();
  item->name.assign(name, name_len);
  item->flags = flags;
  item->value.reserve(value_len + 2);
  item->value.push_back(static_cast<uint8_t>(type));
  item->value.push_back(static_cast<uint8_t>(type >> 8));
  const auto* v = static_cast<const uint8_t*>(value);
  if (value_len) item->value.insert(item->value.end(), v, v + value_len);
  note.items.push_back(std::move(item));
  return CAIRN_NOERROR;
}

}  // namespace cairn

namespace {

using cairn::Item;
using cairn::Note;

// Folds only ASCII A to Z, by adding 32 ('A' 65 becomes 'a' 97), so the result does not depend on
// the locale. Other bytes must match exactly.
bool NameEquals(const std::string& a, const char* b, uint16_t len) {
  if (a.size() != len) return false;
  for (uint16_t i = 0; i < len; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Scans from start for the first item of that name; a null name matches any item, which lets
// callers walk the whole note. Outputs are written only on a match, and null ones are skipped.
CairnStatus Find(Note& n, uint32_t start, const char* name, uint16_t name_len, CairnNoteHandle handle,
                 CairnItemRef* ref, uint16_t* type, const void** value, uint32_t* value_len) {
  for (uint32_t i = start; i < n.items.size(); ++i) {
    const Item& item = *n.items[i];
    if (name && !NameEquals(item.name, name, name_len)) continue;
    // The reference is a position in the note, so it names a different item once an earlier one is
    // deleted.
    if (ref) *ref = CairnItemRef{handle, i};
    if (type) *type = item.type();
    // Points into the item itself, not at a copy, and starts at the type word. The length counts
    // that word too: a text of 5 bytes gives 7.
    if (value) *value = item.value.data();
    if (value_len) *value_len = static_cast<uint32_t>(item.value.size());
    return CAIRN_NOERROR;
  }
  return CAIRN_ERR_ITEM_NOT_FOUND;
}

// The first item of a name, or null.
Item* First(Note& n, const char* name) {
  if (!name) return nullptr;
  size_t len = std::strlen(name);
  // Must come before the cast below, which would cut a length of 65537 to 1 and could match a
  // one-letter name.
  if (len > CAIRN_MAX_ITEM_NAME) return nullptr;
  for (auto& item : n.items) {
    if (NameEquals(item->name, name, static_cast<uint16_t>(len))) return item.get();
  }
  return nullptr;
}

// Later items move down to close the gaps, so item references taken earlier may no longer fit.
void RemoveAll(Note& n, const char* name, uint16_t len) {
  std::erase_if(n.items,
                [&](const std::unique_ptr<Item>& item) { return NameEquals(item->name, name, len); });
}

// Replaces all items of the name by a single new one at the end of the note, with the summary
// flag. Name and length are checked before RemoveAll, so that a refused value does not cost the
// note its old one.
CairnStatus SetValue(CairnNoteHandle note, const char* name, uint16_t type, const void* value, uint32_t len) {
  Note* n = cairn::Notes().Get(note);
  if (!n) return CAIRN_ERR_BAD_HANDLE;
  if (!name) return CAIRN_ERR_BAD_ARGUMENT;
  size_t name_len = std::strlen(name);
  if (name_len == 0 || name_len > CAIRN_MAX_ITEM_NAME) return CAIRN_ERR_BAD_ARGUMENT;
  if (len > CAIRN_MAX_ITEM_VALUE) return CAIRN_ERR_BAD_ARGUMENT;
  RemoveAll(*n, name, static_cast<uint16_t>(name_len));
  return cairn::AppendItem(*n, CAIRN_ITEM_SUMMARY, name, static_cast<uint16_t>(name_len), type, value, len);
}

// The typed item to read, or a status.
CairnStatus Typed(CairnNoteHandle note, const char* name, Item** item) {
  Note* n = cairn::Notes().Get(note);
  if (!n) return CAIRN_ERR_BAD_HANDLE;
  if (!name) return CAIRN_ERR_BAD_ARGUMENT;
  *item = First(*n, name);
  return *item ? CAIRN_NOERROR : CAIRN_ERR_ITEM_NOT_FOUND;
}

// The entries of a text-list value (data after the type word); false when
// the counts do not fit the bytes.
bool ListEntries(const uint8_t* data, size_t size, std::vector<std::string_view>* out) {
  out->clear();
  if (size < 2) return false;
  uint16_t count = kro::GetLe16(data);
  // The texts start after the count and one length word per entry. For the entries "ab" and "c"
  // that is 2 + 2 * 2 = 6, and the whole value takes 9 bytes.
  size_t at = 2 + size_t{count} * 2;
  if (at > size) return false;
  for (uint16_t k = 0; k < count; ++k) {
    uint16_t len = kro::GetLe16(data + 2 + k * 2);
    // The subtraction cannot wrap, because at never passes size. Bytes left over after the last
    // entry are accepted.
    if (len > size - at) return false;
    // The entries are views into data and hold only while the item's value stays unchanged.
    out->emplace_back(reinterpret_cast<const char*>(data + at), len);
    at += len;
  }
  return true;
}

// Writes the layout that ListEntries reads: count, lengths, then the texts without separators. The
// count and each length are cut to 16 bits, so callers must keep both at 65535 or less.
std::string EncodeList(const std::vector<std::string_view>& entries) {
  std::string out;
  auto put = [&](uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
  };
  put(static_cast<uint16_t>(entries.size()));
  for (auto e : entries) put(static_cast<uint16_t>(e.size()));
  for (auto e : entries) out.append(e);
  return out;
}

// Cuts a text that does not fit and still reports success; *len is the number of bytes copied,
// without the terminator. "hello" with size 4 gives "hel" and length 3.
CairnStatus CopyOut(std::string_view text, char* out, uint16_t size, uint16_t* len) {
  if (!out || size == 0) return CAIRN_ERR_BAD_ARGUMENT;
  size_t n = text.size() < size ? text.size() : size - 1u;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
  if (len) *len = static_cast<uint16_t>(n);
  return CAIRN_NOERROR;
}

}  // namespace

CairnStatus STOItemAppend(CairnNoteHandle note, uint16_t flags, const char* name, uint16_t name_len,
                          uint16_t type, const void* value, uint32_t value_len) {
  Note* n = cairn::Notes().Get(note);
  if (!n) return CAIRN_ERR_BAD_HANDLE;
  return cairn::AppendItem(*n, flags, name, name_len, type, value, value_len);
}

CairnStatus STOItemInfo(CairnNoteHandle note, const char* name, uint16_t name_len, CairnItemRef* item,
                        uint16_t* type, const void** value, uint32_t* value_len) {
  Note* n = cairn::Notes().Get(note);
  if (!n) return CAIRN_ERR_BAD_HANDLE;
  return Find(*n, 0, name, name_len, note, item, type, value, value_len);
}

// Resumes one position after prev, so passing each result back in visits the matching items in
// note order.
CairnStatus STOItemInfoNext(CairnNoteHandle note, CairnItemRef prev, const char* name, uint16_t name_len,
                            CairnItemRef* item, uint16_t* type, const void** value, uint32_t* value_len) {
  Note* n = cairn::Notes().Get(note);
  if (!n) return CAIRN_ERR_BAD_HANDLE;
  if (prev.note != note) return CAIRN_ERR_BAD_ARGUMENT;
  return Find(*n, prev.index + 1, name, name_len, note, item, type, value, value_len);
}

CairnStatus STOItemQuery(CairnItemRef ref, char* name, uint16_t size, uint16_t* flags, uint16_t* type,
                         const void** value, uint32_t* value_len) {
  Note* n = cairn::Notes().Get(ref.note);
  if (!n) return CAIRN_ERR_BAD_HANDLE;
  if (ref.index >= n->items.size()) return CAIRN_ERR_ITEM_NOT_FOUND;
  const Item& item = *n->items[ref.index];
  if (name) {
    // The name needs room for its terminator, so a 5-letter name takes a size of 6. This fails
    // before any output is written, unlike CopyOut, which cuts the text.
    if (size <= item.name.size()) return CAIRN_ERR_BUFFER_TOO_SMALL;
    std::memcpy(name, item.name.c_str(), item.name.size() + 1);
  }
  if (flags) *flags = item.flags;
  if (type) *type = item.type();
  if (value) *value = item.value.data();
  if (value_len) *value_len = static_cast<uint32_t>(item.value.size());
  return CAIRN_NOERROR;
}

CairnStatus STOItemDelete(CairnNoteHandle note, const char* name, uint16_t name_len) {
  Note* n = cairn::Notes().Get(note);
  if (!n) return CAIRN_ERR_BAD_HANDLE;
  if (!name) return CAIRN_ERR_BAD_ARGUMENT;
  size_t before = n->items.size();
  RemoveAll(*n, name, name_len);
  // RemoveAll reports nothing, so an unchanged item count is what shows that no item had the name.
  return n->items.size() == before ? CAIRN_ERR_ITEM_NOT_FOUND : CAIRN_NOERROR;
}

CairnStatus STOItemSetText(CairnNoteHandle note, const char* name, const char* text, uint32_t len) {
  if (!text && len) return CAIRN_ERR_BAD_ARGUMENT;
  return SetValue(note, name, CAIRN_TYPE_TEXT, text, len);
}

CairnStatus STOItemSetNumber(CairnNoteHandle note, const char* name, double value) {
  uint8_t bytes[8];
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  // Shifting the bits out fixes the stored order as low byte first on any host: 1.0, bits
  // 0x3FF0000000000000, ends in the bytes F0 3F.
  for (int k = 0; k < 8; ++k) bytes[k] = static_cast<uint8_t>(bits >> (8 * k));
  return SetValue(note, name, CAIRN_TYPE_NUMBER, bytes, 8);
}

CairnStatus STOItemSetTime(CairnNoteHandle note, const char* name, const CairnTime* value) {
  if (!value) return CAIRN_ERR_BAD_ARGUMENT;
  uint8_t bytes[8];
  for (int k = 0; k < 4; ++k) {
    bytes[k] = static_cast<uint8_t>(value->w[0] >> (8 * k));
    bytes[4 + k] = static_cast<uint8_t>(value->w[1] >> (8 * k));
  }
  return SetValue(note, name, CAIRN_TYPE_TIME, bytes, 8);
}

CairnStatus STOItemCreateTextList(CairnNoteHandle note, const char* name, const char* text, uint16_t len) {
  if (!text && len) return CAIRN_ERR_BAD_ARGUMENT;
  // An empty text still makes a list of one empty entry, not an empty list.
  std::string value = EncodeList({std::string_view(text ? text : "", len)});
  return SetValue(note, name, CAIRN_TYPE_TEXT_LIST, value.data(), static_cast<uint32_t>(value.size()));
}

// Changes the item in place, so it keeps its flags and its position, where SetValue would make a
// new item. The item must already exist as a text list; a plain text is not converted.
CairnStatus STOItemAppendTextList(CairnNoteHandle note, const char* name, const char* text, uint16_t len) {
  if (!text && len) return CAIRN_ERR_BAD_ARGUMENT;
  Item* item;
  if (CairnStatus status = Typed(note, name, &item)) return status;
  if (item->type() != CAIRN_TYPE_TEXT_LIST) return CAIRN_ERR_WRONG_ITEM_TYPE;
  std::vector<std::string_view> entries;
  if (!ListEntries(item->value.data() + 2, item->value.size() - 2, &entries))
    return CAIRN_ERR_WRONG_ITEM_TYPE;
  // The count is a 16-bit word, so one more entry after 65535 would wrap it to 0.
  if (entries.size() >= 0xFFFF) return CAIRN_ERR_BAD_ARGUMENT;
  entries.emplace_back(text ? text : "", len);
  // Encoded into a separate string first, because the entries still point into the item's bytes
  // that are overwritten below.
  std::string value = EncodeList(entries);
  if (value.size() > CAIRN_MAX_ITEM_VALUE) return CAIRN_ERR_BAD_ARGUMENT;
  // Keeps just the type word. The bytes may move as the value grows, so value pointers handed out
  // earlier must not be used after this.
  item->value.resize(2);
  item->value.insert(item->value.end(), value.begin(), value.end());
  return CAIRN_NOERROR;
}

CairnStatus STOItemGetText(CairnNoteHandle note, const char* name, char* out, uint16_t size, uint16_t* len) {
  Item* item;
  if (CairnStatus status = Typed(note, name, &item)) return status;
  const uint8_t* data = item->value.data() + 2;
  size_t n = item->value.size() - 2;
  if (item->type() == CAIRN_TYPE_TEXT)
    return CopyOut(std::string_view(reinterpret_cast<const char*>(data), n), out, size, len);
  if (item->type() == CAIRN_TYPE_TEXT_LIST) {
    std::vector<std::string_view> entries;
    if (!ListEntries(data, n, &entries)) return CAIRN_ERR_WRONG_ITEM_TYPE;
    // A list gives its first entry only, and an empty list gives an empty text.
    return CopyOut(entries.empty() ? std::string_view{} : entries[0], out, size, len);
  }
  return CAIRN_ERR_WRONG_ITEM_TYPE;
}

CairnStatus STOItemGetNumber(CairnNoteHandle note, const char* name, double* value) {
  Item* item;
  if (CairnStatus status = Typed(note, name, &item)) return status;
  if (!value) return CAIRN_ERR_BAD_ARGUMENT;
  // 10 bytes are the 2 of the type word and the 8 of the number.
  if (item->type() != CAIRN_TYPE_NUMBER || item->value.size() != 10) return CAIRN_ERR_WRONG_ITEM_TYPE;
  uint64_t bits = 0;
  for (int k = 0; k < 8; ++k) bits |= uint64_t{item->value[2 + k]} << (8 * k);
  std::memcpy(value, &bits, 8);
  return CAIRN_NOERROR;
}

CairnStatus STOItemGetTime(CairnNoteHandle note, const char* name, CairnTime* value) {
  Item* item;
  if (CairnStatus status = Typed(note, name, &item)) return status;
  if (!value) return CAIRN_ERR_BAD_ARGUMENT;
  if (item->type() != CAIRN_TYPE_TIME || item->value.size() != 10) return CAIRN_ERR_WRONG_ITEM_TYPE;
  const uint8_t* p = item->value.data() + 2;
  value->w[0] = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
  value->w[1] = uint32_t{p[4]} | uint32_t{p[5]} << 8 | uint32_t{p[6]} << 16 | uint32_t{p[7]} << 24;
  return CAIRN_NOERROR;
}

CairnStatus STOItemGetTextListEntries(CairnNoteHandle note, const char* name, uint16_t* count) {
  Item* item;
  if (CairnStatus status = Typed(note, name, &item)) return status;
  if (!count) return CAIRN_ERR_BAD_ARGUMENT;
  // A plain text counts as a list of one entry, matching STOItemGetTextListEntry, which accepts
  // index 0 for it.
  if (item->type() == CAIRN_TYPE_TEXT) {
    *count = 1;
    return CAIRN_NOERROR;
  }
  std::vector<std::string_view> entries;
  if (item->type() != CAIRN_TYPE_TEXT_LIST ||
      !ListEntries(item->value.data() + 2, item->value.size() - 2, &entries)) {
    return CAIRN_ERR_WRONG_ITEM_TYPE;
  }
  *count = static_cast<uint16_t>(entries.size());
  return CAIRN_NOERROR;
}

CairnStatus STOItemGetTextListEntry(CairnNoteHandle note, const char* name, uint16_t index, char* out,
                                    uint16_t size, uint16_t* len) {
  Item* item;
  if (CairnStatus status = Typed(note, name, &item)) return status;
  const uint8_t* data = item->value.data() + 2;
  size_t n = item->value.size() - 2;
  if (item->type() == CAIRN_TYPE_TEXT) {
    if (index != 0) return CAIRN_ERR_BAD_ARGUMENT;
    return CopyOut(std::string_view(reinterpret_cast<const char*>(data), n), out, size, len);
  }
  std::vector<std::string_view> entries;
  if (item->type() != CAIRN_TYPE_TEXT_LIST || !ListEntries(data, n, &entries))
    return CAIRN_ERR_WRONG_ITEM_TYPE;
  // Indexes start at 0, so a list of 3 entries takes 0 to 2, and an empty list refuses every
  // index.
  if (index >= entries.size()) return CAIRN_ERR_BAD_ARGUMENT;
  return CopyOut(entries[index], out, size, len);
}
