// The read side of the class library's archive (CArchive) and of an OLE
// document's container, as the word processor reads files other programs
// wrote with them.
//
// An archive is a little-endian stream of integers, counts, strings and
// objects. A count is a WORD, or 0xFFFF and a DWORD. A string is a BYTE
// length, or 0xFF and a WORD, or 0xFFFF and a DWORD, then the bytes (a WORD
// 0xFFFE first marks UTF-16 text, whose length follows the same way). An
// object begins with a tag: 0 null; 0xFFFF a class met for the first time
// (its schema WORD, name length WORD and name follow); 0x8000 | n a class met
// before; n (below 0x7FFF) an object read before; 0x7FFF a DWORD tag of the
// same kinds follows (0x80000000 marks a class). Classes and objects share
// one numbering from 1 in the order they are met.
//
// Every count, length and index is checked against what the stream holds
// before it is used; a fault throws CArchiveException.
#ifndef PLATFORM_UI_ARCHIVE_H_
#define PLATFORM_UI_ARCHIVE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kro::ui {

class CArchiveException : public std::runtime_error {
 public:
  // The class library's causes.
  enum Cause {
    none = 0,
    generic = 1,
    readOnly = 2,
    endOfFile = 3,
    writeOnly = 4,
    badIndex = 5,
    badClass = 6,
    badSchema = 7
  };
  CArchiveException(int cause, const char* what) : std::runtime_error(what), m_cause(cause) {}
  int m_cause;
};

class CArchive {
 public:
  // Reads an object's data once its class is known: answers the object
  // (kept for later references to it; null is allowed).
  using ObjectReader = std::function<void*(const std::string& class_name, CArchive& ar)>;

  CArchive(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // Classes the stream may hold, with the schema each must carry.
  void RegisterClass(const std::string& name, uint16_t schema);

  uint8_t ReadByte();
  uint16_t ReadWord();
  uint32_t ReadDword();
  void Skip(size_t count);
  std::string ReadBytes(size_t count);
  size_t ReadCount();
  std::string ReadString();
  std::vector<std::string> ReadStringArray();
  // An object, its class's reader reading its data; null for the null tag.
  // Nesting deeper than kMaxDepth objects is refused.
  void* ReadObject(const ObjectReader& reader);

  size_t position() const { return at_; }
  size_t remaining() const { return size_ - at_; }
  bool at_end() const { return at_ >= size_; }

  static constexpr int kMaxDepth = 32;

 private:
  void Need(size_t count) const;
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
  int depth_ = 0;
  struct ClassEntry {
    std::string name;
    uint16_t schema;
  };
  std::vector<ClassEntry> classes_;
  // The load map: index 0 is null; a class entry holds its class number + 1
  // in `class_of`, an object its pointer.
  struct MapEntry {
    bool is_class;
    size_t class_index;
    void* object;
  };
  std::vector<MapEntry> map_{{false, 0, nullptr}};
};

// The archive bytes of an OLE document: the stream "Contents" of a compound
// file, or the whole file when it is not one. False when a compound file
// holds no readable "Contents" stream.
bool OleDocumentContents(const uint8_t* data, size_t size, std::string* out);

}  // namespace kro::ui

#endif  // PLATFORM_UI_ARCHIVE_H_
