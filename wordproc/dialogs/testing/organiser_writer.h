// Test support: organiser files written as the organiser program writes
// them (the class library's archive encoding), plain or inside a compound
// file made with libgsf's writer.
#ifndef WORDPROC_DIALOGS_TESTING_ORGANISER_WRITER_H_
#define WORDPROC_DIALOGS_TESTING_ORGANISER_WRITER_H_

#include <gsf/gsf.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace scrivane::testing {

class ArchiveWriter {
 public:
  ArchiveWriter& Byte(uint8_t v) {
    out.push_back(static_cast<char>(v));
    return *this;
  }
  ArchiveWriter& Word(uint16_t v) { return Byte(v & 0xFF).Byte(v >> 8); }
  ArchiveWriter& Dword(uint32_t v) { return Word(v & 0xFFFF).Word(v >> 16); }
  ArchiveWriter& Bytes(const std::string& b) {
    out += b;
    return *this;
  }
  ArchiveWriter& String(const std::string& s) {
    if (s.size() < 0xFF) return Byte(static_cast<uint8_t>(s.size())).Bytes(s);
    return Byte(0xFF).Word(static_cast<uint16_t>(s.size())).Bytes(s);
  }
  // An object's tag: the class's first use names it, later uses refer to it.
  ArchiveWriter& Class(const std::string& name) {
    auto found = classes_.find(name);
    if (found != classes_.end()) {
      Word(static_cast<uint16_t>(0x8000 | found->second));
    } else {
      Word(0xFFFF).Word(0).Word(static_cast<uint16_t>(name.size())).Bytes(name);
      classes_[name] = next_++;
    }
    ++next_;  // the object's own number
    return *this;
  }
  ArchiveWriter& Null() { return Word(0); }
  std::string out;

 private:
  std::map<std::string, uint32_t> classes_;
  uint32_t next_ = 1;
};

// One address: packed fields (code, text) and the flags byte (none when
// count is 0), with extra bytes a later version would add.
struct AddressSpec {
  std::vector<std::pair<uint8_t, std::string>> fields;
  int count = 1;
  uint8_t flags = 0;
  std::string trailing;
};

inline void WriteAddress(ArchiveWriter& w, const AddressSpec& a) {
  std::string packed;
  for (const auto& [code, text] : a.fields) {
    packed.push_back(static_cast<char>(code));
    packed += text;
    packed.push_back('\0');
  }
  packed.push_back(static_cast<char>(255));
  w.Class("CAddress").Byte(2).Bytes("ab").Word(static_cast<uint16_t>(packed.size())).Bytes(packed);
  w.Byte(static_cast<uint8_t>(a.count));
  if (a.count > 0) w.Byte(a.flags).Bytes(std::string(static_cast<size_t>(a.count - 1), 'x'));
}

inline void WriteDiaryEvent(ArchiveWriter& w, const std::string& text) {
  w.Class("CDiaryEvent").Byte(0).String(text).Byte(9).Byte(0).Dword(1).Dword(2);
}

// The archive of an organiser document: its sections, with the address
// section's records written by `addresses` and a diary event in section 2.
template <typename F>
std::string OrganiserArchive(F addresses) {
  ArchiveWriter w;
  w.Word(3).Bytes("abc").Word(5);
  w.String("Settings").Word(1).Bytes("s");
  w.String("Diary").Word(1).String("one").Word(0).Word(0).Word(1).Bytes("d").Word(0);
  WriteDiaryEvent(w, "Dentist");
  w.Null();
  w.String("Tasks").Word(0).Word(0).Word(0);
  w.Class("CTask").Byte(0).String("Call").Byte(9).Byte(0).Dword(0).Dword(0).Byte(2).Byte(0).Byte(1);
  w.Null();
  w.String("Addresses").Word(0).Word(2).Bytes("zz");
  addresses(w);
  w.Null();
  w.String("Supplements").Word(0).Word(0);
  w.Class("CSupplement").Byte(0).String("a").String("b").String("c").String("d").Byte(1).Byte(7);
  w.Null();
  w.Dword(0);  // the OLE document's own data, not read
  return w.out;
}

// The archive as the stream "Contents" of a compound file.
inline std::string CompoundFile(const std::string& contents) {
  GsfOutput* memory = gsf_output_memory_new();
  GsfOutfile* outfile = gsf_outfile_msole_new(memory);
  GsfOutput* stream = gsf_outfile_new_child(outfile, "Contents", FALSE);
  gsf_output_write(stream, contents.size(), reinterpret_cast<const guint8*>(contents.data()));
  gsf_output_close(stream);
  g_object_unref(stream);
  gsf_output_close(GSF_OUTPUT(outfile));
  g_object_unref(outfile);
  const guint8* bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(memory));
  std::string out(reinterpret_cast<const char*>(bytes), static_cast<size_t>(gsf_output_size(memory)));
  g_object_unref(memory);
  return out;
}

}  // namespace scrivane::testing

#endif  // WORDPROC_DIALOGS_TESTING_ORGANISER_WRITER_H_
