/*
 * Turns a message number and its arguments into text and hands it to the task's callback.
 * MSG_push_c and MSG_vpush gather C arguments for MSG_pushv, which filters by level, finds the
 * format through MSG_lookup, formats and calls gsv->msg.callback. MSG_taskcallback is such a
 * callback: it stacks fatal errors, errors and warnings and sends the rest to MSG_display. State
 * sits in gsv->msg, except for the database operations in g_db_ops, which all tasks share.
 * MSG_loadtexts has to fill the slots before texts can be found, and MSG_setdbops has to come
 * before MSG_dbopen.
 */
#include "fulltext/runtime/msg.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/ierr.h"
#include "fulltext/runtime/msg_numbers.h"
#include "fulltext/runtime/out_writer.h"
#include "fulltext/runtime/str_format.h"

namespace {

// The position is the message number: "EOF" is 1 and "FAIL" is 2. A text inserted in the middle
// would renumber all that follow; positions without an initializer are null.
constexpr const char* kBuiltinTexts[kMsgBuiltinCount + 1] = {
    nullptr,
    "EOF",
    "FAIL",
    "Fatal Error %s (%s): %s",
    "Error %s (%s): %s",
    "Warning %s (%s): %s",
    "Error stack display:",
    "Debug %s (%s): %s",
    "Message %s Missing",
    "Assert \"%s\" at (%d:%s)",
    "%s - %s (%s, %s)",
    "Fatal error - exiting",
    "%s done",
    nullptr,
    "Warning initializing ",
    "Error during memory initialization",
    "Error during I/O initialization",
    "Available files (%d) less than min %d",
    "Error during Thread initialization",
    "Out of memory",
    "Error initializing message database",
    "Incorrect message database version (%s)",
    "Failed reading FD table size",
    "Error parsing command arguments",
};

constexpr size_t kLineMax = 288;  // formatted callback lines are cut here
// MSG_lookup, MSG_textbuf and MSG_format take no size and write up to this many bytes, so a buffer
// given to them must be at least this large.
constexpr size_t kTextMax = 256;

// Null until MSG_setdbops; meanwhile lookups use only the slots and MSG_dbopen fails.
const MsgDbOps* g_db_ops = nullptr;

// Ties a message number to the status reported to an API caller. The rank decides which of two
// statuses survives in MSG_apicode, the higher one winning.
struct ApiRow {
  int number;
  int status;
  int rank;
  int category;
};
constexpr ApiRow kApiRows[] = {
    {-30626, -40, 5, 2},  {-30623, -40, 5, 2},  {-26619, -23, 9, 3},  {-26602, -34, 10, 3},
    {-26595, -34, 10, 3}, {-26591, -32, 8, 3},  {19, -22, 9, 2},      {-32490, -24, 4, 2},
    {-32491, -24, 4, 2},  {20, -20, 10, 2},     {-26594, -36, 6, 3},  {-32254, -31, 5, 3},
    {-26586, -31, 5, 3},  {-26585, -31, 5, 3},  {-26584, -31, 5, 3},  {-26583, -31, 5, 3},
    {-26582, -31, 5, 3},  {-26176, -50, 10, 2}, {-26175, -51, 10, 2}, {-26174, -52, 10, 2},
    {-26173, -53, 10, 2}, {-26172, -54, 10, 2}, {-26170, -56, 10, 2}, {-26171, -67, 10, 2},
    {-26168, -57, 10, 2}, {-26157, -68, 10, 2}, {-26147, -69, 10, 2}, {-26156, -59, 10, 2},
    {-26155, -60, 10, 2}, {-26154, -61, 10, 2}, {-28201, 11, 2, 4},   {-28203, 11, 2, 4},
    {-28202, 11, 2, 4},   {-28211, 11, 2, 4},   {-26408, -38, 8, 3},  {-26407, -39, 8, 3},
    {-26404, -35, 8, 3},  {-28189, 12, 2, 3},   {-26151, -64, 10, 2}, {-26152, -63, 10, 2},
    {-26149, -66, 10, 2}, {-26150, -65, 10, 2},
};
static_assert(sizeof kApiRows / sizeof kApiRows[0] == 42);

const ApiRow* RowOfNumber(int number) {
  for (const ApiRow& r : kApiRows) {
    if (r.number == number) return &r;
  }
  return nullptr;
}
// Several numbers share a status, and the first row found stands for all of them. That works
// because rows with the same status also agree in rank and category; a new row must keep to this.
const ApiRow* RowOfStatus(int status) {
  for (const ApiRow& r : kApiRows) {
    if (r.status == status) return &r;
  }
  return nullptr;
}

// Value callback of MSG_pushv's "%$$" conversions: the system error code of
// the moment the message was posted, or its text.
struct SysErrContext {
  int code;
  // Tells MSG_pushv that the text used the system error and should be kept as the last one.
  bool used;
};
int SysErrValue(Gsv* gsv, void* data, int letter, FmtArg* value) {
  auto* ctx = static_cast<SysErrContext*>(data);
  ctx->used = true;
  switch (letter) {
    case 'd':
    case 'u':
    case 'x':
    case 'X':
      *value = FmtArg(ctx->code);
      return 0;
    case 's': {
      const char* text = MSG_syserrtext(gsv, ctx->code);
      *value = FmtArg(text != nullptr ? text : "");
      return 0;
    }
    default:
      return -1;
  }
}

// The slot owns a heap copy, which is freed before the new text is copied, so `text` must not be
// the slot's current string. A null or empty text leaves the slot null.
void KeepSlot24(Gsv* gsv, const char* text) {
  if (gsv->msg.slots[kSlotLastSysError] != nullptr && gsv->heap != nullptr) {
    HEAP_free(gsv, gsv->heap, const_cast<char*>(gsv->msg.slots[kSlotLastSysError]));
  }
  gsv->msg.slots[kSlotLastSysError] = nullptr;
  if (text != nullptr && *text != 0 && gsv->heap != nullptr) {
    gsv->msg.slots[kSlotLastSysError] = HEAP_strdup(gsv, gsv->heap, text, kColourMsgText);
  }
}

// Builds the database key from the top five bits of the 16-bit number: -31738 is 0x8406, whose
// high bit gives 'E' and whose next four bits give '0', so the key is "E0".
void ModuleKey(int number, char* key) {
  auto u = static_cast<uint16_t>(number);
  key[0] = (u & 0x8000) ? 'E' : 'M';
  key[1] = "0123456789ABCDEF"[(u >> 11) & 0xF];
  key[2] = 0;
}

// The format text of a number for MSG_pushv and MSG_format, copied into
// `format`; `args` loses the first argument for -3. Sets *group.
bool ChooseFormat(Gsv* gsv, int number, FmtArgs* args, char* format, const char** group) {
  *group = "";
  // The caller's text becomes an argument and not the format, so percent signs in it are printed
  // as they are.
  if (number == kMsgLiteral) {
    std::strcpy(format, "%$1s");
    return true;
  }
  // The first argument is the format itself; it must be a non-null text, and the remaining
  // arguments move up by one.
  if (number == kMsgFormatArg) {
    if (args->empty() || (*args)[0].kind != FmtArg::Kind::kText || (*args)[0].text == nullptr) return false;
    std::snprintf(format, kTextMax, "%s", (*args)[0].text);
    *args = args->subspan(1);
    return true;
  }
  // Straight into `format`: an argument may be the text an earlier MSG_text
  // left in the task's buffer.
  const char* grp = nullptr;
  MSG_lookup(gsv, number, nullptr, &grp, format);
  if (grp != nullptr) *group = grp;
  return true;
}

}  // namespace

// Stores pointers only, so override texts must outlive their use by the task. The list ends at
// index 0, and indexes beyond the built-in range are skipped.
void MSG_loadtexts(Gsv* gsv, const MsgTextOverride* overrides) {
  for (int i = 0; i <= kMsgBuiltinCount; i++) gsv->msg.slots[i] = kBuiltinTexts[i];
  for (const MsgTextOverride* o = overrides; o != nullptr && o->index != 0; o++) {
    if (o->index >= 1 && o->index <= kMsgBuiltinCount) gsv->msg.slots[o->index] = o->text;
  }
}

// Returns the number in every case, posted or not, so a caller can post an error and return it in
// one expression.
int MSG_pushv(Gsv* gsv, int level, int number, FmtArgs args) {
  if (gsv == nullptr || number == 0 || gsv->msg.callback == nullptr) return number;
  if (!(gsv->level_mask & (1u << (level & 31)))) return number;
  // errno is taken first, because the lookup and the formatting below may change it.
  SysErrContext ctx{errno, false};
  char format[kTextMax];
  const char* group;
  char text[kTextMax] = "";
  char group_copy[64] = "";
  // Raised around both the formatting and the callback, either of which may post again.
  gsv->msg.post_depth++;
  // When no format can be had, the callback still runs, with an empty group and text.
  if (ChooseFormat(gsv, number, &args, format, &group)) {
    // Copied before formatting: a "%m" conversion looks texts up again.
    std::snprintf(group_copy, sizeof group_copy, "%s", group);
    STR_format(gsv, text, sizeof text, format, args, SysErrValue, &ctx);
    if (ctx.used) KeepSlot24(gsv, text);
  }
  gsv->msg.callback(gsv, gsv->msg.user, level, static_cast<MsgNumber>(number), group_copy, text);
  gsv->msg.post_depth--;
  return number;
}

int MSG_vpush(Gsv* gsv, int level, int number, va_list ap) {
  if (gsv == nullptr || number == 0 || gsv->msg.callback == nullptr) return number;
  // Repeats the test of MSG_pushv so that a suppressed message costs no lookup and its arguments
  // are not read.
  if (!(gsv->level_mask & (1u << (level & 31)))) return number;
  // One place for the format of kMsgFormatArg and 64 for collected arguments.
  FmtArg args[65];
  int n = 0;
  if (number == kMsgFormatArg) {
    va_list aq;
    // The format is itself the first variable argument, so it is read from the copy before the
    // values it describes.
    va_copy(aq, ap);
    const char* format = va_arg(aq, const char*);
    args[0] = FmtArg(format);
    int m = STR_collectva(format, aq, args + 1, 64);
    va_end(aq);
    // If collecting fails, the format is still passed on, without values.
    n = 1 + (m < 0 ? 0 : m);
  } else {
    char format[kTextMax];
    if (number == kMsgLiteral) {
      std::strcpy(format, "%$1s");
    } else {
      // C arguments carry no types, so the format has to be known before they can be collected.
      // MSG_pushv looks it up once more when it formats.
      MSG_lookup(gsv, number, nullptr, nullptr, format);
    }
    n = STR_collectva(format, ap, args, 64);
    if (n < 0) n = 0;
  }
  return MSG_pushv(gsv, level, number, FmtArgs(args, n));
}

int MSG_push_c(Gsv* gsv, int level, int number, ...) {
  va_list ap;
  va_start(ap, number);
  int r = MSG_vpush(gsv, level, number, ap);
  va_end(ap);
  return r;
}

int MSG_error(Gsv* gsv, int number) { return MSG_push(gsv, kMsgError, number); }

// The result is the task's single id buffer, overwritten by the next call; callers in need of it
// for longer copy it. -1 and -2 give the texts of slots 1 and 2, while 0 and the built-in numbers
// have no id and give an empty string.
const char* MSG_id(Gsv* gsv, int number) {
  char* id = gsv->msg.id;
  if (number == -1 || number == -2) {
    const char* t = gsv->msg.slots[-number];
    std::snprintf(id, sizeof gsv->msg.id, "%s", t != nullptr ? t : "");
    return id;
  }
  if (number >= 0 && number <= kMsgBuiltinCount) {
    id[0] = 0;
    return id;
  }
  auto u = static_cast<uint16_t>(number);
  // Splits the 16 bits into sign, module (4 bits), group (5 bits) and message (6 bits). For
  // -31738, or 0x8406, these are E, 0, 16 and 6, giving "E0-1606".
  STR_sprintf(gsv, id, sizeof gsv->msg.id, "%c%1X-%02.2d%02.2d", (u & 0x8000) ? 'E' : 'M',
              static_cast<unsigned>((u >> 11) & 0xF), static_cast<int>((u >> 6) & 0x1F),
              static_cast<int>(u & 0x3F));
  return id;
}

// Returns 0 when the text was found. Otherwise it returns -2, but still writes a "missing" text
// with the message's id, so the output can be shown either way.
int MSG_lookup(Gsv* gsv, int number, const char** module, const char** group, char* text) {
  char* out = text != nullptr ? text : gsv->msg.text;
  if (module != nullptr) *module = "";
  if (group != nullptr) *group = "";
  // -1 and -2 are other names for the built-in messages 1 and 2.
  if (number == -2) number = 2;
  if (number == -1) number = 1;
  if (number == 0) {
    out[0] = 0;
    return 0;
  }
  if (number >= 1 && number <= kMsgBuiltinCount) {
    const char* t = gsv->msg.slots[number];
    std::snprintf(out, kTextMax, "%s", t != nullptr ? t : "");
    return 0;
  }
  gsv->msg.lookup_depth++;
  bool found = false;
  // Only the outermost lookup reads the database. One started from inside it, for instance by a
  // message posted during the read, falls through to the "missing" text and so cannot recurse.
  if (gsv->msg.lookup_depth == 1 && gsv->msg.db != nullptr && g_db_ops != nullptr) {
    char key[3];
    ModuleKey(number, key);
    auto u = static_cast<uint16_t>(number);
    long grp = (u >> 6) & 0x1F;
    long num = u & 0x3F;
    bool ok = true;
    // Entry 0 of a key holds the module's name and is read only on request; if that read fails,
    // the whole message counts as missing.
    if (module != nullptr) {
      int n = g_db_ops->gettext(gsv, gsv->msg.db, key, 0, gsv->msg.module, sizeof gsv->msg.module - 1);
      ok = n >= 0;
      if (ok) gsv->msg.module[n] = 0;
    }
    char row[64 + 16];
    // Group entries start at 1, after the module's name, so group 16 is entry 17.
    int n = ok ? g_db_ops->gettext(gsv, gsv->msg.db, key, grp + 1, row, sizeof row - 1) : -1;
    if (n >= 0) {
      row[n] = 0;
      size_t name_len = std::strlen(row);
      size_t keep = name_len < sizeof gsv->msg.group ? name_len : sizeof gsv->msg.group - 1;
      std::memcpy(gsv->msg.group, row, keep);
      gsv->msg.group[keep] = 0;
      // A group row is a name, a zero byte and a decimal number to which the message's own number
      // is added: with "200" there, message 6 is entry 206. A row without the second part counts
      // from 0.
      long start = static_cast<int>(name_len) < n ? std::atol(row + name_len + 1) : 0;
      char message[kTextMax];
      int m = g_db_ops->gettext(gsv, gsv->msg.db, key, start + num, message, kTextMax - 1);
      if (m >= 0) {
        message[m] = 0;
        std::snprintf(out, kTextMax, "%s", message);
        found = true;
      }
    }
  }
  if (found) {
    // Both pointers lead into the task's buffers and hold only until the next lookup.
    if (module != nullptr) *module = gsv->msg.module;
    if (group != nullptr) *group = gsv->msg.group;
    gsv->msg.lookup_depth--;
    return 0;
  }
  char id[16];
  // Copied, as MSG_id answers in a buffer that the formatting may use again.
  std::snprintf(id, sizeof id, "%s", MSG_id(gsv, number));
  const char* missing = gsv->msg.slots[kSlotMissing] != nullptr ? gsv->msg.slots[kSlotMissing] : "";
  STR_sprintf(gsv, out, kTextMax, missing, id);
  gsv->msg.lookup_depth--;
  return -2;
}

// The text stays valid until the next lookup into the task's buffer; MSG_textdup gives a copy on
// the task's heap that lasts.
const char* MSG_text(Gsv* gsv, int number) {
  MSG_lookup(gsv, number, nullptr, nullptr, gsv->msg.text);
  return gsv->msg.text;
}

char* MSG_textdup(Gsv* gsv, int number) {
  char text[kTextMax];
  MSG_lookup(gsv, number, nullptr, nullptr, text);
  return HEAP_strdup(gsv, gsv->heap, text, kColourDefault);
}

const char* MSG_textbuf(Gsv* gsv, int number, char* buffer) {
  char* out = buffer != nullptr ? buffer : gsv->msg.text;
  MSG_lookup(gsv, number, nullptr, nullptr, out);
  return out;
}

// Formats as MSG_pushv does but without a callback for system error values, and posts nothing.
// Without a usable format the buffer becomes empty and the result is -2.
int MSG_format(Gsv* gsv, char* buffer, int number, FmtArgs args) {
  char format[kTextMax];
  const char* group;
  if (!ChooseFormat(gsv, number, &args, format, &group)) {
    buffer[0] = 0;
    return -2;
  }
  return STR_format(gsv, buffer, kTextMax, format, args, nullptr, nullptr);
}

uint16_t MSG_levelmask(Gsv* gsv, unsigned a, unsigned b) {
  uint16_t old = gsv->level_mask;
  unsigned f = a | b;
  // Fatal messages pass whatever flags are given.
  uint16_t mask = 1u << kMsgFatal;
  if (f & kMsgFlagError) mask |= 1u << kMsgError;
  if (f & kMsgFlagWarn) mask |= 1u << kMsgWarn;
  if (f & kMsgFlagStatus) mask |= 1u << kMsgStatus;
  if (f & kMsgFlagInfo) mask |= 1u << kMsgInfo;
  if (f & kMsgFlagVerbose) mask |= 1u << kMsgVerbose;
  if (f & kMsgFlagDbg) mask |= 1u << kMsgDbg;
  if (f & kMsgFlagApp) mask |= 1u << kMsgApp;
  if (f & kMsgFlagApp2) mask |= 1u << kMsgApp2;
  gsv->level_mask = mask;
  return old;
}

// Takes a mask of level bits, where MSG_levelmask takes flags. The old mask it returns can be
// passed back later to restore the levels.
uint16_t MSG_setlevels(Gsv* gsv, uint16_t mask) {
  uint16_t old = gsv->level_mask;
  gsv->level_mask = mask | (1u << kMsgFatal);
  return old;
}

void MSG_setcallback(Gsv* gsv, MsgCallback callback, void* user) {
  // A null callback turns posting off, since MSG_pushv then returns at once.
  gsv->msg.callback = callback;
  gsv->msg.user = user;
}

// Fatal errors, errors and warnings are only formatted and stacked here, not displayed;
// MSG_dumpstack shows them later. Debug lines go to channel 3 and all other levels to channel 1.
void MSG_taskcallback(Gsv* gsv, void* user, int level, MsgNumber number, const char* group,
                      const char* text) {
  char line[kLineMax + 1];
  if (user == nullptr) {
    // Raw mode, while the task is being created.
    std::FILE* stream = (level >= kMsgFatal && level <= kMsgWarn) ? stderr : stdout;
    std::fprintf(stream, "%s\n", text);
    return;
  }
  if (level < kMsgFatal || level > kMsgApp2) return;
  // A slot's text serves as a format for three strings in this order: id, group, text. An override
  // for one of these lines has to accept the same three.
  auto line_of = [&](int slot) {
    char id[16];
    std::snprintf(id, sizeof id, "%s", MSG_id(gsv, number));
    const char* format = gsv->msg.slots[slot] != nullptr ? gsv->msg.slots[slot] : "%s (%s): %s";
    STR_sprintf(gsv, line, sizeof line, format, id, group, text);
  };
  switch (level) {
    case kMsgFatal:
      line_of(kSlotFatalLine);
      ErrStackPush(gsv, level, number, line);
      ENG_exitcode(gsv, -2);
      break;
    case kMsgError:
    case kMsgWarn:
      line_of(level == kMsgError ? kSlotErrorLine : kSlotWarnLine);
      ErrStackPush(gsv, level, number, line);
      break;
    case kMsgDbg: {
      line_of(kSlotDebugLine);
      size_t n = std::strlen(line);
      // The newline needs a byte besides the terminator, so a line already at full length goes out
      // without one.
      if (n < kLineMax) {
        line[n] = '\n';
        line[n + 1] = 0;
      }
      MSG_display(gsv, line, 3);
      break;
    }
    default:
      std::snprintf(line, sizeof line, "%s\n", text);
      MSG_display(gsv, line, 1);
      break;
  }
}

int ErrStackPush(Gsv* gsv, int level, int number, const char* text) {
  MsgBlock& m = gsv->msg;
  // Once the stack is full, new entries are dropped and the oldest stay, which keeps the first
  // causes of a failure.
  if (m.stack_count >= kErrStackSize) return -2;
  char* copy = nullptr;
  // Without a heap the entry is still stacked, with a null text, so its number and level are not
  // lost.
  if (text != nullptr && gsv->heap != nullptr) copy = HEAP_strdup(gsv, gsv->heap, text, kColourMsgText);
  m.stack[m.stack_count++] = ErrStackEntry{copy, static_cast<MsgNumber>(number), static_cast<int16_t>(level)};
  return 0;
}

// Walks from the newest entry to the oldest: with three entries, cursor 0 gives index 2. The
// caller starts the cursor at 0 and stops at -2. The text still belongs to the stack.
int ErrStackNext(Gsv* gsv, int* cursor, MsgNumber* number, int* level, const char** text) {
  int index = gsv->msg.stack_count - 1 - *cursor;
  if (*cursor < 0 || index < 0) return -2;
  const ErrStackEntry& e = gsv->msg.stack[index];
  if (number != nullptr) *number = e.number;
  if (level != nullptr) *level = e.level;
  if (text != nullptr) *text = e.text;
  (*cursor)++;
  return 0;
}

// Frees the copies made by ErrStackPush, so texts obtained from ErrStackNext end here.
void ErrStackClear(Gsv* gsv) {
  MsgBlock& m = gsv->msg;
  for (int i = 0; i < m.stack_count; i++) {
    if (m.stack[i].text != nullptr && gsv->heap != nullptr) HEAP_free(gsv, gsv->heap, m.stack[i].text);
    m.stack[i] = ErrStackEntry{};
  }
  m.stack_count = 0;
}

void MSG_dumpstack(Gsv* gsv) {
  // Take the entries off first: posting them may push new ones.
  ErrStackEntry taken[kErrStackSize];
  int count = gsv->msg.stack_count;
  std::memcpy(taken, gsv->msg.stack, sizeof(ErrStackEntry) * count);
  gsv->msg.stack_count = 0;
  if (count > 0) MSG_push(gsv, kMsgStatus, kSlotStackHeader);
  for (int i = count - 1; i >= 0; i--) {
    // Posted as a literal, since a stacked line may contain percent signs. The entries go out
    // newest first at status level; if that level is masked they are still removed and freed.
    MSG_push(gsv, kMsgStatus, kMsgLiteral, taken[i].text != nullptr ? taken[i].text : "");
    if (taken[i].text != nullptr && gsv->heap != nullptr) HEAP_free(gsv, gsv->heap, taken[i].text);
  }
}

const char* MSG_lasterror(Gsv* gsv, const char* text) {
  KeepSlot24(gsv, text);
  return gsv->msg.slots[kSlotLastSysError];
}

// Picks the status to report after `number`. With -40 standing (rank 5), -32490 (rank 4) leaves
// -40, while 20 (rank 10) gives -20; at equal rank the newer one wins. A number without a row
// gives 0, and a standing status without a row has rank 0.
int MSG_apicode(Gsv*, int previous, int number) {
  const ApiRow* row = RowOfNumber(number);
  if (row == nullptr) return 0;
  if (previous != 0) {
    const ApiRow* prev = RowOfStatus(previous);
    int prev_rank = prev != nullptr ? prev->rank : 0;
    if (row->rank < prev_rank) return previous;
  }
  return row->status;
}

int MSG_apicategory(Gsv*, int status) {
  const ApiRow* row = RowOfStatus(status);
  return row != nullptr ? row->category : 0;
}

void MSG_setdbops(const MsgDbOps* ops) { g_db_ops = ops; }

void MSG_dbclose(Gsv* gsv) {
  if (gsv->msg.db != nullptr && g_db_ops != nullptr) g_db_ops->close(gsv, gsv->msg.db);
  gsv->msg.db = nullptr;
}

int MSG_dbopen(Gsv* gsv, const char* name) {
  MSG_dbclose(gsv);
  uint16_t mask = gsv->level_mask;
  // Lets only fatal messages through while the database opens, so a failure shows up as the one
  // message posted below.
  gsv->level_mask = kMsgFatalOnlyMask;
  void* db = nullptr;
  bool opened = g_db_ops != nullptr &&
                g_db_ops->open(gsv, &db, name != nullptr ? name : kMsgDbName, kMsgDbKind) == 0 &&
                db != nullptr;
  gsv->level_mask = mask;
  if (!opened) {
    MSG_push(gsv, kMsgError, kSlotDbInit);
    return 2;
  }
  // Stored before the version check, because MSG_lookup reads the database through this field.
  gsv->msg.db = db;
  char version[kTextMax];
  if (MSG_lookup(gsv, kMsgVersion, nullptr, nullptr, version) != 0) {
    MSG_dbclose(gsv);
    MSG_push(gsv, kMsgError, kSlotDbInit);
    return 2;
  }
  // A wrong version is only a warning: the database stays open and in use, and the caller learns
  // of it from the result 3.
  if (std::strcmp(version, kMsgDbVersion) != 0) {
    MSG_push(gsv, kMsgWarn, kSlotDbVersion, version);
    return 3;
  }
  return 0;
}

// Forgets the handle without closing it, unlike MSG_dbclose.
void MSG_dbreset(Gsv* gsv) { gsv->msg.db = nullptr; }

int MSG_display(Gsv* gsv, const char* text, int channel) {
  if (channel < 1 || channel > 3) {
    IERR_report(gsv, 0, "invalid arg to display_string");
    return -2;
  }
  // Mapping needs a copy, because the caller's text is const. A mapped text is cut at 255 bytes,
  // while one without a map goes out whole.
  char mapped[kTextMax];
  if (gsv->lng.display_map != nullptr && text != nullptr) {
    size_t i = 0;
    for (; text[i] != 0 && i < kTextMax - 1; i++) {
      mapped[i] = static_cast<char>(gsv->lng.display_map[static_cast<uint8_t>(text[i])]);
    }
    mapped[i] = 0;
    text = mapped;
  }
  if (text == nullptr) text = "";
  // A writer installed for the channel takes precedence; otherwise channel 1 is stdout, and 2 and
  // 3 are stderr.
  if (OutWriter* w = gsv->display[channel - 1]) return OUT_putline(gsv, w, text);
  std::FILE* stream = channel == 1 ? stdout : stderr;
  if (std::fputs(text, stream) < 0) return -2;
  // Flushed at once, so that lines on stdout and stderr appear in the order they were written.
  std::fflush(stream);
  return 0;
}

int MSG_displayline(Gsv* gsv, const char* text) {
  char line[kTextMax + 1];
  std::snprintf(line, sizeof line, "%s\n", text != nullptr ? text : "");
  return MSG_display(gsv, line, 1);
}

int MSG_displaychanv(Gsv* gsv, int channel, const char* format, FmtArgs args) {
  char text[kTextMax];
  STR_format(gsv, text, sizeof text, format, args, nullptr, nullptr);
  return MSG_display(gsv, text, channel);
}

// strerrordesc_np answers null for an unknown code, which SysErrValue turns into an empty text.
// The string is static and must not be freed.
const char* MSG_syserrtext(Gsv*, int code) {
  if (code < 0) return nullptr;
  return strerrordesc_np(code);
}

// MSG_pushv reads errno when the message is posted, so call this before anything that could change
// it.
int MSG_syserror(Gsv* gsv, const char* name, const char* detail) {
  if (detail != nullptr) return MSG_push(gsv, kMsgError, kMsgSysErrorDetail, name, detail);
  return MSG_push(gsv, kMsgError, kMsgSysError, name);
}

// The two pointers are the texts themselves, not pointers to them as in a qsort over an array of
// strings.
int MSG_cmpadapter(Gsv* gsv, const void* a, const void* b) {
  return gsv->lng.compare(gsv, static_cast<const char*>(a), static_cast<const char*>(b));
}

void MSG_statusupdate(Gsv* gsv, int number, int system_error) {
  if (gsv->api_status == nullptr) return;
  int32_t& status = gsv->api_status->status;
  int code = MSG_apicode(gsv, status, number);
  // The general I/O number has no status of its own here, so the system error chooses a number
  // that has one.
  if (code == 0 && number == kMsgIoSystem) {
    int replaced = 0;
    switch (system_error) {
      case 1:
      case 13:
      case 30:
        replaced = -26591;
        break;
      case 9:
      case 23:
      case 24:
        replaced = -32490;
        break;
      case 12:
        replaced = 19;
        break;
      case 28:
        replaced = -26619;
        break;
      default:
        break;
    }
    // The replacement is ranked against the standing status as well: system error 28 becomes
    // -26619, which gives -23 unless a status of rank 10 already stands.
    if (replaced != 0) code = MSG_apicode(gsv, status, replaced);
  }
  // 0 means the message has no bearing on the status, so the old value stays.
  if (code != 0) status = code;
}

// Words are padded to seven characters to line up the ids after them. "Dbg" is not, as
// MSG_sessionline puts a colon straight after it. Unknown levels read as errors.
const char* MSG_levelword(int level) {
  switch (level) {
    case kMsgFatal:
      return "Fatal  ";
    case kMsgWarn:
      return "Warn   ";
    case kMsgStatus:
      return "Status ";
    case kMsgInfo:
      return "Info   ";
    case kMsgVerbose:
      return "Verbose";
    case kMsgDbg:
      return "Dbg";
    case kMsgApp:
    case kMsgApp2:
      return "App    ";
    default:
      return "Error  ";
  }
}

// `out` must hold kLineMax + 1 bytes. Debug lines leave out the id and group.
int MSG_sessionline(Gsv* gsv, int level, int number, const char* group, const char* text, char* out) {
  if (level == kMsgDbg) return STR_sprintf(gsv, out, kLineMax + 1, "%s: %s", MSG_levelword(level), text);
  char id[16];
  std::snprintf(id, sizeof id, "%s", MSG_id(gsv, number));
  return STR_sprintf(gsv, out, kLineMax + 1, "%s %s (%s): %s", MSG_levelword(level), id, group, text);
}
