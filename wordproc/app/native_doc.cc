/*
 * Loads and saves the word processor's native document, a tagged chunk file, and falls back to RTF
 * and then plain text when the bytes are not native. DocOpenFile calls NativeRead, whose callbacks
 * send each chunk to a reader: settings go into the DocRecord, while story chunks are handed to
 * the text frame of the current target. A NativeReaderState carries version, font map, colours and
 * open story loads between chunks, so chunk order matters. DocSave goes the other way through
 * NativeWrite, which puts settings, fonts and styles before the stories. Style import and marker
 * chunks share the same helpers.
 */
#include "wordproc/app/native_doc.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>

#include "core/memory.h"
#include "core/array.h"
#include "core/object_file.h"
#include "platform/win/prompts.h"
#include "wordproc/app/app_status.h"
#include "wordproc/app/catalogue.h"
#include "wordproc/app/doc_fonts.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/program_commands.h"
#include "wordproc/app/error_report.h"
#include "wordproc/app/host_service.h"
#include "wordproc/app/markers.h"
#include "wordproc/app/rtf_reader.h"
#include "wordproc/app/rtf_writer.h"
#include "wordproc/app/shell.h"
#include "wordproc/app/styles.h"
#include "wordproc/app/text_writer.h"
#include "wordproc/app/unit_conversion.h"
#include "wordproc/dialogs/note_texts.h"
#include "wordproc/objects/colours.h"
#include "wordproc/objects/host_calls.h"
#include "wordproc/text/frame_slots.h"
#include "wordproc/text/story_setup.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_notes.h"
#include "platform/win/byte_io.h"

namespace scrivane {
namespace {

using objects::SendObject;

// While this is null, NativeRead runs the "EnterPassword" command instead.
PasswordPrompt g_password_prompt = nullptr;

// Passed as the size of a chunk that is opened before its length is known, as for the palette, the
// style tabs and the marker texts.
constexpr int32_t kUnknown = -1;
// Stands in the second number of the note settings while a file has given none. ReadVersion puts
// it there for versions below 5, a QPF2 chunk overwrites it, and DocOpenFile swaps what is left of
// it for the preferences.
constexpr uint32_t kNotesAbsent = 0x7FFFFFFF;
// Bit in a font's flag. In the file it shows only through the face name: with the bit the name
// stands bare, without it the name gets the kFontPrefix in front.
constexpr int32_t kFontSystemName = 32768;
constexpr char kFontPrefix[] = "IF_";
// Limits for the paper size and the margin distances in a QDOC chunk; ReadDocument rejects the
// whole chunk if one value lies outside them.
constexpr int32_t kQdocPaperWidthMax = 3600000;
constexpr int32_t kQdocPaperHeightMax = 4320000;
constexpr int32_t kQdocDistanceMax = 2160000;
constexpr int32_t kDefaultColumnGap = 18000;

// --- byte order ---

// Copies a zero-terminated text of at most max characters out of a field of
// room bytes (a missing terminator ends the text at the field's end).
void TakeText(char* out, int32_t max, const uint8_t* field, int32_t room) {
  // The out buffer needs max + 1 bytes, because the terminator is written after the last character
  // taken. A room of 0 gives an empty text without touching the field.
  int32_t n = 0;
  while (n < max && n < room && field[n] != 0) {
    out[n] = static_cast<char>(field[n]);
    ++n;
  }
  out[n] = '\0';
}

// Copies text into a zeroed field, at most max characters (the field's
// bytes after the text stay zero).
void PutText(uint8_t* field, const char* text, int32_t max) {
  // A text of max characters or more is cut and gets no terminator here. Callers pass one less
  // than the field's size, such as 119 for 120 bytes, so that the field's last zero remains.
  const size_t n = strnlen(text, static_cast<size_t>(max));
  std::memcpy(field, text, n);
}

// --- reading helpers ---

NativeReaderState* StateOf(TagContext* context) { return static_cast<NativeReaderState*>(context->client); }

int32_t ChunkLeft(const TagContext* c) { return std::max(c->chunk_size - c->bytes_so_far, 0); }

// Reads up to cap bytes of the current chunk into buffer (zero-filled to
// cap): the count read, or a negative status.
int32_t ReadChunk(TagContext* c, uint8_t* buffer, int32_t cap) {
  // The document readers share one buffer, so without this a short chunk would be completed with
  // bytes of the chunk before it. With it, fields past the chunk's end read as zero.
  std::memset(buffer, 0, static_cast<size_t>(cap));
  const int32_t n = std::min(ChunkLeft(c), cap);
  if (n > 0)
    if (int32_t err = TagReadBytes(c, buffer, n)) return err;
  return n;
}

// Gives the frame now standing for a target, or null when there is no world, no such frame or no
// story in it. Page layout changes can rebuild frames, so callers look the frame up again rather
// than keep it.
Object* TargetFrame(NativeReaderState* st, int32_t target) {
  DocWorld* world = st->record->world;
  if (!world) return nullptr;
  Object* frame = DocFindFrame(world, kTargetSelectors[target]);
  if (frame && !FrameStory(frame)) return nullptr;
  return frame;
}

// Object message 46 to a target: its story is emptied for reading.
void LoadBegins(NativeReaderState* st, int32_t target) {
  Object* frame = TargetFrame(st, target);
  if (!frame) return;
  TextStory* story = FrameStory(frame);
  // Targets are compared by story and not by frame, since two targets can lead to the same story.
  // The earlier load is ended first, so that one story is not being loaded through two states.
  for (int32_t i = 0; i < kReaderTargets; ++i)
    if (st->loading[i] && st->frames[i] && FrameStory(st->frames[i]) == story && i != target) {
      // One story read twice (one-sided headers found again): start over.
      SendObject(st->frames[i], kMsgLoadEnds, &st->load[i], 0);
      st->loading[i] = 0;
    }
  // The same target started again, for example by a second header chunk of its kind, finishes its
  // previous load before the state is reused.
  if (st->loading[target]) SendObject(st->frames[target], kMsgLoadEnds, &st->load[target], 0);
  st->frames[target] = frame;
  // The frame answers 0 when it accepts the load. On another answer the flag stays 0, and
  // NativePassToFrame passes the story's chunks over.
  st->loading[target] = SendObject(frame, kMsgLoadBegins, &st->load[target], 0) == 0;
}

// Clearing each flag makes a second call do nothing, so both ChangeGeometry and the end of
// NativeRead can call it whatever is open.
void LoadEnds(NativeReaderState* st) {
  for (int32_t i = 0; i < kReaderTargets; ++i) {
    if (!st->loading[i]) continue;
    SendObject(st->frames[i], kMsgLoadEnds, &st->load[i], 0);
    st->loading[i] = 0;
  }
}

// Page settings changed while reading: a change of layout may rebuild the
// master frames, so the stories being read are finished first and their
// frames looked up again by the next story chunk.
void ChangeGeometry(NativeReaderState* st) {
  // The loads must end while the frame pointers still hold; only then are the pointers dropped and
  // the layout applied.
  LoadEnds(st);
  for (Object*& frame : st->frames) frame = nullptr;
  DocumentPageGeometry(st->record);
}

// --- chunk readers ---

void ReadVersion(NativeReaderState* st, const uint8_t* d) {
  st->version = static_cast<int32_t>(kro::GetBe32(d));
  // Set before any QPF2 chunk is met, so a file that does carry note settings still overwrites the
  // mark.
  if (st->version < 5) kro::PutLe32(st->record->note_settings + 4, kNotesAbsent);
  // Version 5 and below give 0, for which ReadPalette takes no colours; 6 gives 1, which also
  // makes ReadInfo read its numbers in little-endian order; 7 and up give 2.
  st->palette_generation = st->version >= 7 ? 2 : st->version == 6 ? 1 : 0;
}

// Two layouts share this chunk. The short one has the size at 2 and the face at 4; the long one
// has zero at 2, then size, spacing and scale at 4, 6 and 8 and the face at 14. Fewer than 5 bytes
// leave no room for a face, and number 0 is no font.
void ReadFont(NativeReaderState* st, const uint8_t* d, int32_t n) {
  if (n < 5) return;
  const uint8_t number = d[0];
  if (number == 0) return;
  GFontSpec spec{};
  spec.weight = 400;
  int32_t face_at = 4;
  int32_t size = static_cast<int32_t>(static_cast<uint32_t>(kro::GetBe16(d + 2)));
  // Scale and spacing are 16.16 fixed point, so 100 << 16 is a plain width of 100. The short
  // layout keeps this value and a spacing of 0.
  spec.scale = 100 << 16;
  if (size == 0 && n >= 16) {
    size = static_cast<int32_t>(static_cast<uint32_t>(kro::GetBe16(d + 4)));
    // Going through int16_t keeps the sign: 0xFFFF becomes -1 and then -65536. Multiplying avoids
    // shifting a negative number.
    spec.spacing =
        static_cast<int32_t>(static_cast<int16_t>(static_cast<uint32_t>(kro::GetBe16(d + 6)))) * 65536;
    spec.scale = static_cast<int32_t>(static_cast<uint32_t>(kro::GetBe16(d + 8)) << 16);
    face_at = 14;
  }
  char face[40];
  // 34 characters are the three of the prefix and up to 31 of the face.
  TakeText(face, 34, d + face_at, n - face_at);
  const char* name = face;
  spec.flag = kFontSystemName;
  if (std::strncmp(face, kFontPrefix, 3) == 0) {
    name = face + 3;
    spec.flag = 0;
  }
  std::snprintf(spec.face, sizeof spec.face, "%.31s", name);
  // The file holds whole units and the font thousandths of them, so a stored 12 becomes 12000.
  spec.size = size * 1000;
  if (spec.face[0] == '\0' || spec.size <= 0) return;
  // DocFontAdd may give the font another number than the file uses. The font map translates
  // between them, so this chunk has to come before the story text that uses the font.
  GFont* font = DocFontAdd(&spec, 0, &st->record->host);
  if (!font || font->number == 0) {
    if (font) DocFontRelease(font, &st->record->host);
    return;
  }
  st->font_map[number] = static_cast<uint8_t>(font->number);
  // A number defined twice keeps the last font; the use held for the earlier one is given back.
  // The use stored here lasts until NativeRead has ended the stories.
  if (st->fonts_read[number]) DocFontRelease(st->fonts_read[number], &st->record->host);
  st->fonts_read[number] = font;
}

void ReadInfo(NativeReaderState* st, const uint8_t* d) {
  DocRecord* r = st->record;
  TakeText(r->summary, 119, d, 120);
  // Generation 1 comes from version 6 or from a QPAL chunk met earlier, so either one has to
  // precede this chunk to have its effect.
  const bool little = st->palette_generation == 1;
  auto num = [&](int32_t at) {
    return little ? static_cast<int32_t>(kro::GetLe32(d + at)) : static_cast<int32_t>(kro::GetBe32(d + at));
  };
  r->created = static_cast<uint32_t>(num(120));
  TakeText(r->saved_by, 39, d + 124, 40);
  // The counter goes up on reading, not on saving: a file with revision 4 is held as 5, and
  // WriteInfo stores that 5 unchanged.
  r->revision =
      static_cast<int32_t>(static_cast<uint32_t>(num(164)) + 1u);  // wraps, as the file's counter would
  r->printed = static_cast<uint32_t>(num(168));
  r->editing_seconds = num(172);
}

// Undoes the XOR that NativeWrite applies to each character. A zero byte ends the text, and so
// does a byte equal to the mask, which decodes to zero. At most 31 characters are taken, and the
// terminator follows them.
void ReadPassword(NativeReaderState* st, const uint8_t* d) {
  char* out = st->record->password;
  int32_t n = 0;
  while (n < 31 && d[n] != 0) {
    out[n] = static_cast<char>(d[n] ^ kTextScrambleMask);
    if (out[n] == '\0') break;
    ++n;
  }
  out[n] = '\0';
}

bool Within(int32_t v) { return v >= -kQdocDistanceMax && v <= kQdocDistanceMax; }

// Every range is checked before the first field is stored, so a chunk with one bad value leaves
// the record as it was and only sets damaged_settings.
void ReadDocument(NativeReaderState* st, const uint8_t* d) {
  DocRecord* r = st->record;
  // As unsigned numbers, negative sizes become huge, so the one upper limit rejects them too: -1
  // turns into 4294967295, far above 3600000.
  const uint32_t width = static_cast<uint32_t>(static_cast<int32_t>(kro::GetBe32(d + 4))),
                 height = static_cast<uint32_t>(static_cast<int32_t>(kro::GetBe32(d + 8)));
  bool ok = width <= static_cast<uint32_t>(kQdocPaperWidthMax) &&
            height <= static_cast<uint32_t>(kQdocPaperHeightMax);
  // Covers the six distances at 12, 16, 20, 24, 28 and 32: the four margins, then header and
  // footer.
  for (int32_t at = 12; at <= 32; at += 4) ok = ok && Within(static_cast<int32_t>(kro::GetBe32(d + at)));
  ok = ok && d[40] < 11 && d[41] < 11;
  if (!ok) {
    st->damaged_settings = 1;
    return;
  }
  int32_t* o = r->extra_offsets;  // top, bottom, left, right
  const uint8_t landscape = d[38] == 2 ? 1 : 0;
  // The unprintable edges turn with the paper. Top, bottom, left, right of 1, 2, 3, 4 become 4, 3,
  // 1, 2 in landscape, and the other branch turns them back to 1, 2, 3, 4. This comes before the
  // margins, which are reckoned from the turned values.
  if (landscape != r->landscape) {
    const int32_t top = o[0], bottom = o[1], left = o[2], right = o[3];
    if (landscape) {
      o[0] = right, o[1] = left, o[2] = top, o[3] = bottom;
    } else {
      o[0] = left, o[1] = right, o[2] = bottom, o[3] = top;
    }
  }
  r->landscape = landscape;
  r->first_page_number = static_cast<int16_t>(static_cast<uint32_t>(kro::GetBe16(d)));
  r->page_number_style = d[2];
  r->page_width = r->host.page_width = static_cast<int32_t>(width);
  r->page_height = static_cast<int32_t>(height);
  // The file measures from the paper edge and the record from the printable area: a stored 18000
  // with a left offset of 3000 gives 15000. WriteDocument adds the same offsets again.
  r->margin_left = static_cast<int32_t>(kro::GetBe32(d + 12)) - o[2];
  r->margin_right = static_cast<int32_t>(kro::GetBe32(d + 16)) - o[3];
  r->margin_top = static_cast<int32_t>(kro::GetBe32(d + 20)) - o[0];
  r->margin_bottom = static_cast<int32_t>(kro::GetBe32(d + 24)) - o[1];
  r->header_distance = static_cast<int32_t>(kro::GetBe32(d + 28)) - o[0];
  r->footer_distance = static_cast<int32_t>(kro::GetBe32(d + 32)) - o[1];
  AppPrefs& p = r->prefs;
  p.further_bytes[0] = d[36];
  p.further_bytes[1] = d[37];
  // No columns in the file means one column, and the stored gap is then ignored in favour of the
  // default.
  r->columns = d[39] == 0 ? 1 : d[39];
  r->mirror_margins = d[40];
  p.further_bytes[2] = d[41];
  p.words_g[0] = static_cast<int16_t>(static_cast<uint32_t>(kro::GetBe16(d + 44)));
  p.further_bytes[3] = d[46];
  p.language = d[47];
  p.further_bytes[4] = d[48];
  p.further_bytes[5] = d[49];
  r->column_gap = d[39] == 0 ? kDefaultColumnGap : static_cast<int32_t>(kro::GetBe32(d + 50));
  ViewUpdatePageSize(r);
  // Comes after all the fields, because the layout is worked out from the record. It also ends the
  // open story loads, and the next story chunk starts its load again.
  ChangeGeometry(st);
  if (r->app) r->app->prefs.landscape = landscape;
}

// The palette is taken only for generations 1 and 2 and when a world with a palette exists. The
// chunk counts as seen in any case, and the text frames are told so with each story chunk.
void ReadPalette(NativeReaderState* st, const uint8_t* d, int32_t n) {
  st->qkco_seen = 1;
  if (st->palette_generation == 0 || n < 2 || !st->record->world || !st->record->world->palette) return;
  // A private copy, because the count in the first two bytes is rewritten below while d stays
  // constant.
  std::unique_ptr<uint8_t[]> body(new (std::nothrow) uint8_t[static_cast<size_t>(n)]);
  if (!body) return;  // a palette that cannot be buffered is skipped
  std::memcpy(body.get(), d, static_cast<size_t>(n));
  // A count above kPaletteEntries is cut to it, whatever the file claims.
  const uint32_t count = std::min<uint32_t>(static_cast<uint32_t>(kro::GetBe16(d)), kPaletteEntries);
  // The palette reader takes the count in machine order.
  const uint16_t machine = static_cast<uint16_t>(count);
  std::memcpy(body.get(), &machine, 2);
  PaletteReadChunk(st->record->world, body.get(), n);
}

void ReadViewSettings(NativeReaderState* st, const uint8_t* d) {
  DocRecord* r = st->record;
  r->view_options[0] = d[0];
  r->view_options[1] = d[1];
  r->view_options[2] = d[2];
  r->view_options[3] = d[3];
  const uint8_t two_pages = d[4];
  r->prefs.bytes_r[0] = d[5];
  st->palette_mark = d[6];
  const int32_t zoom = static_cast<int32_t>(kro::GetBe32(d + 8));
  // A zoom of 0 means none was stored and becomes 90.
  r->zoom = zoom == 0 ? 90 : zoom;
  r->pages_across = static_cast<int16_t>(static_cast<uint32_t>(kro::GetBe16(d + 12)));
  r->prefs.bytes_r[1] = d[14];
  // Zero leaves the present preference alone, unlike the bytes above, which are taken as they are.
  if (d[15] != 0) r->prefs.bytes_r[2] = d[15];
  // The layout is applied only on a real change, since ChangeGeometry ends every story being
  // loaded.
  if (two_pages != r->two_pages) {
    r->two_pages = two_pages;
    ChangeGeometry(st);
  }
  if (r->world) DocSetOnePageAcross(r->world, r->pages_across == 0);
  // Each target's state gets the mark, whether its load has begun or not, as the chunk holds for
  // the whole document.
  for (TextLoadState& load : st->load) load.qpf0_seen = 1;
}

void ReadNoteSettings(NativeReaderState* st, const uint8_t* d) {
  DocRecord* r = st->record;
  r->note_offset = static_cast<int16_t>(static_cast<uint32_t>(kro::GetBe16(d)));
  // The file has these numbers big-endian, while note_settings keeps them as little-endian bytes.
  // Storing the second one also removes kNotesAbsent, so DocOpenFile will not fill in the
  // preferences.
  kro::PutLe32(r->note_settings, static_cast<uint32_t>(static_cast<int32_t>(kro::GetBe32(d + 4))));
  kro::PutLe32(r->note_settings + 4, static_cast<uint32_t>(static_cast<int32_t>(kro::GetBe32(d + 8))));
  std::memcpy(r->note_settings + 8, d + 12, 7);
}

void ReadStyle(NativeReaderState* st, const uint8_t* d) {
  // Remembers the new style in last_style, because the QSTT chunk that follows names no style and
  // its tabs go to the last one read.
  DocReadStyleChunk(st->record, d, 0, &st->last_style);
}

void ReadStyleTabs(NativeReaderState* st, TagContext* c) { DocReadStyleTabsChunk(c, st->last_style); }

void ReadBullet(NativeReaderState* st, const uint8_t* d) {
  DocRecord* r = st->record;
  char face[64];
  TakeText(face, 31, d, 60);
  // Taken before the font is looked at, so a chunk without a face still changes the character.
  // Zero keeps the present one.
  r->bullet_char = d[76] ? d[76] : r->bullet_char;
  if (face[0] == '\0') return;
  GFontSpec spec{};
  std::snprintf(spec.face, sizeof spec.face, "%.31s", face);
  spec.size = static_cast<int32_t>(static_cast<uint32_t>(kro::GetBe16(d + 60))) * 1000;
  spec.weight = 400;
  // A stored width of 0 means 100; both end up as 16.16 fixed point.
  spec.scale = static_cast<int32_t>(
      (static_cast<uint32_t>(kro::GetBe16(d + 72)) ? static_cast<uint32_t>(kro::GetBe16(d + 72)) : 100u)
      << 16);
  spec.spacing =
      static_cast<int32_t>(static_cast<int16_t>(static_cast<uint32_t>(kro::GetBe16(d + 74)))) * 65536;
  if (spec.size <= 0) return;
  GFont* font = DocFontAdd(&spec, 0, &r->host);
  if (!font) return;
  // The old font is released only once the new one is there. A failed DocFontAdd thus keeps the
  // old bullet font, and if both are the same font its uses do not drop to none in between.
  if (r->bullet_font) DocFontRelease(r->bullet_font, &r->host);
  r->bullet_font = font;
}

// Kinds 1 and 2 belong to a document with facing pages, and another kind to one without. The chunk
// carries no text itself: it selects the target that the following story chunks fill.
void ReadHeader(NativeReaderState* st, const uint8_t* d, bool footer) {
  DocRecord* r = st->record;
  const uint8_t kind = d[0];
  const uint8_t facing = kind == 1 || kind == 2 ? 1 : 0;
  if (facing != r->facing_pages) {
    // The layout must be changed before LoadBegins, which would otherwise look up a frame that the
    // rebuilt masters replace.
    r->facing_pages = facing;
    ChangeGeometry(st);
  }
  // The header chunks carry "hide headers and footers", the footer chunks
  // "show them on the first page".
  if (footer)
    r->header_on_first = d[1] ? 1 : 0;
  else
    r->hide_headers = d[1];
  // Headers use targets 1 and 2 and footers 3 and 4, the higher one for kind 2: a footer of kind 2
  // gives 3 + 1 = 4.
  st->target = (footer ? 3 : 1) + (kind == 2 ? 1 : 0);
  LoadBegins(st, st->target);
}

// A note text: its 16-bit id and its text (cut at 999 bytes).
void ReadNoteText(NativeReaderState* st, const uint8_t* d, int32_t n) {
  if (n < 2) return;
  char text[kNoteTextMax + 1] = {};
  // The text may lack a terminator, so the search stops at the chunk's end. The zeroed array ends
  // the text even when it is cut to kNoteTextMax.
  const size_t len = strnlen(reinterpret_cast<const char*>(d + 2), static_cast<size_t>(n - 2));
  std::memcpy(text, d + 2, std::min<size_t>(len, kNoteTextMax));
  NoteText* note = NoteTextNew(static_cast<int32_t>(static_cast<uint32_t>(kro::GetBe16(d))), text);
  if (!note) return;
  // The list may never have been set up in this record, and appending at the tail needs its end
  // nodes.
  if (!st->record->note_texts.head) SListNew(&st->record->note_texts);
  SListAddBefore(note, &st->record->note_texts.tail);
}

// Chunks whose whole data the readers take (bounded).
int32_t FixedSize(int32_t id) {
  // These are upper limits for reading, not required sizes: a shorter chunk is zero-filled by
  // ReadChunk and the rest of a longer one is not looked at. QDOC is written with 56 bytes but
  // only the first 54 are used.
  if (id == kChunkQVRN) return 8;
  if (id == kChunkQINF) return 184;
  if (id == kChunkQPAS) return 32;
  if (id == kChunkQDOC) return 54;
  if (id == kChunkQPF0) return 20;
  if (id == kChunkQPF2) return 30;
  if (id == kChunkQSTY) return 130;
  if (id == kChunkQBUL) return 80;
  if (id == kChunkQHED || id == kChunkQFOT) return 6;
  return 0;
}

bool IsStoryChunk(int32_t id) {
  return id == kChunkQPAR || id == kChunkQTAB || id == kChunkQTXT || id == kChunkQFSC || id == kChunkQSPC ||
         id == kChunkQPAG || id == kChunkQCBK || id == kChunkQBOK || id == kChunkQIND || id == kChunkQTOC;
}

// Sends one chunk to its reader. A negative result ends the loop of the caller, either
// NativeReadForm or NativeReadProp; 0 goes on with the next chunk.
int32_t ReadDocumentChunk(TagContext* c, NativeReaderState* st, int32_t id) {
  uint8_t* d = st->buffer;
  // Story chunks go first and unread, because the frame fetches the data itself from the context.
  // Reading them into the buffer here would leave the frame nothing.
  if (IsStoryChunk(id)) return NativePassToFrame(c, st, id);
  if (id == kChunkQSTT) {
    ReadStyleTabs(st, c);
    return 0;
  }
  if (id == kChunkQPAL) {
    // Only the presence of this chunk counts; its data is not read. It switches ReadInfo and
    // ReadPalette to generation 1 for what follows.
    st->palette_generation = 1;
    return 0;
  }
  if (id == kChunkQFNT || id == kChunkQKCO || id == kChunkQNOT) {
    // These chunks vary in length, so as much as the buffer takes is read and the true count goes
    // to the reader for its own limits.
    const int32_t n = ReadChunk(c, d, kNativeBufferBytes - 1);
    if (n < 0) return n;
    if (id == kChunkQFNT) ReadFont(st, d, n);
    if (id == kChunkQKCO) ReadPalette(st, d, n);
    if (id == kChunkQNOT) ReadNoteText(st, d, n);
    return 0;
  }
  const int32_t size = FixedSize(id);
  if (size == 0) return 0;  // unknown chunks are passed over
  const int32_t n = ReadChunk(c, d, size);
  if (n < 0) return n;
  if (id == kChunkQVRN) ReadVersion(st, d);
  if (id == kChunkQINF) ReadInfo(st, d);
  if (id == kChunkQPAS) ReadPassword(st, d);
  if (id == kChunkQDOC) ReadDocument(st, d);
  if (id == kChunkQPF0) ReadViewSettings(st, d);
  if (id == kChunkQPF2) ReadNoteSettings(st, d);
  if (id == kChunkQSTY) ReadStyle(st, d);
  if (id == kChunkQBUL) ReadBullet(st, d);
  if (id == kChunkQHED) ReadHeader(st, d, false);
  if (id == kChunkQFOT) ReadHeader(st, d, true);
  return 0;
}

// Fits TagReadBytes to the read call of a TextChunkReader, whose source is the tag context.
int32_t ReadFromContext(void* source, void* buffer, int32_t n) {
  return TagReadBytes(static_cast<TagContext*>(source), buffer, n);
}

// Walks into a list or catalogue with the same client, so that forms inside it reach
// NativeReadForm too.
int32_t ReadList(TagContext* parent) { return TagReadList(parent, parent->client); }

// --- writing helpers ---

int32_t Put(TagFile* h, int32_t id, const uint8_t* data, int32_t n) { return TagChunkPut(h, id, data, n); }

// Writes one QFNT chunk for each font in use from 1 to kFontNumberMax, under its present number.
// Fonts with the upper half of their angle set are left out.
bool WriteFonts(TagFile* h, DocRecord* r) {
  for (int32_t number = 1; number <= kFontNumberMax; ++number) {
    GFont* f = DocFontFind(number, &r->host);
    if (!f || (f->spec.angle & 0xFFFF0000) != 0) continue;
    uint8_t rec[64] = {};
    rec[0] = static_cast<uint8_t>(number);
    // The short layout is enough for spacing 0 and scale 100. In the long one bytes 2 and 3 stay
    // zero, which is how ReadFont tells the two apart.
    const bool short_form = f->spec.spacing == 0 && f->spec.scale == (100 << 16);
    int32_t at;
    if (short_form) {
      kro::PutBe16(rec + 2, static_cast<uint32_t>(f->spec.size / 1000));
      at = 4;
    } else {
      kro::PutBe16(rec + 4, static_cast<uint32_t>(f->spec.size / 1000));
      kro::PutBe16(rec + 6, static_cast<uint32_t>(f->spec.spacing) >> 16);
      kro::PutBe16(rec + 8, static_cast<uint32_t>(f->spec.scale) >> 16);
      at = 14;
    }
    const int32_t n = std::snprintf(reinterpret_cast<char*>(rec + at), 36, "%s%.31s",
                                    (f->spec.flag & kFontSystemName) ? "" : kFontPrefix, f->spec.face);
    // The size covers the terminator as well: "IF_" and a five-letter face in the short layout
    // make 4 + 8 + 1 = 13 bytes.
    if (Put(h, kChunkQFNT, rec, at + n + 1)) return false;
  }
  return true;
}

bool WriteInfo(TagFile* h, DocRecord* r) {
  uint8_t d[184] = {};
  PutText(d, r->summary, 119);
  kro::PutBe32(d + 120, static_cast<uint32_t>(r->created));
  PutText(d + 124, r->saved_by, 39);
  kro::PutBe32(d + 164, static_cast<uint32_t>(r->revision));
  kro::PutBe32(d + 168, static_cast<uint32_t>(r->printed));
  // Time since the document was opened, added to what earlier sessions left. If the clock was set
  // back the difference is negative and counts as 0, so the total does not shrink.
  const int64_t session = std::max<int64_t>(0, static_cast<int64_t>(std::time(nullptr) - r->made));
  kro::PutBe32(d + 172, static_cast<uint32_t>(session + r->editing_seconds));
  return Put(h, kChunkQINF, d, 184) == 0;
}

// The mirror of ReadDocument: the same places, with the unprintable edges added back so that the
// file does not depend on them. Landscape is stored as 2, the one value the reader takes as such.
bool WriteDocument(TagFile* h, DocRecord* r) {
  uint8_t d[56] = {};
  const int32_t* o = r->extra_offsets;
  const AppPrefs& p = r->prefs;
  kro::PutBe16(d, static_cast<uint32_t>(r->first_page_number));
  d[2] = r->page_number_style;
  kro::PutBe32(d + 4, static_cast<uint32_t>(r->page_width));
  kro::PutBe32(d + 8, static_cast<uint32_t>(r->page_height));
  kro::PutBe32(d + 12, static_cast<uint32_t>(r->margin_left + o[2]));
  kro::PutBe32(d + 16, static_cast<uint32_t>(r->margin_right + o[3]));
  kro::PutBe32(d + 20, static_cast<uint32_t>(r->margin_top + o[0]));
  kro::PutBe32(d + 24, static_cast<uint32_t>(r->margin_bottom + o[1]));
  kro::PutBe32(d + 28, static_cast<uint32_t>(r->header_distance + o[0]));
  kro::PutBe32(d + 32, static_cast<uint32_t>(r->footer_distance + o[1]));
  d[36] = p.further_bytes[0];
  d[37] = p.further_bytes[1];
  d[38] = r->landscape ? 2 : 0;
  d[39] = static_cast<uint8_t>(r->columns);
  d[40] = r->mirror_margins;
  d[41] = p.further_bytes[2];
  d[42] = 2;
  // ReadDocument does not look at this byte; on reading, the setting comes from the QPF0 chunk.
  d[43] = r->two_pages;
  kro::PutBe16(d + 44, static_cast<uint32_t>(p.words_g[0]));
  d[46] = p.further_bytes[3];
  d[47] = p.language;
  d[48] = p.further_bytes[4];
  d[49] = p.further_bytes[5];
  kro::PutBe32(d + 50, static_cast<uint32_t>(r->column_gap));
  return Put(h, kChunkQDOC, d, 56) == 0;
}

bool WritePalette(TagFile* h, DocRecord* r) {
  int32_t id = kChunkQKCO, size = kUnknown;
  // The chunk is opened before it is known whether there is a palette. Without one it stays empty,
  // and ReadPalette then notes only that it was there.
  if (TagChunkOpen(h, &id, &size)) return false;
  void* block = nullptr;
  if (r->world && r->world->palette && PaletteWriteChunk(r->world, &block) == 0 && block) {
    auto* bytes = static_cast<uint8_t*>(block);
    // The count is in machine order in the block and big-endian in the file; ReadPalette turns it
    // the other way.
    uint16_t count;
    std::memcpy(&count, bytes, 2);
    kro::PutBe16(bytes, count);
    TagChunkWrite(h, bytes, _MemSize(block));
    // PaletteWriteChunk leaves the block to its caller, so it is freed here after the write.
    _MemFree(&block);
  }
  return TagChunkClose(h) == 0;
}

bool WriteViewSettings(TagFile* h, DocRecord* r) {
  uint8_t d[20] = {};
  d[0] = r->view_options[0];
  d[1] = r->view_options[1];
  // The value 2 is kept in the file for the second mode: an option of 2 without that mode goes out
  // as 0, and with the mode the byte is 2 whatever the option says. ImportHeaderMatches repeats
  // this rule.
  d[2] = r->view_options[2] == 2 ? 0 : r->view_options[2];
  if (r->second_mode) d[2] = 2;
  d[3] = r->view_options[3];
  d[4] = r->two_pages;
  d[5] = r->prefs.bytes_r[0];
  // Comes back as palette_mark, which NativePassToFrame hands to the text frames.
  d[6] = 1;
  kro::PutBe32(d + 8, static_cast<uint32_t>(r->zoom));
  kro::PutBe16(d + 12, static_cast<uint32_t>(r->pages_across));
  d[14] = r->prefs.bytes_r[1];
  d[15] = r->prefs.bytes_r[2];
  if (Put(h, kChunkQPF0, d, 20)) return false;
  uint8_t n[30] = {};
  kro::PutBe16(n, static_cast<uint32_t>(r->note_offset));
  // Turns the record's little-endian bytes into the file's big-endian numbers, the reverse of
  // ReadNoteSettings.
  kro::PutBe32(n + 4, static_cast<uint32_t>(static_cast<int32_t>(kro::GetLe32(r->note_settings))));
  kro::PutBe32(n + 8, static_cast<uint32_t>(static_cast<int32_t>(kro::GetLe32(r->note_settings + 4))));
  std::memcpy(n + 12, r->note_settings + 8, 7);
  return Put(h, kChunkQPF2, n, 30) == 0;
}

// Unlike the other settings chunks, style and tab numbers are little-endian. Styles go out in list
// order with the QSTT chunk straight after each, since the reader gives tabs to the last style
// read.
bool WriteStyles(TagFile* h, DocRecord* r) {
  for (SListNode* node = r->styles.head ? SListFirst(&r->styles) : nullptr; node; node = SListNext(node)) {
    const auto* s = reinterpret_cast<const StyleEntry*>(node);
    uint8_t d[130] = {};
    PutText(d, s->name, 19);
    kro::PutLe16(d + 20, static_cast<uint32_t>(s->number));
    kro::PutLe16(d + 22, static_cast<uint32_t>(s->following));
    // Style 1 is the fallback base, so 0 is not stored; DocReadStyleChunk makes the same change
    // for files that have it.
    kro::PutLe16(d + 24, static_cast<uint32_t>(s->based_on == 0 ? 1 : s->based_on));
    // The file puts indents[1] before indents[0], and DocReadStyleChunk reads them back in that
    // order. Both places have to change together.
    kro::PutLe32(d + 26, static_cast<uint32_t>(s->indents[1]));
    kro::PutLe32(d + 30, static_cast<uint32_t>(s->indents[0]));
    kro::PutLe32(d + 34, static_cast<uint32_t>(s->indents[2]));
    kro::PutLe32(d + 38, static_cast<uint32_t>(s->indents[3]));
    d[42] = s->spacing[0];
    d[43] = s->spacing[1];
    d[44] = s->para_bytes[0];
    d[45] = s->spacing[2];
    d[46] = s->spacing[3];
    d[47] = s->para_bytes[2];
    d[48] = s->para_bytes[1];
    d[49] = s->spacing[4];
    d[50] = s->spacing[5];
    PutText(d + 51, s->face, 31);
    kro::PutLe16(d + 112, static_cast<uint32_t>(s->size));
    kro::PutLe32(d + 114, static_cast<uint32_t>(s->font_value));
    d[118] = s->char_bytes[0];
    d[119] = s->char_bytes[1];
    d[120] = s->char_bytes[kStyleTextColour];
    d[121] = s->char_bytes[kStyleBackColour];
    d[122] = s->char_bytes[2];
    d[123] = s->char_bytes[3];
    kro::PutLe16(d + 124, static_cast<uint32_t>(s->scales[0] == 0 ? 100 : s->scales[0]));
    kro::PutLe16(d + 126, static_cast<uint32_t>(s->scales[1]));
    d[128] = static_cast<uint8_t>(s->kind);
    if (Put(h, kChunkQSTY, d, 130)) return false;
    // Written even for a style without tabs, and then empty.
    int32_t id = kChunkQSTT, size = kUnknown;
    if (TagChunkOpen(h, &id, &size)) return false;
    for (SListNode* t = s->tabs.head ? SListFirst(const_cast<SList*>(&s->tabs)) : nullptr; t;
         t = SListNext(t)) {
      const auto* tab = reinterpret_cast<const StyleTab*>(t);
      uint8_t rec[6] = {};
      kro::PutLe32(rec, static_cast<uint32_t>(tab->position));
      rec[4] = static_cast<uint8_t>(tab->kind);
      // Each record is six bytes, a position, a kind and a spare zero, and DocReadStyleTabsChunk
      // steps through the chunk by that size.
      TagChunkWrite(h, rec, 6);
    }
    if (TagChunkClose(h)) return false;
  }
  return true;
}

bool WriteBullet(TagFile* h, DocRecord* r) {
  uint8_t d[80] = {};
  // Without a bullet font the face stays empty, and ReadBullet then takes only the character and
  // keeps its font.
  if (GFont* f = r->bullet_font) {
    std::snprintf(reinterpret_cast<char*>(d), 32, "%.31s", f->spec.face);
    kro::PutBe16(d + 60, static_cast<uint32_t>(f->spec.size / 1000));
    kro::PutBe16(d + 72, static_cast<uint32_t>(f->spec.scale) >> 16);
    kro::PutBe16(d + 74, static_cast<uint32_t>(f->spec.spacing) >> 16);
  }
  d[76] = r->bullet_char;
  return Put(h, kChunkQBUL, d, 80) == 0;
}

bool WriteStory(TagFile* h, DocRecord* r, int32_t selector) {
  Object* frame = r->world ? DocFindFrame(r->world, selector) : nullptr;
  TextStory* story = frame ? FrameStory(frame) : nullptr;
  // A frame or story that does not exist is not an error: nothing is written and saving goes on.
  if (!story || !story->document) return true;
  // Header and footer frames are master copies: their indents are stored
  // from the paper edge; the body's frames too.
  TextSave(story, frame, h, 0, 0);
  return h->status == kTagOk;
}

// The chunk comes before its story because it tells the reader which target the text is for. With
// facing pages there are two pairs, kinds 1 and 2; otherwise one pair of kind 3, which the reader
// takes as not facing.
bool WriteHeaders(TagFile* h, DocRecord* r, bool footer) {
  const int32_t id = footer ? kChunkQFOT : kChunkQHED;
  const bool facing = r->facing_pages != 0;
  uint8_t d[6] = {};
  d[0] = facing ? 1 : 3;
  d[1] = footer ? r->header_on_first : r->hide_headers;
  if (Put(h, id, d, 6)) return false;
  // The same frames are found through kTargetSelectors on reading; here 13 and 14 are the header
  // and footer of the first pair, 5 and 6 those of the second.
  if (!WriteStory(h, r, footer ? 14 : 13)) return false;
  if (!facing) return true;
  d[0] = 2;
  if (Put(h, id, d, 6)) return false;
  return WriteStory(h, r, footer ? 6 : 5);
}

// One chunk of unknown size made of parts; false on failure.
bool PutParts(TagFile* h, int32_t id, const uint8_t* head, int32_t head_bytes, const char* const* texts,
              int32_t count) {
  int32_t cid = id, size = kUnknown;
  if (TagChunkOpen(h, &cid, &size)) return false;
  TagChunkWrite(h, head, head_bytes);
  for (int32_t i = 0; i < count; ++i) {
    // A null text goes out as a lone zero byte, so that the texts after it keep their place: "a",
    // null, "b" become a, 0, 0, b, 0.
    const char* t = texts[i] ? texts[i] : "";
    TagChunkWrite(h, t, static_cast<int32_t>(std::strlen(t)) + 1);
  }
  return TagChunkClose(h) == 0;
}

template <typename T>
T* FirstOf(SList* list) {
  // A zeroed list has no head and counts as empty; SListFirst is asked only when the list has been
  // set up.
  return list->head ? reinterpret_cast<T*>(SListFirst(list)) : nullptr;
}
template <typename T>
T* NextOf(T* item) {
  // Works for types that keep their links in a member called node.
  return reinterpret_cast<T*>(SListNext(&item->node));
}

// --- plain text ---

bool AppendImported(TextStory* s, Object* frame, Paragraph** para, int32_t* lines, int32_t* block,
                    const uint8_t* text, int32_t n) {
  int32_t b = *block;
  // A line's bytes lie in one block. If they do not fit behind the block's present end, the whole
  // line moves to the next block and the remaining room is left empty.
  if (s->block_end[b] - s->block_start[b] + n > BlockCapacity(b)) {
    ++b;
    if (b >= TextBlockLimit()) return false;
    if (b >= KROArrayCount(s->block_start)) {
      const int32_t count = KROArrayCount(s->block_start);
      // The table grows by kBlockTableStep entries but not past the limit. Both arrays grow alike,
      // as start and end of a block share an index.
      const int32_t wanted = std::min(count + kBlockTableStep, TextBlockLimit());
      if (_ArrayResize(reinterpret_cast<void**>(&s->block_start), wanted) != 0) return false;
      if (_ArrayResize(reinterpret_cast<void**>(&s->block_end), wanted) != 0) return false;
      // The new entries must be null, because a null start is the sign below that the block still
      // has to be allocated.
      for (int32_t i = count; i < wanted; ++i) s->block_start[i] = s->block_end[i] = nullptr;
      s->block_capacity = static_cast<uint16_t>(wanted);
    }
    if (!s->block_start[b]) {
      s->block_start[b] = static_cast<uint8_t*>(MemCalloc(1, BlockCapacity(b) + kBlockSlack));
      if (!s->block_start[b]) return false;
      s->block_end[b] = s->block_start[b];
    }
    *block = b;
  }
  (void)frame;
  Paragraph* p = *para;
  TextLine* line;
  // A paragraph already has its first line, so that one is filled; further lines are made here and
  // take their height and baseline from it.
  if (*lines == 0) {
    line = FirstLine(p);
  } else {
    line = static_cast<TextLine*>(MemCalloc(1, sizeof(TextLine)));
    if (!line) return false;
    line->height = FirstLine(p)->height;
    line->baseline = FirstLine(p)->baseline;
    SListAddBefore(line, &p->lines.tail);
  }
  line->start = s->block_end[b];
  // The callers' pieces hold at most 301 bytes, well inside 16 bits.
  line->length = static_cast<int16_t>(n);
  if (n) std::memcpy(line->start, text, static_cast<size_t>(n));
  s->block_end[b] += n;
  ++*lines;
  return true;
}

// Lets the byte file readers and writers work on a stdio stream. The stream stays the caller's: it
// is neither opened nor closed here.
class StdioByteFile final : public ByteFile {
 public:
  explicit StdioByteFile(FILE* f) : f_(f) {}
  int64_t Read(void* buffer, size_t n) override {
    const size_t got = std::fread(buffer, 1, n, f_);
    // Bytes that arrived before an error are still returned; -1 comes only when there are none,
    // and 0 means the end of the file.
    return got == 0 && std::ferror(f_) ? -1 : static_cast<int64_t>(got);
  }
  int64_t Write(const void* buffer, size_t n) override {
    return std::fwrite(buffer, 1, n, f_) == n ? static_cast<int64_t>(n) : -1;
  }
  int64_t Seek(int64_t offset, SeekFrom from) override {
    const int whence = from == SeekFrom::kStart ? SEEK_SET : from == SeekFrom::kCurrent ? SEEK_CUR : SEEK_END;
    if (fseeko(f_, static_cast<off_t>(offset), whence) != 0) return -1;
    // Answers with the new position, so seeking to the end gives the length.
    return ftello(f_);
  }
  int Flush() override { return std::fflush(f_) == 0 ? 0 : -1; }

 private:
  FILE* f_;
};

void RefreshStories(DocRecord* record) {
  if (!record->world) return;
  TextStory* done[kReaderTargets] = {};
  int n = 0;
  for (int32_t selector : kTargetSelectors) {
    Object* frame = DocFindFrame(record->world, selector);
    TextStory* story = frame ? FrameStory(frame) : nullptr;
    // Several selectors can lead to one story; the done list keeps it from being laid out again
    // for each of them.
    if (!story || !story->document || std::find(done, done + n, story) != done + n) continue;
    done[n++] = story;
    // The story lays out in its frame's text area as the frame has it now.
    story->width = FrameSlot(frame, kSlotWidth);
    story->height = FrameSlot(frame, kSlotHeight);
    SendObject(frame, KROMsgRelayout, nullptr, 0);
  }
}

}  // namespace

void NativeSetPasswordPrompt(PasswordPrompt prompt) { g_password_prompt = prompt; }

// --- reading ---

int32_t NativePassToFrame(TagContext* context, NativeReaderState* st, int32_t id) {
  const int32_t target = st->target;
  // Loads start with the first chunk that needs them, so a story interrupted by ChangeGeometry is
  // taken up again in its newly found frame.
  if (!st->loading[target]) LoadBegins(st, target);
  if (!st->loading[target]) return 0;  // no frame takes it: passed over
  Object* frame = st->frames[target];
  // The frame pulls the bytes through this reader while the message runs. Font map, colours and
  // version travel along because the story chunks have to be read in the light of the chunks
  // before them.
  TextChunkReader reader{};
  reader.chunk_id = id;
  reader.size = ChunkLeft(context);
  reader.read = &ReadFromContext;
  reader.source = context;
  reader.font_map = st->font_map;
  reader.colours = st->colours;
  reader.qkco_seen = st->qkco_seen;
  reader.palette_mark = st->palette_mark;
  reader.version = st->version;
  reader.state = &st->load[target];
  SendObject(frame, kMsgReadChunk, &reader, 0);
  // The outcome comes back in the reader; the result of the message itself is not used.
  return reader.status;
}

// Adds one style from 130 bytes at d to the document's list, or to the import list when import is
// set. The result is 0 or kErrOutOfMemory, and last is set only once the style is in the list.
int32_t DocReadStyleChunk(DocRecord* r, const uint8_t* d, int32_t import, StyleEntry** last) {
  const int32_t number = static_cast<int32_t>(static_cast<uint32_t>(kro::GetLe16(d + 20)));
  SList* list = import ? &r->import_styles : &r->styles;
  // Style 1 opens the file's set, so the styles the record already has are cleared to make way for
  // it. Import lists are cleared by ImportRun instead.
  if (!import && number == 1) StyleListClear(list);
  void* block = nullptr;
  if (_MemNew(&block, sizeof(StyleEntry)) != 0) return kErrOutOfMemory;
  std::memset(block, 0, sizeof(StyleEntry));
  auto* s = static_cast<StyleEntry*>(block);
  SListNew(&s->tabs);
  TakeText(s->name, 19, d, 20);
  s->number = number;
  s->following = static_cast<int32_t>(static_cast<uint32_t>(kro::GetLe16(d + 22)));
  const uint32_t based_on = static_cast<uint32_t>(kro::GetLe16(d + 24));
  s->based_on = based_on == 0 ? 1 : static_cast<int32_t>(based_on);
  // The same crossed order of the first two indents as in WriteStyles, with each length limited
  // before it is kept.
  s->indents[1] = TextClampLength(static_cast<int32_t>(kro::GetLe32(d + 26)));
  s->indents[0] = TextClampLength(static_cast<int32_t>(kro::GetLe32(d + 30)));
  s->indents[2] = TextClampLength(static_cast<int32_t>(kro::GetLe32(d + 34)));
  s->indents[3] = TextClampLength(static_cast<int32_t>(kro::GetLe32(d + 38)));
  s->spacing[0] = d[42];
  s->spacing[1] = d[43];
  s->para_bytes[0] = d[44];
  s->spacing[2] = d[45];
  s->spacing[3] = d[46];
  s->para_bytes[2] = d[47];
  s->para_bytes[1] = d[48];
  s->spacing[4] = d[49];
  s->spacing[5] = d[50];
  // The record's face keeps at most 31 characters.
  TakeText(s->face, 31, d + 51, 61);
  s->size = static_cast<int32_t>(static_cast<uint32_t>(kro::GetLe16(d + 112)));
  s->font_value = static_cast<int32_t>(kro::GetLe32(d + 114));
  s->char_bytes[0] = d[118];
  s->char_bytes[1] = d[119];
  s->char_bytes[kStyleTextColour] = d[120];
  s->char_bytes[kStyleBackColour] = d[121];
  s->char_bytes[2] = d[122];
  s->char_bytes[3] = d[123];
  const uint32_t width = static_cast<uint32_t>(kro::GetLe16(d + 124));
  // A width of 0 is read as 100, the value WriteStyles puts in its place.
  s->scales[0] = static_cast<int16_t>(width == 0 ? 100 : width);
  s->scales[1] = static_cast<int16_t>(static_cast<uint32_t>(kro::GetLe16(d + 126)));
  // A kind above kStyleParagraphs is not known here and is treated as kStyleAny.
  s->kind = d[128] <= kStyleParagraphs ? d[128] : kStyleAny;
  // Appending keeps the file's order, which WriteStyles then repeats.
  SListAddBefore(s, &list->tail);
  if (last) *last = s;
  return 0;
}

int32_t DocReadStyleTabsChunk(TagContext* c, StyleEntry* last) {
  uint8_t rec[6];
  // Takes whole records only: a chunk of 20 bytes gives three tabs and its last two bytes are
  // left.
  while (ChunkLeft(c) >= 6) {
    if (int32_t err = TagReadBytes(c, rec, 6)) return err;
    // With no style before it, the chunk is still read through, but its tabs are dropped.
    if (!last) continue;
    void* block = nullptr;
    if (_MemNew(&block, sizeof(StyleTab)) != 0) return kErrOutOfMemory;
    std::memset(block, 0, sizeof(StyleTab));
    auto* tab = static_cast<StyleTab*>(block);
    tab->position = TextClampLength(static_cast<int32_t>(kro::GetLe32(rec)));
    tab->kind = rec[4];
    SListAddBefore(tab, &last->tabs.tail);
  }
  return 0;
}

namespace {

// The style import's reader: a document form's QPF0 header check and its
// style chunks in import mode; every other chunk and form passed over.
struct ImportReader : TagClient {
  DocRecord* record = nullptr;
  int32_t form_found = 0;
  // Owned by the record's import list; kept here so that a QSTT chunk finds its style.
  StyleEntry* last = nullptr;
};

ImportReader* ImportReaderOf(TagContext* c) { return static_cast<ImportReader*>(c->client); }

// The byte at offset 2 of QPF0 must be the one the writer would store, or 2
// while the record's second mode is 3.
bool ImportHeaderMatches(const DocRecord* r, uint8_t byte) {
  // Works out the byte WriteViewSettings would store for this record, with the same folding of an
  // option of 2 to 0.
  const uint8_t own = r->second_mode ? 2 : r->view_options[2] == 2 ? 0 : r->view_options[2];
  return byte == own || (byte == 2 && r->second_mode == 3);
}

int32_t ImportList(TagContext* parent) { return TagReadList(parent, parent->client); }

int32_t ImportForm(TagContext* parent) {
  ImportReader* reader = ImportReaderOf(parent);
  TagContext group;
  if (int32_t err = TagOpenReadGroup(parent, &group)) return err;
  int32_t status = 0;
  // Other forms are walked header by header without using their chunks, so a document form further
  // on can still be found.
  const bool document = parent->subtype == kChunkQMTF;
  // Set before the chunks are read; ImportRun still throws the styles away if the status turns out
  // bad.
  if (document) reader->form_found = 1;
  while (status >= 0) {
    const int32_t id = document ? TagReadFormChunkHeader(&group) : TagReadChunkHeader(&group);
    if (id < 0) {
      status = id == kTagEndOfGroup ? 0 : id;
      break;
    }
    if (id == 0 || !document) continue;
    // Large enough for the longest chunk read here, a style of 130 bytes.
    uint8_t d[130];
    if (id == kChunkQPF0) {
      const int32_t n = ReadChunk(&group, d, 20);
      if (n < 0)
        status = n;
      else if (!ImportHeaderMatches(reader->record, d[2]))
        status = kTagClientError;
    } else if (id == kChunkQSTY) {
      const int32_t n = ReadChunk(&group, d, 130);
      if (n < 0)
        status = n;
      else if (DocReadStyleChunk(reader->record, d, 1, &reader->last) != 0)
        status = kTagClientError;
    } else if (id == kChunkQSTT) {
      const int32_t err = DocReadStyleTabsChunk(&group, reader->last);
      // The loop goes on while the status is not negative, so a positive error has to become
      // kTagClientError to stop it. Negative tag statuses pass as they are.
      if (err) status = err > 0 ? kTagClientError : err;
    }
  }
  TagCloseReadGroup(&group);
  return status;
}

int32_t ImportRun(DocRecord* record, ByteFile* file) {
  if (!record->import_styles.head) SListNew(&record->import_styles);
  // Each import replaces the result of the one before it.
  StyleListClear(&record->import_styles);
  ImportReader reader;
  reader.record = record;
  reader.list = &ImportList;
  reader.catalogue = &ImportList;
  reader.form = &ImportForm;
  const int32_t status = TagReadFile(file, &reader);
  // A read that did not end normally, or found no document form, imports
  // nothing.
  if ((status != 0 && status != kTagClientDone) || !reader.form_found) StyleListClear(&record->import_styles);
  // The count of styles imported, which is 0 after a failed read because the list was just
  // cleared.
  return static_cast<int32_t>(SListLength(&record->import_styles));
}

}  // namespace

int32_t DocReadImportStyles(DocRecord* record, ByteFile* file) { return ImportRun(record, file); }

int32_t DocReadImportStylesFrom(DocRecord* record, const char* path) {
  PosixByteFile file(path, PosixByteFile::Mode::kRead);
  if (!file.ok()) {
    // A file that cannot be opened gives -1, as opposed to 0 for one without usable styles, and
    // styles of an earlier import do not remain either.
    if (record->import_styles.head) StyleListClear(&record->import_styles);
    return -1;
  }
  return ImportRun(record, &file);
}

// Handles three cases: the document form, whose chunks go to ReadDocumentChunk; the object form,
// which is loaded into the world; and other forms, which are passed over.
int32_t NativeReadForm(TagContext* parent) {
  NativeReaderState* st = StateOf(parent);
  TagContext group;
  if (int32_t err = TagOpenReadGroup(parent, &group)) return err;
  int32_t status = 0;
  if (parent->subtype == kChunkQMTF) {
    st->form_found = 1;
    while (status >= 0) {
      const int32_t id = TagReadFormChunkHeader(&group);
      if (id < 0) {
        // The normal end of the document form is reported as kTagClientDone, so the rest of the
        // file is not read. NativeRead counts that as success.
        status = id == kTagEndOfGroup ? kTagClientDone : id;
        break;
      }
      if (id == 0) continue;  // a nested group was read
      status = ReadDocumentChunk(&group, st, id);
    }
  } else if (parent->subtype == kFormKROD) {
    // Objects need a world to live in; without one the group is passed over and the status stays
    // 0.
    if (st->record->world) {
      TagFile handle;
      TagFileBeginRead(&handle, group.file, parent, st);
      int32_t type = 0, size = 0;
      // The handle opens the group itself from the parent.
      if (TagFormOpen(&handle, &type, &size) == 0) {
        const int32_t loaded = KROLoadFile(st->record->world, &handle);
        // Free frames find their chains once every page is in.
        TextFrameChainsRestore(st->record->world);
        TagFormClose(&handle);
        // A failed load must not pass as success: if the handle shows no error of its own, the
        // file counts as bad.
        if (loaded) status = handle.status < 0 ? handle.status : kTagBadFile;
      } else {
        status = handle.status < 0 ? handle.status : kTagBadFile;
      }
      return status;
    }
  } else {
    // Stepping over the headers brings the group to its end, and the result 0 lets the search go
    // on in the rest of the file.
    while (status >= 0) {
      const int32_t id = TagReadChunkHeader(&group);
      if (id < 0) {
        status = id == kTagEndOfGroup ? 0 : id;
        break;
      }
    }
  }
  TagCloseReadGroup(&group);
  return status;
}

int32_t NativeReadProp(TagContext* parent) {
  NativeReaderState* st = StateOf(parent);
  // Properties apply to one type of form only; those meant for other types are ignored.
  if (parent->subtype != kChunkQMTF) return 0;
  TagContext group;
  if (int32_t err = TagOpenReadGroup(parent, &group)) return err;
  int32_t status = 0;
  while (status >= 0) {
    const int32_t id = TagReadPropChunkHeader(&group);
    if (id < 0) {
      status = id == kTagEndOfGroup ? 0 : id;
      break;
    }
    // Shared properties go through the same readers as the form's own chunks, and since they come
    // first the form's chunks can override them.
    status = ReadDocumentChunk(&group, st, id);
  }
  TagCloseReadGroup(&group);
  return status;
}

// Reads a whole native document into the record and returns one of the kRead codes. The order is:
// check the length, settle facing pages, read the chunks, end the stories, release the fonts, and
// ask for the password last.
int32_t NativeRead(int32_t, DocRecord* record, ByteFile* file) {
  std::unique_ptr<NativeReaderState> st(new (std::nothrow) NativeReaderState);
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kNativeBufferBytes]);
  if (!st || !buffer) return kReadNoMemory;
  st->buffer = buffer.get();
  st->record = record;
  st->file = file;
  st->list = &ReadList;
  st->catalogue = &ReadList;
  st->property = &NativeReadProp;
  st->form = &NativeReadForm;
  // A font number that no QFNT chunk defines stands for itself, for example 7 for 7.
  for (int i = 0; i < 256; ++i) st->font_map[i] = static_cast<uint8_t>(i);
  std::memcpy(st->colours, record->colour_table, sizeof st->colours);
  // A top group that claims more than the file holds is a cut-off file.
  uint8_t head[8] = {};
  // The group's size leaves out its own 8 header bytes. In a file of 100 bytes a size of 92 just
  // fits, while 93 makes 101 and is reported as damaged before anything is loaded.
  const int32_t length = TagFileLength(file);
  if (length >= 8 && TagFileSeek(file, 0, 0) == 0 && TagFileRead(file, head, 8) == 8 &&
      std::memcmp(head, "FORM", 4) == 0 &&
      static_cast<int64_t>(static_cast<uint32_t>(static_cast<int32_t>(kro::GetBe32(head + 4)))) + 8 > length)
    return kReadDamaged;
  // Facing headers need the left master's frames before the body story is
  // read: the layout is taken from the first QHED before reading.
  {
    TagContext top, form;
    if (TagOpenRead(file, &top, nullptr) == kTagOk && TagReadChunkHeader(&top) == kTagForm &&
        top.subtype == kChunkQMTF && TagOpenReadGroup(&top, &form) == kTagOk) {
      // Only the kind byte of the first QHED chunk matters; the scan stops there, and a document
      // without headers keeps its present layout.
      for (int32_t id = TagReadChunkHeader(&form); id > 0; id = TagReadChunkHeader(&form)) {
        uint8_t kind = 0;
        if (id != kChunkQHED || ChunkLeft(&form) < 1 || TagReadBytes(&form, &kind, 1) != kTagOk) continue;
        const uint8_t facing = kind == 1 || kind == 2 ? 1 : 0;
        if (facing != record->facing_pages) {
          record->facing_pages = facing;
          DocumentPageGeometry(record);
        }
        break;
      }
    }
  }
  // Set for the length of the read only; it is off again before the password is asked for.
  record->loading = 1;
  int32_t status = TagReadFile(file, st.get());
  st->target = 0;
  // Ends stories whose last chunk was also the last of the file. This has to come before the fonts
  // are released, since until then the stories may not hold uses of their own.
  LoadEnds(st.get());
  // The fonts read hold one use each until the stories took theirs.
  for (GFont*& font : st->fonts_read)
    if (font) {
      DocFontRelease(font, &record->host);
      font = nullptr;
    }
  record->loading = 0;
  // Asked only after a complete read that found a document form; a damaged file gets its error
  // without a question.
  if ((status == 0 || status == kTagClientDone) && st->form_found && record->password[0] != '\0') {
    // "EnterPassword" asks for the password and clears it unless the entry
    // matches; a command that did not run refuses the document as well. A
    // test may script the entry in its place.
    bool refused = true;
    if (g_password_prompt) {
      char entry[64] = {};
      refused = !g_password_prompt(record, entry, sizeof entry) || std::strcmp(entry, record->password) != 0;
      // The typed text is wiped from the stack once it has been compared.
      std::memset(entry, 0, sizeof entry);
    } else {
      refused =
          DocCommandExecuteByName(record->world, "EnterPassword", 0) != 0 || record->password[0] == '\0';
    }
    if (refused) {
      std::memset(record->password, 0, sizeof record->password);
      MessageBeep(0);
      // The message is shown here, which is why DocOpenFile does not report kReadPasswordRefused a
      // second time.
      ErrShowText(CoreMessageText(kMsgWrongPassword), nullptr, record->world);
      return kReadPasswordRefused;
    }
  }
  // Turns tag statuses into read results. kReadNotNative and kReadNotChunkFile are the two that
  // make DocOpenFile try other formats; the rest end the opening with an error.
  switch (status) {
    case 0:
    case kTagClientDone:
      return st->form_found ? kReadOk : kReadNotNative;
    case kTagEndOfGroup:
    case kTagNotChunkFile:
      return kReadNotChunkFile;
    case -7:
    case kTagShortChunk:
    case kTagBadFile:
      return kReadDamaged;
    case kTagFileError:
      return kReadFileError;
    case kTagClientError:
      // kTagClientError is what the marker reader returns when it cannot create an item, hence the
      // memory result.
      return kReadNoMemory;
    default:
      return kReadOther;
  }
}

// Replaces the body story with plain text, one paragraph for each line of the file. Without a body
// story the result is 1; a failed seek or allocation gives 0, and -1 means the text was taken.
int32_t TextImportFile(DocRecord* record, ByteFile* file) {
  Object* frame = record->world ? DocFindFrame(record->world, 0) : nullptr;
  TextStory* s = frame ? FrameStory(frame) : nullptr;
  if (!s || !s->document) return 1;
  HostServiceFunc(record->world, kHostWaitCursor, 0, 5);
  TextLoadState state;
  TextLoadBegin(s, frame, &state);
  SListFreeAll(&state.tabs);
  if (file->Seek(0, SeekFrom::kStart) < 0) {
    HostServiceFunc(record->world, kHostWaitCursor, 0, 4);
    return 0;
  }
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kNativeBufferBytes]);
  if (!buffer) return 0;
  Paragraph* para = FirstPara(s);
  int32_t lines = 0, block = 0;
  uint8_t line[301];
  int32_t used = 0;
  uint8_t line_end = 0;   // the file's line-end character once met
  // Outlives the read buffer, so a pair split between two reads still counts as one line end.
  uint8_t pair_skip = 0;  // the second character of a CR LF or LF CR pair
  bool ok = true;
  auto flush = [&]() {
    // Once a step has failed nothing more is appended, because ok is tested first; the piece is
    // emptied in either case.
    ok = ok && AppendImported(s, frame, &para, &lines, &block, line, used);
    used = 0;
  };
  auto new_para = [&]() {
    Paragraph* p = ParaNew(s, frame, 1);
    if (!p) {
      ok = false;
      return;
    }
    SListAddBefore(p, &s->paras.tail);
    para = p;
    // Tells AppendImported to fill the new paragraph's own first line rather than add another one.
    lines = 0;
  };
  for (;;) {
    const int64_t got = file->Read(buffer.get(), kNativeBufferBytes);
    if (got < 0) break;
    if (got == 0) break;
    for (int64_t i = 0; i < got && ok; ++i) {
      uint8_t c = buffer[i];
      if (c == 13 || c == 10) {
        if (line_end == 0) line_end = c;
        // In CR LF the CR ends the line and the LF is swallowed here. CR CR ends two lines,
        // because after a CR only an LF is skipped.
        if (pair_skip && c == pair_skip) {
          pair_skip = 0;
          continue;
        }
        if (c != line_end) {
          // A lone other line-end character still ends the line.
        }
        pair_skip = c == 13 ? 10 : 13;
        flush();
        new_para();
        continue;
      }
      pair_skip = 0;
      // Control characters other than the tab, and the codes 128 to 159, become spaces.
      if ((c < 32 && c != 9) || (c >= 128 && c <= 159)) c = ' ';
      // A full piece becomes a line of its own and the paragraph goes on: 700 characters without a
      // line end give lines of 301, 301 and 98.
      if (used == 301) {
        flush();
      }
      line[used++] = c;
    }
    if (!ok) break;
  }
  // Writes what follows the last line end. An empty file, or one that ends in a line end, gets an
  // empty line here, so the last paragraph is not left with its line unset.
  if (ok && (used > 0 || lines == 0)) flush();
  // A paragraph left empty after the last line end is removed.
  if (ok && para != FirstPara(s) && lines == 1 && FirstLine(para)->length == 0) {
    SListRemove(para);
    ParaFree(para, s);
  }
  TextLoadEnd(s, frame, &state);
  HostServiceFunc(record->world, kHostWaitCursor, 0, 4);
  return ok ? -1 : 0;
}

// Opens a document of whichever format matches, native first. Returns 0, or -1 after the error has
// been shown.
int32_t DocOpenFile(DocRecord* record, int32_t, ByteFile* file) {
  const bool as_template = record->loading_template != 0;
  StatusSetText(CoreMessageText(as_template ? kMsgOpeningTemplate : kMsgOpeningDocument));
  int32_t result = NativeRead(0, record, file);
  // Assumed until another reader takes the file; DocSave later writes in the format remembered
  // here.
  record->save_format = record->prefs.save_format = kFormatNative;
  if (result == kReadNotNative || result == kReadNotChunkFile) {
    result = RtfRead(record, 0, file);
    record->save_format = kFormatRtf;
    // With -2 the RTF reader passes the file on, and it is then read as plain text. Its other
    // failures stay RTF errors and are reported below.
    if (result == -2) {
      result = TextImportFile(record, file);
      record->save_format = kFormatText;
    }
    record->prefs.save_format = record->save_format;
  }
  StatusSetIdle();
  if (result != kReadOk) {
    if (result != kReadPasswordRefused) ErrReportCode(result, 0, record->world);
    return -1;
  }
  // A document made from a template starts its own history. This has to follow the read, because
  // ReadInfo has just filled these fields with the template's values.
  if (as_template) {
    record->file_name[0] = '\0';
    record->created = std::time(nullptr);
    record->printed = 0;
    record->revision = 0;
    record->editing_seconds = 0;
  }
  // Start of this editing session; WriteInfo adds the time since then to the editing time.
  record->made = std::time(nullptr);
  // Switched on again so that the layout and note updates below run as part of loading.
  record->loading = 1;
  RefreshStories(record);
  // The mark is still there only if an old file brought no QPF2 chunk; the note settings then come
  // from the program's preferences.
  if (static_cast<int32_t>(kro::GetLe32(record->note_settings + 4)) == static_cast<int32_t>(kNotesAbsent)) {
    const AppPrefs& p = record->prefs;
    record->note_offset = p.word_b;
    kro::PutLe32(record->note_settings, static_cast<uint32_t>(p.longs_a[0]));
    kro::PutLe32(record->note_settings + 4, static_cast<uint32_t>(p.longs_a[1]));
    uint8_t* b = record->note_settings + 8;
    b[0] = 0;
    b[1] = p.further_bytes[6];
    b[2] = 2;
    b[3] = 0;
    b[4] = p.further_bytes[7];
    b[5] = p.bytes_q[0];
    b[6] = p.bytes_q[1];
    // The note texts come from the saved note area.
    if (Object* body = record->world ? DocFindFrame(record->world, 0) : nullptr)
      DocumentFieldsUpdate(body, FrameStory(body));
  }
  // Footnotes are laid out afresh.
  if (TextFootnotesShown(record) && record->world)
    if (Object* body = DocFindFrame(record->world, 0)) GeneratedTextInsert(FrameStory(body), body);
  if (record->world) {
    if (Object* text = DocGetTextObject(record->world)) SendObject(text, KROMsgRelayout, nullptr, 3);
    HostServiceFunc(record->world, kHostChangeCounter, kChangeMade, 0);
    HostServiceFunc(record->world, kHostChangeCounter, kChangeSaved, 0);
  }
  // Cleared last, after the relayout and the change counters.
  record->loading = 0;
  return 0;
}

// --- writing ---

int32_t NativeWriteBookmarks(TagFile* h, int32_t status, DocRecord* r) {
  // The marker writers take the status so far and return it at once if it is set, so NativeWrite
  // can call them in a row and test the result once.
  if (status) return status;
  for (auto* b = FirstOf<Bookmark>(&r->bookmarks); b; b = NextOf(b)) {
    uint8_t head[2];
    kro::PutBe16(head, b->id);
    // Bookmarks of notes are stored under a fixed name and get their real one on reading, in the
    // words of the program that opens the file. Only the id tells them apart.
    const char* name = b->id < kNoteRefEnd ? "##NOTE" : b->name;
    // A failed chunk gives a status other than 0 even if the handle shows none, as 0 would be
    // taken for success.
    if (!PutParts(h, kChunkQBOK, head, 2, &name, 1)) return h->status ? h->status : 1;
  }
  for (SListNode* n = r->note_texts.head ? SListFirst(&r->note_texts) : nullptr; n; n = SListNext(n)) {
    const auto* note = reinterpret_cast<const NoteText*>(n);
    uint8_t head[2];
    kro::PutBe16(head, static_cast<uint32_t>(note->number));
    const char* text = note->text ? note->text : "";
    if (!PutParts(h, kChunkQNOT, head, 2, &text, 1)) return h->status ? h->status : 1;
  }
  return 0;
}

int32_t NativeWriteNoteEntries(TagFile* h, int32_t status, DocRecord* r) {
  if (status) return status;
  for (auto* e = FirstOf<IndexEntry>(&r->notes); e; e = NextOf(e)) {
    uint8_t head[4];
    // The same layout is read by NativeReadMarkerChunk: id, two flag bytes, then three texts, with
    // an empty one for each that is absent.
    kro::PutBe16(head, e->id);
    head[2] = e->flags[0];
    head[3] = e->flags[1];
    const char* texts[3] = {e->texts[0], e->texts[1], e->texts[2]};
    if (!PutParts(h, kChunkQIND, head, 4, texts, 3)) return h->status ? h->status : 1;
  }
  return 0;
}

int32_t TextWriteContentsChunk(TagFile* h, int32_t status, DocRecord* r) {
  if (status) return status;
  const char* contents = ProgramCatalogueText(kMsgContentsName);
  for (auto* d = FirstOf<ListDef>(&r->index_lists); d; d = NextOf(d)) {
    // The name of the contents list depends on the program's texts, so the file holds a fixed
    // "ToC" that the reader turns back.
    const char* list_name = strcasecmp(d->name, contents) == 0 ? "ToC" : d->name;
    // One chunk for each entry, with the list's number and name repeated in it. A list without
    // entries therefore leaves no trace in the file.
    for (auto* e = FirstOf<ListEntry>(&d->entries); e; e = NextOf(e)) {
      uint8_t head[6] = {};
      kro::PutBe16(head, d->number);
      kro::PutBe16(head + 2, e->id);
      head[4] = e->level;
      const char* texts[2] = {list_name, e->name};
      if (!PutParts(h, kChunkQTOC, head, 6, texts, 2)) return h->status ? h->status : 1;
    }
  }
  return 0;
}

// Adds one bookmark, index entry or list entry from a chunk of n bytes. Chunks too short for their
// fixed part, and other ids, are ignored with 0; an item that cannot be created gives
// kTagClientError.
int32_t NativeReadMarkerChunk(int32_t id, const uint8_t* d, int32_t n, DocRecord* r) {
  if (!r) return 0;
  if (id == kChunkQBOK) {
    if (n < 2) return 0;
    const uint16_t bid = static_cast<uint16_t>(static_cast<uint32_t>(kro::GetBe16(d)));
    char name[64];
    TakeText(name, 39, d + 2, n - 2);
    char shown[64];
    if (strcasecmp(name, "##NOTE") == 0)
      std::snprintf(shown, sizeof shown, "%s%d", ProgramCatalogueText(kMsgNoteName), bid + 1);
    else
      std::snprintf(shown, sizeof shown, "%s", name);
    // A bookmark whose name the record already has is kept and the one from the file dropped. For
    // notes the name compared is the rebuilt one: id 4 gives number 5.
    if (BookmarkFind(shown, r)) return 0;
    return BookmarkNew(shown, bid, r) ? 0 : kTagClientError;
  }
  if (id == kChunkQIND) {
    if (n < 4) return 0;
    char texts[3][256];
    int32_t at = 4;
    for (auto& t : texts) {
      TakeText(t, 255, d + at, std::max(n - at, 0));
      // Past the stored text and its terminator (bounded by the chunk).
      while (at < n && d[at] != 0) ++at;
      // Steps past the terminator but not past the chunk, so texts absent from a short chunk come
      // out empty. A text over 255 bytes is cut in the copy, yet the next one still starts in the
      // right place.
      at = std::min(at + 1, n);
    }
    // An empty text stands for a level that is not used and is passed as null, the reverse of what
    // PutParts does.
    IndexEntry* e = IndexEntryNew(texts[0][0] ? texts[0] : nullptr, texts[1][0] ? texts[1] : nullptr,
                                  texts[2][0] ? texts[2] : nullptr, r);
    if (!e) return kTagClientError;
    e->id = static_cast<uint16_t>(static_cast<uint32_t>(kro::GetBe16(d)));
    e->flags[0] = d[2];
    e->flags[1] = d[3];
    return 0;
  }
  if (id == kChunkQTOC) {
    if (n < 6) return 0;
    const uint16_t number = static_cast<uint16_t>(static_cast<uint32_t>(kro::GetBe16(d)));
    const uint16_t value = static_cast<uint16_t>(static_cast<uint32_t>(kro::GetBe16(d + 2)));
    char list[64], text[256];
    TakeText(list, 39, d + 6, n - 6);
    int32_t at = 6;
    while (at < n && d[at] != 0) ++at;
    at = std::min(at + 1, n);
    TakeText(text, 255, d + at, n - at);
    const char* name = strcmp(list, "ToC") == 0 ? ProgramCatalogueText(kMsgContentsName) : list;
    // The number decides which list an entry joins; the name serves only when the list has to be
    // made, by the first of its entries.
    ListDef* def = ListDefFindByNumber(number, r);
    if (!def) def = ListDefNew(name, number, r);
    if (!def) return kTagClientError;
    // The entry is built by hand because ListEntryAdd gives out ids itself and refuses a name
    // already in the list, while here the file's id must be kept so that marks still find the
    // entry.
    void* block = nullptr;
    if (_MemNew(&block, sizeof(ListEntry)) != 0) return kTagClientError;
    std::memset(block, 0, sizeof(ListEntry));
    auto* e = static_cast<ListEntry*>(block);
    const size_t len = std::strlen(text) + 1;
    void* copy = nullptr;
    if (_MemNew(&copy, static_cast<int32_t>(len)) != 0) {
      // The entry is not in a list yet, so it has to be released here when there is no memory for
      // its name.
      _MemDelete(&block, 0);
      return kTagClientError;
    }
    std::memcpy(copy, text, len);
    e->name = static_cast<char*>(copy);
    e->id = value;
    e->level = d[4];
    SListAddBefore(e, &def->entries.tail);
    return 0;
  }
  return 0;
}

// Writes the whole document as one form. The chain of steps stops at the first failure, and its
// order suits the reader: version and fonts first, styles before stories, the body before the
// headers, the objects last.
int32_t NativeWrite(DocRecord* r, int32_t partial, int32_t, ByteFile* file) {
  TagFile h;
  if (TagFileBeginWrite(&h, file, r) != kTagOk) return kWriteFileError;
  int32_t type = kChunkQMTF, size = kTagFormSizeUnknown;
  if (TagFormOpen(&h, &type, &size)) return kWriteFileError;
  uint8_t version[8] = {};
  kro::PutBe32(version, kNativeVersion);
  bool ok = Put(&h, kChunkQVRN, version, 8) == 0 && WriteFonts(&h, r) && WriteInfo(&h, r);
  // Written only when a password is set. The unused bytes stay zero, and the first of them ends
  // the text for ReadPassword.
  if (ok && r->password[0] != '\0') {
    uint8_t d[32] = {};
    for (int32_t i = 0; i < 31 && r->password[i]; ++i)
      d[i] = static_cast<uint8_t>(r->password[i] ^ kTextScrambleMask);
    ok = Put(&h, kChunkQPAS, d, 32) == 0;
  }
  ok = ok && WriteDocument(&h, r) && WritePalette(&h, r) && WriteViewSettings(&h, r) && WriteStyles(&h, r) &&
       WriteBullet(&h, r) && WriteStory(&h, r, 0) && WriteHeaders(&h, r, false) && WriteHeaders(&h, r, true);
  // A partial write leaves out bookmarks, note texts, list entries and index entries.
  if (ok && !partial) {
    int32_t status = NativeWriteBookmarks(&h, 0, r);
    status = TextWriteContentsChunk(&h, status, r);
    status = NativeWriteNoteEntries(&h, status, r);
    ok = status == 0;
  }
  if (ok && r->world) ok = KROSaveFile(r->world, 0, &h) == 0;
  // Taken before the form is closed, so a failure in the steps above is kept whatever closing
  // does.
  const int32_t result =
      ok && (h.status == kTagOk || h.status == kTagClientDone) ? kWriteOk : kWriteFileError;
  TagFormClose(&h);
  // Only a write that went well so far is finished, and a failure in finishing still makes it an
  // error.
  if (result == kWriteOk && TagFileEndWrite(&h) != 0) return kWriteFileError;
  return result;
}

int32_t DocSave(DocRecord* record, int32_t from, int32_t spare, ByteFile* file) {
  record->template_opened = 0;
  StatusSetText(CoreMessageText(kMsgSavingDocument));
  // Format 2 cannot be written, so such a document is saved as a native one from now on.
  if (record->save_format == 2) record->save_format = kFormatNative;
  // Stays the result for a format without a case below, and is then reported like a failed write.
  int32_t result = kWriteCannotSave;
  switch (record->save_format) {
    case 0:
    case 12:
      result = NativeWrite(record, 0, spare, file);
      break;
    case kFormatText:
      result = TextFileWrite(record, from, spare, file);
      break;
    case kFormatRtf:
      result = RtfWrite(record, from, spare, file);
      break;
    case kFormatTaggedText:
      result = TaggedTextWrite(record, from, spare, file);
      break;
    default:
      break;
  }
  StatusSetIdle();
  if (result != kWriteOk) ErrReportCode(result, 0, record->world);
  return result;
}

void DocumentPageGeometry(DocRecord* r) { DocumentPageGeometry(r, 0); }

// Works out the page setup from the record and either applies it or, with check_only, just asks
// whether it may be applied.
int32_t DocumentPageGeometry(DocRecord* r, int32_t check_only) {
  PageGeometry& g = r->geometry;
  PageSetup checked{};
  // When only asking, the setup goes into a local copy, so the record's geometry stays unchanged
  // if the user refuses.
  PageSetup& s = check_only ? checked : g.setup;
  const int32_t* o = r->extra_offsets;
  // The printable size, paper less the unprintable edges; the margins are counted from there.
  const int32_t width = r->page_width - o[2] - o[3];
  const int32_t height = r->page_height - o[0] - o[1];
  const bool two = r->two_pages != 0;
  // Two pages side by side are one layout of double width with two cells across: a printable width
  // of 100 gives 200.
  s.width = two ? width * 2 : width;
  s.height = height;
  s.offset_top = o[0];
  s.offset_bottom = o[1];
  s.offset_left = o[2];
  s.offset_right = o[3];
  s.margin_top = r->margin_top;
  s.margin_bottom = r->margin_bottom;
  s.margin_left = r->margin_left;
  s.margin_right = r->margin_right;
  s.header = r->header_distance;
  s.footer = r->footer_distance;
  s.columns = r->columns < 1 ? 1 : r->columns;
  s.gap = r->column_gap;
  s.across = two ? 2 : 1;
  s.down = 1;
  int32_t flags = 1;
  if (r->pages_across == 0) flags |= kPageOneAcross;
  // Facing masters and two pages side by side do not go together: two
  // cells across already show a left and a right page.
  if (r->facing_pages && !two) flags |= kPageFacing;
  if (r->mirror_margins) flags |= kPageMirror;
  s.flags = flags;
  // Asking only: 0 when the layout may change (the user is asked when
  // objects would be lost), 1 when not.
  if (check_only) return r->world && !DocConfirmLayoutChange(r->world, &s) ? 1 : 0;
  // The width of a single page, also when the setup above spans two.
  g.page_width = width;
  g.page_height = height;
  g.facing = r->facing_pages;
  g.last = 1;
  // An unchanged setup is not applied again, so calls without a real change do not rebuild the
  // masters.
  if (r->world && std::memcmp(&r->world->setup, &s, sizeof s) != 0) return DocApplyPageSetup(r->world, &s);
  return 0;
}

int32_t NativeReadHandler(DocRecord* record, FILE* file) {
  // Wraps the stream only for this call; closing it is left to the caller.
  StdioByteFile bytes(file);
  return DocOpenFile(record, 0, &bytes);
}

int32_t NativeWriteHandler(DocRecord* record, FILE* file) {
  StdioByteFile bytes(file);
  // The shell's handler wants 0 for success, so the write codes are folded into 0 and 1. DocSave
  // has shown the error by then.
  return DocSave(record, 0, 0, &bytes) == kWriteOk ? 0 : 1;
}

void NativeInstallFileHandlers() {
  // Makes the shell open and save its documents through DocOpenFile and DocSave.
  const DocFileHandlers handlers{&NativeReadHandler, &NativeWriteHandler};
  ShellSetFileHandlers(&handlers);
}

}  // namespace scrivane
