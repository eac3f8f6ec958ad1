// Mail merge in the text: merge codes («Name», «:NEXT» …), the records and
// fields of the loaded merge data, the scan that substitutes a story's codes
// from a record obeying the directives, the pass that turns the substituted
// fields back into codes, and the steps the view's printing hooks take for
// each record.
//
// A code is the text from « (0xAB) to the next » (0xBB); a directive code
// has ":" after «. A substituted field is 0x81, the code, 0x82, the value,
// 0x83: the text engine shows only its value.
#ifndef WORDPROC_DIALOGS_MERGE_FIELDS_H_
#define WORDPROC_DIALOGS_MERGE_FIELDS_H_

#include <cstdint>

#include "wordproc/doc/doc_record.h"

struct Paragraph;
struct TextLine;
struct TextStory;

namespace scrivane {

inline constexpr uint8_t kMergeCodeOpen = 0xAB;
inline constexpr uint8_t kMergeCodeClose = 0xBB;
inline constexpr uint8_t kMergeFieldOpen = 0x81;
inline constexpr uint8_t kMergeFieldValue = 0x82;
inline constexpr uint8_t kMergeFieldClose = 0x83;

// Limits: fields searched per record, name and value bytes, code bytes.
inline constexpr int32_t kMergeMaxFields = 20;
inline constexpr int32_t kMergeNameMax = 252;
inline constexpr int32_t kMergeValueMax = 253;
inline constexpr int32_t kMergeCodeMax = 511;

// The merge states of a document.
inline constexpr uint8_t kMergeOff = 0;
inline constexpr uint8_t kMergeFromFile = 1;
inline constexpr uint8_t kMergeStopped = 2;
inline constexpr uint8_t kMergeFromOrganiser = 110;

// The first byte of record merge_record of the document's data, or null
// when there is none (numbers below 1 find none).
const uint8_t* MergeFindRecord(const DocRecord* doc);
// The value of the record's field named by code into value (at least 256
// bytes); empty when no field has that name or the record is null.
void MergeFieldValue(const uint8_t* record, const char* code, char* value, const DocRecord* doc);
// Substitutes every code of the story from the record (may be null).
void MergeScanStory(const uint8_t* record, TextStory* story);
// Turns every substituted field of the story back into its code.
void MergeRestoreFields(TextStory* story);
// 1 when the paragraph shows nothing before (line, offset): every byte is
// a kept code's or a field mark.
int32_t MergeNothingVisibleBefore(Paragraph* paragraph, TextLine* line, int32_t offset);

// Message 55 codes 100, 101 and 102 to every text frame of the document.
void MergeSaveCarets(DocRecord* doc);
void MergeRestoreCarets(DocRecord* doc);
void MergeRelayoutStories(DocRecord* doc);
// With advance, the next record is substituted into every text frame: 1
// when a record is ready to print, 0 when the merge is over. Without, the
// first call sets record 1 and answers 1, later ones 0.
int32_t MergePrintBegin(int32_t advance, DocRecord* doc);
// When active, every frame's substituted fields become codes again.
void MergePrintEnd(int32_t active, DocRecord* doc);

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_MERGE_FIELDS_H_
