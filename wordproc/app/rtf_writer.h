// The RTF writer: the body story of a document as Rich Text Format, straight
// from its paragraph, line and run records.
//
// What goes out: a font table of the distinct face names of the document's
// font list, the paper size and margins, and per paragraph its justification,
// indents, spacing, tab stops and break, and the character formatting and
// font of its runs. Objects, headers, footers, colours and styles are not
// written. Text is 7-bit: bytes above 127 go out as hexadecimal escapes.
#ifndef WORDPROC_APP_RTF_WRITER_H_
#define WORDPROC_APP_RTF_WRITER_H_

#include <cstdint>

#include "wordproc/app/byte_file.h"
#include "wordproc/doc/doc_record.h"

namespace scrivane {

// Writes the document's body story to file (from non-zero: the paragraphs of
// the record's writer_paras list instead; spare is not read). The caller owns
// the file. Answers -1 when written, 26 when the document has no main text
// frame (nothing is written), 5 when a write of the file failed.
int32_t RtfWrite(DocRecord* record, int32_t from, int32_t spare, ByteFile* file);

}  // namespace scrivane

#endif  // WORDPROC_APP_RTF_WRITER_H_
