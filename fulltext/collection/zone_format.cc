/*
 * Turns a zone template into a list of entries and plays that list back as one stream of
 * characters and tokens. Parsing reads a configuration tree into linked ZoneSpecEntry records. A
 * ZoneStream then walks them with a small state machine, opening each entry's field, constant,
 * command output or file, through a filter if one is named, and wrapping the content in zone,
 * layout and format tokens. Row data is reached through the ZoneSource callbacks, so the stream
 * knows nothing of tables. The last part supplies such callbacks for one table and uses the same
 * machinery to build the text of compound fields.
 */
#include "fulltext/collection/zone_format.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "fulltext/collection/zone_filter.h"
#include "fulltext/runtime/config_tree.h"
#include "fulltext/runtime/control_file.h"
#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/fio_stream.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/msg_numbers.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/runtime/shared_lib.h"
#include "fulltext/runtime/str_expand.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"

namespace {

// The values from kField to kZoneEnd must stay consecutive: ParseSection tests them as a range and
// subtracts kField to get the entry kind, so kSystem (4) is stored as kind 2.
enum Code {
  kNone = 0,
  kField = 2,
  kConstant = 3,
  kSystem = 4,
  kFile = 5,
  kZoneBegin = 6,
  kZoneEnd = 7,
  kLeftMargin = 10,
  kRightMargin = 11,
  kTabsize = 12,
  kAlign = 13,
  kFill = 14,
  kWrap = 15,
  kRow = 20,
  kCol = 21,
  kDeltaRow = 22,
  kDeltaCol = 23,
  kFilter = 30,
  kCharmap = 31,
  kZone = 32,
};

struct KeyName {
  const char* name;
  Code code;
};
const KeyName kKeys[] = {{"field", kField},
                         {"constant", kConstant},
                         {"system", kSystem},
                         {"file", kFile},
                         {"zone-begin", kZoneBegin},
                         {"zone-end", kZoneEnd},
                         {"left-margin", kLeftMargin},
                         {"right-margin", kRightMargin},
                         {"tabsize", kTabsize},
                         {"align", kAlign},
                         {"fill", kFill},
                         {"wrap", kWrap},
                         {"row", kRow},
                         {"col", kCol},
                         {"delta-row", kDeltaRow},
                         {"delta-col", kDeltaCol},
                         {"filter", kFilter},
                         {"charmap", kCharmap},
                         {"zone", kZone}};

// Matching ignores case and one leading slash, so "/Field" and "field" give the same code. A null
// or unknown name gives kNone, which the callers pass over.
Code CodeOf(const char* name) {
  if (name == nullptr) return kNone;
  if (name[0] == '/') name++;
  for (const KeyName& k : kKeys) {
    if (strcasecmp(k.name, name) == 0) return k.code;
  }
  return kNone;
}

// Gives the first value, or an empty string when there is none, so callers can hand the result to
// strtol and strcasecmp without a null test.
const char* Value(const CdbNode* n) {
  return n->count >= 1 && n->values[0].text != nullptr ? n->values[0].text : "";
}

// An entry key's text: its values joined by blanks; for a command, a value
// holding blanks or quotes is quoted again so that it stays one word.
std::string EntryText(const CdbNode* n, bool command) {
  std::string text;
  for (int32_t i = 0; i < n->count; i++) {
    const char* v = n->values[i].text != nullptr ? n->values[i].text : "";
    if (i > 0) text += ' ';
    // An empty value counts as blank too: without quotes it would vanish when the command is split
    // into words again.
    const bool blank = std::strpbrk(v, " \t\n") != nullptr || v[0] == 0;
    if (command && (blank || std::strpbrk(v, "\"'") != nullptr)) {
      // A value that holds a double quote is wrapped in single quotes, so it"s becomes 'it"s';
      // other values get double quotes.
      const char quote = std::strchr(v, '"') == nullptr ? '"' : '\'';
      text += quote;
      text += v;
      text += quote;
    } else {
      text += v;
    }
  }
  return text;
}

// Any other text, the empty string included, means no.
bool Yes(const char* v) {
  return strcasecmp(v, "yes") == 0 || strcasecmp(v, "y") == 0 || strcasecmp(v, "1") == 0 ||
         strcasecmp(v, "true") == 0 || strcasecmp(v, "on") == 0;
}

// Applies a format key; false for a key that is not one.
bool ApplyFormat(Code code, const char* v, ZoneFormat* f) {
  // Numbers go through strtol, so text that does not start with a number is stored as 0.
  switch (code) {
    case kLeftMargin:
      f->left_margin = static_cast<int32_t>(std::strtol(v, nullptr, 10));
      return true;
    case kRightMargin:
      f->right_margin = static_cast<int32_t>(std::strtol(v, nullptr, 10));
      return true;
    case kTabsize:
      f->tabsize = static_cast<int32_t>(std::strtol(v, nullptr, 10));
      return true;
    // The stored number is the index in this table, so CENTER gives 2. An unknown word leaves the
    // alignment as it was, yet the key still counts as a format key.
    case kAlign: {
      static const char* const kAligns[] = {"LEFT", "RIGHT", "CENTER", "EVEN"};
      for (int i = 0; i < 4; i++) {
        if (strcasecmp(v, kAligns[i]) == 0) f->align = i;
      }
      return true;
    }
    case kFill:
      f->fill = Yes(v) ? 1 : 0;
      return true;
    case kWrap:
      // The field has the opposite sense to the key: "wrap yes" stores 0, so a zeroed format
      // wraps.
      f->no_wrap = Yes(v) ? 0 : 1;
      return true;
    default:
      return false;
  }
}

// "/a/b.x" gives "/a" and a bare "b.x" gives ".". A file in the root directory gives an empty
// string, which still works because ZoneFilterExpand appends the slash itself.
std::string DirOf(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash == nullptr ? std::string(".") : std::string(path, static_cast<size_t>(slash - path));
}

// Builds the entry list of one section; `path` names the file for messages
// and gives the directory that filter texts are expanded against.
int ParseSection(Gsv* gsv, const CdbNode* section, const char* path, ZoneSpecEntry** out) {
  *out = nullptr;
  ZoneFormat defaults{0, 0, 0, 0, 0, 0};
  bool default_set = false;
  // Format keys directly under the section are collected in a first pass, so they become defaults
  // for every entry even when they are written after it.
  for (const CdbNode* n = section->child; n != nullptr; n = n->next) {
    if (ApplyFormat(CodeOf(n->name), Value(n), &defaults)) default_set = true;
  }
  const std::string dir = DirOf(path);
  ZoneSpecEntry* head = nullptr;
  ZoneSpecEntry** tail = &head;
  const ZoneSpecEntry* previous = nullptr;
  int result = 0;
  for (const CdbNode* n = section->child; result == 0 && n != nullptr; n = n->next) {
    const Code code = CodeOf(n->name);
    // Drops the format keys already handled, unknown names, and keys that have meaning just inside
    // an entry.
    if (code < kField || code > kZoneEnd) continue;
    auto* e = new (std::nothrow) ZoneSpecEntry{};
    if (e == nullptr) {
      result = -2;
      break;
    }
    *tail = e;
    // The new entry is linked before it is filled in, so the error path can release it with the
    // rest of the list through head.
    tail = &e->next;
    e->kind = code - kField;
    e->text = EntryText(n, code == kSystem);
    // The entry starts from the section's defaults and its own format keys below overwrite single
    // members. A format record is sent later if either level set something.
    e->format = defaults;
    e->has_format = default_set;
    for (CdbNode* c = n->child; c != nullptr; c = c->next) {
      const Code sub = CodeOf(c->name);
      const char* v = Value(c);
      if (ApplyFormat(sub, v, &e->format)) {
        e->has_format = true;
        continue;
      }
      switch (sub) {
        case kRow:
        case kCol: {
          const long at = std::strtol(v, nullptr, 10);
          // Rows and columns are written from 1 and stored from 0, so "row 3" becomes 2. Zero,
          // negative and non-numeric values fail the whole parse; the break here leaves the
          // switch, and the test after it ends the loop.
          if (at < 1) {
            MSG_push(gsv, kMsgError, kMsgDftRow, path);
            result = -2;
            break;
          }
          (sub == kRow ? e->layout.row : e->layout.col) = static_cast<int32_t>(at - 1);
          e->has_layout = true;
          break;
        }
        case kDeltaRow:
        case kDeltaCol:
          (sub == kDeltaRow ? e->layout.delta_row : e->layout.delta_col) =
              static_cast<int32_t>(std::strtol(v, nullptr, 10));
          // Deltas are stored as written, with no shift and no lower limit, since they are
          // relative amounts.
          e->has_layout = true;
          break;
        case kFilter:
          // Expansion happens at parse time because the template's directory is known here and is
          // not kept in the entry.
          e->filter = ZoneFilterExpand(gsv, dir.c_str(), v);
          break;
        case kCharmap:
          if (ZoneCharmapFind(gsv, v, &e->charmap) != 0) {
            MSG_push(gsv, kMsgError, kMsgDftRead, path);
            result = -2;
          }
          break;
        case kZone:
          e->zone = v;
          // True when the entry just before this one names the same zone, ignoring case.
          // ZoneStreamNext uses it to keep one zone open across neighbours instead of ending and
          // restarting it.
          e->same_zone =
              previous != nullptr && !previous->zone.empty() && strcasecmp(previous->zone.c_str(), v) == 0;
          break;
        default:
          break;
      }
      if (result != 0) break;
    }
    previous = e;
  }
  // A failure releases the entries built so far, and the caller's pointer keeps the null it was
  // given at the start.
  if (result != 0) {
    ZoneSpecFree(head);
    return result;
  }
  *out = head;
  return 0;
}

int Parse(Gsv* gsv, const char* path, const char* section_name, ZoneSpecEntry** out) {
  *out = nullptr;
  CdbNode* root = nullptr;
  if (CDB_create(gsv, &root, path) != 0) {
    MSG_push(gsv, kMsgError, kMsgDftRead, path);
    return -2;
  }
  if (CtlRead(gsv, root, path, 0, 0, nullptr) < 0) {
    CDB_free(gsv, root);
    MSG_push(gsv, kMsgError, kMsgDftRead, path);
    return -2;
  }
  // If no child of the root has the wanted name, the root itself serves as the section, so a
  // template may list its entries at the top level.
  const CdbNode* section = root;
  for (CdbNode* n = root->child; n != nullptr; n = n->next) {
    if (n->name != nullptr && strcasecmp(n->name, section_name) == 0) {
      section = n;
      break;
    }
  }
  const int result = ParseSection(gsv, section, path, out);
  // The tree can go at this point because the entries hold their texts in strings of their own.
  CDB_free(gsv, root);
  return result;
}

// ---------------------------------------------------------------------------
// Streams an entry reads from.

struct TextSource {
  CharStream cs{};
  std::string text;
  size_t at = 0;
  // The cast to unsigned char keeps bytes from 128 up positive; as plain chars they could come out
  // negative and be taken for the end or a failure.
  static int Next(Gsv*, CharStream* s) {
    auto* t = static_cast<TextSource*>(s->data);
    return t->at < t->text.size() ? static_cast<unsigned char>(t->text[t->at++]) : -1;
  }
};

struct FileSource {
  CharStream cs{};
  std::FILE* file = nullptr;
  unsigned char buffer[8192];
  size_t length = 0, at = 0;
  static int Next(Gsv*, CharStream* s) {
    auto* f = static_cast<FileSource*>(s->data);
    // Refills the buffer once its bytes are used up. A missing file or a read of zero bytes gives
    // -1, and since at equals length again, a further call tries another read.
    if (f->at >= f->length) {
      f->length = f->file != nullptr ? std::fread(f->buffer, 1, sizeof f->buffer, f->file) : 0;
      f->at = 0;
      if (f->length == 0) return -1;
    }
    return f->buffer[f->at++];
  }
  ~FileSource() {
    if (file != nullptr) std::fclose(file);
  }
};

// Holds the stream block that FilterSelect fills in. WithFilter sets it up and InnerClose takes it
// down.
struct FilterHolder {
  CharStream cs{};
};

// A line stream over a temporary file that its close removes.
struct TempFileStream {
  CharStream cs{};
  FileSource file;
  std::string path;
  static int Close(Gsv*, CharStream* s) {
    auto* t = static_cast<TempFileStream*>(s->data);
    if (t->file.file != nullptr) std::fclose(t->file.file);
    // Cleared before the delete, because the FileSource destructor would otherwise close the same
    // file again.
    t->file.file = nullptr;
    ::unlink(t->path.c_str());
    delete t;
    return 0;
  }
};

// Copies a field's stream into `file`: its characters and the text of its
// text chunks. false when the stream fails or the file cannot be written.
bool CopyTextChunks(Gsv* gsv, CharStream* in, std::FILE* file) {
  unsigned char run[4096];
  size_t used = 0;
  bool ok = true;
  for (;;) {
    const int c = in->next(gsv, in);
    if (c < 0) {
      // By the stream convention used here, -1 is the normal end and any lower value is a failure.
      ok = c == -1;
      break;
    }
    if (c < 256) {
      run[used++] = static_cast<unsigned char>(c);
      // Characters gather in run and are written when it is full, which spares a write per
      // character.
      if (used == sizeof run && std::fwrite(run, 1, used, file) != used) return false;
      if (used == sizeof run) used = 0;
      continue;
    }
    const auto* t = reinterpret_cast<const CharToken*>(in->exchange);
    // Tokens other than text, and text tokens with nothing in them, add nothing to the file.
    if (c != kZoneTokText || t == nullptr || t->text == nullptr || t->length <= 0) continue;
    // Pending characters must go out before the chunk, or the file would hold them in the wrong
    // order. For "ab" followed by a chunk "cd", this writes "ab" first.
    if (std::fwrite(run, 1, used, file) != used) return false;
    used = 0;
    const size_t length = static_cast<size_t>(t->length);
    if (std::fwrite(t->text, 1, length, file) != length) return false;
  }
  return ok && std::fwrite(run, 1, used, file) == used;
}

}  // namespace

// The state of one pass over an entry list. The list belongs to the stream only if free_list is
// set. The members from inner to has_held describe the open entry and are reset by InnerClose;
// open_zone outlives an entry, since a zone may span several.
struct ZoneStream {
  ZoneSpecEntry* list = nullptr;
  bool free_list = false;
  ZoneSource source{};
  ZoneSpecEntry* current = nullptr;
  // 0 opens the entry, 1 begins its zone, 2 sends the layout, 3 the format, 4 the held text, 5
  // reads the input, 6 moves to the next entry.
  int state = 0;
  // The current entry's input.
  CharStream* inner = nullptr;  // what is read
  std::unique_ptr<TextSource> text_source;
  std::unique_ptr<FileSource> file_source;
  CharStream* field_stream = nullptr;
  std::unique_ptr<FilterHolder> filter;
  std::string temp_file;  // removed when the entry's input closes
  // Short text from an unfiltered field or constant, sent as a single token rather than character
  // by character.
  std::string held;
  bool has_held = false;
  // Name of the zone whose end token is still owed; empty when none is.
  std::string open_zone;
  // The token handed to the reader. Its pointers lead into token_text and token_value, so it is
  // valid until the next token is made.
  CharToken token{};
  std::string token_text, token_value;
  Gsv* gsv = nullptr;
};

namespace {

// Releases whatever the current entry opened. Each part is reset once released, so calling this
// twice, or after an open that stopped halfway, does no harm.
void InnerClose(Gsv* gsv, ZoneStream* z) {
  // The filter goes first because it reads from the source below it, and its argument string is
  // freed after the filter's own close has run.
  if (z->filter != nullptr) {
    if (z->filter->cs.close != nullptr) z->filter->cs.close(gsv, &z->filter->cs);
    HEAP_freeif(gsv, z->filter->cs.filter);
    z->filter.reset();
  }
  if (z->field_stream != nullptr && z->field_stream->close != nullptr)
    z->field_stream->close(gsv, z->field_stream);
  z->field_stream = nullptr;
  z->text_source.reset();
  z->file_source.reset();
  // Comes after file_source is reset, so the file is closed by the time its name is removed.
  if (!z->temp_file.empty()) ::unlink(z->temp_file.c_str());
  z->temp_file.clear();
  z->inner = nullptr;
  z->held.clear();
  z->has_held = false;
}

CharStream* NewText(ZoneStream* z, std::string text) {
  z->text_source = std::make_unique<TextSource>();
  z->text_source->text = std::move(text);
  z->text_source->cs.data = z->text_source.get();
  z->text_source->cs.next = TextSource::Next;
  return &z->text_source->cs;
}

// Returns null when the file cannot be opened; the caller picks the message.
CharStream* NewFile(ZoneStream* z, const char* path) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return nullptr;
  z->file_source = std::make_unique<FileSource>();
  z->file_source->file = f;
  z->file_source->cs.data = z->file_source.get();
  z->file_source->cs.next = FileSource::Next;
  return &z->file_source->cs;
}

// Puts the entry's filter chain over `input`; 0 or -2.
int WithFilter(Gsv* gsv, ZoneStream* z, CharStream* input) {
  // The bare input is what gets read unless a filter takes its place further down. If a step
  // fails, the holder stays in the stream and InnerClose cleans it up.
  z->inner = input;
  if (z->current->filter.empty()) return 0;
  z->filter = std::make_unique<FilterHolder>();
  z->filter->cs.filter = HEAP_strdup(gsv, gsv->heap, z->current->filter.c_str(), kColourDefault);
  if (z->filter->cs.filter == nullptr) return -2;
  z->filter->cs.source = input;
  if (FilterSelect(gsv, &z->filter->cs) != 0) return -2;
  // When FilterSelect succeeds but sets no next function, the input is read directly.
  if (z->filter->cs.next != nullptr) z->inner = &z->filter->cs;
  return 0;
}

// 0 means there is no such field, which is also the answer when the source has no type callback.
// Type 4 marks a stream field.
int FieldType(Gsv* gsv, ZoneStream* z, const char* name) {
  return z->source.type != nullptr ? z->source.type(gsv, z->source.list, z->source.row, name) : 0;
}

struct ExpandContext {
  ZoneStream* z;
  Gsv* gsv;
};

// Called by STR_expand for a field name inside a command. It returns 0 with the value in out, or
// -1 for an unknown field or a failed read. A stream field gives its file location when the source
// can supply one, so that a command receives a path rather than the content.
int FieldValue(Gsv* gsv, void* argument, const char* name, char* out, size_t room) {
  auto* c = static_cast<ExpandContext*>(argument);
  ZoneStream* z = c->z;
  const int type = FieldType(gsv, z, name);
  if (type == 0 || room == 0) return -1;
  const int size = static_cast<int>(room > kZoneEntryText ? kZoneEntryText : room);
  int r = -2;
  if (type == 4 && z->source.file_name != nullptr) {
    r = z->source.file_name(gsv, z->source.list, z->source.row, name, out, size);
  } else if (z->source.text != nullptr) {
    r = z->source.text(gsv, z->source.list, z->source.row, name, out, size);
  }
  if (r < 0) return -1;
  // Ends the value at its reported length, or at the last byte if it filled the buffer: with size
  // 10, a length of 4 puts the zero at index 4 and a length of 10 puts it at index 9.
  out[r < size ? r : size - 1] = 0;
  return 0;
}

// Reports the command and returns -2, so the refusals in OpenCommand share one message and one
// result.
int Refused(Gsv* gsv, const std::string& command) {
  MSG_push(gsv, kMsgError, kMsgDftCommand, command.c_str());
  return -2;
}

// Runs a "system" entry; 0 with its output as the entry's input, or -2.
int OpenCommand(Gsv* gsv, ZoneStream* z) {
  const std::string& command = z->current->text;
  // Tested before anything else, so with commands disabled no temporary name is made and nothing
  // is expanded.
  if (!gsv->allow_commands) return Refused(gsv, command);
  const char* made = IO_tmpname_default(gsv);
  // A name that does not fit is turned down here, since snprintf below would cut it short and a
  // different file would be used.
  if (made == nullptr || made[0] == 0 || std::strlen(made) >= kPathMax) return Refused(gsv, command);
  char temp[kPathMax];
  std::snprintf(temp, sizeof temp, "%s", made);
  // Recorded at once so that InnerClose removes the file even when a later step fails.
  z->temp_file = temp;
  // The template's words first; each value lands inside one word.
  std::vector<char> words(command.begin(), command.end());
  words.push_back(0);
  char* split[kEngMaxArgs + 1];
  const int count = ENG_splitargs(words.data(), split, kEngMaxArgs);
  if (count <= 0) return Refused(gsv, command);
  std::vector<std::string> expanded;
  size_t total = 0;
  ExpandContext context{z, gsv};
  for (int i = 0; i < count; i++) {
    std::vector<char> out(kZoneCommandMax + 1);
    if (STR_expand(gsv, split[i], out.data(), out.size(), temp, nullptr, FieldValue, &context) < 0) {
      return Refused(gsv, command);
    }
    expanded.emplace_back(out.data());
    total += expanded.back().size() + 1;
  }
  // Total counts one separator after every word, and the last one is not needed: "cat" and "a.txt"
  // add up to 4 + 6 = 10, for a command of 9 characters.
  if (total - 1 > kZoneCommandMax) return Refused(gsv, command);
  std::vector<char*> argv;
  // The pointers are taken after expanded has stopped growing; growth could move the strings and
  // leave earlier pointers dangling.
  for (std::string& w : expanded) argv.push_back(w.data());
  argv.push_back(nullptr);
  if (ENG_systemv(gsv, argv.data(), -1) != 0) return Refused(gsv, command);
  CharStream* out = NewFile(z, temp);
  if (out == nullptr) return Refused(gsv, command);
  return WithFilter(gsv, z, out);
}

// Whether a stream field's location is the document's gateway stream.
bool GatewayStreamField(Gsv* gsv, ZoneStream* z, const char* name) {
  if (z->source.file_name == nullptr) return false;
  // Has room for one character more than the name being looked for, so a longer location still
  // differs from it even if it is cut to fit.
  char location[sizeof kZoneGatewayStream + 1] = {};
  const int n = z->source.file_name(gsv, z->source.list, z->source.row, name, location, sizeof location);
  return n == static_cast<int>(sizeof kZoneGatewayStream - 1) &&
         std::strcmp(location, kZoneGatewayStream) == 0;
}

// Opens the current entry's input: 0 opened, 1 nothing to read, -2 failure.
int OpenEntry(Gsv* gsv, ZoneStream* z) {
  ZoneSpecEntry* e = z->current;
  // A filter needs a stream to read from, so filtered text is wrapped in a TextSource below, while
  // unfiltered text is held and sent whole.
  const bool filtered = !e->filter.empty();
  switch (e->kind) {
    case kZoneEntryField: {
      const int type = FieldType(gsv, z, e->text.c_str());
      if (type == 0) {
        MSG_push(gsv, kMsgError, kMsgDftField, e->text.c_str(), static_cast<int>(z->source.row));
        return -2;
      }
      // A stream field, or any field with a filter: the field's stream.
      if (type == 4 || (filtered && z->source.stream != nullptr)) {
        CharStream* s = nullptr;
        int opened = -2;
        // A gateway stream is first copied in full to a temporary file and read back from there;
        // other streams are read straight from the source.
        if (type == 4 && GatewayStreamField(gsv, z, e->text.c_str())) {
          opened = ZoneFieldTempStream(gsv, &s, &z->source, e->text.c_str());
        } else if (z->source.stream != nullptr) {
          opened = z->source.stream(gsv, z->source.list, z->source.row, e->text.c_str(), &s);
        }
        if (opened != 0 || s == nullptr) {
          MSG_push(gsv, kMsgError, kMsgDftField, e->text.c_str(), static_cast<int>(z->source.row));
          return -2;
        }
        // Stored before the filter is set up, so that InnerClose closes the field's stream if the
        // filter cannot be opened.
        z->field_stream = s;
        return WithFilter(gsv, z, s);
      }
      std::vector<char> buffer(kZoneEntryText);
      const int n = z->source.text != nullptr
                        ? z->source.text(gsv, z->source.list, z->source.row, e->text.c_str(), buffer.data(),
                                         static_cast<int>(buffer.size()))
                        : -2;
      if (n < 0) {
        MSG_push(gsv, kMsgError, kMsgDftField, e->text.c_str(), static_cast<int>(z->source.row));
        return -2;
      }
      // The callback may report more than fits in the buffer, so the length is capped at
      // kZoneEntryText - 1. The next line then cuts the text at its first zero byte, if it has
      // one.
      std::string text(buffer.data(), static_cast<size_t>(std::min(n, static_cast<int>(kZoneEntryText) - 1)));
      text.resize(std::strlen(text.c_str()));
      if (filtered) return WithFilter(gsv, z, NewText(z, std::move(text)));
      // An empty value returns 1, which makes ZoneStreamNext skip the entry's zone, layout and
      // format tokens along with its text.
      if (text.empty()) return 1;
      z->held = std::move(text);
      z->has_held = true;
      return 0;
    }
    case kZoneEntryConstant: {
      // Constants obey the same length limit as field texts; anything beyond it is cut off.
      std::string text = e->text.substr(0, kZoneEntryText - 1);
      if (filtered) return WithFilter(gsv, z, NewText(z, std::move(text)));
      if (text.empty()) return 1;
      z->held = std::move(text);
      z->has_held = true;
      return 0;
    }
    case kZoneEntrySystem:
      return OpenCommand(gsv, z);
    case kZoneEntryFile: {
      CharStream* s = NewFile(z, e->text.c_str());
      if (s == nullptr) {
        MSG_push(gsv, kMsgError, kMsgDftField, e->text.c_str(), static_cast<int>(z->source.row));
        return -2;
      }
      return WithFilter(gsv, z, s);
    }
    default:
      return 1;
  }
}

// The argument must be from 0 to 255 because it indexes the character map. Mapping comes first,
// then control characters other than tab and newline become blanks, so a carriage return (13) is
// sent as 32. With a filter on the entry they pass unchanged.
int MapChar(const ZoneSpecEntry* e, int c) {
  if (e->charmap != nullptr) c = e->charmap[c];
  if (c < 32 && c != '\t' && c != '\n' && e->filter.empty()) c = ' ';
  return c;
}

void MapText(const ZoneSpecEntry* e, std::string* s) {
  for (char& c : *s) c = static_cast<char>(MapChar(e, static_cast<unsigned char>(c)));
}

int Yield(ZoneStream* z, int kind, const std::string& text, int flag) {
  // The text is copied into the stream because callers pass locals and temporaries that are gone
  // by the time the reader looks at the token.
  z->token_text = text;
  z->token_value.clear();
  z->token = CharToken{kind, z->token_text.c_str(),  static_cast<int32_t>(z->token_text.size()),
                       flag, z->token_value.c_str(), 0};
  return kind;
}

int YieldRecord(ZoneStream* z, int kind, const void* record, size_t size) {
  z->token_text.clear();
  // Layout and format records travel as raw bytes in the token's value with an explicit size,
  // since they may contain zero bytes. The text part stays empty.
  z->token_value.assign(static_cast<const char*>(record), size);
  z->token = CharToken{kind, z->token_text.c_str(), 0, 0, z->token_value.data(), static_cast<int32_t>(size)};
  return kind;
}

// Tokens whose characters go through the entry's character map in ZoneStreamNext and whose text
// CompoundOpen collects.
bool TextToken(int kind) {
  return kind == 257 || kind == 258 || kind == 303 || kind == 304 || kind == 308 || kind == 310 ||
         kind == 340;
}

}  // namespace

int ZoneSpecParse(Gsv* gsv, const char* path, ZoneSpecEntry** out) { return Parse(gsv, path, "dft", out); }

int ZoneSpecParseCompound(Gsv* gsv, const char* path, ZoneSpecEntry** out) {
  return Parse(gsv, path, "compound", out);
}

// Walks the list in a loop instead of recursing, so its length does not affect stack use. An empty
// list is accepted.
void ZoneSpecFree(ZoneSpecEntry* list) {
  while (list != nullptr) {
    ZoneSpecEntry* next = list->next;
    delete list;
    list = next;
  }
}

std::string ZoneFilterExpand(Gsv* gsv, const char* style_dir, const char* filter) {
  std::string text = filter != nullptr ? filter : "";
  if (text.size() < 4 || strncasecmp(text.c_str(), "zone", 4) != 0) return text;
  char found[kPathMax] = {};
  const std::string base = std::string(style_dir != nullptr ? style_dir : ".") + "/";
  if (IO_findfile(gsv, base.c_str(), "style.zon", found, 1) != 0) return text;
  // Inserts the style file found beside the template and keeps the remaining arguments: with
  // /s/style.zon found, "zone -html" becomes "zone -config /s/style.zon -html". Other filters, and
  // a zone filter with no style file found, come back unchanged.
  return "zone -config " + std::string(found) + text.substr(4);
}

int ZoneFieldTempStream(Gsv* gsv, CharStream** out, const ZoneSource* source, const char* field) {
  *out = nullptr;
  CharStream* in = nullptr;
  if (source == nullptr || source->stream == nullptr ||
      source->stream(gsv, source->list, source->row, field, &in) != 0 || in == nullptr) {
    return -2;
  }
  // The source's stream is needed just for the copy, so every path after this point closes it,
  // whether the copy worked or not.
  auto close_in = [&]() {
    if (in->close != nullptr) in->close(gsv, in);
  };
  const char* made = IO_tmpname_default(gsv);
  if (made == nullptr || made[0] == 0) {
    close_in();
    return -2;
  }
  auto* t = new (std::nothrow) TempFileStream;
  if (t == nullptr) {
    ::unlink(made);
    close_in();
    return -2;
  }
  t->path = made;
  std::FILE* file = std::fopen(t->path.c_str(), "wb");
  const bool copied = file != nullptr && CopyTextChunks(gsv, in, file);
  close_in();
  // Buffered data may reach the disk only at the close, so a failed close counts as a failed copy;
  // the null pointer carries that to the next test.
  if (file != nullptr && std::fclose(file) != 0) file = nullptr;
  if (!copied || file == nullptr || (t->file.file = std::fopen(t->path.c_str(), "rb")) == nullptr) {
    ::unlink(t->path.c_str());
    delete t;
    return -2;
  }
  t->cs.data = t;
  t->cs.next = [](Gsv* g, CharStream* s) {
    auto* self = static_cast<TempFileStream*>(s->data);
    return FileSource::Next(g, &self->file.cs);
  };
  // FileSource::Next finds its object through data, so the inner block needs its own pointer
  // besides the one the outer block uses.
  t->file.cs.data = &t->file;
  // From here the returned stream owns the temporary file, and closing it closes and removes the
  // file and deletes the object.
  t->cs.close = TempFileStream::Close;
  *out = &t->cs;
  return 0;
}

// The source block is copied, so the caller's may be a local, but the list it points to must
// outlive the stream. With free_list set, the entries pass to the stream on success; on failure
// they stay with the caller.
int ZoneStreamNew(Gsv* gsv, ZoneStream** out, ZoneSpecEntry* list, int free_list, const ZoneSource* source) {
  *out = nullptr;
  auto* z = new (std::nothrow) ZoneStream;
  if (z == nullptr) return -2;
  z->list = list;
  z->free_list = free_list != 0;
  if (source != nullptr) z->source = *source;
  z->gsv = gsv;
  z->current = list;
  *out = z;
  return 0;
}

// Goes back to the first entry, dropping any open input and any owed zone end. It also revives a
// stream that has ended or failed, since both leave current null.
int ZoneStreamReset(Gsv* gsv, ZoneStream* z) {
  InnerClose(gsv, z);
  z->current = z->list;
  z->state = 0;
  z->open_zone.clear();
  return 0;
}

// Returns a character below 256, a token code from 256 up whose details ZoneStreamToken gives, -1
// at the end, or -2 on failure. Each state sets its successor before it yields, so the next call
// carries on from there. After a failure current is null, and further calls return -1.
int ZoneStreamNext(Gsv* gsv, ZoneStream* z) {
  try {
    for (;;) {
      ZoneSpecEntry* e = z->current;
      if (e == nullptr) return -1;
      switch (z->state) {
        case 0: {
          // Explicit zone marks have no input to open: they become one token, with flag 1 for an
          // end, and the state stays 0 for the next entry.
          if (e->kind == kZoneEntryBegin || e->kind == kZoneEntryEnd) {
            z->current = e->next;
            return Yield(z, kZoneTokZone, e->text, e->kind == kZoneEntryEnd ? 1 : 0);
          }
          const int r = OpenEntry(gsv, z);
          if (r < 0) {
            InnerClose(gsv, z);
            z->current = nullptr;
            return -2;
          }
          if (r == 1) {
            // Goes through state 6 rather than straight to the next entry, so a zone left open by
            // earlier entries can still be ended.
            z->state = 6;
            continue;
          }
          z->state = 1;
          // Sent ahead of the zone's begin token when the entry moves to another row. Because rows
          // are stored from 0, "row 1" does not trigger it but "row 2" does.
          if (e->has_layout && (e->layout.row != 0 || e->layout.delta_row != 0)) {
            return Yield(z, kZoneTokLayoutStart, "", 0);
          }
          continue;
        }
        case 1:
          z->state = 2;
          if (!e->zone.empty() && !e->same_zone) {
            z->open_zone = e->zone;
            return Yield(z, kZoneTokZone, e->zone, 0);
          }
          continue;
        case 2:
          z->state = 3;
          if (e->has_layout) return YieldRecord(z, kZoneTokLayout, &e->layout, sizeof e->layout);
          continue;
        case 3:
          z->state = 4;
          if (e->has_format) return YieldRecord(z, kZoneTokFormat, &e->format, sizeof e->format);
          continue;
        case 4:
          z->state = 5;
          if (z->has_held) {
            std::string text = std::move(z->held);
            z->has_held = false;
            MapText(e, &text);
            return Yield(z, kZoneTokText, text, 0);
          }
          continue;
        case 5: {
          // Held text leaves no input stream, so such an entry is finished here.
          if (z->inner == nullptr) {
            z->state = 6;
            continue;
          }
          const int c = z->inner->next(gsv, z->inner);
          if (c < 0) {
            // The input is closed on a normal end as well as on a failure; an end leads to the
            // next entry, while a failure stops the whole stream.
            InnerClose(gsv, z);
            if (c < -1) {
              z->current = nullptr;
              return -2;
            }
            z->state = 6;
            continue;
          }
          if (c < 256) return MapChar(e, c);
          const auto* t = reinterpret_cast<const CharToken*>(z->inner->exchange);
          // Copies are taken because the inner stream owns the token's memory and the character
          // map changes the bytes.
          std::string text, value;
          int flag = 0;
          if (t != nullptr) {
            if (t->text != nullptr && t->length > 0) text.assign(t->text, static_cast<size_t>(t->length));
            if (t->value != nullptr && t->value_length > 0)
              value.assign(t->value, static_cast<size_t>(t->value_length));
            flag = t->flag;
          }
          if (TextToken(c)) {
            // Code 340 carries its characters in the value part, the other text tokens in the text
            // part.
            MapText(e, c == 340 ? &value : &text);
          }
          Yield(z, c, text, flag);
          // Must follow Yield, which empties the value and points the token at it; the pointer and
          // length are then set again for the new content.
          z->token_value = std::move(value);
          z->token.value = z->token_value.c_str();
          z->token.value_length = static_cast<int32_t>(z->token_value.size());
          return c;
        }
        default: {  // 6: the next entry
          ZoneSpecEntry* next = e->next;
          z->current = next;
          z->state = 0;
          // The zone ends unless the next entry continues it. With two neighbouring entries in
          // zone "title" and a third without one, the begin token precedes the first and the end
          // token follows the second.
          if (!z->open_zone.empty() && (next == nullptr || !next->same_zone)) {
            const std::string name = std::move(z->open_zone);
            // A moved-from string has no guaranteed content, and a name left behind would produce
            // a second end token, so it is cleared explicitly.
            z->open_zone.clear();
            return Yield(z, kZoneTokZone, name, 1);
          }
          continue;
        }
      }
    }
  } catch (const std::bad_alloc&) {
    MSG_push(gsv, kMsgError, kSlotNoMemory);
    InnerClose(gsv, z);
    z->current = nullptr;
    return -2;
  }
}

// Describes the latest token, not the latest character: a return value below 256 leaves it
// untouched.
const CharToken* ZoneStreamToken(const ZoneStream* z) { return &z->token; }

void ZoneStreamClose(Gsv* gsv, ZoneStream* z) {
  if (z == nullptr) return;
  InnerClose(gsv, z);
  if (z->free_list) ZoneSpecFree(z->list);
  delete z;
}

int ZoneSpecParseSection(Gsv* gsv, const CdbNode* section, const char* path, ZoneSpecEntry** out) {
  *out = nullptr;
  // No section is not an error: the result is an empty list, and a stream over it ends at once.
  if (section == nullptr) return 0;
  return ParseSection(gsv, section, path != nullptr ? path : "", out);
}

// ---------------------------------------------------------------------------
// "_compound" value streams: the zone stream reads the row's other fields of
// the same table.

namespace {

// Maps the table's field kinds to the codes the zone stream expects: 0 for no such field, 4 for
// dispatch and compound fields, which are read as streams, and 2 for the rest.
int TableType(Gsv* gsv, void* list, int32_t, const char* name) {
  auto* table = static_cast<SdbTable*>(list);
  const int field = SdbFieldFind(gsv, table, name);
  if (field < 0) return 0;
  const int kind = SdbFieldType(gsv, table, field) & 0x0F;
  return kind == kSdbDispatch || kind == kSdbCompound ? 4 : 2;
}

int TableLocation(Gsv* gsv, void* list, int32_t row, const char* name, char* out, int size) {
  auto* table = static_cast<SdbTable*>(list);
  const int field = SdbFieldFind(gsv, table, name);
  if (field < 0 || size <= 0 || SdbFieldLocation(gsv, table, field, row, out, size) != 0) return -2;
  // Limited to size, so the count stays within the buffer even if no terminating zero was written.
  return static_cast<int>(strnlen(out, static_cast<size_t>(size)));
}

int TableText(Gsv* gsv, void* list, int32_t row, const char* name, char* out, int size) {
  auto* table = static_cast<SdbTable*>(list);
  const int field = SdbFieldFind(gsv, table, name);
  if (field < 0 || size <= 0 || SdbFieldToText(gsv, table, field, row, out, size, 0) != 0) return -2;
  return static_cast<int>(strnlen(out, static_cast<size_t>(size)));
}

struct TableFieldStream {
  CharStream cs{};
  InStream* in = nullptr;
};

int TableStream(Gsv* gsv, void* list, int32_t row, const char* name, CharStream** out) {
  auto* table = static_cast<SdbTable*>(list);
  const int field = SdbFieldFind(gsv, table, name);
  void* opened = nullptr;
  if (field < 0 || SdbFieldStream(gsv, &opened, table, field, row, 0) != 0 || opened == nullptr) return -2;
  auto* s = new (std::nothrow) TableFieldStream;
  // The opened input has no owner yet, so it is released here; afterwards the close function below
  // frees both it and the wrapper.
  if (s == nullptr) {
    InStreamFree(gsv, static_cast<InStream*>(opened));
    return -2;
  }
  s->in = static_cast<InStream*>(opened);
  s->cs.data = s;
  s->cs.next = [](Gsv*, CharStream* c) { return InStreamGetc(static_cast<TableFieldStream*>(c->data)->in); };
  s->cs.close = [](Gsv* g, CharStream* c) {
    auto* self = static_cast<TableFieldStream*>(c->data);
    InStreamFree(g, self->in);
    delete self;
    return 0;
  };
  *out = &s->cs;
  return 0;
}

// Compound fields that name compound fields: nesting deeper than this (a
// section naming its own field, or a cycle) fails instead of recursing.
constexpr int kCompoundDepth = 8;
int g_compound_depth = 0;  // the engine runs one task a thread

// Counts through its constructor and destructor, so each return from CompoundOpen, early or not,
// lowers the depth again.
struct DepthGuard {
  DepthGuard() { g_compound_depth++; }
  ~DepthGuard() { g_compound_depth--; }
};

// The text of every entry in order: characters and the text of text tokens.
int CompoundOpen(Gsv* gsv, InStream** out, SdbTable* table, const CdbNode* section, int32_t row) {
  *out = nullptr;
  const DepthGuard depth;
  // The current call is already counted, so eight nested opens pass and the ninth fails.
  if (g_compound_depth > kCompoundDepth) return -2;
  ZoneSpecEntry* list = nullptr;
  if (ZoneSpecParseSection(gsv, section, SdbGetPath(gsv, table), &list) != 0) return -2;
  const ZoneSource source{table, row, TableType, TableLocation, TableText, TableStream};
  ZoneStream* stream = nullptr;
  if (ZoneStreamNew(gsv, &stream, list, 1, &source) != 0) {
    // The stream was not created, so the list is still owned here; after success ZoneStreamClose
    // frees it.
    ZoneSpecFree(list);
    return -2;
  }
  std::string text;
  int c = 0;
  try {
    while ((c = ZoneStreamNext(gsv, stream)) >= 0) {
      if (c < 256) {
        text.push_back(static_cast<char>(c));
        continue;
      }
      const CharToken* t = ZoneStreamToken(stream);
      // Zone, layout and format tokens are left out, so the markers around an entry do not show up
      // in the compound value.
      if (c != kZoneTokField && c != kZoneTokZone && TextToken(c) && t->text != nullptr && t->length > 0) {
        text.append(t->text, static_cast<size_t>(t->length));
      }
    }
  } catch (const std::bad_alloc&) {
    // Covers growth of the collected text; ZoneStreamNext deals with its own memory failures.
    // Setting c lets the stream be closed below before the failure is returned.
    c = -2;
  }
  ZoneStreamClose(gsv, stream);
  // Text gathered before a failure is dropped, so the caller gets the complete value or none.
  if (c != -1) return -2;
  return InStreamText(gsv, out, text.data(), static_cast<uint32_t>(text.size()));
}

}  // namespace

// Registers CompoundOpen with the table layer, which calls it to open compound fields. Such a
// field may name another one in its section, and that is how the nesting limited above arises.
void ZoneCompoundInstall() { SdbCompoundInstall(CompoundOpen); }
