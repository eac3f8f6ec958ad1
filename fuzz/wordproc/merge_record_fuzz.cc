// Feeds arbitrary bytes as delimited merge data (the first byte picks the
// separators and the header flag) to the record and field lookup: every
// record is found inside the data, and every value stays within its 253
// bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "wordproc/dialogs/merge_fields.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 16) return 0;
  static constexpr uint8_t kPairs[][2] = {{'\t', '\n'}, {'\n', '\r'}, {',', '\n'},
                                          {0xFF, 0xFF}, {1, 2},       {'\t', '\r'}};
  const uint8_t options = data[0];
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  auto doc = std::make_unique<DocRecord>();
  std::memset(doc.get(), 0, sizeof(DocRecord));
  doc->merge_data = reinterpret_cast<uint8_t*>(bytes.data());
  doc->merge_data_length = static_cast<uint32_t>(bytes.size());
  doc->data_field_sep = kPairs[options % 6][0];
  doc->data_record_sep = kPairs[options % 6][1];
  doc->data_has_header = (options >> 3) & 1;
  // Codes: numbered fields, and the data's own first bytes as a name.
  const std::string own =
      "\xAB" + bytes.substr(0, std::min<size_t>(bytes.find_first_of("\t\n\r,\x01\x02"), 40)) + "\xBB";
  const char* codes[] = {
      "\xAB"
      "FIELD1\xBB",
      "\xAB"
      "FELD20\xBB",
      "\xAB"
      "FIELD21\xBB",
      own.c_str()};
  const uint8_t* end = doc->merge_data + doc->merge_data_length;
  for (int32_t n = -1; n < 64; ++n) {
    doc->merge_record = n;
    const uint8_t* record = scrivane::MergeFindRecord(doc.get());
    if (!record) continue;
    if (record < doc->merge_data || record >= end) std::abort();
    for (const char* code : codes) {
      char value[256];
      std::memset(value, 'x', sizeof value);
      scrivane::MergeFieldValue(record, code, value, doc.get());
      if (std::strlen(value) > 253) std::abort();
    }
  }
  return 0;
}
