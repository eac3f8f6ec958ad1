// Item values of the high-level API: the API's data types over the core's
// item types, reading and writing items of an open note as formula values
// and as text.
#ifndef PLATFORM_CAIRN_KV_ITEMS_H_
#define PLATFORM_CAIRN_KV_ITEMS_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/cairn/cairn_types.h"
#include "platform/cairn/formula_eval.h"

namespace kvapi {

// Item holding a response's parent UNID (16 bytes: file then note id words).
inline constexpr char kRefItem[] = "$REF";
inline constexpr uint16_t kCoreTypeRef = 0x0109;
inline constexpr char kFormItem[] = "Form";

// The API data type (KV_TYPE_...) of a core item type; 0 when it has none.
uint32_t ApiTypeOf(uint16_t core_type);

// Decodes a core item value (without its type word) into a formula value;
// false for a type that has no formula value (rich text as text, though).
bool DecodeValue(uint16_t core_type, const void* value, uint32_t len, FormulaValue* out);
// Encodes a formula value as a core item: *core_type and the bytes.
void EncodeValue(const FormulaValue& v, uint16_t* core_type, std::string* bytes);

// Reads the first item `name` of an open note; false when there is none.
bool ReadItem(CairnNoteHandle note, std::string_view name, FormulaValue* out);
// Replaces every item `name` by one holding `v` (summary flag set).
CairnStatus WriteItem(CairnNoteHandle note, std::string_view name, const FormulaValue& v);
// The first item's value as one text ("" when absent).
std::string ItemText(CairnNoteHandle note, std::string_view name);

// The text form of a core item value, as a view cell or a text fetch
// gives it (lists joined with "; ").
std::string ValueText(uint16_t core_type, const void* value, uint32_t len);

// A note's items as a formula document (reads and writes that note only).
class NoteDocument : public FormulaDocument {
 public:
  explicit NoteDocument(CairnNoteHandle note) : note_(note) {}
  bool GetField(std::string_view name, FormulaValue* out) const override;
  bool SetField(std::string_view name, const FormulaValue& value) override;
  CairnTime Created() const override;
  CairnTime Modified() const override;
  bool IsResponse() const override;

 private:
  CairnNoteHandle note_;
};

// Case-blind compare of two names (ASCII letters).
bool SameName(std::string_view a, std::string_view b);

}  // namespace kvapi

#endif  // PLATFORM_CAIRN_KV_ITEMS_H_
