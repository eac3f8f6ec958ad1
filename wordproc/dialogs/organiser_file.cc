#include "wordproc/dialogs/organiser_file.h"

#include <deque>
#include <fstream>
#include <iterator>

#include "platform/ui/archive.h"

namespace scrivane {
namespace {

using kro::ui::CArchive;
using kro::ui::CArchiveException;

constexpr int kSections = 5;
constexpr int kAddressSection = 3;
constexpr uint8_t kPhoneFirst = 128;
constexpr uint8_t kPhoneLast = 134;
constexpr uint8_t kCompanyFlag = 2;
constexpr uint8_t kKeptFlag = 4;

// A record as read: its class and, for an address, its packed fields and
// flags byte.
struct Record {
  std::string class_name;
  std::string packed;
  uint8_t flags = 1;
};

// A u8 (wide false) or u16 count and that many bytes, skipped.
void ArchiveSkipBlock(CArchive& ar, bool wide) { ar.Skip(wide ? ar.ReadWord() : ar.ReadByte()); }

class OrganiserReader {
 public:
  explicit OrganiserReader(CArchive& ar) : ar_(ar) {
    for (const char* name :
         {"CAddress", "CDiaryEvent", "CRepeatingEvent", "CReminder", "CSupplement", "CTask"})
      ar.RegisterClass(name, 0);
  }

  // The document's archive: the address section's records.
  std::vector<const Record*> ReadDocument() {
    std::vector<const Record*> addresses;
    if (ar_.at_end()) return addresses;
    ArchiveSkipBlock(ar_, true);
    if (ar_.ReadWord() > kSections) throw CArchiveException(CArchiveException::badIndex, "too many sections");
    for (int section = 0; section < kSections; ++section) {
      ar_.ReadString();
      if (section == 1) {
        ar_.ReadStringArray();
        ar_.ReadStringArray();
      }
      const int blocks = section == 0 ? 1 : (section <= 2 ? 3 : 2);
      for (int i = 0; i < blocks; ++i) ArchiveSkipBlock(ar_, true);
      if (section == 0) continue;
      while (void* object = ReadRecord())
        if (section == kAddressSection) addresses.push_back(static_cast<const Record*>(object));
    }
    return addresses;
  }

 private:
  void* ReadRecord() {
    return ar_.ReadObject(
        [this](const std::string& name, CArchive& ar) -> void* { return ReadData(name, ar); });
  }

  void ReadDiaryEvent(CArchive& ar) {
    ar.ReadString();
    const uint8_t m = ar.ReadByte();
    if (m < 9) {
      ar.Skip(m);
      return;
    }
    const uint8_t flags = ar.ReadByte();
    ar.Skip(8);
    if (flags & 8) ReadRecord();
    ar.Skip(m - 9u);
  }

  void* ReadData(const std::string& name, CArchive& ar) {
    Record& r = records_.emplace_back();
    r.class_name = name;
    ArchiveSkipBlock(ar, false);
    if (name == "CAddress") {
      r.packed = ar.ReadBytes(ar.ReadWord());
      const uint8_t count = ar.ReadByte();
      if (count > 0) {
        r.flags = ar.ReadByte();
        ar.Skip(count - 1u);
      }
    } else if (name == "CDiaryEvent") {
      ReadDiaryEvent(ar);
    } else if (name == "CRepeatingEvent" || name == "CTask") {
      ReadDiaryEvent(ar);
      ar.Skip(ar.ReadByte());
    } else if (name == "CReminder") {
      ar.Skip(8);
      ar.ReadString();
      ar.Skip(4);
    } else if (name == "CSupplement") {
      for (int i = 0; i < 4; ++i) ar.ReadString();
      ar.Skip(ar.ReadByte());
    }
    return &r;
  }

  CArchive& ar_;
  std::deque<Record> records_;
};

OrganiserAddress ToAddress(const Record& r) {
  const uint32_t format = (r.flags & kCompanyFlag) ? 2 : 1;
  const uint32_t flag = (r.flags & kKeptFlag) ? 1 : 0;
  AddressFields f;
  OrganiserAddress a;
  AddressSplit(reinterpret_cast<const uint8_t*>(r.packed.data()), r.packed.size(), format, flag, &a.full_name,
               &f);
  a.salutation = f.slot[10];
  a.first_name = f.slot[0];
  a.last_name = f.slot[1];
  a.company = f.slot[7];
  a.position = f.slot[8];
  a.address = f.slot[2];
  a.name_format = f.name_format;
  a.flag = f.flag;
  for (int i = 0; i < kAddressPhones; ++i)
    if (f.phone_kind[i] != 0) a.phones.push_back({f.phone_kind[i], f.slot[3 + i]});
  return a;
}

}  // namespace

bool AddressNextField(AddressCursor* cursor, uint8_t* code, std::string* text) {
  if (cursor->at >= cursor->end || *cursor->at == 255) return false;
  *code = *cursor->at++;
  const uint8_t* start = cursor->at;
  while (cursor->at < cursor->end && *cursor->at) ++cursor->at;
  text->assign(reinterpret_cast<const char*>(start), static_cast<size_t>(cursor->at - start));
  if (cursor->at < cursor->end) ++cursor->at;  // the NUL
  return true;
}

int AddressCodeSlot(uint8_t code) {
  switch (code) {
    case 1:
      return 10;
    case 2:
      return 0;
    case 3:
      return 1;
    case 4:
      return 8;
    case 5:
      return 7;
    case 6:
      return 2;
    case 7:
      return 9;
    default:
      return kAddressNoSlot;
  }
}

bool AddressComposeName(const AddressFields& fields, std::string* name) {
  for (int slot : {10, 0, 1}) {
    if (fields.slot[slot].empty()) continue;
    if (!name->empty()) *name += ' ';
    *name += fields.slot[slot];
  }
  return !name->empty();
}

void AddressSplit(const uint8_t* packed, size_t length, uint32_t name_format, uint32_t flag,
                  std::string* display, AddressFields* fields) {
  *fields = AddressFields{};
  AddressCursor cursor{packed, packed + length};
  uint8_t code = 0;
  std::string text;
  int phones = 0;
  while (AddressNextField(&cursor, &code, &text)) {
    if (code >= kPhoneFirst && code <= kPhoneLast) {
      // Room for four: later ones are dropped.
      if (phones < kAddressPhones) {
        fields->phone_kind[phones] = code - kPhoneFirst;
        fields->slot[3 + phones] = text;
        ++phones;
      }
      continue;
    }
    const int slot = AddressCodeSlot(code);
    if (slot != kAddressNoSlot) fields->slot[slot] = text;
  }
  fields->name_format = name_format;
  fields->flag = flag;
  display->clear();
  if (name_format == 1)
    AddressComposeName(*fields, display);
  else
    *display = fields->slot[7];
}

bool OrganiserReadBytes(const uint8_t* data, size_t size, std::vector<OrganiserAddress>* out) {
  std::string contents;
  if (!kro::ui::OleDocumentContents(data, size, &contents)) return false;
  std::vector<OrganiserAddress> found;
  try {
    CArchive ar(reinterpret_cast<const uint8_t*>(contents.data()), contents.size());
    OrganiserReader reader(ar);
    for (const auto* record : reader.ReadDocument())
      if (record->class_name == "CAddress") found.push_back(ToAddress(*record));
  } catch (const CArchiveException&) {
    return false;
  }
  out->insert(out->end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  return true;
}

bool OrganiserOpenFile(const char* path, std::vector<OrganiserAddress>* out) {
  std::ifstream in(path ? path : "", std::ios::binary);
  if (!in) return false;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;
  return OrganiserReadBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out);
}

}  // namespace scrivane
