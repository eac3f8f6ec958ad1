// The text writers: the body story of a document as plain text, and as text
// with a paragraph-style tag in front of every change of style.
//
// Plain text follows the record's two text options: text_option1 (non-zero:
// line ends are CR LF, else LF alone) and text_option2 (non-zero: a line end
// after each paragraph, else after each line, so that the file keeps the
// layout's line breaks). Tagged text always ends a paragraph with CR LF. Bytes
// are written as the story holds them (Windows-1252).
#ifndef WORDPROC_APP_TEXT_WRITER_H_
#define WORDPROC_APP_TEXT_WRITER_H_

#include <cstdint>

#include "wordproc/app/byte_file.h"
#include "wordproc/doc/doc_record.h"

namespace scrivane {

// Both write the body story to file (from non-zero: the paragraphs of the
// record's writer_paras list; spare is not read). The caller owns the file.
// Answer -1 when written, 26 when the document has no main text frame
// (nothing is written), 5 when a write of the file failed.
int32_t TextFileWrite(DocRecord* record, int32_t from, int32_t spare, ByteFile* file);
int32_t TaggedTextWrite(DocRecord* record, int32_t from, int32_t spare, ByteFile* file);

// Internal to the writers: where a writer's paragraphs come from, and a
// buffered output that remembers a failed write.
namespace text_out {

// The first paragraph a writer writes, or null when there is none; *answer
// is 26 when the document has no main text frame.
Paragraph* FirstParagraph(DocRecord* record, int32_t from, int32_t* answer);

class Output {
 public:
  explicit Output(ByteFile* file) : file_(file) {}
  ~Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void Put(const void* bytes, size_t n);
  void Put(const char* text);
  void Byte(uint8_t c) {
    if (used_ == sizeof buffer_) Flush();
    buffer_[used_++] = c;
  }
  // A text with one decimal number in place of its "%d".
  void Number(const char* format, int64_t value);
  // Writes what is buffered; false once any write failed.
  bool Flush();

 private:
  ByteFile* file_;
  bool failed_ = false;
  size_t used_ = 0;
  uint8_t buffer_[8192];
};

}  // namespace text_out

}  // namespace scrivane

#endif  // WORDPROC_APP_TEXT_WRITER_H_
