// The RTF reader: imports a Rich Text Format file into a new, empty document
// in one pass over its bytes, with a small stack of group states.
//
// What comes in: text, paragraphs with their indents, spacing, justification
// and tab stops, bold, italic, underline, small capitals, strike-through,
// superscript and subscript, fonts and sizes, the page size and margins, and
// the left and right headers and footers. What does not: colours, style
// sheets, fields other than page number, date and time, pictures, footnote
// text, comments, tables (cells run together), line breaks inside a
// paragraph, first-page headers and footers, and \u unicode words.
//
// A file is outside input: every byte that is not in the story's alphabet is
// stored as a space, numbers are read into 64 bits and a value that does not
// fit its field is passed over, and page values outside the native file's
// bounds are ignored.
#ifndef WORDPROC_APP_RTF_READER_H_
#define WORDPROC_APP_RTF_READER_H_

#include <cstdint>

#include "wordproc/app/byte_file.h"
#include "wordproc/doc/doc_record.h"

namespace scrivane {

// Results of RtfRead.
inline constexpr int32_t kRtfReadOk = -1;     // read to the end of the file
inline constexpr int32_t kRtfNotRtf = -2;     // no "{\rtf" at the start
inline constexpr int32_t kRtfNoMemory = 0;    // what was read so far stays
inline constexpr int32_t kRtfCannotOpen = 1;  // no main text frame, or the template question declined

// Reads file (positioned anywhere; the caller owns it) into the record's new
// document. The busy cursor shows while it reads; unused fonts are purged
// from the document's list on every exit.
int32_t RtfRead(DocRecord* record, int32_t unused, ByteFile* file);

}  // namespace scrivane

#endif  // WORDPROC_APP_RTF_READER_H_
