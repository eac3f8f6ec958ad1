/*
 * Writes the paragraphs of a story to a file through a fixed buffer. Each public writer passes a
 * callback for one paragraph to WithBusyCursor, which finds the first paragraph, walks the list
 * and flushes at the end. The callback alone decides on line ends and tags. A failed write does
 * not stop the walk: Output remembers it, and the final Flush turns it into the answer.
 */
#include "wordproc/app/text_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "wordproc/app/doc_world.h"
#include "wordproc/app/host_service.h"
#include "wordproc/app/native_doc.h"
#include "wordproc/text/text_frame.h"

namespace scrivane {

namespace text_out {

// The main frame is checked for both sources, so a document without one is refused even when from
// selects writer_paras. Null together with kWriteOk means an empty list, and the writer then
// succeeds without writing a byte.
Paragraph* FirstParagraph(DocRecord* record, int32_t from, int32_t* answer) {
  Object* frame = record->world ? DocFindFrame(record->world, 0) : nullptr;
  TextStory* story = frame ? FrameStory(frame) : nullptr;
  if (!story || !story->document) {
    *answer = kWriteCannotSave;
    return nullptr;
  }
  *answer = kWriteOk;
  SList* list = from ? &record->writer_paras : &story->paras;
  if (!list->head || SListIsEmpty(list)) return nullptr;
  return ParaOf(SListFirst(list));
}

// A full buffer is flushed only when more bytes arrive. 10000 bytes put into an empty buffer fill
// it with 8192, flush those and leave 1808 waiting.
void Output::Put(const void* bytes, size_t n) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  while (n > 0) {
    if (used_ == sizeof buffer_) Flush();
    const size_t take = std::min(n, sizeof buffer_ - used_);
    std::memcpy(buffer_ + used_, p, take);
    used_ += take;
    p += take;
    n -= take;
  }
}

void Output::Put(const char* text) { Put(text, std::strlen(text)); }

void Output::Number(const char* format, int64_t value) {
  char text[64];
  const int n = std::snprintf(text, sizeof text, format, static_cast<long long>(value));
  if (n > 0) Put(text, static_cast<size_t>(n));
}

bool Output::Flush() {
  // A short write counts as failed, and nothing more is sent to the file after a failure.
  if (used_ > 0 && !failed_ && file_->Write(buffer_, used_) != static_cast<int64_t>(used_)) failed_ = true;
  // Emptied even after a failure, or Put would loop for ever on a full buffer.
  used_ = 0;
  return !failed_;
}

}  // namespace text_out

namespace {

using text_out::Output;

// The tag of a paragraph style number.
const char* StyleTag(uint8_t style) {
  switch (style) {
    case 2:
      return "{Heading 1}";
    case 3:
      return "{Heading 2}";
    case 4:
      return "{Heading 3}";
    case 5:
      return "{Heading 4}";
    case 6:
      return "{List}";
    case 7:
      return "{List 2}";
    case 8:
      return "{Table Heading}";
    case 9:
      return "{Table Text}";
    // Also takes numbers outside the list, such as 0 or 10.
    default:
      return "{Normal}";
  }
}

void WriteLine(Output* out, const TextLine* line) {
  if (line->length > 0) out->Put(line->start, static_cast<size_t>(line->length));
}

// Runs one writer between the busy cursor's on and off.
template <typename Body>
int32_t WithBusyCursor(DocRecord* record, int32_t from, ByteFile* file, Body body) {
  int32_t answer = kWriteOk;
  Paragraph* first = text_out::FirstParagraph(record, from, &answer);
  // Leaves before the cursor is switched on, so there is nothing to switch off.
  if (answer != kWriteOk) return answer;
  HostServiceFunc(record->world, kHostWaitCursor, 0, 5);
  Output out(file);
  for (Paragraph* p = first; p; p = ParaOf(SListNext(&p->node))) body(&out, p);
  // Output's destructor does not flush, so without this call the last bytes would be lost.
  const bool written = out.Flush();
  HostServiceFunc(record->world, kHostWaitCursor, 0, 4);
  return written ? kWriteOk : kWriteFileError;
}

}  // namespace

int32_t TextFileWrite(DocRecord* record, int32_t from, int32_t, ByteFile* file) {
  const bool crlf = record->text_option1 != 0;
  const bool paragraph_ends = record->text_option2 != 0;
  auto line_end = [crlf](Output* out) {
    if (crlf) out->Byte(13);
    out->Byte(10);
  };
  return WithBusyCursor(record, from, file, [&](Output* out, Paragraph* p) {
    for (SListNode* n = SListFirst(&p->lines); n; n = SListNext(n)) {
      WriteLine(out, LineOf(n));
      // A paragraph of three lines gets three line ends here, but a single one when paragraph_ends
      // is set.
      if (!paragraph_ends) line_end(out);
    }
    if (paragraph_ends) line_end(out);
  });
}

int32_t TaggedTextWrite(DocRecord* record, int32_t from, int32_t, ByteFile* file) {
  // Matches no style number, so the first paragraph gets a tag. Styles 2, 2, 3 write {Heading 1}
  // once, then {Heading 2}.
  int32_t previous = -1;
  return WithBusyCursor(record, from, file, [&](Output* out, Paragraph* p) {
    if (p->style != previous) {
      out->Put(StyleTag(p->style));
      previous = p->style;
    }
    for (SListNode* n = SListFirst(&p->lines); n; n = SListNext(n)) WriteLine(out, LineOf(n));
    out->Put("\r\n", 2);
  });
}

}  // namespace scrivane
