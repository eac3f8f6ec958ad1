// Mail merge data sources: the merge data block of the Mail Merge dialog,
// and the readers that load the document's merge data from a delimited text
// file, a Data Interchange Format file or the organiser file's addresses.
#ifndef WORDPROC_DIALOGS_MERGE_DATA_H_
#define WORDPROC_DIALOGS_MERGE_DATA_H_

#include <cstdint>
#include <string>
#include <vector>

#include "wordproc/doc/doc_record.h"
#include "wordproc/dialogs/organiser_file.h"

namespace scrivane {

class QmMergeDataDialog;

// The block of the dialog (zero-filled when allocated).
typedef struct MergeData {
  char file_name[256];
  uint16_t format;     // kMergeFormat…
  char field_sep[20];  // one character, empty for the Data Interchange Format
  char record_sep[20];
  uint8_t has_header;
} MergeData;

inline constexpr uint16_t kMergeFormatOwn = 0;        // tab, line feed
inline constexpr uint16_t kMergeFormatLines = 1;      // line feed, carriage return
inline constexpr uint16_t kMergeFormatCsv = 2;        // comma, line feed
inline constexpr uint16_t kMergeFormatDif = 3;        // 0xFF, 0xFF
inline constexpr uint16_t kMergeFormatOrganiser = 4;  // 0xFE, 0xFE
inline constexpr uint16_t kMergeFormatCustom = 5;

// The document's dialog block slot of the merge data.
inline constexpr int kMergeDataSlot = 15;
// A data file larger than this is not loaded.
inline constexpr uint64_t kMergeDataFileMax = uint64_t{256} << 20;

// The separator pair of a format (rows 0 to 4).
struct MergeSeparators {
  uint8_t field;
  uint8_t record;
};
inline constexpr MergeSeparators kMergeFormatTable[] = {
    {9, 10}, {10, 13}, {44, 10}, {0xFF, 0xFF}, {0xFE, 0xFE}};

int32_t MergeDataGet(DocWorld* world, MergeData** out);
int32_t MergeDataApply(DocWorld* world, MergeData* block);
int32_t MergeDataFree(DocWorld* world);
void MergeDataToDialog(MergeData* block, QmMergeDataDialog* dialog, DocRecord* doc);
void MergeDataFromDialog(MergeData* block, QmMergeDataDialog* dialog, DocRecord* doc);

// Loads merge_data for the document's merge state: 1 loaded, 0 not (the
// user was told why, unless he cancelled the organiser file's choice).
int32_t MergeLoadSource(DocRecord* doc);
// 0 read, 1 no memory (or too large), 2 file not opened.
int32_t MergeReadFile(const char* path, uint8_t** data, uint32_t* length, DocRecord* doc);
// 0 converted, 1 not a Data Interchange Format file or nothing converted, 2
// file not opened. Sets the data's separators and header flag.
int32_t MergeReadDif(const char* path, uint8_t** data, uint32_t* length, DocRecord* doc);
// The conversion itself, from the file's bytes: the converted data and
// whether it had labels; false when nothing converted.
bool MergeConvertDif(const std::string& file, std::string* out, bool* labels);
void MergeDataBufferFree(uint8_t* data, uint32_t length);

// The organiser file's addresses as merge data (a header record and one
// record per address, fields ended by 1, records by 2): false when the
// file cannot be read.
bool MergeOrganiserData(const char* path, std::string* out);
// Copies the phone entry (kind and text) at `index` of an address's phone
// list into *out; false (and *out left alone) when the list is shorter.
bool OrganiserPhoneAt(const std::vector<OrganiserPhone>& phones, OrganiserPhone* out, size_t index);

// The program's organiser file path, asked for with a file dialog when
// empty: false when the user cancelled.
bool OrganiserFileChosen(DocRecord* doc);
// Shows "Cannot open … file" (catalogue text 428).
void OrganiserReportUnreadable(DocRecord* doc);

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_MERGE_DATA_H_
