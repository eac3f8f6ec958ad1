// A story as chunks of a chunk file: writing its paragraphs (QPAR, QTAB,
// QTXT, QFSC, QSPC, QPAG, QCBK), reading them back chunk by chunk, the
// story statistics, and the small shell sort the marker lists use.
//
// All numbers on file are big-endian and written field by field. Writing goes
// through the program's chunk-file handle (host operation 12), so a story
// can be written from inside the document file or the object file; reading
// takes each chunk's bytes from a reader record that the caller fills.
//
// A chunk that a story reader does not know is passed over; records that do
// not fill a whole record at the end of a chunk are ignored; every count and
// length is bounded by the chunk that holds it.
#ifndef WORDPROC_TEXT_TEXT_CHUNKS_H_
#define WORDPROC_TEXT_TEXT_CHUNKS_H_

#include <cstddef>
#include <cstdint>

#include "wordproc/text/text_story.h"

// Chunk ids (four characters, the first in the high byte).
constexpr int32_t TextChunkId(const char (&s)[5]) {
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(s[0])) << 24) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 16) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 8) |
                              static_cast<uint32_t>(static_cast<uint8_t>(s[3])));
}
inline constexpr int32_t kChunkQPAR = TextChunkId("QPAR");
inline constexpr int32_t kChunkQTAB = TextChunkId("QTAB");
inline constexpr int32_t kChunkQTXT = TextChunkId("QTXT");
inline constexpr int32_t kChunkQFSC = TextChunkId("QFSC");
inline constexpr int32_t kChunkQSPC = TextChunkId("QSPC");
inline constexpr int32_t kChunkQPAG = TextChunkId("QPAG");
inline constexpr int32_t kChunkQCBK = TextChunkId("QCBK");
inline constexpr int32_t kChunkQBOK = TextChunkId("QBOK");
inline constexpr int32_t kChunkQIND = TextChunkId("QIND");
inline constexpr int32_t kChunkQTOC = TextChunkId("QTOC");
inline constexpr int32_t kChunkQMTF = TextChunkId("QMTF");

// The one-byte mask (exclusive or) over the password and the story text of a
// document with a password. It only keeps the text from being read at a
// glance: it is no protection.
inline constexpr uint8_t kTextScrambleMask = 0xA5;
// The byte that ends a stored line in native files.
inline constexpr uint8_t kTextLineEnd = 15;
// Longest line read, and the piece size of a text chunk.
inline constexpr int32_t kTextReadLineMax = 500;
inline constexpr int32_t kTextReadPiece = 9998;
inline constexpr int32_t kParaRecordBytes = 36;
// Lengths read from a file (indents, tab stops, tab intervals) are kept
// within the largest paper side, 60 inches, so that the layout's sums of
// them cannot overflow.
inline constexpr int32_t kTextReadLengthMax = 4320000;
int32_t TextClampLength(int32_t value);

// Reading state of one story while its chunks are read.
typedef struct TextLoadState {
  Paragraph* para;     // current paragraph
  TextRun* run;        // current run
  int32_t block;       // block being filled
  uint8_t after_qpar;  // the last chunk was a QPAR
  uint8_t fresh;       // the story's first paragraph is still unused
  uint8_t qpf0_seen;
  int32_t lines;   // lines given to the current paragraph
  uint32_t chars;  // characters of the current paragraph
  SList tabs;      // the carried tab list
} TextLoadState;

// One chunk handed to a story reader.
typedef struct TextChunkReader {
  int32_t chunk_id;
  int32_t size;  // data bytes of the chunk
  // Reads n bytes of the chunk: 0, or a negative chunk-file status.
  int32_t (*read)(void* source, void* buffer, int32_t n);
  void* source;
  const uint8_t* font_map;      // 256 entries, file number to document number
  const uint8_t (*colours)[3];  // the file's 256-entry colour table
  uint8_t qkco_seen;
  uint8_t palette_mark;
  int32_t version;
  TextLoadState* state;
  int32_t status;  // set by the reader: 0, or a negative chunk-file status
} TextChunkReader;

// Marker chunks (QBOK, QIND, QTOC) go to the document's marker lists through
// this hook, which the program installs; without it they are passed over.
// The hook gets the chunk's bytes and answers 0 or a negative status.
typedef int32_t (*TextMarkerChunkReader)(int32_t chunk_id, const uint8_t* data, int32_t size,
                                         DocRecord* document);
void TextSetMarkerChunkReader(TextMarkerChunkReader reader);

// Writes the paragraphs from the first: source 0 the story's own, otherwise
// those of the document's text-undo scrap; wrap puts them in a FORM 'QMTF'.
// handle is the program's chunk-file handle. 0, or non-zero on failure.
int32_t TextSave(TextStory* story, Object* frame, void* handle, int32_t source, int32_t wrap);
// Same, as the frame's message entry calls it.
int32_t TextSaveEntry(TextStory* story, Object* frame, void* handle, int32_t source, int32_t wrap);
// Reads the next FORM 'QMTF' of handle and every chunk in it. 0, or non-zero.
int32_t TextLoad(TextStory* story, Object* frame, void* handle);
// Empties the story for reading and sets up state (object message 46).
int32_t TextLoadBegin(TextStory* story, Object* frame, TextLoadState* state);
// Ends reading: counts the marks of the runs read, frees the carried tab list
// (object message 47).
void TextLoadEnd(TextStory* story, Object* frame, TextLoadState* state);
// Dispatches one chunk by id (object message 48); other ids are passed over.
// Answers reader->status.
int32_t TextReadChunk(TextStory* story, Object* frame, TextChunkReader* reader);

// The story of a free frame in the object file: the chain's first frame asks
// for a deferred FORM 'QMTF' in the data pass (object message 50, sub-code 2)
// and writes its story's chunks into it (sub-code 3); loading reads them
// back (object message 51, sub-codes 2-4). 0, or a chunk-file error.
struct KROSaver;
struct KROLoader;
int32_t TextFrameSaveStory(Object* frame, KROSaver* saver, intptr_t pass);
int32_t TextFrameLoadStory(Object* frame, KROLoader* loader, intptr_t sub);

// Statistics of a story or its selection.
typedef struct TextStatistics {
  uint8_t selection;  // count the selection only
  int32_t pages;
  int32_t paragraphs;
  int32_t lines;
  int32_t words;
  int32_t characters;
  int32_t other;  // always 0
} TextStatistics;
void TextCountStatistics(TextStatistics* statistics, TextStory* story);

// Frees the document's text-undo scrap when one is held. Stand-in until the
// text scraps arrive: it drops the scrap's paragraph list only.
void DocScrapRelease(DocRecord* record);

// Sorts count fixed-size elements in place (gaps n/2 ... 1).
void ShellSort(void* base, int32_t count, size_t size, int32_t (*compare)(const void*, const void*));

#endif  // WORDPROC_TEXT_TEXT_CHUNKS_H_
