/*
 * Reads an RTF file into the stories of an open document: the body, headers and footers. RtfRead
 * checks the first five bytes, then the reader's Scan walks the file through a refilled buffer and
 * hands braces to the group stack, backslashes to Control and other characters to PlainRun.
 * Formatting words change the innermost group's state, and text and paragraph ends carry that
 * state into the current target's runs and paragraphs. Text is added at the end of a story, a
 * piece to a line record, so Finish has to run after Scan to clear the leftovers.
 */
#include "wordproc/app/rtf_reader.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "core/array.h"
#include "wordproc/app/app_status.h"
#include "wordproc/app/catalogue.h"
#include "wordproc/app/doc_fonts.h"
#include "wordproc/app/doc_world.h"
#include "wordproc/app/error_report.h"
#include "wordproc/app/host_service.h"
#include "wordproc/app/native_doc.h"
#include "wordproc/app/unit_conversion.h"
#include "wordproc/text/column_geometry.h"
#include "wordproc/text/story_setup.h"
#include "wordproc/text/text_chunks.h"
#include "wordproc/text/text_edit.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_services.h"

namespace scrivane {
namespace {

constexpr int32_t kReadBufferBytes = 10000;
// The state array has one place more, for depth 0, the state outside the first brace.
constexpr int kGroupDepthMax = 15;
constexpr int kRtfFontsMax = 40;
constexpr int kFaceNameMax = 31;
// Longer text is stored in pieces: 250 plain characters go in as 100, 100 and 50.
constexpr int32_t kPlainRunMax = 100;
constexpr int32_t kWordMax = 255;
// Eighteen nines stay below the 64-bit limit of about 9.2e18. A nineteenth digit could pass it, so
// it marks the parameter as overflowed.
constexpr int32_t kParameterDigitsMax = 18;  // what a 64-bit value holds
constexpr int kSubjectKept = 49;
constexpr char kTemplateSubject[] = "Tarrow Fiscalo Pro Report Template";
constexpr uint32_t kMsgTemplateQuestion = 603;
// Line spacing in twips that means automatic.
constexpr int32_t kAutoSpacing = 1000;
// The largest exact line height a paragraph holds (12 bits), points.
constexpr int32_t kExactHeightMax = 4095;
// A twip is a twentieth of a point, so a point is 1000 units and an inch, 1440 twips, is 72000.
constexpr int32_t kUnitsPerTwip = 50;
constexpr int32_t kSizePerHalfPoint = 500;
// The size "\\plain" gives, in half-points.
constexpr int32_t kPlainSize = 24;
// Bounds of the native file's page settings (internal units).
constexpr int32_t kPaperWidthMax = 3600000;
constexpr int32_t kPaperHeightMax = 4320000;
// Holds in both directions: PageSetting takes margins from minus this value up to it.
constexpr int32_t kMarginMax = 2160000;
// Colour values of a new run: black text on no background.
constexpr int32_t kColourBlack = 0;
constexpr int32_t kColourNone = -2;
constexpr int32_t kColourListPlain = 0;
constexpr int32_t kColourListNone = 2;

// Destinations of a group.
enum : uint8_t {
  kDestMain = 0,
  kDestHeader = 1,
  kDestHeaderRight = 2,
  kDestHeaderFirst = 3,
  kDestFooter = 4,
  kDestFooterRight = 5,
  kDestFooterFirst = 6,
  kDestPicture = 7,
  kDestFootnote = 8,
  kDestFontTable = 9,
  kDestSkipped = 255,
};

// Style bits 1 and 2.
constexpr uint8_t kBold = 1;
constexpr uint8_t kItalic = 2;
constexpr uint8_t kUnderline = 4;
// Set together with kUnderline, not in place of it; words that end the double underline have to
// clear this bit too.
constexpr uint8_t kDoubleUnderline = 0x80;
constexpr uint8_t kSuperscript = 1;
constexpr uint8_t kSubscript = 2;
constexpr uint8_t kSmallCaps = 4;
constexpr uint8_t kStrike = 8;

// Character sets: bytes 0x80-0xFF of plain text in the "pc" and "mac" sets,
// as the story stores them.
constexpr uint8_t kPcChars[128] = {
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xC4, 0xC5,  //
    0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xA2, 0xA3, 0xA5, 0x50, 0x66,  //
    0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0xAA, 0xBA, 0xBF, 0xAF, 0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB,  //
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,  //
    0x3F, 0x3F, 0x3F, 0x3F, 0x2D, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,  //
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,  //
    0x41, 0xDF, 0x3F, 0x3F, 0x3F, 0x3F, 0xB5, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,  //
    0x3F, 0xB1, 0x3F, 0x3F, 0x3F, 0x3F, 0xF7, 0x3F, 0xB7, 0xB7, 0xB7, 0x3F, 0x3F, 0x3F, 0xB7, 0xA0,  //
};
constexpr uint8_t kMacChars[128] = {
    0xC4, 0xC5, 0xC7, 0xC9, 0xD1, 0xD6, 0xDC, 0xE1, 0xE0, 0xE2, 0xE4, 0xE3, 0xE5, 0xE7, 0xE9, 0xE8,  //
    0xEA, 0xEB, 0xED, 0xEC, 0xEE, 0xEF, 0xF1, 0xF3, 0xF2, 0xF4, 0xF6, 0xF5, 0xFA, 0xF9, 0xFB, 0xFC,  //
    0x2B, 0xB0, 0xA2, 0xA3, 0xA7, 0xB7, 0xB6, 0xDF, 0xAE, 0xA9, 0xAE, 0xB4, 0xA8, 0x3F, 0xC6, 0xD8,  //
    0x3F, 0xB1, 0x3F, 0x3F, 0xA5, 0xB5, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0xAA, 0xBA, 0x3F, 0xE6, 0xF8,  //
    0xBF, 0xA1, 0xAC, 0x3F, 0x3F, 0x3F, 0x3F, 0xAB, 0xBB, 0x3F, 0x3F, 0xC0, 0xC3, 0xD5, 0x4F, 0x6F,  //
    0xAD, 0xAF, 0x22, 0x22, 0x27, 0x27, 0xF7, 0x3F, 0xFF, 0x59, 0x2F, 0xA4, 0x3F, 0x3F, 0x3F, 0x3F,  //
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,  //
    0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F, 0x3F,  //
};

// The control words the reader knows.
enum class Word {
  kRtf,
  kAnsi,
  kMac,
  kPc,
  kTab,
  kChpgn,
  kChdate,
  kChtime,
  kHeader,
  kHeaderRight,
  kHeaderFirst,
  kFooter,
  kFooterRight,
  kFooterFirst,
  kPict,
  kFootnote,
  kFontTable,
  kSkipped,
  kFont,
  kFontSize,
  kFamily,
  kSubject,
  kPar,
  kPage,
  kPard,
  // The four words from here to kQj must keep their order: DoWord takes the distance from kQl as
  // the justification, 0 to 3.
  kQl,
  kQc,
  kQr,
  kQj,
  kFi,
  kLi,
  kRi,
  kSb,
  kSa,
  kSl,
  kSlmult,
  kTx,
  kTqr,
  kTqc,
  kTqdec,
  // The six words from here to kMargb must keep the order of page_: the distance from kPaperw is
  // the index, so kMargt gives 4.
  kPaperw,
  kPaperh,
  kMargl,
  kMargr,
  kMargt,
  kMargb,
  kPlain,
  kBold,
  kItalic,
  kUl,
  kUld,
  kUlnone,
  kSuper,
  kSub,
  kNosupersub,
  kScaps,
  kStrike,
};

struct WordEntry {
  std::string_view name;
  Word word;
};

// Sorted by name.
constexpr WordEntry kWords[] = {
    {"ansi", Word::kAnsi},
    {"b", Word::kBold},
    {"chdate", Word::kChdate},
    {"chpgn", Word::kChpgn},
    {"chtime", Word::kChtime},
    {"colortbl", Word::kSkipped},
    {"comment", Word::kSkipped},
    {"f", Word::kFont},
    {"fdecor", Word::kFamily},
    {"fi", Word::kFi},
    {"fmodern", Word::kFamily},
    {"fnil", Word::kFamily},
    {"fonttbl", Word::kFontTable},
    {"footer", Word::kFooter},
    {"footerf", Word::kFooterFirst},
    {"footerl", Word::kFooter},
    {"footerr", Word::kFooterRight},
    {"footnote", Word::kFootnote},
    {"froman", Word::kFamily},
    {"fs", Word::kFontSize},
    {"fscript", Word::kFamily},
    {"fswiss", Word::kFamily},
    {"ftech", Word::kFamily},
    {"ftncn", Word::kSkipped},
    {"ftnsep", Word::kSkipped},
    {"ftnsepc", Word::kSkipped},
    {"header", Word::kHeader},
    {"headerf", Word::kHeaderFirst},
    {"headerl", Word::kHeader},
    {"headerr", Word::kHeaderRight},
    {"i", Word::kItalic},
    {"info", Word::kSkipped},
    {"li", Word::kLi},
    {"mac", Word::kMac},
    {"margb", Word::kMargb},
    {"margl", Word::kMargl},
    {"margr", Word::kMargr},
    {"margt", Word::kMargt},
    {"nosupersub", Word::kNosupersub},
    {"page", Word::kPage},
    {"paperh", Word::kPaperh},
    {"paperw", Word::kPaperw},
    {"par", Word::kPar},
    {"pard", Word::kPard},
    {"pc", Word::kPc},
    {"pict", Word::kPict},
    {"plain", Word::kPlain},
    {"qc", Word::kQc},
    {"qj", Word::kQj},
    {"ql", Word::kQl},
    {"qr", Word::kQr},
    {"ri", Word::kRi},
    {"row", Word::kPar},
    {"rtf", Word::kRtf},
    {"sa", Word::kSa},
    {"sb", Word::kSb},
    {"scaps", Word::kScaps},
    {"sect", Word::kPar},
    {"sl", Word::kSl},
    {"slmult", Word::kSlmult},
    {"strike", Word::kStrike},
    {"stylesheet", Word::kSkipped},
    {"sub", Word::kSub},
    {"subject", Word::kSubject},
    {"super", Word::kSuper},
    {"tab", Word::kTab},
    {"tqc", Word::kTqc},
    {"tqdec", Word::kTqdec},
    {"tqr", Word::kTqr},
    {"tx", Word::kTx},
    {"ul", Word::kUl},
    {"uld", Word::kUld},
    {"uldb", Word::kUld},
    {"ulnone", Word::kUlnone},
    {"ulw", Word::kUl},
};

// FindWord searches by halving, so an entry out of order could be missed without a sign; this
// stops the build instead.
static_assert(std::is_sorted(std::begin(kWords), std::end(kWords),
                             [](const WordEntry& a, const WordEntry& b) { return a.name < b.name; }));

// Matches the whole name in lower case, which is how Control passes it. lower_bound answers the
// first name not below the one sought, so equality still has to be tested.
const WordEntry* FindWord(std::string_view name) {
  const auto* end = std::end(kWords);
  const auto* at = std::lower_bound(std::begin(kWords), end, name,
                                    [](const WordEntry& e, std::string_view n) { return e.name < n; });
  return at != end && at->name == name ? at : nullptr;
}

// Where text goes: a story and the place of its next characters.
struct Target {
  Object* frame = nullptr;
  TextStory* story = nullptr;
  Paragraph* para = nullptr;
  TextLine* line = nullptr;  // the paragraph's current line record, always empty
  int32_t block = 0;         // the text block that holds line's start
  uint32_t chars = 0;        // characters of para
};

// The formatting in force inside one pair of braces. An inner group starts with a copy of it, and
// what the inner group changes is gone when it closes.
struct RtfGroupState {
  uint8_t destination = kDestMain;
  uint8_t style1 = 0;
  uint8_t style2 = 0;
  uint8_t justification = 0;
  int32_t first_indent = 0;  // internal units, relative to the left indent
  int32_t left_indent = 0;
  int32_t right_indent = 0;
  int32_t space_before = 0;  // twips
  int32_t space_after = 0;
  int32_t line_spacing = kAutoSpacing;  // twips
  int32_t line_multiple = 0;
  int32_t tab_kind = kTabLeft;
  int32_t rtf_font = 0;
  int32_t font = 0;                // the document's font number
  int32_t font_size = kPlainSize;  // half-points
  // Belongs to the outer group's state, where CloseGroup finds it after stepping back.
  Target saved;                    // the target when the next inner group opened
};

struct RtfFontEntry {
  int32_t number;
  char face[kFaceNameMax + 1];
};

struct RtfFontTable {
  int32_t count = 0;
  RtfFontEntry entries[kRtfFontsMax] = {};
};

// One parsed control word.
struct ControlWord {
  // Null for a word that is not in the table.
  const WordEntry* entry = nullptr;
  bool has_parameter = false;
  bool overflow = false;  // the parameter does not fit 64 bits
  bool space_dropped = false;
  bool zero_after = false;  // the character right after the letters is "0"
  int64_t value = 0;
};

bool IsLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }
int HexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A byte as the story may hold it: controls other than the tab, the field
// and marker codes and 128-159 become a space.
uint8_t InAlphabet(uint8_t c) {
  if (c == kCharTab) return c;
  if (c < 32 || (c >= 128 && c <= 159)) return ' ';
  return c;
}

// value × scale when it fits 32 bits.
bool Scaled(int64_t value, int64_t scale, int32_t* out) {
  // Compares by division, so the multiplication below cannot overflow. With scale 50 the largest
  // value taken is 42949672.
  if (value > INT32_MAX / scale || value < INT32_MIN / scale) return false;
  *out = static_cast<int32_t>(value * scale);
  return true;
}

class RtfReader {
 public:
  // The record, file and buffer stay the caller's and must outlive the reader; the buffer must
  // hold kReadBufferBytes.
  RtfReader(DocRecord* record, ByteFile* file, uint8_t* buffer)
      : record_(record), file_(file), buffer_(buffer) {}
  // Scans the whole file: kRtfReadOk, or the answer that ended the reading.
  int32_t Scan(Object* main_frame);
  // Removes an unused last paragraph and the empty line records of the
  // stories that got text.
  void Finish();

 private:
  // Bytes.
  int Peek() {
    // Refills just when the buffer is used up, and a byte looked at stays until Next takes it. The
    // answer is -1 at the end of the file.
    if (pos_ == count_ && !Fill()) return -1;
    return buffer_[pos_];
  }
  int Next() {
    const int c = Peek();
    if (c >= 0) ++pos_;
    return c;
  }
  bool Fill();

  RtfGroupState& Group() { return groups_[depth_]; }
  // Text of the other destinations is read and dropped: first-page headers and footers, pictures,
  // footnotes, the font table and skipped groups.
  bool StoresText() const {
    const uint8_t d = groups_[depth_].destination;
    return d == kDestMain || d == kDestHeader || d == kDestHeaderRight || d == kDestFooter ||
           d == kDestFooterRight;
  }

  void OpenGroup();
  void CloseGroup();
  void Control();
  void Symbol(int c);
  void DoWord(const ControlWord& w);
  void SkipGroup();
  void SetDestination(uint8_t destination, int32_t selector);
  void TargetStory(Object* frame);
  void RestoreTarget(const Target& saved);
  int StoryIndex(TextStory* s);
  void RememberTarget();

  void Text(const uint8_t* bytes, int32_t n);
  void PlainRun();
  void ApplyParagraph(Paragraph* p, bool with_spacing);
  void EndParagraph();
  void FormatChange();
  void FontChange();
  void AddTab(int32_t position);
  void PageSetting(int index, int32_t value);
  void FontEntry(bool space_dropped);
  void TemplateCheck(bool space_dropped);
  void SkipToSpace();

  // Runs.
  void SetRunFont(TextRun* run, int32_t number, bool use_held);
  void SetRunFormat(TextRun* run);
  TextRun* AppendRun();
  void DropIfRepeated(TextRun* run);
  int32_t BlockOf(const uint8_t* pointer, int32_t hint) const;

  DocRecord* record_;
  ByteFile* file_;
  uint8_t* buffer_;
  int32_t pos_ = 0;
  int32_t count_ = 0;
  bool eof_ = false;
  int32_t status_ = kRtfReadOk;
  // Kept outside the group state, so a character set word holds on after its group has closed.
  uint8_t charset_ = 0;  // 0 ANSI, 1 mac, 2 pc
  bool star_ = false;    // "\*" waits for its control word
  int depth_ = 0;
  std::array<RtfGroupState, kGroupDepthMax + 1> groups_;
  RtfFontTable fonts_;
  Target target_;
  Object* main_frame_ = nullptr;
  // Room for the body and the frames behind the four selectors DoWord uses: 13, 5, 14 and 6.
  std::array<TextStory*, 5> touched_ = {};  // the stories that were targets
  std::array<Target, 5> ends_ = {};         // and where they were left
  int32_t page_[6] = {};                    // paper width and height, margins left, right, top, bottom
};

bool RtfReader::Fill() {
  if (eof_) return false;
  const int64_t got = file_->Read(buffer_, kReadBufferBytes);
  // A read error counts as the end of the file, and eof_ keeps later calls from trying the file
  // again.
  if (got <= 0) {
    eof_ = true;
    return false;
  }
  count_ = static_cast<int32_t>(got);
  pos_ = 0;
  return true;
}

// Finds the text block that contains the pointer, trying the hint and its neighbour before
// searching from the start. A block's end counts as inside, because an empty line record may start
// right behind the block's last character. With no match it answers 0.
int32_t RtfReader::BlockOf(const uint8_t* pointer, int32_t hint) const {
  const TextStory* s = target_.story;
  const int32_t count = KROArrayCount(s->block_start);
  auto holds = [&](int32_t i) {
    return i >= 0 && i < count && s->block_start[i] && pointer >= s->block_start[i] &&
           pointer <= s->block_end[i];
  };
  if (holds(hint)) return hint;
  if (holds(hint + 1)) return hint + 1;
  for (int32_t i = 0; i < count; ++i)
    if (holds(i)) return i;
  return 0;
}

// Whether a target is where text goes next: the empty last line record of
// its story's last paragraph.
bool AtStoryEnd(const Target& t) {
  return t.story && t.para == ParaOf(t.story->paras.tailpred) && t.line == LineOf(t.para->lines.tailpred) &&
         t.line->length == 0;
}

// The place of the story in touched_ (added when new); -1 when all are taken.
int RtfReader::StoryIndex(TextStory* s) {
  for (int i = 0; i < static_cast<int>(touched_.size()); ++i) {
    if (touched_[i] == s) return i;
    if (!touched_[i]) {
      touched_[i] = s;
      return i;
    }
  }
  return -1;
}

// Keeps the current target as its story's end, so that coming back to the
// story costs nothing.
void RtfReader::RememberTarget() {
  if (!target_.story) return;
  const int i = StoryIndex(target_.story);
  if (i >= 0) ends_[static_cast<size_t>(i)] = target_;
}

// The story of frame becomes the target, at the end of its text.
void RtfReader::TargetStory(Object* frame) {
  RememberTarget();
  TextStory* s = frame ? FrameStory(frame) : nullptr;
  // Without a usable story the target becomes empty, and Text and EndParagraph then do nothing.
  if (!s || !s->document) {
    target_ = Target{};
    return;
  }
  const int index = StoryIndex(s);
  // The remembered end is used just while it is still the end; otherwise the place is worked out
  // from the story's lists below.
  if (index >= 0 && AtStoryEnd(ends_[static_cast<size_t>(index)])) {
    target_ = ends_[static_cast<size_t>(index)];
    target_.frame = frame;
    return;
  }
  Target t;
  t.frame = frame;
  t.story = s;
  t.para = ParaOf(s->paras.tailpred);
  t.line = LineOf(t.para->lines.tailpred);
  // Counts the paragraph's characters, since new runs take this number as their start.
  for (SListNode* n = SListFirst(&t.para->lines); n; n = SListNext(n)) t.chars += LineOf(n)->length;
  if (t.line->length > 0) {
    // Text read before: a new empty line record after it.
    auto* line = static_cast<TextLine*>(MemCalloc(1, sizeof(TextLine)));
    if (!line) {
      status_ = kRtfNoMemory;
      target_ = Target{};
      return;
    }
    // The new record starts where the last text ends and takes over its height and baseline, so
    // the target's line is empty again.
    line->start = t.line->start + t.line->length;
    line->height = t.line->height;
    line->baseline = t.line->baseline;
    SListAddAfter(line, t.line);
    t.line = line;
  }
  target_ = t;
  target_.block = BlockOf(t.line->start, 0);
}

// Text only ever goes to the end of a story. A saved target is still there
// unless its story took more text in between (an unbalanced file can close a
// group back into a story it went on writing): then the story's end is.
void RtfReader::RestoreTarget(const Target& saved) {
  if (!saved.story || AtStoryEnd(saved)) {
    RememberTarget();
    target_ = saved;
  } else {
    TargetStory(saved.frame);
  }
}

void RtfReader::SetDestination(uint8_t destination, int32_t selector) {
  Group().destination = destination;
  // A document without the frame asked for gives an empty target, so the group's text is dropped
  // and does not land in the body.
  if (selector >= 0) TargetStory(record_->world ? DocFindFrame(record_->world, selector) : nullptr);
}

int32_t RtfReader::Scan(Object* main_frame) {
  main_frame_ = main_frame;
  RtfGroupState& outer = groups_[0];
  outer.style2 = record_->default_run_bytes[0];
  outer.font = record_->host.default_font;
  const int32_t* o = record_->extra_offsets;  // top, bottom, left, right
  // page_ holds the margins as the file counts them, with the record's extra offsets added;
  // PageSetting takes the offsets off again.
  page_[0] = record_->page_width;
  page_[1] = record_->page_height;
  page_[2] = record_->margin_left + o[2];
  page_[3] = record_->margin_right + o[3];
  page_[4] = record_->margin_top + o[0];
  page_[5] = record_->margin_bottom + o[1];
  TargetStory(main_frame);
  while (status_ == kRtfReadOk) {
    const int c = Peek();
    if (c < 0) break;
    switch (c) {
      case '{':
        Next();
        star_ = false;
        OpenGroup();
        break;
      case '}':
        Next();
        star_ = false;
        CloseGroup();
        break;
      case '\\':
        Next();
        Control();
        break;
      // Line ends in the file are not text. They also leave a waiting "\*" in place for the next
      // control word.
      case '\r':
      case '\n':
        Next();
        break;
      default:
        star_ = false;
        PlainRun();
        break;
    }
  }
  return status_;
}

void RtfReader::OpenGroup() {
  if (depth_ == kGroupDepthMax) return;
  // Stored in the outer state before it is copied, so the place to come back to survives whatever
  // the inner group does with the target.
  groups_[depth_].saved = target_;
  groups_[depth_ + 1] = groups_[depth_];
  ++depth_;
}

void RtfReader::CloseGroup() {
  if (depth_ == 0) return;
  const uint8_t closed = groups_[depth_].destination;
  --depth_;
  // A group with the same destination wrote to the same story, and its target is further on than
  // the saved one. Going back is therefore limited to a change of destination.
  if (closed != Group().destination) RestoreTarget(Group().saved);
  // The outer group's styles are in force again, so the text that follows needs a run with them.
  FormatChange();
}

// Expects the current group's opening brace to have been read. It counts nested braces, and since
// it takes the closing one itself, it has to call CloseGroup for it.
void RtfReader::SkipGroup() {
  int32_t nested = 0;
  for (;;) {
    const int c = Next();
    if (c < 0) return;
    if (c == '\\') {
      // Takes the character after a backslash along, so "\{" and "\}" do not count as braces.
      Next();
    } else if (c == '{') {
      ++nested;
    } else if (c == '}') {
      if (nested == 0) {
        CloseGroup();
        return;
      }
      --nested;
    }
  }
}

void RtfReader::Control() {
  const int first = Peek();
  if (first < 0) return;
  if (!IsLetter(first)) {
    Next();
    const bool star = first == '*';
    Symbol(first);
    // "\*" bears on the control word that comes next; another symbol in between cancels it.
    if (!star) star_ = false;
    return;
  }
  char name[kWordMax + 1];
  int32_t n = 0;
  int c;
  while ((c = Peek()) >= 0 && IsLetter(c)) {
    // Setting bit 0x20 makes a letter lower case: "B", 0x42, becomes 0x62. Letters beyond kWordMax
    // are still read but not kept, so they do not turn into text.
    if (n < kWordMax) name[n++] = static_cast<char>(c | 0x20);
    Next();
  }
  ControlWord w;
  w.entry = FindWord(std::string_view(name, static_cast<size_t>(n)));
  w.zero_after = c == '0';
  if (c == ' ') {
    // One space after a control word belongs to the word and is not text; a second one is.
    Next();
    w.space_dropped = true;
  } else if (c == '-' || IsDigit(c)) {
    // "\fi-360 " gives the value -360 and swallows the space. A minus sign with no digit after it
    // counts as the parameter 0.
    const bool negative = c == '-';
    if (negative) Next();
    int32_t digits = 0;
    while ((c = Peek()) >= 0 && IsDigit(c)) {
      if (++digits > kParameterDigitsMax)
        w.overflow = true;
      else
        w.value = w.value * 10 + (c - '0');
      Next();
    }
    if (negative) w.value = -w.value;
    w.has_parameter = true;
    if (c == ' ') {
      Next();
      w.space_dropped = true;
    }
  }
  // After "\*" an unknown word takes its whole group with it. Without the star an unknown word
  // alone is passed over, and the group's text is kept.
  if (star_) {
    star_ = false;
    if (!w.entry) {
      SkipGroup();
      return;
    }
  }
  if (w.entry) DoWord(w);
}

void RtfReader::Symbol(int c) {
  uint8_t byte;
  switch (c) {
    case '\\':
    case '{':
    case '}':
      byte = static_cast<uint8_t>(c);
      Text(&byte, 1);
      return;
    case '~':
      byte = kCharNoBreakSpace;
      Text(&byte, 1);
      return;
    case '_':
      byte = kCharHyphen;
      Text(&byte, 1);
      return;
    case '\'': {
      // Takes up to two hexadecimal digits: "\'e9" gives 14 * 16 + 9 = 233. With no digit nothing
      // is stored.
      int value = 0, digits = 0;
      for (int d; digits < 2 && (d = HexValue(Peek())) >= 0; ++digits) {
        value = value * 16 + d;
        Next();
      }
      if (digits == 0) return;
      byte = InAlphabet(static_cast<uint8_t>(value));
      Text(&byte, 1);
      return;
    }
    case '*':
      star_ = true;
      return;
    case '\r':
    case '\n':
      return;
    case '1':
      // The second digit is taken along, so "\10" and "\13" leave no digit behind as text.
      if (Peek() == '0' || Peek() == '3') {
        Next();
        if (StoresText()) EndParagraph();
        return;
      }
      EndParagraph();
      return;
    default:
      EndParagraph();
      return;
  }
}

void RtfReader::DoWord(const ControlWord& w) {
  RtfGroupState& g = Group();
  const int64_t v = w.value;
  // A switch word is off when a 0 follows its letters: "\b0" ends bold, while "\b" and "\b1" start
  // it.
  const bool on = !w.zero_after;
  int32_t scaled = 0;
  // A numeric word whose value does not fit its field is passed over.
  auto fits = [&](int64_t scale) { return !w.overflow && Scaled(v, scale, &scaled); };
  uint8_t byte;
  switch (w.entry->word) {
    case Word::kRtf:
      g.destination = kDestMain;
      TargetStory(main_frame_);
      return;
    case Word::kAnsi:
      charset_ = 0;
      return;
    case Word::kMac:
      charset_ = 1;
      return;
    case Word::kPc:
      charset_ = 2;
      return;
    case Word::kTab:
      byte = kCharTab;
      Text(&byte, 1);
      return;
    case Word::kChpgn:
    case Word::kChdate:
    case Word::kChtime:
      byte = w.entry->word == Word::kChpgn    ? kCharPageNumber
             : w.entry->word == Word::kChdate ? kCharDate
                                              : kCharTime;
      Text(&byte, 1);
      return;
    case Word::kHeader:
      SetDestination(kDestHeader, 13);
      return;
    case Word::kHeaderRight:
      SetDestination(kDestHeaderRight, 5);
      return;
    case Word::kHeaderFirst:
      // The target moves to the same frame as for the plain header, but StoresText does not list
      // this destination. The text is dropped, and format words in the group work on that frame's
      // story and not on the body's.
      SetDestination(kDestHeaderFirst, 13);
      return;
    case Word::kFooter:
      SetDestination(kDestFooter, 14);
      return;
    case Word::kFooterRight:
      SetDestination(kDestFooterRight, 6);
      return;
    case Word::kFooterFirst:
      SetDestination(kDestFooterFirst, 14);
      return;
    case Word::kPict:
      // Just the destination changes; the target stays where it is, since nothing of this group is
      // stored as text.
      g.destination = kDestPicture;
      return;
    case Word::kFootnote:
      g.destination = kDestFootnote;
      return;
    case Word::kFontTable:
      g.destination = kDestFontTable;
      return;
    case Word::kSkipped:
      // The group is still read word by word and only its text is dropped, so "\subject" inside
      // "\info" is reached.
      g.destination = kDestSkipped;
      return;
    case Word::kFont:
      if (!fits(1)) return;
      g.rtf_font = scaled;
      // Inside the font table "\f" gives the number of the entry about to be defined, so no font
      // is chosen there.
      if (g.destination != kDestFontTable) FontChange();
      return;
    case Word::kFontSize:
      // A size must be at least a half-point and its 1/1000 points fit.
      if (!fits(kSizePerHalfPoint) || v < 1) return;
      g.font_size = static_cast<int32_t>(v);
      if (g.destination != kDestFontTable) FontChange();
      return;
    case Word::kFamily:
      // The family word triggers the reading of the face name, so the entry's "\f" number has to
      // come before it.
      if (g.destination == kDestFontTable) FontEntry(w.space_dropped);
      return;
    case Word::kSubject:
      TemplateCheck(w.space_dropped);
      return;
    case Word::kPar:
      if (StoresText()) EndParagraph();
      return;
    case Word::kPage:
      if (g.destination == kDestMain && target_.para) {
        // The break belongs to the paragraph being left, so it is marked before EndParagraph makes
        // the next one the target.
        target_.para->break_after = 1;
        EndParagraph();
      }
      return;
    case Word::kPard:
      g.justification = 0;
      g.first_indent = g.left_indent = g.right_indent = 0;
      g.space_before = g.space_after = 0;
      g.line_multiple = 0;
      g.line_spacing = kAutoSpacing;
      g.tab_kind = kTabLeft;
      // EndParagraph gave this paragraph a copy of the stops of the one before, so resetting the
      // state alone would leave them in place.
      if (target_.para) SListFreeAll(&target_.para->tabs);
      return;
    case Word::kQl:
    case Word::kQc:
    case Word::kQr:
    case Word::kQj:
      g.justification = static_cast<uint8_t>(static_cast<int>(w.entry->word) - static_cast<int>(Word::kQl));
      return;
    case Word::kFi:
      if (fits(kUnitsPerTwip)) g.first_indent = scaled;
      return;
    case Word::kLi:
      if (fits(kUnitsPerTwip)) g.left_indent = scaled;
      return;
    case Word::kRi:
      if (fits(kUnitsPerTwip)) g.right_indent = scaled;
      return;
    case Word::kSb:
      if (fits(1)) g.space_before = scaled;
      return;
    case Word::kSa:
      if (fits(1)) g.space_after = scaled;
      return;
    case Word::kSl:
      // Either the automatic value or a height of at most 4095 points, which is up to 81919 twips.
      // A negative value is taken as well; ApplyParagraph drops the sign.
      if (fits(1) &&
          (scaled == kAutoSpacing || std::abs(static_cast<int64_t>(scaled)) / 20 <= kExactHeightMax))
        g.line_spacing = scaled;
      return;
    case Word::kSlmult:
      if (fits(1)) g.line_multiple = scaled;
      return;
    case Word::kTx:
      if (fits(kUnitsPerTwip)) AddTab(scaled);
      // The kind set by a word such as "\tqr" holds for one stop, and the next one is a left tab
      // again. This happens also when the position did not fit.
      g.tab_kind = kTabLeft;
      return;
    case Word::kTqr:
      g.tab_kind = kTabRight;
      return;
    case Word::kTqc:
      g.tab_kind = kTabCentred;
      return;
    case Word::kTqdec:
      g.tab_kind = kTabDecimal;
      return;
    case Word::kPaperw:
    case Word::kPaperh:
    case Word::kMargl:
    case Word::kMargr:
    case Word::kMargt:
    case Word::kMargb:
      if (fits(kUnitsPerTwip))
        PageSetting(static_cast<int>(w.entry->word) - static_cast<int>(Word::kPaperw), scaled);
      return;
    case Word::kPlain:
      // The default character format: no styles, 12 points in the current
      // face (a writer names the face again after it).
      g.style1 = g.style2 = 0;
      // FontChange makes a font for the new size, so it is left out when the size is 12 points
      // already.
      if (g.font_size != kPlainSize && g.destination != kDestFontTable) {
        g.font_size = kPlainSize;
        FontChange();
      }
      break;
    case Word::kBold:
    case Word::kItalic: {
      const uint8_t bit = w.entry->word == Word::kBold ? kBold : kItalic;
      g.style1 = static_cast<uint8_t>(on ? g.style1 | bit : g.style1 & ~bit);
      break;
    }
    case Word::kUl:
      g.style1 = static_cast<uint8_t>(g.style1 & ~kDoubleUnderline);
      g.style1 = static_cast<uint8_t>(on ? g.style1 | kUnderline : g.style1 & ~kUnderline);
      break;
    case Word::kUld:
      g.style1 = static_cast<uint8_t>(on ? g.style1 | kUnderline | kDoubleUnderline
                                         : g.style1 & ~(kUnderline | kDoubleUnderline));
      break;
    case Word::kUlnone:
      g.style1 = static_cast<uint8_t>(g.style1 & ~(kUnderline | kDoubleUnderline));
      break;
    case Word::kSuper:
      g.style2 |= kSuperscript;
      break;
    case Word::kSub:
      g.style2 |= kSubscript;
      break;
    case Word::kNosupersub:
      g.style2 = static_cast<uint8_t>(g.style2 & ~(kSuperscript | kSubscript));
      break;
    case Word::kScaps:
    case Word::kStrike: {
      const uint8_t bit = w.entry->word == Word::kScaps ? kSmallCaps : kStrike;
      g.style2 = static_cast<uint8_t>(on ? g.style2 | bit : g.style2 & ~bit);
      break;
    }
  }
  // The character words end here.
  FormatChange();
}

void RtfReader::PlainRun() {
  uint8_t run[kPlainRunMax];
  int32_t n = 0;
  // With the default set there is no table, and bytes from 0x80 up go on unchanged to InAlphabet.
  const uint8_t* table = charset_ == 1 ? kMacChars : charset_ == 2 ? kPcChars : nullptr;
  for (int c; n < kPlainRunMax && (c = Peek()) >= 0;) {
    // The byte that ends the run is not taken, because Scan has to see it to choose the next step.
    if (c == '\r' || c == '\n' || c == '\\' || c == '{' || c == '}') break;
    Next();
    auto byte = static_cast<uint8_t>(c);
    if (table && byte >= 0x80) byte = table[byte - 0x80];
    run[n++] = InAlphabet(byte);
  }
  Text(run, n);
}

void RtfReader::Text(const uint8_t* bytes, int32_t n) {
  if (n <= 0 || !StoresText() || !target_.story || status_ != kRtfReadOk) return;
  Target& t = target_;
  TextStory* s = t.story;
  // Keeps the paragraph's count within 31 bits, then makes room for n bytes at the empty current
  // line. Either failure ends the reading as out of memory.
  if (t.chars + static_cast<uint32_t>(n) > static_cast<uint32_t>(INT32_MAX) ||
      TextBlockInsert(n, t.block, t.line->start, t.line, t.para, 0, s) != 0) {
    status_ = kRtfNoMemory;
    return;
  }
  // The line's start need not lie in the old block after the insert, so the block is looked up
  // again before the next insert relies on it.
  t.block = BlockOf(t.line->start, t.block);
  std::memcpy(t.line->start, bytes, static_cast<size_t>(n));
  t.chars += static_cast<uint32_t>(n);
  // Applied with each piece of text, so paragraph words read after EndParagraph opened the
  // paragraph still reach it.
  ApplyParagraph(t.para, true);
  // Close the line record: an empty one after it becomes current.
  auto* line = static_cast<TextLine*>(MemCalloc(1, sizeof(TextLine)));
  if (!line) {
    status_ = kRtfNoMemory;
    return;
  }
  // The next piece goes right behind this one: after five characters the new record starts five
  // bytes further on.
  line->start = t.line->start + t.line->length;
  line->height = t.line->height;
  line->baseline = t.line->baseline;
  SListAddAfter(line, t.line);
  t.line = line;
}

// Space before or after as the paragraph holds it: half points, at most 254.
uint8_t SpaceValue(int32_t twips) {
  // 240 twips are 12 points and give 24; negative space gives 0; from 128 points up the value
  // stays at 254.
  const int32_t points = twips / 20;
  if (points > 127) return 254;
  return static_cast<uint8_t>(std::max(points, 0) * 2);
}

// Copies the group's paragraph formatting to p. Without with_spacing the line spacing stays as the
// paragraph has it, to be set when text arrives.
void RtfReader::ApplyParagraph(Paragraph* p, bool with_spacing) {
  const RtfGroupState& g = Group();
  const TextStory* s = target_.story;
  // Indents are held with the story's margins included. With a left margin of 72000, "\li720"
  // gives 36000 + 72000 = 108000, and "\fi-360" puts the first line at 90000, before clamping.
  const int64_t left = static_cast<int64_t>(g.left_indent) + s->left_margin;
  auto clamp = [](int64_t v) {
    // The sums are made in 64 bits and brought into 32 bits here, so a huge indent ends at a bound
    // and does not wrap round.
    return TextClampLength(static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)));
  };
  p->justification = g.justification;
  p->first_indent = clamp(left + g.first_indent);
  p->left_indent = clamp(left);
  p->right_indent = clamp(static_cast<int64_t>(g.right_indent) + s->right_margin);
  p->space_before = SpaceValue(g.space_before);
  p->space_after = SpaceValue(g.space_after);
  if (!with_spacing) return;
  if (g.line_spacing == kAutoSpacing) {
    p->spacing_mode = 4;
    p->spacing = 0;
  } else {
    const int32_t height = std::abs(g.line_spacing) / 20;
    // The height's low eight bits go here and the upper four into the high half of the mode. 300
    // points, 0x12C, give a spacing of 0x2C and a mode of 0x13.
    p->spacing = static_cast<uint8_t>(height & 0xFF);
    p->spacing_mode = static_cast<uint8_t>(3 | (((height >> 8) & 0x0F) << 4));
  }
}

// Gives run the font number, moving the use counts; use_held: the caller
// holds a use of the new font that the run takes over (given back when the
// run has the font already).
void RtfReader::SetRunFont(TextRun* run, int32_t number, bool use_held) {
  GHostRecord* host = &record_->host;
  GFont* font = DocFontFind(number, host);
  // A number without a font leaves the run and the use counts alone.
  if (!font) return;
  if (run->font == number) {
    if (use_held) DocFontRelease(font, host);
    return;
  }
  // The new font's use is taken before the old one is given back.
  if (!use_held) DocFontAddRef(font);
  if (GFont* old = DocFontFind(run->font, host)) DocFontRelease(old, host);
  run->font = static_cast<uint8_t>(number);
}

// Styles come from the group; the colours are fixed and the two format bytes are the record's
// defaults, so a run takes no colour from the file.
void RtfReader::SetRunFormat(TextRun* run) {
  const RtfGroupState& g = Group();
  run->style1 = g.style1;
  run->style2 = g.style2;
  run->text_colour = static_cast<uint8_t>(TextColourIndex(record_->world, kColourListPlain, kColourBlack));
  run->back_colour = static_cast<uint8_t>(TextColourIndex(record_->world, kColourListNone, kColourNone));
  run->format1 = record_->default_run_bytes[1];
  run->format2 = record_->default_para_bytes[3];
}

// A new run at the paragraph's end in the group's format, without a font
// use yet (its font number is the group's); null when memory ran out.
TextRun* RtfReader::AppendRun() {
  TextRun* run = TextRunNew();
  if (!run) {
    // Running out of memory here does not end the reading: the text goes on in the format of the
    // run before.
    AppFlash();
    return nullptr;
  }
  run->start = target_.chars;
  run->font = 0;
  SetRunFormat(run);
  SListAddBefore(run, &target_.para->runs.tail);
  return run;
}

// A run without characters that formats as the run before it goes.
void RtfReader::DropIfRepeated(TextRun* run) {
  SListNode* before = run->node.pred;
  // A predecessor without a predecessor of its own is the list's head and not a run, so a
  // paragraph's first run stays.
  if (!before || !before->pred) return;
  if (RunFormatEqual(RunOf(before), run) && RunOf(before)->font == run->font) RunDelete(run, target_.story);
}

void RtfReader::FormatChange() {
  if (!target_.para) return;
  Paragraph* p = target_.para;
  TextRun* last = RunOf(p->runs.tailpred);
  const RtfGroupState& g = Group();
  // A paragraph without text has nothing to keep in the old format, so its first run is changed
  // and no further one is added.
  if (target_.chars == 0) {
    TextRun* first = FirstRun(p);
    SetRunFormat(first);
    SetRunFont(first, g.font, false);
    return;
  }
  if (last->style1 == g.style1 && last->style2 == g.style2) return;
  // A run that holds no character yet takes the new format itself.
  if (last->start == target_.chars) {
    // In "a\b\i" the first word adds a run at position 1 and the second changes that same run. If
    // "\b0\i0" follows, the run equals the one before and is dropped.
    SetRunFormat(last);
    SetRunFont(last, g.font, false);
    DropIfRepeated(last);
    return;
  }
  if (TextRun* run = AppendRun()) SetRunFont(run, g.font, false);
}

// Makes the font for the group's face and size and gives it to the text that follows. A font
// number the table did not define changes nothing.
void RtfReader::FontChange() {
  RtfGroupState& g = Group();
  const RtfFontEntry* entry = nullptr;
  for (int32_t i = 0; i < fonts_.count && !entry; ++i)
    if (fonts_.entries[i].number == g.rtf_font) entry = &fonts_.entries[i];
  if (!entry) return;
  GFontSpec spec{};
  std::memcpy(spec.face, entry->face, sizeof entry->face);
  // 24 half-points give 12000, that is 12 points in thousandths.
  spec.size = g.font_size * kSizePerHalfPoint;
  spec.weight = 400;
  spec.angle = 0;
  spec.scale = 100 << 16;
  GFont* font = nullptr;
  // Success hands over one use of the font. From here on each way out passes that use to a run or
  // releases it.
  if (GFontNew(&font, &spec, record_->world) != 0 || !font) return;
  if (font->number == 0) {  // not a numbered entry: runs cannot name it
    DocFontRelease(font, &record_->host);
    return;
  }
  // The group remembers the number without holding a use; a run that takes the font later adds its
  // own.
  g.font = font->number;
  if (!target_.para) {
    DocFontRelease(font, &record_->host);
    return;
  }
  Paragraph* p = target_.para;
  TextRun* last = RunOf(p->runs.tailpred);
  if (target_.chars == 0) {
    SetRunFont(FirstRun(p), g.font, true);
  } else if (last->font == g.font) {
    DocFontRelease(font, &record_->host);
  } else if (last->start == target_.chars) {
    SetRunFont(last, g.font, true);
    DropIfRepeated(last);
  } else if (TextRun* run = AppendRun()) {
    run->font = static_cast<uint8_t>(g.font);  // takes the use GFontNew gave
  } else {
    DocFontRelease(font, &record_->host);
  }
}

// Ends the paragraph by adding an empty one after it and making that the target. The new paragraph
// is linked in last, so a failure on the way leaves the story as it was.
void RtfReader::EndParagraph() {
  Target& t = target_;
  if (!t.story || status_ != kRtfReadOk) return;
  Paragraph* p = ParaNew(t.story, t.frame, 0);
  if (!p) {
    status_ = kRtfNoMemory;
    return;
  }
  // The empty line starts right behind the text so far, as the next insert takes its place from
  // it.
  FirstLine(p)->start = t.line->start + t.line->length;
  p->style = t.para->style;  // the style of the paragraph before, as a typed break gives
  ApplyParagraph(p, false);
  // Paragraph formatting lasts until "\pard", so the tab stops carry over as the indents in the
  // group state do.
  if (TabListCopy(&t.para->tabs, &p->tabs) != 0) {
    ParaFree(p, nullptr);
    status_ = kRtfNoMemory;
    return;
  }
  TextRun* run = FirstRun(p);
  SetRunFormat(run);
  // ParaNew's run holds no font use: take one of the group's font.
  GFont* font = DocFontFind(Group().font, &record_->host);
  if (font) {
    DocFontAddRef(font);
    run->font = static_cast<uint8_t>(Group().font);
  } else if ((font = DocFontFind(run->font, &record_->host))) {
    DocFontAddRef(font);
  }
  SListAddAfter(p, t.para);
  t.para = p;
  t.line = FirstLine(p);
  t.chars = 0;
}

void RtfReader::AddTab(int32_t position) {
  Paragraph* p = target_.para;
  if (!p) return;
  // The stops are kept against the indents the paragraph is getting, not
  // those it took over from the paragraph before.
  ApplyParagraph(p, false);
  // A stop is held from the page's left margin setting: with a margin of 72000, "\tx720" gives
  // 36000 + 72000 = 108000, before clamping.
  const int32_t at = TextClampLength(static_cast<int32_t>(
      std::clamp<int64_t>(static_cast<int64_t>(position) + record_->margin_left, INT32_MIN, INT32_MAX)));
  const auto kind = static_cast<uint16_t>(Group().tab_kind);
  SListNode* before = nullptr;
  int32_t count = 0;
  for (SListNode* n = p->tabs.head ? SListFirst(&p->tabs) : nullptr; n; n = SListNext(n), ++count) {
    // A second stop at the same position replaces the kind, so the list holds no position twice.
    if (TabOf(n)->position == at) {
      TabOf(n)->kind = kind;
      ColumnClipTabs(p, target_.story, target_.frame);
      return;
    }
    // Remembers the first stop further right; putting the new one in front of it keeps the list in
    // ascending order.
    if (!before && TabOf(n)->position > at) before = n;
  }
  // A full list takes no more stops; the reading goes on without this one.
  if (count >= kTabStopMax) return;
  auto* stop = static_cast<TabStop*>(MemCalloc(1, sizeof(TabStop)));
  if (!stop) {
    status_ = kRtfNoMemory;
    return;
  }
  stop->kind = kind;
  stop->position = at;
  SListAddBefore(stop, before ? static_cast<void*>(before) : static_cast<void*>(&p->tabs.tail));
  ColumnClipTabs(p, target_.story, target_.frame);
}

void RtfReader::PageSetting(int index, int32_t value) {
  const bool ok = index == 0   ? value >= 0 && value <= kPaperWidthMax
                  : index == 1 ? value >= 0 && value <= kPaperHeightMax
                               : value >= -kMarginMax && value <= kMarginMax;
  // A value out of bounds is passed over, and the setting before it stays in force.
  if (!ok) return;
  page_[index] = value;
  DocRecord* r = record_;
  const int32_t* o = r->extra_offsets;  // top, bottom, left, right
  // Page and margin values are worked out again from page_, not from the record, so the offsets
  // are taken off once however many settings the file has. A margin of 90000 with an offset of
  // 10000 is stored as 80000.
  r->page_width = r->host.page_width = page_[0];
  r->page_height = page_[1];
  r->margin_left = page_[2] - o[2];
  r->margin_right = page_[3] - o[3];
  r->margin_top = page_[4] - o[0];
  r->margin_bottom = page_[5] - o[1];
  PageGeometry& second = r->rtf_geometry;
  // The second geometry record has to carry the same values as the document.
  second.page_width = r->page_width;
  second.page_height = r->page_height;
  second.setup.margin_left = r->margin_left;
  second.setup.margin_right = r->margin_right;
  second.setup.margin_top = r->margin_top;
  second.setup.margin_bottom = r->margin_bottom;
  // The frames take the new geometry without laying their stories out:
  // the layout would merge the line records the reader is filling. The
  // stories are laid out when the document has been read.
  ++r->geometry_updates;
  // Must run while geometry_updates is raised. It is a counter and not a flag, so the decrement
  // below leaves a hold set further out in force.
  ViewUpdatePageSize(r);
  DocumentPageGeometry(r);
  --r->geometry_updates;
}

// Passes over the characters up to the first space outside nested groups
// (or the end of a nested group that opens first) and the space itself.
void RtfReader::SkipToSpace() {
  int32_t nested = 0;
  for (int c; (c = Peek()) >= 0;) {
    if (c == '}' && nested == 0) return;  // the entry's own end
    Next();
    if (c == '\\') {
      Next();
    } else if (c == '{') {
      ++nested;
    } else if (c == '}') {
      if (--nested == 0) return;
    } else if (c == ' ' && nested == 0) {
      return;
    }
  }
}

void RtfReader::FontEntry(bool space_dropped) {
  // In "\fswiss\fcharset0 Arial;" no space follows the family word, so the words up to the space
  // are passed over first. In "\fswiss{\*\panose 02}Arial;" the nested group is passed over
  // instead, and the name starts behind it.
  if (!space_dropped) SkipToSpace();
  char face[kFaceNameMax + 1] = {};
  int32_t n = 0;
  int32_t nested = 0;
  auto keep = [&](int c) {
    // Characters beyond 31 are read and dropped; the last byte of the zero-filled array stays 0
    // and ends the name.
    if (n < kFaceNameMax) face[n++] = static_cast<char>(c);
  };
  for (int c; (c = Peek()) >= 0;) {
    if (c == '}' && nested == 0) break;  // left for the group's end
    Next();
    // The semicolon ends the name and is taken; a closing brace is left for Scan, which must close
    // the group with it.
    if (c == ';' && nested == 0) break;
    if (c == '{') {
      ++nested;
    } else if (c == '}') {
      --nested;
    } else if (c == '\\') {
      // A control word inside the name is dropped with its parameter and one space, while an
      // escaped brace, a backslash or a "\'" byte becomes part of the name.
      const int d = Next();
      if (d == '\'') {
        int value = 0, digits = 0;
        for (int h; digits < 2 && (h = HexValue(Peek())) >= 0; ++digits) {
          value = value * 16 + h;
          Next();
        }
        if (digits && nested == 0) keep(value);
      } else if (d == '\\' || d == '{' || d == '}') {
        if (nested == 0) keep(d);
      } else if (IsLetter(d)) {
        while (IsLetter(Peek()) || IsDigit(Peek()) || Peek() == '-') Next();
        if (Peek() == ' ') Next();
      }
    } else if (c != '\r' && c != '\n' && nested == 0) {
      keep(c);
    }
  }
  // Tested after the name has been read, so the entry does not turn into something else for Scan
  // when the table is full.
  if (fonts_.count >= kRtfFontsMax) return;
  RtfFontEntry& e = fonts_.entries[fonts_.count++];
  e.number = Group().rtf_font;
  std::memcpy(e.face, face, sizeof face);
}

// Reads the subject up to the group's closing brace and compares its first 49 characters without
// regard to case. On a match the user is asked, and an answer other than 1 makes Scan stop with
// kRtfCannotOpen.
void RtfReader::TemplateCheck(bool space_dropped) {
  if (!space_dropped) SkipToSpace();
  char subject[kSubjectKept + 1] = {};
  int32_t n = 0;
  for (int c; (c = Peek()) >= 0 && c != '}';) {
    Next();
    if (n < kSubjectKept) subject[n++] = static_cast<char>(c);
  }
  if (strcasecmp(subject, kTemplateSubject) != 0) return;
  if (RequesterChoice(CoreMessageText(kMsgTemplateQuestion), nullptr, "OK", "Cancel", record_->world) != 1)
    status_ = kRtfCannotOpen;
}

// Whether a paragraph holds no character.
bool Empty(const Paragraph* p) {
  for (SListNode* n = SListFirst(&p->lines); n; n = SListNext(n))
    if (LineOf(n)->length) return false;
  return true;
}

void RtfReader::Finish() {
  for (TextStory* s : touched_) {
    if (!s) continue;
    Paragraph* last = ParaOf(s->paras.tailpred);
    // A file whose last paragraph ends with "\par" leaves an empty one behind it. A story's single
    // paragraph stays even when empty.
    if (last != FirstPara(s) && Empty(last)) {
      SListRemove(last);
      ParaFree(last, s);
    }
    // Every text piece closed a line record: drop the empty ones left
    // behind, and the runs that start after the text (a group's end sets the
    // format of characters that never came).
    for (SListNode* n = SListFirst(&s->paras); n; n = SListNext(n)) {
      Paragraph* p = ParaOf(n);
      uint32_t chars = 0;
      for (SListNode* l = SListFirst(&p->lines); l; l = SListNext(l))
        chars += static_cast<uint32_t>(LineOf(l)->length);
      // With five characters of text a run starting at 5 covers nothing and goes. One run stays,
      // so an empty paragraph keeps its format.
      while (SListLength(&p->runs) > 1 && RunOf(p->runs.tailpred)->start >= chars)
        RunDelete(RunOf(p->runs.tailpred), s);
      int32_t lines = SListLength(&p->lines);
      for (SListNode* l = SListFirst(&p->lines); l && lines > 1;) {
        // Fetched before the record is released. Counting the lines down leaves the paragraph at
        // least one, even if it holds no text.
        SListNode* next = SListNext(l);
        if (LineOf(l)->length == 0) {
          SListRemove(l);
          MemRelease(l);
          --lines;
        }
        l = next;
      }
    }
  }
}

// Whether the file begins with "{\rtf", in any case.
bool StartsAsRtf(ByteFile* file) {
  if (file->Seek(0, SeekFrom::kStart) < 0) return false;
  char head[5];
  int32_t got = 0;
  // Read may give fewer bytes than asked for, so it is repeated until five are there. A shorter
  // file is not RTF.
  while (got < 5) {
    const int64_t n = file->Read(head + got, static_cast<size_t>(5 - got));
    if (n <= 0) return false;
    got += static_cast<int32_t>(n);
  }
  return strncasecmp(head, "{\\rtf", 5) == 0;
}

}  // namespace

int32_t RtfRead(DocRecord* record, int32_t, ByteFile* file) {
  Object* frame = record->world ? DocFindFrame(record->world, 0) : nullptr;
  TextStory* story = frame ? FrameStory(frame) : nullptr;
  // Comes before the wait cursor is switched on, since this way out does not switch it off again.
  if (!story || !story->document) return kRtfCannotOpen;
  HostServiceFunc(record->world, kHostWaitCursor, 0, 1);
  int32_t answer = kRtfNotRtf;
  if (StartsAsRtf(file) && file->Seek(0, SeekFrom::kStart) == 0) {
    // The form that does not throw: a shortage gives a null pointer and the answer kRtfNoMemory,
    // and the wait cursor is still taken back below.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kReadBufferBytes]);
    auto reader = buffer
                      ? std::unique_ptr<RtfReader>(new (std::nothrow) RtfReader(record, file, buffer.get()))
                      : nullptr;
    if (!reader) {
      answer = kRtfNoMemory;
    } else {
      answer = reader->Scan(frame);
      // Runs after a failed Scan as well, because the text read until then stays in the stories
      // along with its empty line records.
      reader->Finish();
    }
  }
  DocFontsPurge(record);
  HostServiceFunc(record->world, kHostWaitCursor, 0, 0);
  return answer;
}

}  // namespace scrivane
