/*
 * Fills the merge codes of a document's text frames from its loaded data and turns them back
 * afterwards. MergePrintBegin advances the record number in the document and has the frames
 * scanned; the scan finds one code after another, runs directives, looks up values and replaces
 * the code by a field that still contains it. MergePrintEnd can therefore restore the codes from
 * the text alone. The record number is shared state: a directive in one frame moves it for the
 * frames scanned later. Text edits work on the story's current selection, so a code must be
 * selected when it is read or replaced.
 */
#include "wordproc/dialogs/merge_fields.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "wordproc/dialogs/text_frames_send.h"
#include "wordproc/text/text_caret.h"
#include "wordproc/text/text_edit.h"
#include "wordproc/text/text_find.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_relayout.h"
#include "wordproc/text/text_scrap.h"
#include "wordproc/text/text_story.h"

namespace scrivane {
namespace {

constexpr int32_t kMsgRequest = 55;
// Search patterns: a code (« any run »), a substituted field (0x81 any run 0x83).
constexpr char kCodePattern[] = "\xAB\x0E\xBB";
constexpr char kFieldPattern[] = "\x81\x0E\x83";
// Room for reading a code: one byte more than the longest shown, so that a
// longer one is told apart (the selection reader keeps four bytes spare).
constexpr int32_t kCodeRead = kMergeCodeMax + 1 + 5;
// A substituted field: its marks, a code and a value.
constexpr int32_t kFieldRead = 3 + kMergeCodeMax + kMergeValueMax + 1 + 5;

// The directives.
constexpr const char* kNextCodes[] = {"\xAB:NEXT\xBB",
                                      "\xAB:N"
                                      "\xC4"
                                      "CHSTER\xBB"};
constexpr const char* kSkipCodes[] = {"\xAB:SKIP\xBB", "\xAB:SPRUNG\xBB"};
constexpr const char* kEndSkipCodes[] = {"\xAB:ENDSKIP\xBB", "\xAB:SPRUNGENDE\xBB"};
// Conditions are known by their beginning alone, since a field name, operator and value follow.
constexpr char kIf[] = "\xAB:IF";
constexpr char kIfGerman[] = "\xAB:WENN";

// Only ASCII letters fold; the 0xC4 in the German directive must match as it stands.
uint8_t Fold(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c; }

// Compares unsigned bytes, so bytes from 0x80 up sort after ASCII and a text sorts before a longer
// one it begins.
int CompareNoCase(const char* a, const char* b) {
  const auto* x = reinterpret_cast<const uint8_t*>(a);
  const auto* y = reinterpret_cast<const uint8_t*>(b);
  for (;; ++x, ++y) {
    const uint8_t p = Fold(*x), q = Fold(*y);
    if (p != q || !p) return p < q ? -1 : (p > q ? 1 : 0);
  }
}

bool StartsNoCase(const char* text, const char* prefix) {
  for (; *prefix; ++text, ++prefix)
    if (Fold(static_cast<uint8_t>(*text)) != Fold(static_cast<uint8_t>(*prefix))) return false;
  return true;
}

template <size_t N>
bool IsOneOf(const char* code, const char* const (&codes)[N]) {
  for (const char* c : codes)
    if (CompareNoCase(code, c) == 0) return true;
  return false;
}

bool IsCondition(const char* code) { return StartsNoCase(code, kIf) || StartsNoCase(code, kIfGerman); }

// Also tells CloseUpBlankLines where to stop looking for later values.
bool IsDirective(const char* code) {
  return IsOneOf(code, kNextCodes) || IsOneOf(code, kSkipCodes) || IsOneOf(code, kEndSkipCodes) ||
         IsCondition(code);
}

// --- The data ---------------------------------------------------------------------

struct DataView {
  const uint8_t* begin;
  const uint8_t* end;
  uint8_t field;
  uint8_t record;
};

DataView View(const DocRecord* doc) {
  DataView v{doc->merge_data, doc->merge_data, doc->data_field_sep, doc->data_record_sep};
  // Without data begin and end stay equal, so loops over the view end at once.
  if (doc->merge_data) v.end = doc->merge_data + doc->merge_data_length;
  // Two separators of 0xFF select zero bytes between fields and line feeds between records; a
  // single 0xFF is taken literally.
  if (v.field == 0xFF && v.record == 0xFF) {
    v.field = 0;
    v.record = '\n';
  }
  return v;
}

// A carriage return just before the line feed that ends a record belongs to
// the separator (files with CR LF line ends under a line-feed separator).
bool RecordEndsAt(const DataView& v, const uint8_t* p) {
  if (*p == v.record) return true;
  return v.record == '\n' && v.field != '\r' && *p == '\r' && p + 1 < v.end && p[1] == '\n';
}

// The start of the record after the one p stands in (or the data's end).
const uint8_t* NextRecord(const DataView& v, const uint8_t* p) {
  while (p < v.end && *p != v.record) ++p;
  if (p >= v.end) return v.end;
  ++p;
  // A two-byte line end counts as one separator: with '\r' as separator, "A\r\nB" goes on at B,
  // not at the line feed. This is left out when the second byte separates fields.
  if (p < v.end && v.record == '\r' && v.field != '\n' && *p == '\n') ++p;
  if (p < v.end && v.record == '\n' && v.field != '\r' && *p == '\r') ++p;
  return p;
}

// Copies the field at p into out (at most max bytes, the rest skipped) and
// answers where the next field starts; *ended when this one ended the
// record. Values shown in the text have the bytes that would break a
// substituted field (field marks and other control bytes) turned into spaces.
const uint8_t* ReadField(const DataView& v, const uint8_t* p, char* out, int32_t max, bool* ended,
                         bool mend) {
  int32_t n = 0;
  *ended = true;
  for (; p < v.end; ++p) {
    // If both separators are the same byte it ends the record, which then has a single field.
    if (*p == v.field && v.field != v.record) {
      *ended = false;
      ++p;
      break;
    }
    // p stays on the separator here; *ended is what tells the caller not to read on.
    if (RecordEndsAt(v, p)) break;
    if (n < max) {
      uint8_t c = *p;
      if (mend && (c < kCharTab || (c >= 0x80 && c <= 0x9F))) c = ' ';
      out[n++] = static_cast<char>(c);
    }
  }
  // out needs max + 1 bytes, for this zero.
  out[n] = 0;
  return p;
}

// --- The scan --------------------------------------------------------------------------

struct Scan {
  DocRecord* doc;
  TextStory* story;
  Object* frame;
  // Null once the data has run out; field codes then get empty values.
  const uint8_t* record;
  bool skip = false;
  // Blank lines closed up since the skip block began; it sets how far ahead values are fetched.
  int32_t blanks = 0;
  bool stopped = false;
  // Field codes looked up in this story, whether or not a value was found.
  int32_t fields = 0;
};

void CaretToStart(TextStory* s, Object* frame) {
  Paragraph* p = FirstPara(s);
  if (p) TextSetCaretAt(p, FirstLine(p), 0, 0, s, frame);
}

// The selection as it stands, or empty when it is longer than max bytes.
std::string ReadSelection(TextStory* s, int32_t room, int32_t max) {
  std::string text(static_cast<size_t>(room), '\0');
  TextGetSelection(text.data(), room, 1, kSelectionRaw, s);
  text.resize(std::strlen(text.c_str()));
  // An over-long code comes back empty rather than cut, because writing back a cut one would lose
  // text.
  if (static_cast<int32_t>(text.size()) > max) text.clear();
  return text;
}

// The selection replaced by text taken byte for byte.
void ReplaceSelection(const std::string& text, TextStory* s, Object* frame) {
  std::string plain;
  plain.reserve(text.size() * 2);
  for (char c : text) {
    // The plain insert reads a backslash as an escape and kPlainParaMark as a paragraph end, so
    // both get a backslash in front: C:\x goes in as C:\\x.
    if (c == '\\' || static_cast<uint8_t>(c) == kPlainParaMark) plain += '\\';
    plain += c;
  }
  TextReplaceRange("", kReplaceSelectionPlain, s, frame);
  // The switch is on for this one insert; leaving between the two calls would keep it on for later
  // typing.
  TextPlainFieldMarks(1);
  TextInsertPlain(plain.c_str(), s, frame, 0);
  TextPlainFieldMarks(0);
}

// «FIELD1» with the value Ann becomes 0x81 «FIELD1» 0x82 Ann 0x83. The code keeps its own « and »,
// so restoring is a plain cut.
void Substitute(Scan& sc, const std::string& code, const char* value) {
  std::string field;
  field += static_cast<char>(kMergeFieldOpen);
  field += code;
  field += static_cast<char>(kMergeFieldValue);
  field += value;
  field += static_cast<char>(kMergeFieldClose);
  ReplaceSelection(field, sc.story, sc.frame);
}

// A code holding a field mark or a control byte is left as it stands: it
// could not be restored byte for byte.
bool Substitutable(const std::string& code) {
  if (code.empty()) return false;
  for (char ch : code) {
    const auto c = static_cast<uint8_t>(ch);
    // Restoring takes the code to end at the first 0x82, so a mark inside the code would cut it
    // short.
    if ((c < 32 && c != kCharTab) || (c >= kMergeFieldOpen && c <= kMergeFieldClose)) return false;
  }
  return true;
}

enum class Op { kEqual, kNotEqual, kLess, kGreater, kLessEqual, kGreaterEqual };
enum class Action { kOther, kNext, kStop };

struct Condition {
  std::string name;
  std::string text;
  Op op = Op::kEqual;
  Action action = Action::kOther;
};

const char* SkipSpaces(const char* p) {
  while (*p == ' ') ++p;
  return p;
}

// A quoted part of at most max bytes; null when it is not there or not closed.
const char* Quoted(const char* p, int32_t max, std::string* out) {
  p = SkipSpaces(p);
  if (*p != '"') return nullptr;
  const char* close = std::strchr(p + 1, '"');
  // There is no escape for a quote, so the next one closes the part; "" is a valid empty part.
  if (!close || close - (p + 1) > max) return nullptr;
  out->assign(p + 1, close);
  return close + 1;
}

// Takes apart codes such as «:IF "City" = "Leeds" NEXT». On false, c may be partly filled and must
// not be used.
bool ParseCondition(const char* code, Condition* c) {
  const char* p = code + (StartsNoCase(code, kIf) ? std::strlen(kIf) : std::strlen(kIfGerman));
  p = Quoted(p, kMergeNameMax, &c->name);
  if (!p) return false;
  p = SkipSpaces(p);
  struct OpText {
    const char* text;
    Op op;
  };
  // Two-character operators come first: if "<" were tried before "<=", the "=" would be left where
  // the opening quote is expected and the condition would fail.
  static constexpr OpText kOps[] = {
      {"<>", Op::kNotEqual},     {"<=", Op::kLessEqual}, {"=<", Op::kLessEqual}, {">=", Op::kGreaterEqual},
      {"=>", Op::kGreaterEqual}, {"=", Op::kEqual},      {"<", Op::kLess},       {">", Op::kGreater}};
  bool found = false;
  for (const OpText& o : kOps) {
    if (std::strncmp(p, o.text, std::strlen(o.text)) == 0) {
      c->op = o.op;
      p += std::strlen(o.text);
      found = true;
      break;
    }
  }
  if (!found) return false;
  p = Quoted(p, kMergeValueMax, &c->text);
  if (!p) return false;
  p = SkipSpaces(p);
  // Only the start of the action is compared, so the closing » needs no handling. Other words
  // leave kOther, which does nothing.
  if (StartsNoCase(p, "NEXT") || StartsNoCase(p,
                                              "N\xC4"
                                              "CHSTER"))
    c->action = Action::kNext;
  else if (StartsNoCase(p, "STOP"))
    c->action = Action::kStop;
  return true;
}

// Values compare as text, not as numbers: "10" is less than "9" because '1' sorts before '9'.
bool Holds(const char* value, const Condition& c) {
  const int r = CompareNoCase(value, c.text.c_str());
  switch (c.op) {
    case Op::kEqual:
      return r == 0;
    case Op::kNotEqual:
      return r != 0;
    case Op::kLess:
      return r < 0;
    case Op::kGreater:
      return r > 0;
    case Op::kLessEqual:
      return r <= 0;
    case Op::kGreaterEqual:
      return r >= 0;
  }
  return false;
}

void RunCondition(Scan& sc, const char* code) {
  if (!sc.record || sc.stopped) return;
  Condition c;
  if (!ParseCondition(code, &c)) return;
  // MergeFieldValue compares names with their marks, which the quoted name lacks.
  const std::string name = "\xAB" + c.name + "\xBB";
  // NEXT tests again after every move, so a run of matching records is passed over: if records 2
  // and 3 hold Leeds and 4 holds York, City = Leeds moves from 2 to 4.
  for (;;) {
    char value[kMergeValueMax + 3];
    MergeFieldValue(sc.record, name.c_str(), value, sc.doc);
    if (!Holds(value, c)) return;
    if (c.action == Action::kStop) sc.stopped = true;
    if (c.action != Action::kNext) return;
    ++sc.doc->merge_record;
    sc.record = MergeFindRecord(sc.doc);
    // Running out of records while skipping counts as a stop, so the merge ends here as well.
    if (!sc.record) {
      sc.stopped = true;
      return;
    }
  }
}

bool FindCode(Scan& sc) { return TextFind(kCodePattern, 0, 0, 0, sc.story, sc.frame, 0) != 0; }

// A skip block closes up its blank lines: the field code just read (its
// value in value) takes the value of a later code, one code further on for
// every blank line so far. The selection ends on the code again.
void CloseUpBlankLines(Scan& sc, char* value) {
  // With codes A, B and C in paragraphs of their own and the values "", "x" and "y", A makes
  // blanks 1 and takes "x", B takes "y" from C, and C finds nothing later and becomes empty. The
  // lines move up and the blank one ends at the bottom.
  TextStory* s = sc.story;
  Paragraph* para = s->sel_start.para;
  TextLine* line = s->sel_start.line;
  const int32_t offset = s->sel_start.offset;
  int32_t para_number = 0;
  int32_t line_number = 0;
  ParaLineToIndex(&para_number, &line_number, para, line, s);
  // Worked out before the search below moves the selection off this code.
  const bool nothing_before = MergeNothingVisibleBefore(para, line, offset) != 0;
  bool have = FindCode(sc);
  const bool same_para = have && s->sel_start.para == para;
  // The line is blank only if no further code follows in its paragraph and nothing visible stands
  // before this one.
  if (value[0] == 0 && !same_para && nothing_before) ++sc.blanks;
  if (sc.blanks > 0) {
    int32_t k = sc.blanks;
    bool taken = false;
    for (; have; have = FindCode(sc)) {
      const std::string code = ReadSelection(s, kCodeRead, kMergeCodeMax);
      // A directive bounds the search, so values from behind the block's end are not pulled in.
      if (IsDirective(code.c_str())) break;
      char later[kMergeValueMax + 3];
      MergeFieldValue(sc.record, code.c_str(), later, sc.doc);
      // Empty values do not count as a step, so several blank lines in a row are passed over
      // together. A next code in the same paragraph counts even when empty.
      if (later[0] || same_para) --k;
      if (k == 0) {
        // Copies the whole buffer, so value must have the full kMergeValueMax + 3 bytes.
        std::memcpy(value, later, sizeof later);
        taken = true;
        break;
      }
    }
    if (!taken) value[0] = 0;
  }
  // The searches moved the selection; finding from the saved place selects the original code
  // again, which Substitute is about to replace.
  TextPositionFromIndex(para_number, line_number, offset, s);
  FindCode(sc);
}

}  // namespace

const uint8_t* MergeFindRecord(const DocRecord* doc) {
  if (!doc || !doc->merge_data || doc->merge_data_length == 0) return nullptr;
  const DataView v = View(doc);
  // A header takes up the first record of the data: record 1 is then the second, reached by one
  // step.
  const int32_t k = doc->merge_record + (doc->data_has_header ? 1 : 0);
  if (doc->merge_record < 1 || k < 1) return nullptr;
  const uint8_t* p = v.begin;
  for (int32_t at = 1; at < k; ++at) {
    // A zero byte where a record should start ends the data, as does the real end.
    if (p >= v.end || *p == 0) return nullptr;
    p = NextRecord(v, p);
  }
  if (p >= v.end || *p == 0) return nullptr;
  return p;
}

void MergeFieldValue(const uint8_t* record, const char* code, char* value, const DocRecord* doc) {
  // Set first so that the early returns below leave an empty value.
  value[0] = 0;
  if (!record || !doc || !doc->merge_data) return;
  const DataView v = View(doc);
  // The record must point into the document's present data; one from elsewhere gives an empty
  // value.
  if (record < v.begin || record >= v.end) return;
  const bool header = doc->data_has_header != 0;
  const uint8_t* names = v.begin;
  bool names_ended = false;
  const uint8_t* p = record;
  // Names and values are read in step, the n-th name against the n-th value. With equal names the
  // first wins.
  for (int32_t n = 1; n <= kMergeMaxFields; ++n) {
    char name[kMergeNameMax + 3] = "\xAB";
    bool named = true;
    if (header) {
      if (names_ended) {
        // Fields beyond the last header name are read past but cannot be asked for.
        named = false;
      } else {
        // Names are not mended, as they must equal the code's bytes in the text.
        names = ReadField(v, names, name + 1, kMergeNameMax, &names_ended, false);
        std::strcat(name, "\xBB");
      }
    } else {
      std::snprintf(name, sizeof name,
                    "\xAB"
                    "FIELD%d\xBB",
                    n);
    }
    bool ended = false;
    p = ReadField(v, p, value, kMergeValueMax, &ended, true);
    if (named && CompareNoCase(name, code) == 0) return;
    // Without a header, fields go by number under an English and a German name.
    if (!header) {
      std::snprintf(name, sizeof name,
                    "\xAB"
                    "FELD%d\xBB",
                    n);
      if (CompareNoCase(name, code) == 0) return;
    }
    // Drops the value of a field that did not match, so a failed search ends empty.
    value[0] = 0;
    if (ended) return;
  }
}

int32_t MergeNothingVisibleBefore(Paragraph* paragraph, TextLine* line, int32_t offset) {
  // Between 0x81 and 0x82 lies the hidden code; what follows 0x82 is the value and is visible. A
  // field with an empty value thus shows nothing, while one with Ann, or a space, makes the answer
  // 0.
  bool inside = false;
  for (TextLine* l = FirstLine(paragraph); l; l = LineOf(SListNext(l))) {
    const int32_t n = l == line ? std::min<int32_t>(offset, l->length) : l->length;
    for (int32_t i = 0; i < n; ++i) {
      const uint8_t c = l->start[i];
      if (c == kMergeFieldOpen)
        inside = true;
      else if (c == kMergeFieldValue)
        inside = false;
      else if (c != kMergeFieldClose && !inside)
        return 0;
    }
    if (l == line) break;
  }
  return 1;
}

void MergeScanStory(const uint8_t* record, TextStory* story) {
  if (!story || !story->document || !story->para_list) return;
  Scan sc{story->document, story, story->current_frame, record};
  // Searching goes on from the selection, so the scan has to begin at the front.
  CaretToStart(story, sc.frame);
  while (FindCode(sc)) {
    const std::string code = ReadSelection(story, kCodeRead, kMergeCodeMax);
    if (!Substitutable(code)) continue;
    char value[kMergeValueMax + 3] = {};
    if (IsOneOf(code.c_str(), kNextCodes)) {
      sc.skip = false;
      if (!sc.stopped) {
        ++sc.doc->merge_record;
        // If this was the last record, later field codes become empty but the scan is not stopped,
        // so a page that is partly filled can still be printed.
        sc.record = MergeFindRecord(sc.doc);
      }
    } else if (IsOneOf(code.c_str(), kSkipCodes)) {
      sc.skip = true;
      sc.blanks = 0;
    } else if (IsOneOf(code.c_str(), kEndSkipCodes)) {
      sc.skip = false;
    } else if (IsCondition(code.c_str())) {
      RunCondition(sc, code.c_str());
      // A condition may have changed the record, and it ends the skip block as :NEXT does.
      sc.skip = false;
    } else if (sc.record && !sc.stopped) {
      ++sc.fields;
      MergeFieldValue(sc.record, code.c_str(), value, sc.doc);
      // Values inside a skip block stay where they are until the first empty one.
      if (sc.skip && (value[0] == 0 || sc.blanks > 0)) CloseUpBlankLines(sc, value);
    }
    // Directives are replaced too, with an empty value: they vanish from the page and can still be
    // restored.
    Substitute(sc, code, value);
  }
  if (sc.stopped) {
    // MergePrintBegin adds one before looking, and record 0 is not found.
    sc.doc->merge_record = -1;
    // Stopped before a field was looked up, the story has nothing to print: the codes are put back
    // at once and the state makes MergePrintBegin answer 0.
    if (sc.fields == 0) {
      MergePrintEnd(1, sc.doc);
      sc.doc->merge_state = kMergeStopped;
      return;
    }
  }
  TextTrackSelection(story, sc.frame, 0, 0);
  CaretToStart(story, sc.frame);
}

void MergeRestoreFields(TextStory* story) {
  if (!story || !story->document || !story->para_list) return;
  Object* frame = story->current_frame;
  CaretToStart(story, frame);
  while (TextFind(kFieldPattern, 0, 0, 0, story, frame, 0)) {
    // A field built here has at most 3 + 511 + 253 = 767 bytes, so it is read whole.
    const std::string field = ReadSelection(story, kFieldRead, kFieldRead - 5);
    const size_t mark = field.find(static_cast<char>(kMergeFieldValue));
    if (field.empty() || mark == std::string::npos) continue;
    // Keeps what lies between 0x81 and 0x82: for «FIELD1» the mark is at 9, and 8 bytes from
    // position 1 are the code.
    ReplaceSelection(field.substr(1, mark - 1), story, frame);
  }
  TextTrackSelection(story, frame, 0, 0);
  CaretToStart(story, frame);
}

namespace {

void InstallFrameHandlers() { TextSetMergeHandlers(&MergeScanStory, &MergeRestoreFields); }

}  // namespace

void MergeSaveCarets(DocRecord* doc) { DocumentTextFramesSend(doc, kMsgRequest, 0, kRequestMergeStart); }
void MergeRestoreCarets(DocRecord* doc) { DocumentTextFramesSend(doc, kMsgRequest, 0, kRequestMergeRestore); }
void MergeRelayoutStories(DocRecord* doc) {
  DocumentTextFramesSend(doc, kMsgRequest, 0, kRequestMergeRelayout);
}

int32_t MergePrintBegin(int32_t advance, DocRecord* doc) {
  if (!doc) return 0;
  if (!advance) {
    // A record number already set means the merge has begun, so it is not put back to 1.
    if (doc->merge_record != 0) return 0;
    doc->merge_record = 1;
    return 1;
  }
  ++doc->merge_record;
  const uint8_t* record = MergeFindRecord(doc);
  // Past the last record the answer comes before a frame has been touched.
  if (!record) return 0;
  // The frames reach the scan and the restoring pass through these handlers, so they are set
  // before the message goes out.
  InstallFrameHandlers();
  // A «:NEXT» in one frame moves the frames after it on to the next record.
  DocumentTextFramesSend(doc, kMsgRequest, reinterpret_cast<intptr_t>(record), kFrameRequestMergeScan,
                         [doc](intptr_t) { return reinterpret_cast<intptr_t>(MergeFindRecord(doc)); });
  // The stop is used up here, so it does not carry over into a later merge.
  if (doc->merge_state == kMergeStopped) {
    doc->merge_state = kMergeOff;
    return 0;
  }
  return 1;
}

void MergePrintEnd(int32_t active, DocRecord* doc) {
  if (!active || !doc) return;
  InstallFrameHandlers();
  // Running this twice does no harm: restored codes no longer match the field pattern.
  DocumentTextFramesSend(doc, kMsgRequest, 0, kRequestMergeFieldsRestore);
  doc->merge_substituted = 0;
}

}  // namespace scrivane
