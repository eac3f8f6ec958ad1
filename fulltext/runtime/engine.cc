/*
 * Creates a task, ends it, and offers the small services that run on it in between. ENG_start
 * fills a task record on the stack, copies it to allocated memory, then reads the arguments and
 * sets up the layers in a fixed order; once the copy exists, a failure goes through ENG_end.
 * ENG_end runs the functions of the services record first and the exit stack second, both newest
 * first, and frees the task record last. The I/O hooks belong to the process, not to a task, so
 * they have to be installed before ENG_start for a task to get I/O state.
 */
#include "fulltext/runtime/engine.h"

#include <time.h>

#include <cerrno>
#include <cstring>

#include "fulltext/runtime/args_parse.h"
#include "fulltext/runtime/language.h"
#include "fulltext/runtime/config_tree.h"
#include "fulltext/runtime/dates.h"
#include "fulltext/runtime/driver_registry.h"
#include "fulltext/runtime/engine_io.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/ierr.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/msg_numbers.h"
#include "fulltext/runtime/out_writer.h"
#include "fulltext/runtime/prefs.h"
#include "fulltext/runtime/service_table.h"
#include "fulltext/runtime/str_format.h"
#include "fulltext/runtime/str_util.h"
#include "fulltext/runtime/sysmem.h"
#include "fulltext/runtime/task_hooks.h"

namespace {

// Start arguments, in the order of the option table below.
enum StartArg {
  kArgLanguage,
  kArgCharmap,
  kArgDebug,
  kArgMaxFilesOld,
  kArgMemPages,
  kArgCommon,
  kArgSrkHome,
  kArgMaxFiles,
  kArgDiskCache,
  kStartArgCount
};

// An entry holds the short letter (0 for none), the long name and the value kind. _MAX_FILES and
// _MEM_PAGES count only when MAXFILES and DISKCACHE are absent, and COMMON and SRKHOME exclude
// each other.
const ArgsOption kStartOptions[kStartArgCount] = {
    {'l', "LANGUAGE", kArgText},     {'c', "CHARMAP", kArgText},      {'d', "_DEBUG", kArgNumber},
    {'f', "_MAX_FILES", kArgNumber}, {'m', "_MEM_PAGES", kArgNumber}, {0, "COMMON", kArgText},
    {'v', "SRKHOME", kArgText},      {0, "MAXFILES", kArgNumber},     {0, "DISKCACHE", kArgNumber},
};

void NoExit(Gsv*) {}

// Null while no file layer is installed. IoExit reads it again at task end, so the hooks must
// still be valid then.
const EngIoHooks* g_io_hooks = nullptr;

void IoExit(Gsv* gsv) {
  // `io` is still null when the start failed before the file layer came up, and then there is
  // nothing to shut down.
  if (g_io_hooks != nullptr && gsv->io != nullptr) g_io_hooks->exit(gsv);
}

// A number option: the new name, else the old one, else the option block.
int NumberArg(const ArgsValue& value, const ArgsValue& old, int fallback) {
  if (value.set) return static_cast<int>(value.value);
  if (old.set) return static_cast<int>(old.value);
  return fallback;
}

// Order in which ENG_msgtexts maps the application's 20 texts to slots.
constexpr int kAppTextSlots[20] = {1, 2, 3, 4, 5, 7, 9, 6, 10, 11, 12, 8, 19, 20, 21, 17, 15, 16, 18, 22};

// Takes the part after the last slash, backslash or colon: "/usr/bin/tool" gives "tool". The
// result points into `path`, and is empty when the path ends in a separator.
const char* BaseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p; p++) {
    if (*p == '/' || *p == '\\' || *p == ':') base = p + 1;
  }
  return base;
}

// Task start, steps of the task record and its heap. False after posting 15.
Gsv* CreateTask(Gsv& local, const EngOptions& opt) {
  // Texts, callback and memory hooks go into `local` before the first allocation, because that
  // allocation uses the hooks and its failure is posted through `local`.
  local.utl = ENG_utlfncs();
  LngDefaultSet(&local);
  local.level_mask = kMsgDefaultMask;
  MSG_loadtexts(&local, opt.msg_texts);
  if (opt.msg_callback != nullptr) {
    MSG_setcallback(&local, opt.msg_callback, opt.msg_user);
  } else {
    MSG_setcallback(&local, MSG_taskcallback, nullptr);
  }
  local.task_mode = opt.thread_flag;
  local.allow_commands = opt.allow_commands != 0 ? 1 : 0;
  MEM_sethooks(&local, opt.alloc_hook, opt.free_hook, opt.resize_hook);
  auto* gsv = static_cast<Gsv*>(MEM_alloc(&local, sizeof(Gsv), 3));
  bool ok = gsv != nullptr && HEAP_rootinit(&local) == 0 && ENG_heapinit(&local) == 0;
  if (!ok) {
    MSG_push(&local, kMsgError, kSlotMemInit);
    // A heap root means that at least the first heap step succeeded; the parts are undone in
    // reverse order.
    if (local.heap_root != nullptr) {
      ENG_heapexit(&local);
      HEAP_rootfree(&local);
    }
    if (gsv != nullptr) MEM_free(&local, gsv);
    return nullptr;
  }
  // From here on the default callback formats lines.
  if (opt.msg_callback == nullptr) local.msg.user = reinterpret_cast<void*>(1);
  // The copy takes over the heap, hooks and callback set up so far. Later changes must go to
  // `gsv`, since `local` is no longer connected to the task.
  std::memcpy(static_cast<void*>(gsv), &local, sizeof(Gsv));
  gsv->state = kTaskCreated;
  ENG_setfreefiles(gsv, 0);
  gsv->start_ms = ENG_tickcount();
  LngDefaultSet(gsv);
  // Exit functions, run newest first by ENG_end. The file, preference, date
  // and character-map layers add theirs at their own start steps.
  ENG_pushexit(gsv, HEAP_rootfree);
  // The two heap functions sit at the bottom of the stack and so run last; those pushed after them
  // can still use the task heap while they shut down.
  ENG_pushexit(gsv, ENG_heapexit);
  ENG_pushexit(gsv, IoExit);
  ENG_pushexit(gsv, NoExit);
  ENG_pushexit(gsv, OUT_displayrelease);
  ENG_pushexit(gsv, MSG_dbreset);
  ENG_pushexit(gsv, DRV_release);
  return gsv;
}

}  // namespace

int ENG_start(Gsv** out, int* argc, char*** argv, int, const EngOptions* options) {
  static const EngOptions kZero{};
  const EngOptions& opt = options != nullptr ? *options : kZero;
  // Cleared before any work, so a failed start leaves the caller with null.
  if (out != nullptr) *out = nullptr;
  Gsv local{};
  Gsv* gsv = CreateTask(local, opt);
  if (gsv == nullptr) return -2;

  int warning = 0;
  int result = -2;
  // Keeps the first warning only: a missing message database (2) followed by a character map
  // failure (5) reports 2. The answer tells the caller to stop, which happens from strictness 2
  // on.
  auto stop_on_warning = [&](int code) {
    if (warning == 0) warning = code;
    return opt.strictness >= 2;
  };

  // An empty vector replaces missing arguments, so the code below can read `*pargc` and `*pargv`
  // without testing the outer pointers.
  int no_args = 0;
  char* no_argv[1] = {nullptr};
  char** no_argvp = no_argv;
  int* pargc = argc != nullptr ? argc : &no_args;
  char*** pargv = (argv != nullptr && *argv != nullptr) ? argv : &no_argvp;
  ArgsValue values[kStartArgCount];
  if (ArgsParse(gsv, pargc, pargv, kStartArgCount, kStartOptions, values) != 0 ||
      (values[kArgCommon].set && values[kArgSrkHome].set)) {
    MSG_push(gsv, kMsgError, kSlotArgs);
    goto fail;
  }
  // The value kinds, the document-format record, the date state and the
  // preference tree of the task.
  if (CDB_kindsinit(gsv) != 0 || ENG_fmtinit(gsv) != 0 || DATE_stateinit(gsv) != 0 || PREF_create(gsv) != 0) {
    goto fail;
  }
  {
    // Language: the option block's record, named by LANGUAGE when given.
    LngDef language{};
    if (opt.language != nullptr) language = *opt.language;
    // Only the name is replaced; the other fields of the option block's record stay. Without a
    // name, the default language set in CreateTask remains.
    if (values[kArgLanguage].set) language.name = values[kArgLanguage].text();
    if (language.name != nullptr && *language.name != 0) LngSelect(gsv, &language);

    gsv->debug = static_cast<uint16_t>(values[kArgDebug].set ? values[kArgDebug].value : opt.debug);
    // ArgsParse has already taken its options out, so what is left starts with the program name.
    // The copy lives in the task heap; if it fails, ENG_progname answers "".
    if (*pargc > 0 && (*pargv)[0] != nullptr) {
      gsv->progname = HEAP_strdup(gsv, gsv->heap, BaseName((*pargv)[0]), kColourDefault);
    }
    ENG_tabinit(gsv);
    const EngIoHooks* io = g_io_hooks;
    if (io != nullptr) {
      int max_files = NumberArg(values[kArgMaxFiles], values[kArgMaxFilesOld], opt.max_files);
      int cache_blocks = NumberArg(values[kArgDiskCache], values[kArgMemPages], opt.cache_blocks);
      if (io->init(gsv, max_files, cache_blocks) != 0) {
        MSG_push(gsv, kMsgError, kSlotIoInit);
        goto fail;
      }
      // On for the rest of the start, and switched off again just before the task is handed over.
      io->keepopen(gsv, 1);
    }
    if (opt.datefmt != nullptr && *opt.datefmt != 0) PREF_setstr(gsv, "datefmt", opt.datefmt);
    if (opt.date_export != nullptr && *opt.date_export != 0) PREF_setstr(gsv, "date_export", opt.date_export);
    if (opt.thread_flag != 0) {
      // A request for threads does not fail the start: the message is posted and the task goes on
      // single-threaded.
      TASK_start(gsv);
      MSG_push(gsv, kMsgError, kSlotThreadInit);
      gsv->task_mode = 0;
    }
    // Has to follow the thread step, which puts `task_mode` back to 0, so that a task started with
    // the thread flag gets its status record too.
    if (gsv->task_mode == 0 && gsv->api_status == nullptr) {
      gsv->api_status =
          static_cast<ApiStatusRecord*>(HEAP_alloc(gsv, gsv->heap, sizeof(ApiStatusRecord), kColourDefault));
      if (gsv->api_status == nullptr) {
        MSG_push(gsv, kMsgError, kSlotNoMemory);
        goto fail;
      }
    }
    if (io != nullptr) {
      const char* home = values[kArgCommon].set    ? values[kArgCommon].text()
                         : values[kArgSrkHome].set ? values[kArgSrkHome].text()
                                                   : opt.home;
      const char* program = (*pargc > 0 && (*pargv)[0] != nullptr) ? (*pargv)[0] : nullptr;
      io->locinit(gsv, opt.fileloc_text, program, home);
    }
    int db = MSG_dbopen(gsv, nullptr);
    if (db != 0 && stop_on_warning(db)) {
      result = warning;
      goto fail;
    }
    const LngServices* lng = LngGetServices();
    // Missing language services are no warning here, unlike below, where a requested character map
    // that cannot be set is one.
    if (lng != nullptr && lng->startup != nullptr && lng->startup(gsv) != 0 &&
        stop_on_warning(kStartLanguage)) {
      result = warning;
      goto fail;
    }
    const char* charmap = values[kArgCharmap].set ? values[kArgCharmap].text() : opt.charmap;
    if (charmap != nullptr && *charmap != 0) {
      // Without the language layer no character map can be made current.
      const int level = values[kArgCharmap].set ? 3 : 1;
      const bool made = lng != nullptr && lng->set != nullptr && lng->set(gsv, charmap, level) == 0;
      if (!made && stop_on_warning(kStartCharmap)) {
        result = warning;
        goto fail;
      }
    }
    gsv->state = kTaskStarted;
  }
  if (opt.skip_prefs == 0) {
    // A negative answer is an error and ends the start with -2; a positive one counts as a
    // warning.
    const int prefs = PREF_fromargs(gsv, pargc, pargv);
    if (prefs < 0) goto fail;
    if (prefs > 0 && stop_on_warning(kStartPrefs)) {
      result = warning;
      goto fail;
    }
  }
  if (g_io_hooks != nullptr) g_io_hooks->keepopen(gsv, 0);
  if (warning != 0) MSG_push(gsv, kMsgError, kSlotWarnInit);
  if (out != nullptr) *out = gsv;
  // With strictness 0 the caller gets 0 even after warnings, and learns of them only from the
  // message. From strictness 2 on, this line is reached only without a warning.
  return opt.strictness == 1 ? warning : 0;

// ENG_end copes with a half-built task because the exit stack was filled in CreateTask. The
// initialised locals above sit in inner blocks since a goto may not jump past an initialisation
// into its scope.
fail:
  ENG_end(gsv, -2);
  return result;
}

int ENG_end(Gsv* gsv, int code) {
  if (gsv == nullptr) return 0;
  // An ending task stops here, so an exit function that calls ENG_end does not start a second
  // round. A failed task passes, because its owner still has to end it.
  if (gsv->state < kTaskCreated && gsv->state != kTaskFailed) return 0;
  if (gsv->msg.post_depth > 0 || gsv->ierr_depth > 0) {
    // Raised from inside the engine: the caller still uses the task.
    gsv->state = kTaskFailed;
    return 0;
  }
  gsv->state = kTaskEnding;
  bool quiet = gsv->debug & kDebugQuiet;
  // Code -2 posts the fatal message, dumps the stack and posts the done message; 0 posts only the
  // last; 1 posts none. The quiet bit drops the two messages but not the dump.
  if (code < 1) {
    if (code < 0) {
      if (!quiet) MSG_push(gsv, kMsgError, kSlotFatalExit);
      MSG_dumpstack(gsv);
    }
    if (!quiet) MSG_push(gsv, kMsgStatus, kSlotDone, ENG_progname(gsv));
  }
  ENG_heapcheck(gsv);
  // Must come before the exit stack: the services record lies in the task heap, which the exit
  // stack tears down.
  ENG_atexit_run(gsv);
  ErrStackClear(gsv);
  MSG_lasterror(gsv, nullptr);
  while (gsv->exit_count > 0) {
    // The count drops before the call, so a function that an exit function pushes takes the freed
    // slot and runs next.
    ExitFn fn = gsv->exit_stack[--gsv->exit_count];
    fn(gsv);
  }
  MEM_freesession(gsv);
  TASK_exit(nullptr, 0);
  return 0;
}

int ENG_exitcode(Gsv* gsv, int code) {
  if (gsv != nullptr && gsv->state >= 0) ENG_end(gsv, code);
  return code;
}

int MSG_displaycode(Gsv* gsv, int status) { return ENG_exitcode(gsv, status); }

int ENG_pushexit(Gsv* gsv, ExitFn function) {
  if (gsv->exit_count >= kExitStackSize) {
    IERR_report(gsv, 0, "ENG_pushexit: exit stack full");
    return -2;
  }
  gsv->exit_stack[gsv->exit_count++] = function;
  return 0;
}

namespace {

// The services record's own shut-down function: frees the record once the
// functions registered before it have run.
void SvcRecordFree(Gsv* gsv) {
  ServicesRecord* r = gsv->services;
  if (r == nullptr) return;
  if (r->topics_text != nullptr) HEAP_free(gsv, gsv->heap, r->topics_text);
  HEAP_free(gsv, gsv->heap, r);
  gsv->services = nullptr;
}

}  // namespace

// With a record already there, `text` is ignored. A module that needs its text kept must therefore
// call this before the first ENG_atexit of the task, which makes a record without text.
int SvcRecordInit(Gsv* gsv, const char* text) {
  if (gsv->services != nullptr) return 0;
  auto* r = static_cast<ServicesRecord*>(HEAP_alloc(gsv, gsv->heap, sizeof(ServicesRecord), kColourDefault));
  if (r == nullptr) return -2;
  *r = ServicesRecord{};
  if (text != nullptr && (r->topics_text = HEAP_strdup(gsv, gsv->heap, text, kColourDefault)) == nullptr) {
    // `services` is not yet set at this point, so a later call can try again.
    HEAP_free(gsv, gsv->heap, r);
    return -2;
  }
  gsv->services = r;
  // First in, so it runs last and frees the record.
  r->functions[r->count++] = SvcRecordFree;
  return 0;
}

int ENG_atexit(Gsv* gsv, ExitFn function) {
  if (gsv->services == nullptr && SvcRecordInit(gsv, nullptr) != 0) return -2;
  ServicesRecord* r = gsv->services;
  // SvcRecordFree takes one of the 8 slots, which leaves 7 for modules.
  if (r->count >= kSvcShutdownSlots) {
    IERR_report(gsv, 0, "ENG_atexit: exit list full");
    return -2;
  }
  r->functions[r->count++] = function;
  return 0;
}

void ENG_atexit_run(Gsv* gsv) {
  ServicesRecord* r = gsv->services;
  if (r == nullptr || r->has_run) return;
  // Set before the loop, so a shut-down function that calls this again returns at once.
  r->has_run = 1;
  // `services` is tested first because SvcRecordFree, in slot 0, frees `r` and nulls the pointer;
  // reading `r->count` after that would touch freed memory.
  while (gsv->services != nullptr && r->count > 0) {
    ExitFn fn = r->functions[--r->count];
    fn(gsv);  // the last one frees the record
  }
}

void ENG_setfreefiles(Gsv* gsv, int count) { gsv->free_files = static_cast<int16_t>(count); }

void ENG_allowcommands(Gsv* gsv, bool allow) { gsv->allow_commands = allow ? 1 : 0; }

int ENG_fmtinit(Gsv* gsv) {
  if (gsv->docfmt == nullptr) {
    gsv->docfmt = HEAP_alloc(gsv, gsv->heap, kEngDocFormatBytes, kColourDefault);
    if (gsv->docfmt == nullptr) return -2;
  }
  std::memset(gsv->docfmt, 0, kEngDocFormatBytes);
  return 0;
}

int ENG_yield(Gsv* gsv, int reason) {
  if (gsv == nullptr || gsv->yield == nullptr) return 0;
  int answer = gsv->yield(gsv->yield_user, reason);
  // Reason 0 asks quietly: the answer is returned without a message, as ENG_sleep needs.
  if (answer != 0 && reason != 0) MSG_push(gsv, kMsgError, kMsgYieldAbort, answer);
  return answer;
}

int ENG_setyield(Gsv* gsv, const EngYieldEntry* entries) {
  // Entries are applied as they are read, so those before an unknown name stay in force when -2
  // comes back.
  for (const EngYieldEntry* e = entries; e != nullptr && e->name != nullptr; e++) {
    if (gsv->lng.fold_compare(gsv, e->name, "YieldFnc") == 0) {
      gsv->yield = reinterpret_cast<YieldFn>(e->value);
    } else if (gsv->lng.fold_compare(gsv, e->name, "YieldArg") == 0) {
      gsv->yield_user = e->value;
    } else {
      return -2;
    }
  }
  return 0;
}

void ENG_syssleep(long milliseconds) {
  // 1500 ms becomes 1 s and 500000000 ns; the nanosecond part must stay below one second.
  timespec ts{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  // nanosleep writes the time left into `ts`, so after a signal only the rest is slept.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

long ENG_sleep(Gsv* gsv, long microseconds) {
  if (gsv->yield != nullptr && ENG_yield(gsv, 0) != 0) return 0;
  // Rounds up to whole milliseconds: 1 gives 1 ms, 1000 gives 1 and 1001 gives 2.
  if (microseconds > 0) ENG_syssleep((microseconds + 999) / 1000);
  return microseconds;
}

int ENG_splitargs(char* text, char** vector, int maximum) {
  // Zero, negative or too large a maximum means 40. The vector needs one entry more than the
  // maximum for the closing null.
  if (maximum <= 0 || maximum > kEngMaxArgs) maximum = kEngMaxArgs;
  int n = 0;
  char* p = text;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
  while (p != nullptr && n < maximum) {
    while (blank(*p)) p++;
    if (*p == 0) break;
    // A quote counts only at the start of an argument; inside a word it is an ordinary character
    // and blanks still split.
    char quote = (*p == '"' || *p == '\'') ? *p++ : 0;
    vector[n++] = p;
    while (*p != 0 && (quote ? *p != quote : !blank(*p))) {
      // Steps over the escaped character so that it cannot end the argument; the backslash itself
      // stays in the text.
      if (*p == '\\' && p[1] != 0) p++;
      p++;
    }
    // Overwrites the closing quote or blank and moves past it. At the end of the text `p` stays on
    // the terminator, which ends the outer loop.
    if (*p != 0) *p++ = 0;
  }
  vector[n] = nullptr;
  return n;
}

void ENG_msgtexts(const EngAppTexts* record, MsgTextOverride* out) {
  int n = 0;
  for (int i = 0; record != nullptr && i < 20; i++) {
    // Overrides are packed without gaps, so `out` ends right after the last text given; a null
    // record yields only the end entry.
    if (record->texts[i] != nullptr) out[n++] = MsgTextOverride{kAppTextSlots[i], record->texts[i]};
  }
  out[n] = MsgTextOverride{0, nullptr};
}

void ENG_setiohooks(const EngIoHooks* hooks) { g_io_hooks = hooks; }

void ENG_tabinit(Gsv* gsv) { gsv->open_tables = nullptr; }
const EngIoHooks* ENG_iohooks() { return g_io_hooks; }

const char* ENG_progname(Gsv* gsv) { return gsv->progname != nullptr ? gsv->progname : ""; }
