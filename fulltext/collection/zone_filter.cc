/*
 * Turns a character stream into text, tag, entity, zone and field tokens, guided by a ZoneSpec of
 * headers, elements and entities. The zone function parses the filter's options, builds the spec
 * and hangs a ZoneFilter on the stream; ZoneNext then serves tokens from a queue and calls Refill
 * when it runs dry. Refill takes a header, markup or plain text step, and each step reads through
 * Raw and Get and adds to the queue. Text collects in one pending run that is flushed ahead of
 * other tokens, and open elements sit on a stack that gathers their field values.
 */
#include "fulltext/collection/zone_filter.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_map>

#include "fulltext/runtime/args_parse.h"
#include "fulltext/runtime/config_tree.h"
#include "fulltext/runtime/control_file.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/msg_numbers.h"
#include "fulltext/runtime/str_util.h"

namespace {

// Shared by the whole process. Until it is installed, the HTML mode is refused, since that mode
// needs a conversion table.
ZoneCharmapFn g_charmap = nullptr;

constexpr size_t kTextChunk = 4096;    // text is handed on in chunks of this size and more
constexpr size_t kBufferKeep = 16384;  // buffers beyond this are cut back between documents
constexpr size_t kEntityNameMax = 64;  // longer "&name" runs stay text
// The split array in zone has two more slots than this, which leaves room for the closing null.
constexpr int kFilterArgsMax = 32;

// Accepts ASCII letters and digits whatever the locale, and is false for -1. A colon ends a name,
// so "<o:p>" is looked up as "o".
bool NameChar(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}
// The "#" lets a numeric reference such as "&#233;" be gathered like a name.
bool EntityChar(int c) { return NameChar(c) || c == '#'; }
bool Blank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Folds ASCII letters alone, so bytes above 127 in a name must match exactly.
std::string Lower(const std::string& s) {
  std::string out = s;
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Field values are kept on one line; a space replaces each line end, so the length does not
// change.
void NoLineEnds(std::string* s) {
  for (char& c : *s) {
    if (c == '\r' || c == '\n') c = ' ';
  }
}

// Owns its strings, because the source may reuse its buffers. Kind -1 marks the end of the
// document; on a zone token flag 0 opens and 1 closes.
struct QueuedToken {
  int kind;
  std::string text;
  int flag;
  std::string value;
};

// An element whose end tag has not come yet. Its text collects the field value and stays empty
// when field is false.
struct OpenElement {
  std::string name;
  bool field;
  std::string text;
};

// State of one filtered stream. The spec and the indexes last until close; the input and output
// parts start afresh with each document.
struct ZoneFilter {
  std::string filter_text;
  ZoneSpec spec;
  // Looked up by byte value and not freed here. Null unless the spec asks for conversion.
  const uint8_t* cp850 = nullptr;
  std::unordered_map<std::string, size_t> element_index;  // lower-case name
  std::unordered_map<std::string, size_t> header_index;   // lower-case name
  std::unordered_map<std::string, size_t> entity_index;   // name as written

  // Input.
  std::string pushback;         // read again from the back
  const char* below = nullptr;  // a text token of the stream below being read
  int32_t below_length = 0;
  int32_t below_at = 0;
  bool below_end = false;

  // Output.
  std::vector<QueuedToken> queue;
  // Tokens before this index have been handed out. The queue is emptied when the index reaches its
  // end, not token by token.
  size_t queue_head = 0;
  // Keeps alive the strings that out points to, so a token handed to the reader lasts until the
  // next ZoneNext call.
  QueuedToken current;
  CharToken out{};
  bool ended = false;  // -1 queued
  bool header_mode = false;

  // Innermost element at the back.
  std::vector<OpenElement> stack;
  std::string text;  // pending text run
  std::string work;  // tag and line buffer
};

// ---------------------------------------------------------------------------
// Built-in tables.

struct BuiltinItem {
  const char* name;
  bool ignore;
  bool field;
};

// The two marks are ignore and field: Subject gives a zone and a field, Cc a zone alone.
const BuiltinItem kMailHeaders[] = {
    {"To", false, true},  {"From", false, true}, {"Subject", false, true},      {"Date", false, true},
    {"Cc", false, false}, {"Bcc", false, false}, {"Organization", false, false}};
const BuiltinItem kNewsHeaders[] = {{"From", false, true},          {"Subject", false, true},
                                    {"Date", false, true},          {"Keywords", false, true},
                                    {"Organization", false, false}, {"Summary", false, false},
                                    {"Newsgroups", false, true}};
// These pass through as plain tags. An element missing from both lists does too, because the HTML
// mode leaves all_elements off; the entries still show in the dump.
const char* const kIgnoredElements[] = {"li",   "dl",      "dd",     "dt",     "ul",     "ol", "dir",
                                        "menu", "p",       "b",      "em",     "i",      "tt", "kbd",
                                        "u",    "isindex", "nextid", "strike", "strong", "br", "hr",
                                        "img",  "input",   "option", "select"};
const char* const kZoneElements[] = {"a",    "address", "body", "blockquote", "head",    "h1",
                                     "h2",   "h3",      "h4",   "h5",         "h6",      "html",
                                     "cite", "code",    "samp", "form",       "textarea"};
struct KeptEntity {
  const char* name;
  const char* replacement;
};
// Passed on as entity tokens in their written form. Entity never uses the replacement of a kept
// entry, but ZoneSpecWrite prints it.
const KeptEntity kKeptEntities[] = {{"amp", "&"},  {"lt", "<"},  {"gt", ">"},
                                    {"nbsp", " "}, {"shy", "-"}, {"quot", "\""}};
struct LetterEntity {
  const char* name;
  unsigned char code;
};
// Codes are ISO 8859-1 values. They enter the pending text as such and are converted with it, so
// eacute becomes cp850[233].
const LetterEntity kLetterEntities[] = {
    {"AElig", 198},  {"Aacute", 193}, {"Acirc", 194},  {"Agrave", 192}, {"Aring", 197},  {"Atilde", 195},
    {"Auml", 196},   {"Ccedil", 199}, {"ETH", 208},    {"Eacute", 201}, {"Ecirc", 202},  {"Egrave", 200},
    {"Euml", 203},   {"Iacute", 205}, {"Icirc", 206},  {"Igrave", 204}, {"Iuml", 207},   {"Ntilde", 209},
    {"Oacute", 211}, {"Ocirc", 212},  {"Ograve", 210}, {"Oslash", 216}, {"Otilde", 213}, {"Ouml", 214},
    {"THORN", 222},  {"Uacute", 218}, {"Ucirc", 219},  {"Ugrave", 217}, {"Uuml", 220},   {"Yacute", 221},
    {"aacute", 225}, {"acirc", 226},  {"aelig", 230},  {"agrave", 224}, {"aring", 229},  {"atilde", 227},
    {"auml", 228},   {"ccedil", 231}, {"eacute", 233}, {"ecirc", 234},  {"egrave", 232}, {"eth", 240},
    {"euml", 235},   {"iacute", 237}, {"icirc", 238},  {"igrave", 236}, {"iuml", 239},   {"ntilde", 241},
    {"oacute", 243}, {"ocirc", 244},  {"ograve", 242}, {"oslash", 248}, {"otilde", 245}, {"ouml", 246},
    {"szlig", 223},  {"thorn", 254},  {"uacute", 250}, {"ucirc", 251},  {"ugrave", 249}, {"uuml", 252},
    {"yacute", 253}, {"yuml", 255}};

// Sets every mode and empties the lists, so a spec applied later fully replaces an earlier one.
void SetMode(ZoneSpec* spec, bool header, bool markup, bool all_headers, bool all_elements, bool convert) {
  spec->header_start = header;
  spec->markup = markup;
  spec->all_headers = all_headers;
  spec->all_elements = all_elements;
  spec->convert = convert;
  spec->headers.clear();
  spec->elements.clear();
  spec->entities.clear();
  spec->owned = false;
}

template <size_t N>
void AddHeaders(ZoneSpec* spec, const BuiltinItem (&items)[N]) {
  for (const BuiltinItem& h : items) spec->headers.push_back({h.name, "", h.ignore, h.field, false});
}

// ---------------------------------------------------------------------------
// Zone specification files.

bool YesValue(const CdbNode* n) {
  // A flag without a value counts as yes, so a bare "/ignore" is enough; a value other than the
  // five below counts as no.
  if (n->count < 1 || n->values[0].text == nullptr) return true;
  const char* v = n->values[0].text;
  return strcasecmp(v, "yes") == 0 || strcasecmp(v, "y") == 0 || strcasecmp(v, "1") == 0 ||
         strcasecmp(v, "true") == 0 || strcasecmp(v, "on") == 0;
}

// Drops the leading slash, so "/field" and "field" compare alike; a null name gives an empty
// string.
const char* SubName(const CdbNode* n) {
  return n->name != nullptr && n->name[0] == '/' ? n->name + 1 : (n->name != nullptr ? n->name : "");
}

void ReadFlags(const CdbNode* key, ZoneSpecItem* item) {
  for (const CdbNode* c = key->child; c != nullptr; c = c->next) {
    if (strcasecmp(SubName(c), "ignore") == 0) item->ignore = YesValue(c);
    if (strcasecmp(SubName(c), "field") == 0) item->field = YesValue(c);
  }
}

// ---------------------------------------------------------------------------
// The filter.

ZoneFilter* Block(CharStream* stream) { return static_cast<ZoneFilter*>(stream->filter_block); }

// For names listed twice the first entry wins, since emplace leaves an existing key alone.
// Entities keep their case because Eacute and eacute differ. The indexes hold positions, so they
// must be rebuilt if the spec's lists change.
void BuildIndexes(ZoneFilter* z) {
  z->element_index.clear();
  z->header_index.clear();
  z->entity_index.clear();
  for (size_t i = 0; i < z->spec.elements.size(); i++)
    z->element_index.emplace(Lower(z->spec.elements[i].name), i);
  for (size_t i = 0; i < z->spec.headers.size(); i++)
    z->header_index.emplace(Lower(z->spec.headers[i].name), i);
  for (size_t i = 0; i < z->spec.entities.size(); i++) z->entity_index.emplace(z->spec.entities[i].name, i);
}

// The next byte of the stream below, or -1 at its end. Text tokens of the
// stream below are read byte by byte; other tokens go into the queue.
int Raw(Gsv* gsv, CharStream* stream, ZoneFilter* z) {
  // Returned characters come before new input, even after the source has ended.
  if (!z->pushback.empty()) {
    const int c = static_cast<unsigned char>(z->pushback.back());
    z->pushback.pop_back();
    return c;
  }
  for (;;) {
    if (z->below != nullptr) {
      if (z->below_at < z->below_length) return static_cast<unsigned char>(z->below[z->below_at++]);
      // The source is not called again before its text is used up, which matters because below
      // points into the source's own buffer.
      z->below = nullptr;
    }
    // The end is remembered, so the source is not asked again after it.
    if (z->below_end) return -1;
    CharStream* s = stream->source;
    // A missing source counts as an empty one.
    const int c = s != nullptr && s->next != nullptr ? s->next(gsv, s) : -1;
    if (c < 0) {
      z->below_end = true;
      return -1;
    }
    if (c < 256) return c;
    const auto* t = reinterpret_cast<const CharToken*>(s->exchange);
    if (c == 257 || c == 258 || c == 303 || c == 308) {
      // An empty text token is skipped and the loop asks for the next one.
      if (t != nullptr && t->text != nullptr && t->length > 0) {
        z->below = t->text;
        z->below_length = t->length;
        z->below_at = 0;
      }
      continue;
    }
    QueuedToken q{c, "", 0, ""};
    if (t != nullptr) {
      // A negative length means a null-terminated text. For the value below, a negative length
      // gives an empty string.
      if (t->text != nullptr)
        q.text.assign(t->text, t->length >= 0 ? static_cast<size_t>(t->length) : std::strlen(t->text));
      if (t->value != nullptr)
        q.value.assign(t->value, t->value_length >= 0 ? static_cast<size_t>(t->value_length) : 0);
      q.flag = t->flag;
    }
    z->queue.push_back(std::move(q));
  }
}

// The next character with CR LF and a lone CR read as LF.
int Get(Gsv* gsv, CharStream* stream, ZoneFilter* z) {
  const int c = Raw(gsv, stream, z);
  if (c != '\r') return c;
  // One character of lookahead tells CR LF from a lone CR. "\r\r\n" gives two line ends, because
  // the second CR is put back and pairs with its LF.
  const int n = Raw(gsv, stream, z);
  if (n >= 0 && n != '\n') z->pushback.push_back(static_cast<char>(n));
  return '\n';
}

void Unget(ZoneFilter* z, int c) {
  // Callers may hand back -1 without checking; Raw reports the end again by itself.
  if (c >= 0) z->pushback.push_back(static_cast<char>(c));
}
// Appended in reverse because Raw reads from the back: "ab" is stored as "ba" and comes out as a,
// then b.
void UngetText(ZoneFilter* z, const std::string& s) { z->pushback.append(s.rbegin(), s.rend()); }

void Convert(const ZoneFilter* z, std::string* s) {
  // Conversion is byte for byte, so lengths stay the same.
  if (!z->spec.convert || z->cp850 == nullptr) return;
  for (char& c : *s) c = static_cast<char>(z->cp850[static_cast<unsigned char>(c)]);
}

// Appends a text token to every open field element.
void Gather(ZoneFilter* z, const std::string& s) {
  for (OpenElement& e : z->stack) {
    // Nested fields each receive the text, so an outer field also holds what its inner elements
    // contain.
    if (!e.field || e.text.size() >= kZoneFieldMax) continue;
    // A value is cut at kZoneFieldMax: with 10 bytes of room and 25 arriving, the first 10 are
    // kept. The text token itself is not shortened.
    const size_t n = std::min(s.size(), kZoneFieldMax - e.text.size());
    const size_t from = e.text.size();
    e.text.append(s, 0, n);
    for (size_t i = from; i < e.text.size(); i++) {
      if (e.text[i] == '\r' || e.text[i] == '\n') e.text[i] = ' ';
    }
  }
}

void FlushText(ZoneFilter* z) {
  if (z->text.empty()) return;
  // Converted before gathering, so the field value and the text token hold the same bytes.
  Convert(z, &z->text);
  Gather(z, z->text);
  z->queue.push_back({kZoneTokText, std::move(z->text), 0, ""});
  // A moved-from string has no specified content, so it is cleared before reuse.
  z->text.clear();
}

void Queue(ZoneFilter* z, int kind, std::string text, int flag = 0, std::string value = std::string()) {
  // Puts the pending run in front of the new token, which keeps the output in input order.
  FlushText(z);
  // A kept entity enters field values as written: a title "A &amp; B" yields the value "A &amp;
  // B".
  if (kind == kZoneTokEntity) Gather(z, text);
  z->queue.push_back({kind, std::move(text), flag, std::move(value)});
}

// Closes the innermost element: the zone end first, then the field with its value. Callers flush
// pending text beforehand, since the element has left the stack here and Gather would no longer
// reach it.
void Pop(ZoneFilter* z) {
  OpenElement e = std::move(z->stack.back());
  z->stack.pop_back();
  Queue(z, kZoneTokZone, e.name, 1);
  if (e.field) Queue(z, kZoneTokField, e.name, 0, std::move(e.text));
}

void EndDocument(ZoneFilter* z) {
  // Flushed while the elements are still open, so the last text reaches their fields. Elements
  // without an end tag are then closed from the inside out.
  FlushText(z);
  while (!z->stack.empty()) Pop(z);
  z->queue.push_back({-1, "", 0, ""});
  z->ended = true;
}

// After "&".
void Entity(Gsv* gsv, CharStream* stream, ZoneFilter* z) {
  std::string name;
  int c = Get(gsv, stream, z);
  // Stops at 64 characters. A further name character then shows the run is too long, while a
  // semicolon in that place still completes the entity.
  while (c >= 0 && EntityChar(c) && name.size() < kEntityNameMax) {
    name.push_back(static_cast<char>(c));
    c = Get(gsv, stream, z);
  }
  if (name.empty() || (c >= 0 && EntityChar(c))) {  // no name, or too long a one: text
    Unget(z, c);
    z->text.push_back('&');
    z->text += name;
    return;
  }
  // The semicolon is optional. It is consumed when present; another character goes back to the
  // input.
  const bool semi = c == ';';
  if (!semi) Unget(z, c);
  const std::string written = "&" + name + (semi ? ";" : "");
  auto it = z->entity_index.find(name);
  if (it != z->entity_index.end()) {
    const ZoneSpecItem& e = z->spec.entities[it->second];
    // The keep mark is tested before ignore, so an entry with both is passed on as an entity
    // token.
    if (e.keep) {
      Queue(z, kZoneTokEntity, written);
    } else if (e.ignore) {
      z->text += written;
    } else {
      z->text += e.replacement;
    }
    return;
  }
  // The "#" is optional for a number, so "&65;" and "&#65;" both give "A".
  size_t i = name[0] == '#' ? 1 : 0;
  if (i < name.size()) {
    unsigned code = 0;
    for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; i++) {
      // Keeps the low 8 bits at each digit, so the number can't overflow: "&#321;" runs 3, 32, 321
      // and ends as 65. A result of 0 leaves the reference as text.
      code = (code * 10 + static_cast<unsigned>(name[i] - '0')) & 0xFF;
    }
    if (i == name.size() && code != 0) {
      z->text.push_back(static_cast<char>(code));
      return;
    }
  }
  // An unknown name stays in the text exactly as written.
  z->text += written;
}

// Gathers a tag up to its ">" into z->work (which holds its start); false at
// the end of input.
bool GatherTag(Gsv* gsv, CharStream* stream, ZoneFilter* z, bool quotes) {
  for (;;) {
    int c = Get(gsv, stream, z);
    // The caller then turns what was gathered into text, so an unfinished tag loses no characters.
    if (c < 0) return false;
    z->work.push_back(static_cast<char>(c));
    if (c == '>') return true;
    // Inside quotes a ">" does not end the tag, as in <a title="x>y">.
    if (quotes && (c == '"' || c == '\'')) {
      const int quote = c;
      for (;;) {
        c = Get(gsv, stream, z);
        if (c < 0) return false;
        z->work.push_back(static_cast<char>(c));
        // The character after a backslash is taken unseen, so an escaped quote does not close the
        // value.
        if (c == '\\') {
          c = Get(gsv, stream, z);
          if (c < 0) return false;
          z->work.push_back(static_cast<char>(c));
        } else if (c == quote) {
          break;
        }
      }
    }
  }
}

bool GatherComment(Gsv* gsv, CharStream* stream, ZoneFilter* z) {
  for (;;) {
    const int c = Get(gsv, stream, z);
    if (c < 0) return false;
    z->work.push_back(static_cast<char>(c));
    const size_t n = z->work.size();
    // The minimum of 7 is the length of "<!---->". It keeps the dashes of the opening from serving
    // as the closing too, so "<!-->" does not end the comment.
    if (c == '>' && n >= 7 && z->work[n - 2] == '-' && z->work[n - 3] == '-') return true;
  }
}

bool ElementIsZone(const ZoneFilter* z, const std::string& name, bool* field) {
  *field = false;
  auto it = z->element_index.find(name);
  // The name must already be in lower case. An unlisted element follows the default and never has
  // a field.
  if (it == z->element_index.end()) return z->spec.all_elements;
  const ZoneSpecItem& e = z->spec.elements[it->second];
  *field = e.field && !e.ignore;
  // An explicit ignore overrules all_elements and, in the line before, the field mark.
  return !e.ignore;
}

// After "<".
void Tag(Gsv* gsv, CharStream* stream, ZoneFilter* z) {
  // Collects the tag as written, so that it can be passed on whole or fall back to text.
  z->work.assign(1, '<');
  int c = Get(gsv, stream, z);
  if (c == '?' || c == '!') {
    z->work.push_back(static_cast<char>(c));
    bool closed;
    if (c == '!') {
      const int d1 = Get(gsv, stream, z);
      // Two characters decide between a comment, which ends at "-->", and another declaration,
      // which ends at the first ">".
      const int d2 = d1 == '-' ? Get(gsv, stream, z) : -1;
      if (d1 == '-' && d2 == '-') {
        z->work += "--";
        closed = GatherComment(gsv, stream, z);
      } else {
        // Handed back in reverse, so d1 is read first again. In "<!>" this lets GatherTag find the
        // ">".
        Unget(z, d2);
        Unget(z, d1);
        closed = GatherTag(gsv, stream, z, false);
      }
    } else {
      closed = GatherTag(gsv, stream, z, false);
    }
    if (!closed) {
      z->text += z->work;
      return;
    }
    Queue(z, kZoneTokTag, z->work);
    return;
  }
  bool end = false;
  if (c == '/') {
    end = true;
    z->work.push_back('/');
    c = Get(gsv, stream, z);
  }
  // In "a < b" the space after "<" is no name character, so the "<" stays text.
  if (c < 0 || !NameChar(c)) {  // not a tag: its text
    Unget(z, c);
    z->text += z->work;
    return;
  }
  const size_t name_at = z->work.size();
  while (c >= 0 && NameChar(c)) {
    z->work.push_back(static_cast<char>(c));
    c = Get(gsv, stream, z);
  }
  std::string name = Lower(z->work.substr(name_at));
  // The character may be the closing ">" itself, so GatherTag has to see it.
  Unget(z, c);
  if (!GatherTag(gsv, stream, z, true)) {
    z->text += z->work;
    return;
  }
  bool field = false;
  // Start and end tags of such elements both pass as plain tags and leave the stack alone.
  if (!ElementIsZone(z, name, &field)) {
    Queue(z, kZoneTokTag, z->work);
    return;
  }
  if (!end) {
    Queue(z, kZoneTokZone, name, 0);
    // Pushed after its zone token and before its tag token, so the start tag lies inside the zone.
    z->stack.push_back({name, field, std::string()});
    Queue(z, kZoneTokTag, z->work);
    return;
  }
  size_t at = z->stack.size();
  while (at > 0 && z->stack[at - 1].name != name) at--;
  // An end tag also closes the elements still open inside its own. With html, body and a open,
  // "</body>" finds at = 2 and pops a, then body. Without a match the stack is untouched.
  if (at > 0) {
    while (z->stack.size() >= at) Pop(z);
  }
  // The end tag comes after the zone end, outside the zone.
  Queue(z, kZoneTokTag, z->work);
}

void MarkupStep(Gsv* gsv, CharStream* stream, ZoneFilter* z) {
  for (;;) {
    const int c = Get(gsv, stream, z);
    if (c < 0) {
      EndDocument(z);
      return;
    }
    if (c == '&') {
      Entity(gsv, stream, z);
    } else if (c == '<') {
      // Text before a tag must be gathered while the stack still shows the elements it stood in.
      FlushText(z);
      Tag(gsv, stream, z);
    } else {
      z->text.push_back(static_cast<char>(c));
      // Short runs go on collecting, so neighbouring characters and replaced entities form one
      // text token.
      if (z->text.size() < kTextChunk) continue;
      FlushText(z);
    }
    // An entity or a failed tag may have added just text, and then reading goes on.
    if (z->queue.size() > z->queue_head) return;
  }
}

void TextStep(Gsv* gsv, CharStream* stream, ZoneFilter* z) {
  for (;;) {
    const int c = Get(gsv, stream, z);
    if (c < 0) {
      EndDocument(z);
      return;
    }
    z->text.push_back(static_cast<char>(c));
    // Here the run is passed on at 4097 bytes, one more than the chunk size.
    if (z->text.size() > kTextChunk) {
      FlushText(z);
      return;
    }
  }
}

// One line with its LF into `line`; false when nothing is left.
bool ReadLine(Gsv* gsv, CharStream* stream, ZoneFilter* z, std::string* line) {
  line->clear();
  for (;;) {
    const int c = Get(gsv, stream, z);
    // A last line without LF is still returned; the call after it gives false.
    if (c < 0) return !line->empty();
    line->push_back(static_cast<char>(c));
    if (c == '\n') return true;
  }
}

// An empty string counts as blank too.
bool BlankLine(const std::string& s) {
  for (char c : s) {
    if (!Blank(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Handles one header with its continuation lines. It may queue nothing and just switch header_mode
// off, after which Refill goes on with the body.
void HeaderStep(Gsv* gsv, CharStream* stream, ZoneFilter* z) {
  std::string& line = z->work;
  if (!ReadLine(gsv, stream, z, &line)) {
    z->header_mode = false;
    return;
  }
  // The blank line or first tag belongs to the body, so it is put back for the next step.
  if (BlankLine(line) || line[0] == '<') {
    z->header_mode = false;
    UngetText(z, line);
    return;
  }
  std::string next;
  while (ReadLine(gsv, stream, z, &next)) {
    if (BlankLine(next) || next[0] == '<') {
      // Header mode ends here, but the header already in line is still finished below.
      z->header_mode = false;
      UngetText(z, next);
      break;
    }
    // Not a continuation, so it is put back and starts the next header.
    if (next[0] != ' ' && next[0] != '\t') {
      UngetText(z, next);
      break;
    }
    // Continuation lines are joined with their line ends kept; the field value alone has them
    // replaced.
    line += next;
  }
  size_t n = 0;
  while (n < line.size() && NameChar(static_cast<unsigned char>(line[n]))) n++;
  bool zone = false, field = false;
  if (n > 0 && n < line.size() && line[n] == ':') {
    const std::string name = Lower(line.substr(0, n));
    auto it = z->header_index.find(name);
    if (it != z->header_index.end()) {
      const ZoneSpecItem& h = z->spec.headers[it->second];
      zone = !h.ignore;
      field = zone && h.field;
    } else {
      // A header missing from the list becomes a zone just when the spec names all headers, and
      // never a field.
      zone = z->spec.all_headers;
    }
    if (zone) {
      // The name, the colon and the character after it stay outside the zone. For "Subject: Hi\n"
      // n is 7 and head 9: "Subject: " is text and "Hi\n" the zone's content. The limit covers a
      // line that ends at the colon.
      const size_t head = std::min(line.size(), n + 2);
      Queue(z, kZoneTokText, line.substr(0, head));
      std::string rest = line.substr(head);
      Queue(z, kZoneTokZone, name, 0);
      if (!rest.empty()) Queue(z, kZoneTokText, rest);
      Queue(z, kZoneTokZone, name, 1);
      if (field) {
        // Done after the text token was queued, so the token keeps its line ends while the field
        // value becomes "Hi ".
        NoLineEnds(&rest);
        Queue(z, kZoneTokField, name, 0, std::move(rest));
      }
      return;
    }
  }
  // Ignored headers, unlisted ones and lines without a name and colon pass as plain text.
  Queue(z, kZoneTokText, line);
}

// Takes one step in the current mode. The queue may still be empty afterwards, so ZoneNext calls
// this in a loop.
void Refill(Gsv* gsv, CharStream* stream, ZoneFilter* z) {
  if (z->header_mode) {
    HeaderStep(gsv, stream, z);
  } else if (z->spec.markup) {
    MarkupStep(gsv, stream, z);
  } else {
    TextStep(gsv, stream, z);
  }
}

void CutBack(std::string* s) {
  // One huge tag or text run should not hold its memory for the rest of the stream. Smaller
  // buffers keep theirs for reuse.
  if (s->capacity() > kBufferKeep) {
    std::string fresh;
    fresh.reserve(kBufferKeep);
    s->swap(fresh);
  }
  s->clear();
}

void ResetBlock(ZoneFilter* z) {
  z->queue.clear();
  z->queue_head = 0;
  z->stack.clear();
  z->pushback.clear();
  CutBack(&z->text);
  CutBack(&z->work);
  z->below = nullptr;
  z->below_end = false;
  z->ended = false;
  // Each document begins with its headers again if the spec has them.
  z->header_mode = z->spec.header_start;
}

int ZoneNext(Gsv* gsv, CharStream* stream) {
  ZoneFilter* z = Block(stream);
  if (z == nullptr) return -1;
  // A cleared end flag after a finished document means that another one follows, so the state
  // starts over.
  if (z->ended && z->queue_head >= z->queue.size() && (stream->flags & kCharStreamEnd) == 0) ResetBlock(z);
  try {
    while (z->queue_head >= z->queue.size()) {
      if (z->ended) {
        stream->flags |= kCharStreamEnd;
        // Further calls after the end keep returning -1 until the flag is cleared.
        return -1;
      }
      // Emptied before refilling; the tokens in it have been handed out.
      z->queue.clear();
      z->queue_head = 0;
      Refill(gsv, stream, z);
    }
  } catch (const std::bad_alloc&) {
    MSG_push(gsv, kMsgError, kSlotNoMemory);
    z->queue.clear();
    z->queue_head = 0;
    z->stack.clear();
    // Failure also ends the document: this call returns -2 and later ones -1.
    z->ended = true;
    stream->flags |= kCharStreamEnd;
    return -2;
  }
  QueuedToken& q = z->queue[z->queue_head++];
  if (q.kind < 0) {
    stream->flags |= kCharStreamEnd;
    return -1;
  }
  // Moved out of the queue first, since the pointers set below must refer to strings that outlast
  // it.
  z->current = std::move(q);
  z->out =
      CharToken{z->current.kind, z->current.text.c_str(),  static_cast<int32_t>(z->current.text.size()),
                z->current.flag, z->current.value.c_str(), static_cast<int32_t>(z->current.value.size())};
  stream->exchange = reinterpret_cast<intptr_t>(&z->out);
  return z->current.kind;
}

// Deleting a null block does nothing, and clearing the pointer makes a second close harmless.
int ZoneClose(Gsv*, CharStream* stream) {
  delete Block(stream);
  stream->filter_block = nullptr;
  return 0;
}

int Refuse(Gsv* gsv, const char* text) {
  MSG_push(gsv, kMsgError, kMsgZoneFilter, text);
  return -2;
}

}  // namespace

void ZoneSpecHtml(ZoneSpec* spec) {
  // The one mode with conversion on, so it needs the character table.
  SetMode(spec, false, true, false, false, true);
  for (const char* e : kIgnoredElements) spec->elements.push_back({e, "", true, false, false});
  for (const char* e : kZoneElements) spec->elements.push_back({e, "", false, false, false});
  // The title is the single built-in HTML element with a field value.
  spec->elements.push_back({"title", "", false, true, false});
  for (const KeptEntity& e : kKeptEntities)
    spec->entities.push_back({e.name, e.replacement, false, false, true});
  for (const LetterEntity& e : kLetterEntities) {
    spec->entities.push_back({e.name, std::string(1, static_cast<char>(e.code)), false, false, false});
  }
}

void ZoneSpecMail(ZoneSpec* spec) {
  // Markup is off, so after the headers the body passes as plain text.
  SetMode(spec, true, false, false, false, false);
  AddHeaders(spec, kMailHeaders);
}

void ZoneSpecNews(ZoneSpec* spec) {
  SetMode(spec, true, false, false, false, false);
  AddHeaders(spec, kNewsHeaders);
}

// Makes a zone of each header, whatever its name, and no fields.
void ZoneSpecTraffic(ZoneSpec* spec) { SetMode(spec, true, false, true, false, false); }

int ZoneSpecRead(Gsv* gsv, const char* path, ZoneSpec* spec) {
  CdbNode* root = nullptr;
  if (CDB_create(gsv, &root, path) != 0) {
    MSG_push(gsv, kMsgError, kMsgZoneSpecRead, path);
    return -2;
  }
  const int r = CtlRead(gsv, root, path, 0, 0, nullptr);
  CdbNode* section = nullptr;
  // If the section appears more than once, the last one counts. After a failed read the loop is
  // skipped.
  for (CdbNode* n = root->child; r >= 0 && n != nullptr; n = n->next) {
    if (n->name != nullptr && strcasecmp(n->name, "zonespec") == 0) section = n;
  }
  if (r < 0 || section == nullptr) {
    CDB_free(gsv, root);
    MSG_push(gsv, kMsgError, kMsgZoneSpecRead, path);
    return -2;
  }
  // Built aside and moved over at the end, so a bad file leaves the caller's spec unchanged.
  ZoneSpec read;
  SetMode(&read, false, false, false, false, false);
  read.owned = true;
  bool any_header = false, any_element = false;
  int result = 0;
  for (CdbNode* n = section->child; n != nullptr; n = n->next) {
    if (n->name == nullptr) continue;
    const char* first = n->count >= 1 ? n->values[0].text : nullptr;
    const bool is_element = strcasecmp(n->name, "element") == 0;
    const bool is_header = strcasecmp(n->name, "header") == 0;
    if (is_element || is_header) {
      if (first == nullptr || first[0] == 0) {
        result = -2;
        MSG_push(gsv, kMsgError, kMsgZoneSpecRead, path);
        break;
      }
      (is_element ? any_element : any_header) = true;
      // A "*" sets the default for unlisted names and adds no entry of its own.
      if (std::strcmp(first, "*") == 0) {
        (is_element ? read.all_elements : read.all_headers) = true;
        continue;
      }
      ZoneSpecItem item{first, "", false, false, false};
      ReadFlags(n, &item);
      (is_element ? read.elements : read.headers).push_back(std::move(item));
    } else if (strcasecmp(n->name, "entity") == 0) {
      const char* second = n->count >= 2 ? n->values[1].text : nullptr;
      if (first == nullptr || first[0] == 0) {
        result = -2;
        MSG_push(gsv, kMsgError, kMsgZoneSpecRead, path);
        break;
      }
      ZoneSpecItem item{first, second != nullptr ? second : "", false, false, false};
      ReadFlags(n, &item);
      // An entity has no field value, so a field flag given for it is dropped.
      item.field = false;
      read.entities.push_back(std::move(item));
    }
    // "passtags" is accepted without effect; other keys are skipped.
  }
  // The items hold their own copies of the strings, so the tree can go before they are used.
  CDB_free(gsv, root);
  if (result != 0) return result;
  // The modes follow from the content: a header entry turns header mode on, an element or entity
  // entry turns markup on.
  read.header_start = any_header;
  read.markup = any_element || !read.entities.empty();
  *spec = std::move(read);
  return 0;
}

// Writes the form that ZoneSpecRead accepts. The keep mark has no line in it, and conversion shows
// just as a remark after the end.
void ZoneSpecWrite(const ZoneSpec& spec, std::string* out) {
  auto flags = [out](const ZoneSpecItem& item, bool with_field) {
    if (item.ignore) *out += "\t\t/ignore = yes\n";
    if (with_field && item.field) *out += "\t\t/field = yes\n";
  };
  *out += "$control: 1\nzonespec:\n{\n";
  if (spec.all_headers) *out += "\theader: *\n";
  for (const ZoneSpecItem& h : spec.headers) {
    *out += "\theader: " + h.name + "\n";
    flags(h, true);
  }
  *out += "\n";
  if (spec.all_elements) *out += "\telement: *\n";
  for (const ZoneSpecItem& e : spec.elements) {
    *out += "\telement: " + e.name + "\n";
    flags(e, true);
  }
  *out += "\n";
  for (const ZoneSpecItem& e : spec.entities) {
    *out += "\tentity: " + e.name + " \"" + e.replacement + "\"\n";
    flags(e, false);
  }
  *out += "}\n$$\n";
  if (spec.convert) *out += "# also, an internal conversion is done from ISO 8859 to code page 850\n";
}

void ZoneCharmapInstall(ZoneCharmapFn fn) { g_charmap = fn; }

int ZoneCharmapFind(Gsv* gsv, const char* name, const uint8_t** table) {
  *table = nullptr;
  // No installed function, a failed lookup and a null table all give -2.
  if (g_charmap == nullptr || g_charmap(gsv, name, table) != 0 || *table == nullptr) return -2;
  return 0;
}

int zone(Gsv* gsv, CharStream* stream) {
  const char* filter_text = stream->filter != nullptr ? stream->filter : "zone";
  // A copy, because the split takes a writable buffer. It must live until the options have been
  // read, as they may point into it.
  std::string words = filter_text;
  char* split[kFilterArgsMax + 2] = {};
  int count = 0;
  STR_splitargs(gsv, words.data(), split, &count, kFilterArgsMax);
  if (count < 1 || count > kFilterArgsMax) {
    return Refuse(gsv, filter_text);
  }
  // The values are read below by position, 0 for html up to 5 for config, so the order must not
  // change alone.
  static const ArgsOption kOptions[] = {{0, "html", kArgFlag}, {0, "email", kArgFlag},
                                        {0, "news", kArgFlag}, {0, "traffic", kArgFlag},
                                        {0, "dump", kArgFlag}, {0, "config", kArgFileName}};
  constexpr int kOptionCount = sizeof kOptions / sizeof kOptions[0];
  ArgsValue values[kOptionCount] = {};
  split[count] = nullptr;
  int argc = count;
  char** argv = split;
  // Just the filter's own name may remain once the options are taken out.
  if (ArgsParse(gsv, &argc, &argv, kOptionCount, kOptions, values) != 0 || argc != 1)
    return Refuse(gsv, filter_text);

  auto* z = new (std::nothrow) ZoneFilter;
  if (z == nullptr) {
    MSG_push(gsv, kMsgError, kSlotNoMemory);
    return -2;
  }
  try {
    z->filter_text = filter_text;
    // Without options each element becomes a zone, with no fields and no headers.
    SetMode(&z->spec, false, true, false, true, false);
    if (values[5].set != 0 && ZoneSpecRead(gsv, values[5].text(), &z->spec) != 0) {
      delete z;
      return Refuse(gsv, filter_text);
    }
    // Applied in this fixed order whatever the order of the words. Each replaces the spec
    // entirely, so with both html and email given, email wins, and both override a config file.
    if (values[0].set != 0) ZoneSpecHtml(&z->spec);
    if (values[1].set != 0) ZoneSpecMail(&z->spec);
    if (values[2].set != 0) ZoneSpecNews(&z->spec);
    if (values[3].set != 0) ZoneSpecTraffic(&z->spec);
    if (values[4].set != 0) {
      std::string dump;
      ZoneSpecWrite(z->spec, &dump);
      std::fputs(dump.c_str(), stdout);
      std::fflush(stdout);
      delete z;
      // Dumping only prints the spec. The error return keeps the stream from being opened.
      return -2;
    }
    if (z->spec.convert &&
        (g_charmap == nullptr || g_charmap(gsv, "8859", &z->cp850) != 0 || z->cp850 == nullptr)) {
      delete z;
      return Refuse(gsv, filter_text);
    }
    BuildIndexes(z);
  } catch (const std::bad_alloc&) {
    delete z;
    MSG_push(gsv, kMsgError, kSlotNoMemory);
    return -2;
  }
  // The block is attached after this succeeds, so until then it is deleted here and from then on
  // by ZoneClose.
  if (IofilterSetup(gsv, stream, nullptr, ZoneNext, 0) != 0) {
    delete z;
    return -2;
  }
  stream->filter_block = z;
  stream->close = ZoneClose;
  ResetBlock(z);
  return 0;
}

// Makes the filter ready for another document on the same stream, keeping the spec. The source is
// not touched, so the caller must reposition it.
int ZoneFilterReset(Gsv*, CharStream* stream) {
  ZoneFilter* z = Block(stream);
  if (z == nullptr) return -2;
  ResetBlock(z);
  stream->flags &= ~kCharStreamEnd;
  return 0;
}

// Makes the filter available by the name "zone"; the character table is installed separately.
void ZoneFilterInstall() { FilterSetSetup("zone", zone); }
