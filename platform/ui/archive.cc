/*
 * Decodes integers, strings and nested objects from a byte buffer the caller keeps alive, and
 * extracts such a buffer from an OLE compound file. The readers share one position and ask Need
 * for the bytes before taking them. ReadObject also keeps a load map of the classes and objects
 * met so far, and passes each new object to the caller's reader, which may call back into the same
 * archive. Classes must be registered before objects that use them are read.
 */
#include "platform/ui/archive.h"

#include <gsf/gsf.h>

#include <cstring>

namespace kro::ui {
namespace {

constexpr uint16_t kNullTag = 0;
constexpr uint16_t kNewClassTag = 0xFFFF;
constexpr uint16_t kClassTag = 0x8000;
constexpr uint16_t kBigObjectTag = 0x7FFF;
constexpr uint32_t kBigClassTag = 0x80000000u;
constexpr size_t kMaxClassName = 64;

constexpr uint8_t kCompoundSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Collects the low byte of UTF-16 text (the archive's text is single-byte).
std::string Narrow(const uint8_t* p, size_t units) {
  std::string out;
  out.reserve(units);
  for (size_t i = 0; i < units; ++i) {
    const uint16_t u = static_cast<uint16_t>(p[2 * i] | (p[2 * i + 1] << 8));
    // Units from 0x100 up become '?', so a surrogate pair gives two of them.
    out += static_cast<char>(u < 0x100 ? u : '?');
  }
  return out;
}

}  // namespace

void CArchive::RegisterClass(const std::string& name, uint16_t schema) { classes_.push_back({name, schema}); }

void CArchive::Need(size_t count) const {
  // The position never passes the size, so this subtraction cannot wrap, whereas at_ + count could
  // for a huge count.
  if (count > size_ - at_) throw CArchiveException(CArchiveException::endOfFile, "the archive ends early");
}

uint8_t CArchive::ReadByte() {
  Need(1);
  return data_[at_++];
}

uint16_t CArchive::ReadWord() {
  Need(2);
  const uint16_t v = static_cast<uint16_t>(data_[at_] | (data_[at_ + 1] << 8));
  at_ += 2;
  return v;
}

uint32_t CArchive::ReadDword() {
  Need(4);
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | data_[at_ + static_cast<size_t>(i)];
  at_ += 4;
  return v;
}

void CArchive::Skip(size_t count) {
  Need(count);
  at_ += count;
}

std::string CArchive::ReadBytes(size_t count) {
  Need(count);
  std::string out(reinterpret_cast<const char*>(data_ + at_), count);
  at_ += count;
  return out;
}

size_t CArchive::ReadCount() {
  const uint16_t w = ReadWord();
  // 0xFFFF is only the escape, so a count of exactly 65535 needs the DWORD form too.
  if (w != 0xFFFF) return w;
  return ReadDword();
}

std::string CArchive::ReadString() {
  bool wide = false;
  uint32_t length = 0;
  // Runs a second time only after the wide marker. FF FE FF 02 41 00 42 00 sets wide, then reads
  // length 2, takes four bytes and gives "AB".
  for (;;) {
    length = ReadByte();
    if (length == 0xFF) {
      length = ReadWord();
      if (length == 0xFFFE) {
        if (wide) throw CArchiveException(CArchiveException::generic, "a string marked twice as wide");
        wide = true;
        continue;
      }
      if (length == 0xFFFF) length = ReadDword();
    }
    break;
  }
  // The length counts UTF-16 units, not bytes, when the text is wide.
  const size_t bytes = wide ? size_t{length} * 2 : length;
  Need(bytes);
  const uint8_t* p = data_ + at_;
  at_ += bytes;
  return wide ? Narrow(p, length) : std::string(reinterpret_cast<const char*>(p), length);
}

std::vector<std::string> CArchive::ReadStringArray() {
  const size_t count = ReadCount();
  // Each string takes at least one byte: a count beyond that is a lie.
  Need(count);
  std::vector<std::string> out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) out.push_back(ReadString());
  return out;
}

void* CArchive::ReadObject(const ObjectReader& reader) {
  const uint16_t word = ReadWord();
  uint32_t tag = 0;
  // Both forms end as one 32-bit tag with the class mark in the top bit: the word 0x8001 becomes
  // 0x80000001, class entry 1, and 0x0002 stays 2, an object.
  if (word == kBigObjectTag)
    tag = ReadDword();
  else
    tag = (static_cast<uint32_t>(word & kClassTag) << 16) | (word & ~kClassTag);
  if (word == kNullTag) return nullptr;
  size_t class_index = 0;
  if (word == kNewClassTag) {
    const uint16_t schema = ReadWord();
    const uint16_t length = ReadWord();
    if (length >= kMaxClassName)
      throw CArchiveException(CArchiveException::badClass, "a class name too long");
    Need(length);
    const std::string name(reinterpret_cast<const char*>(data_ + at_), length);
    at_ += length;
    size_t found = classes_.size();
    for (size_t i = 0; i < classes_.size(); ++i)
      if (classes_[i].name == name) found = i;
    if (found == classes_.size()) throw CArchiveException(CArchiveException::badClass, "an unknown class");
    if (classes_[found].schema != schema)
      throw CArchiveException(CArchiveException::badSchema, "a class's schema");
    // The class takes its number before its first object does, so in a fresh archive the class is
    // 1 and the object 2.
    map_.push_back({true, found, nullptr});
    class_index = found;
  } else if (tag & kBigClassTag) {
    // The index must name a class entry here and an object entry in the branch below; entry 0 is
    // refused as a class.
    const uint32_t index = tag & ~kBigClassTag;
    if (index == 0 || index >= map_.size() || !map_[index].is_class)
      throw CArchiveException(CArchiveException::badIndex, "a class reference");
    class_index = map_[index].class_index;
  } else {
    if (tag >= map_.size() || map_[tag].is_class)
      throw CArchiveException(CArchiveException::badIndex, "an object reference");
    return map_[tag].object;
  }
  if (depth_ >= kMaxDepth) throw CArchiveException(CArchiveException::generic, "objects nested too deep");
  // The object's number is taken before its data is read.
  const size_t slot = map_.size();
  map_.push_back({false, 0, nullptr});
  ++depth_;
  void* object = nullptr;
  try {
    // The reader may add entries to map_ and move its storage, which is why the slot is kept as an
    // index and not as a reference.
    object = reader(classes_[class_index].name, *this);
  } catch (...) {
    // The depth is restored on a throw as well, or later reads on this archive would reach the
    // limit too early.
    --depth_;
    throw;
  }
  --depth_;
  map_[slot].object = object;
  return object;
}

bool OleDocumentContents(const uint8_t* data, size_t size, std::string* out) {
  out->clear();
  // The size test comes first, so memcmp never reads past a file shorter than the signature.
  if (size < sizeof kCompoundSignature ||
      std::memcmp(data, kCompoundSignature, sizeof kCompoundSignature) != 0) {
    out->assign(reinterpret_cast<const char*>(data), size);
    return true;
  }
  // FALSE leaves the buffer with the caller: gsf reads it in place and does not free it.
  GsfInput* input = gsf_input_memory_new(data, static_cast<gsf_off_t>(size), FALSE);
  if (!input) return false;
  bool ok = false;
  GError* error = nullptr;
  GsfInfile* infile = gsf_infile_msole_new(input, &error);
  if (error) g_error_free(error);
  if (infile) {
    GsfInput* stream = gsf_infile_child_by_name(infile, "Contents");
    if (stream) {
      const gsf_off_t length = gsf_input_size(stream);
      // A stream cannot be longer than the file that holds it; testing this before resize keeps a
      // false length from forcing a huge allocation.
      if (length >= 0 && static_cast<uint64_t>(length) <= size) {
        out->resize(static_cast<size_t>(length));
        ok = length == 0 || gsf_input_read(stream, static_cast<size_t>(length),
                                           reinterpret_cast<guint8*>(out->data())) != nullptr;
        if (!ok) out->clear();
      }
      g_object_unref(stream);
    }
    g_object_unref(infile);
  }
  g_object_unref(input);
  return ok;
}

}  // namespace kro::ui
