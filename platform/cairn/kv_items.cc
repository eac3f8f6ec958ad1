/*
 * Converts between the byte form in which a note stores its items and the FormulaValue that
 * formula code works with. Reading goes from STOItemInfo past a two-byte type word into
 * DecodeValue, or into ValueText when only text is wanted; writing goes through EncodeValue, then
 * a delete and an append. NoteDocument offers the same two paths through the FormulaDocument
 * interface and holds just the note handle, which it does not close, so the note must stay open as
 * long as the document is used.
 */
#include "platform/cairn/kv_items.h"

#include <cstring>

#include "platform/cairn/cairn_db.h"
#include "platform/cairn/cairn_status.h"
#include "platform/cairn/cairn_time.h"
#include "platform/cairn/kvapi45.h"
#include "platform/win/byte_io.h"

namespace kvapi {

namespace {

// Joins two little-endian words, low word first, and copies the bits over, since reading through a
// double pointer would need an aligned p and break the aliasing rules. Eight bytes must be
// readable at p; DecodeValue checks the length before it calls this.
double GetDouble(const uint8_t* p) {
  uint64_t bits = uint64_t{kro::GetLe32(p)} | uint64_t{kro::GetLe32(p + 4)} << 32;
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}
void PutDouble(std::string* s, double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof d);
  kro::AppendLe32(*s, static_cast<uint32_t>(bits));
  kro::AppendLe32(*s, static_cast<uint32_t>(bits >> 32));
}

}  // namespace

// Folds only A to Z, by adding 32 ('F' 70 becomes 'f' 102), and does not depend on the locale.
// Bytes outside ASCII must match exactly.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

uint32_t ApiTypeOf(uint16_t core_type) {
  switch (core_type) {
    case CAIRN_TYPE_NUMBER:
      return KV_TYPE_NUMBER;
    case CAIRN_TYPE_TEXT:
      return KV_TYPE_TEXT;
    case CAIRN_TYPE_TIME:
      return KV_TYPE_DATETIME;
    case CAIRN_TYPE_TEXT_LIST:
      return KV_TYPE_TEXT_LIST;
    case CAIRN_TYPE_NUMBER_RANGE:
      return KV_TYPE_NUMBER_LIST;
    case CAIRN_TYPE_TIME_RANGE:
      return KV_TYPE_DATETIME_LIST;
    case CAIRN_TYPE_COMPOSITE:
      return KV_TYPE_RICH_TEXT;
    default:
      return 0;
  }
}

// *out is cleared before anything is checked, so its old content is gone even when the result is
// false. A malformed text list can also leave the texts read before the bad one, so use *out only
// after true.
bool DecodeValue(uint16_t core_type, const void* value, uint32_t len, FormulaValue* out) {
  const auto* p = static_cast<const uint8_t*>(value);
  *out = FormulaValue{};
  switch (core_type) {
    case CAIRN_TYPE_TEXT:
      // The length is explicit, so embedded zero bytes survive and a value of length 0 gives one
      // empty text, not none.
      out->texts.emplace_back(reinterpret_cast<const char*>(p), len);
      return true;
    case CAIRN_TYPE_NUMBER:
      if (len < 8) return false;
      *out = FormulaValue::Number(GetDouble(p));
      return true;
    case CAIRN_TYPE_TIME: {
      if (len < 8) return false;
      CairnTime t{{kro::GetLe32(p), kro::GetLe32(p + 4)}};
      *out = FormulaValue::Time(t);
      return true;
    }
    case CAIRN_TYPE_TEXT_LIST: {
      if (len < 2) return false;
      uint16_t count = kro::GetLe16(p);
      // Layout: a count word, one length word per text, then the texts back to back without
      // separators. For "ab" and "c" the count is 2, the texts start at 2 + 2 * 2 = 6 and the
      // value is 9 bytes long.
      uint32_t at = 2 + 2u * count;
      if (at > len) return false;
      for (uint16_t i = 0; i < count; ++i) {
        uint16_t l = kro::GetLe16(p + 2 + 2 * i);
        if (at + l > len) return false;
        out->texts.emplace_back(reinterpret_cast<const char*>(p + at), l);
        at += l;
      }
      return true;
    }
    case CAIRN_TYPE_NUMBER_RANGE:
    case CAIRN_TYPE_TIME_RANGE: {
      if (len < 4) return false;
      uint16_t count = kro::GetLe16(p);
      // A four-byte header, of which only the first word (the count) is read, then eight bytes per
      // entry: two entries need 4 + 16 = 20 bytes. Bytes after the last entry are ignored.
      if (4u + 8u * count > len) return false;
      out->kind =
          core_type == CAIRN_TYPE_NUMBER_RANGE ? FormulaValue::Kind::kNumber : FormulaValue::Kind::kTime;
      for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* q = p + 4 + 8 * i;
        if (core_type == CAIRN_TYPE_NUMBER_RANGE) {
          out->numbers.push_back(GetDouble(q));
        } else {
          out->times.push_back(CairnTime{{kro::GetLe32(q), kro::GetLe32(q + 4)}});
        }
      }
      return true;
    }
    case CAIRN_TYPE_COMPOSITE:
      // ValueText handles composite values itself and calls DecodeValue only for other types, so
      // the two functions do not recurse endlessly. Keep that split when changing either.
      out->texts.push_back(ValueText(core_type, value, len));
      return true;
    default:
      return false;
  }
}

// The number of entries picks the type: exactly one gives the single type, none or several the
// list or range type. A stored list of one entry that is read and written back therefore becomes a
// single value.
void EncodeValue(const FormulaValue& v, uint16_t* core_type, std::string* bytes) {
  bytes->clear();
  switch (v.kind) {
    case FormulaValue::Kind::kText:
      if (v.texts.size() == 1) {
        *core_type = CAIRN_TYPE_TEXT;
        *bytes = v.texts[0];
      } else {
        *core_type = CAIRN_TYPE_TEXT_LIST;
        // Count and lengths are 16-bit words, so entries past 65535 are dropped and longer texts
        // are cut.
        uint16_t count = static_cast<uint16_t>(std::min<size_t>(v.texts.size(), 0xFFFF));
        kro::AppendLe16(*bytes, count);
        for (uint16_t i = 0; i < count; ++i)
          kro::AppendLe16(*bytes, static_cast<uint16_t>(std::min<size_t>(v.texts[i].size(), 0xFFFF)));
        // Cut at the same 0xFFFF as the length words above; if the two limits differed,
        // DecodeValue would find every later text at the wrong offset.
        for (uint16_t i = 0; i < count; ++i) bytes->append(v.texts[i], 0, 0xFFFF);
      }
      return;
    case FormulaValue::Kind::kNumber:
      if (v.numbers.size() == 1) {
        *core_type = CAIRN_TYPE_NUMBER;
        PutDouble(bytes, v.numbers[0]);
      } else {
        *core_type = CAIRN_TYPE_NUMBER_RANGE;
        kro::AppendLe16(*bytes, static_cast<uint16_t>(v.numbers.size()));
        // The second header word, which DecodeValue steps over; the entries have to start at
        // offset 4.
        kro::AppendLe16(*bytes, 0);
        for (double d : v.numbers) PutDouble(bytes, d);
      }
      return;
    case FormulaValue::Kind::kTime:
      if (v.times.size() == 1) {
        *core_type = CAIRN_TYPE_TIME;
        kro::AppendLe32(*bytes, v.times[0].w[0]);
        kro::AppendLe32(*bytes, v.times[0].w[1]);
      } else {
        *core_type = CAIRN_TYPE_TIME_RANGE;
        kro::AppendLe16(*bytes, static_cast<uint16_t>(v.times.size()));
        kro::AppendLe16(*bytes, 0);
        for (const auto& t : v.times) {
          kro::AppendLe32(*bytes, t.w[0]);
          kro::AppendLe32(*bytes, t.w[1]);
        }
      }
      return;
  }
}

bool ReadItem(CairnNoteHandle note, std::string_view name, FormulaValue* out) {
  uint16_t type = 0;
  const void* value = nullptr;
  uint32_t len = 0;
  if (STOItemInfo(note, name.data(), static_cast<uint16_t>(name.size()), nullptr, &type, &value, &len) != 0)
    return false;
  // The length reported by STOItemInfo includes the type word in front of the value, hence the
  // check for 2 before subtracting; a shorter len would wrap around.
  if (len < 2) return false;
  return DecodeValue(type, static_cast<const uint8_t*>(value) + 2, len - 2, out);
}

// The name is checked before its size is narrowed to 16 bits. The type goes to STOItemAppend as an
// argument of its own, so the encoded bytes carry no type word, unlike those that STOItemInfo
// hands back.
CairnStatus WriteItem(CairnNoteHandle note, std::string_view name, const FormulaValue& v) {
  if (name.empty() || name.size() > CAIRN_MAX_ITEM_NAME) return CAIRN_ERR_BAD_ARGUMENT;
  uint16_t type;
  std::string bytes;
  EncodeValue(v, &type, &bytes);
  auto name_len = static_cast<uint16_t>(name.size());
  CairnStatus st = STOItemDelete(note, name.data(), name_len);
  // Not finding an item is the normal case for a new name; any other error stops before the
  // append, so no second item of that name is added.
  if (st != 0 && st != CAIRN_ERR_ITEM_NOT_FOUND) return st;
  return STOItemAppend(note, CAIRN_ITEM_SUMMARY, name.data(), name_len, type, bytes.data(),
                       static_cast<uint32_t>(bytes.size()));
}

std::string ItemText(CairnNoteHandle note, std::string_view name) {
  uint16_t type = 0;
  const void* value = nullptr;
  uint32_t len = 0;
  if (STOItemInfo(note, name.data(), static_cast<uint16_t>(name.size()), nullptr, &type, &value, &len) != 0 ||
      len < 2)
    return {};
  return ValueText(type, static_cast<const uint8_t*>(value) + 2, len - 2);
}

std::string ValueText(uint16_t core_type, const void* value, uint32_t len) {
  if (core_type == CAIRN_TYPE_COMPOSITE) {
    // The text runs of the records, paragraphs as line feeds.
    std::string out;
    const auto* p = static_cast<const uint8_t*>(value);
    uint32_t at = 0;
    // Each record begins with a two-byte signature, of which only the low byte is compared, and a
    // four-byte length that counts this six-byte header too.
    while (at + 6 <= len) {
      uint16_t sig = kro::GetLe16(p + at) & 0xFF;
      uint32_t rlen = kro::GetLe32(p + at + 2);
      // A length below 6 could not cover its own header, and 0 would keep the loop in place. The
      // text collected so far is still returned.
      if (rlen < 6 || at + rlen > len) break;
      if (sig == 0x85 && rlen > 10)
        out.append(reinterpret_cast<const char*>(p + at + 10), rlen - 10);  // text run
      // Paragraph records before the first text add nothing, so the result never starts with a
      // line feed from here.
      if (sig == 0x81 && !out.empty()) out.push_back('\n');                 // paragraph
      // Records start at even offsets: a text run holding "abc" has length 13, and the next record
      // follows 14 bytes on.
      at += rlen + (rlen & 1);
    }
    return out;
  }
  FormulaValue v;
  if (!DecodeValue(core_type, value, len, &v)) return {};
  return v.ToText();
}

bool NoteDocument::GetField(std::string_view name, FormulaValue* out) const {
  return ReadItem(note_, name, out);
}

bool NoteDocument::SetField(std::string_view name, const FormulaValue& value) {
  return WriteItem(note_, name, value) == 0;
}

CairnTime NoteDocument::Created() const {
  // The status of the call is not looked at; starting from zero gives a defined result if the call
  // writes nothing. Modified does the same.
  CairnTime t{};
  STONoteGetInfo(note_, CAIRN_NOTE_CREATED, &t);
  return t;
}

CairnTime NoteDocument::Modified() const {
  CairnTime t{};
  STONoteGetInfo(note_, CAIRN_NOTE_MODIFIED, &t);
  return t;
}

// Only the presence of the item counts: the null output pointers ask for no type or value, so the
// parent it names is not checked.
bool NoteDocument::IsResponse() const {
  return STOItemInfo(note_, kRefItem, static_cast<uint16_t>(std::strlen(kRefItem)), nullptr, nullptr, nullptr,
                     nullptr) == 0;
}

}  // namespace kvapi
