// The word processor's own document file (".qmd", also used for templates):
// its reader and writer, the open dispatcher (native, then RTF, then plain
// text), the plain-text import, the save dispatcher, the marker chunks and
// the page geometry that reading page settings recomputes.
//
// The file is one chunk-file FORM 'QMTF' (tag_context.h): document settings,
// fonts, palette, styles, the body, header and footer stories (text_chunks.h),
// the marker chunks and, as a nested FORM 'KROD', the object file. Numbers are
// big-endian except in QSTY and QSTT (little-endian) and the four numbers of
// QINF in files of palette generation 1; every record is read and written
// field by field. A file is outside input: every count, length and string is
// bounded by the chunk that holds it, unknown chunks are passed over, and a
// damaged file fails with a status, never more.
//
// Names that differ elsewhere: the document reader and writer are DocOpenFile
// and DocSave (also called DocReadFile and DocWriteFile).
#ifndef WORDPROC_APP_NATIVE_DOC_H_
#define WORDPROC_APP_NATIVE_DOC_H_

#include <cstdint>
#include <cstdio>

#include "wordproc/app/byte_file.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/app/styles.h"
#include "wordproc/app/tag_context.h"
#include "wordproc/app/tag_file.h"
#include "wordproc/text/text_chunks.h"

namespace scrivane {

inline constexpr int32_t kNativeVersion = 7;
inline constexpr int32_t kChunkQVRN = TagId('Q', 'V', 'R', 'N');
inline constexpr int32_t kChunkQFNT = TagId('Q', 'F', 'N', 'T');
inline constexpr int32_t kChunkQINF = TagId('Q', 'I', 'N', 'F');
inline constexpr int32_t kChunkQPAS = TagId('Q', 'P', 'A', 'S');
inline constexpr int32_t kChunkQDOC = TagId('Q', 'D', 'O', 'C');
inline constexpr int32_t kChunkQKCO = TagId('Q', 'K', 'C', 'O');
inline constexpr int32_t kChunkQPF0 = TagId('Q', 'P', 'F', '0');
inline constexpr int32_t kChunkQPF2 = TagId('Q', 'P', 'F', '2');
inline constexpr int32_t kChunkQSTY = TagId('Q', 'S', 'T', 'Y');
inline constexpr int32_t kChunkQSTT = TagId('Q', 'S', 'T', 'T');
inline constexpr int32_t kChunkQBUL = TagId('Q', 'B', 'U', 'L');
inline constexpr int32_t kChunkQHED = TagId('Q', 'H', 'E', 'D');
inline constexpr int32_t kChunkQFOT = TagId('Q', 'F', 'O', 'T');
inline constexpr int32_t kChunkQNOT = TagId('Q', 'N', 'O', 'T');
inline constexpr int32_t kChunkQPAL = TagId('Q', 'P', 'A', 'L');
inline constexpr int32_t kFormKROD = TagId('K', 'R', 'O', 'D');

// Results of NativeRead.
inline constexpr int32_t kReadOk = -1;
inline constexpr int32_t kReadNotNative = 11;
inline constexpr int32_t kReadNotChunkFile = -2;
inline constexpr int32_t kReadDamaged = 10;
inline constexpr int32_t kReadFileError = 5;
inline constexpr int32_t kReadNoMemory = 0;
inline constexpr int32_t kReadOther = 1;
inline constexpr int32_t kReadPasswordRefused = 32767;
// Results of NativeWrite and DocSave.
inline constexpr int32_t kWriteOk = -1;
inline constexpr int32_t kWriteFileError = 5;
inline constexpr int32_t kWriteCannotSave = 26;

// Document formats.
inline constexpr uint8_t kFormatNative = 0;
inline constexpr uint8_t kFormatText = 1;
inline constexpr uint8_t kFormatRtf = 6;
inline constexpr uint8_t kFormatTaggedText = 13;

// Story targets of the reader: body, first and second header, first and
// second footer.
inline constexpr int kReaderTargets = 5;
inline constexpr int32_t kTargetSelectors[kReaderTargets] = {0, 13, 5, 14, 6};

// Program messages.
inline constexpr uint32_t kMsgOpeningDocument = 511;
inline constexpr uint32_t kMsgOpeningTemplate = 512;
inline constexpr uint32_t kMsgSavingDocument = 513;
inline constexpr uint32_t kMsgWrongPassword = 602;

// The reader's state (one per read).
struct NativeReaderState : TagClient {
  uint8_t* buffer = nullptr;  // kNativeBufferBytes
  DocRecord* record = nullptr;
  ByteFile* file = nullptr;
  int32_t form_found = 0;
  uint8_t font_map[256] = {};
  uint8_t colours[256][3] = {};
  uint8_t qkco_seen = 0;
  uint8_t palette_mark = 0;
  uint8_t damaged_settings = 0;
  int32_t version = 0;
  int32_t palette_generation = 0;
  int32_t target = 0;  // the story the next story chunk goes to
  Object* frames[kReaderTargets] = {};
  TextLoadState load[kReaderTargets] = {};
  uint8_t loading[kReaderTargets] = {};
  GFont* fonts_read[256] = {};       // one use each until the stories hold theirs
  StyleEntry* last_style = nullptr;  // the style QSTT chunks add tab stops to
};
inline constexpr int32_t kNativeBufferBytes = 10000;

// A document with a password opens only when "EnterPassword" leaves the
// password in place (the entry matched). A test may install a scripted
// entry here instead: it fills entry (room bytes), false when cancelled.
typedef bool (*PasswordPrompt)(DocRecord* record, char* entry, int32_t room);
void NativeSetPasswordPrompt(PasswordPrompt prompt);

// Opens file into the document: 0, or -1 (already reported).
int32_t DocOpenFile(DocRecord* record, int32_t unused, ByteFile* file);
int32_t NativeRead(int32_t unused, DocRecord* record, ByteFile* file);
int32_t NativeReadForm(TagContext* parent);
int32_t NativeReadProp(TagContext* parent);
int32_t NativePassToFrame(TagContext* context, NativeReaderState* state, int32_t id);
// The style chunks: QSTY (130 bytes at d) appended to the document's list
// (number 1 empties it first) or, in import mode, to the import list, which
// is never emptied here; QSTT's 6-byte records, while at least 6 bytes of the
// chunk remain, added to the tab stops of last (none: read and dropped).
// 0, the reader's error, or 2 when memory runs out.
int32_t DocReadStyleChunk(DocRecord* record, const uint8_t* d, int32_t import, StyleEntry** last);
int32_t DocReadStyleTabsChunk(TagContext* context, StyleEntry* last);
// The style import's reading: the styles of another document file into the
// record's import list (emptied first), through QPF0's header check and the
// style chunks in import mode. A file that is no whole document form, fails
// the check or does not read leaves the list empty. The count of styles
// read; -1 when the file at path does not open (it is opened read-only).
int32_t DocReadImportStyles(DocRecord* record, ByteFile* file);
int32_t DocReadImportStylesFrom(DocRecord* record, const char* path);
// Plain text into the body story: -1, 0 out of memory, 1 no body frame.
int32_t TextImportFile(DocRecord* record, ByteFile* file);

// Writes the document: -1, 5 or 26.
int32_t NativeWrite(DocRecord* record, int32_t partial, int32_t unused, ByteFile* file);
// Marker chunks; each answers the first failure (0 when none).
int32_t NativeWriteBookmarks(TagFile* handle, int32_t status, DocRecord* record);
int32_t NativeWriteNoteEntries(TagFile* handle, int32_t status, DocRecord* record);
int32_t TextWriteContentsChunk(TagFile* handle, int32_t status, DocRecord* record);
// Reads one QBOK, QIND or QTOC body into the marker lists (the text engine's
// marker-chunk hook). 0, or -6 when memory runs out.
int32_t NativeReadMarkerChunk(int32_t chunk_id, const uint8_t* data, int32_t size, DocRecord* record);

// Saves in the record's format: -1 when written, else the writer's error,
// which has been reported.
int32_t DocSave(DocRecord* record, int32_t from, int32_t spare, ByteFile* file);

// Recomputes the record's page geometry block from its page settings and,
// when the world exists, applies it there.
void DocumentPageGeometry(DocRecord* record);
// With check_only set only asks whether the new setup may change the
// layout: 0 yes, 1 no (the user declined losing objects). Otherwise
// rebuilds the pages: DocApplyPageSetup's result, 0 on success.
int32_t DocumentPageGeometry(DocRecord* record, int32_t check_only);

// Installs the shell's file handlers over these.
void NativeInstallFileHandlers();
int32_t NativeReadHandler(DocRecord* record, FILE* file);
int32_t NativeWriteHandler(DocRecord* record, FILE* file);

}  // namespace scrivane

#endif  // WORDPROC_APP_NATIVE_DOC_H_
