/*
 * Starts, runs and ends an engine session for an application. ENG_sessioninit turns the caller's
 * arguments into a started task and a TaskRoot, opening log, preferences, topics and search in an
 * order where later steps build on earlier ones; ENG_sessionclose takes them down. In between, the
 * polling loops drive the collections' queues through ENG_workstep, which runs at most one request
 * per call. The task's messages arrive at MSG_sessioncallback, which passes them to the
 * application, the event log and the session log. Optional layers are reached through one
 * process-wide table of hooks.
 */
#include "fulltext/runtime/session.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "fulltext/runtime/args_parse.h"
#include "fulltext/runtime/language.h"
#include "fulltext/runtime/config_tree.h"
#include "fulltext/runtime/dates.h"
#include "fulltext/runtime/driver_registry.h"
#include "fulltext/runtime/engine_io.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/out_writer.h"
#include "fulltext/runtime/prefs.h"
#include "fulltext/runtime/str_format.h"
#include "fulltext/runtime/str_util.h"
#include "fulltext/runtime/task_hooks.h"

namespace {

// Borrowed, not copied: the table given to ENG_setservices must stay valid as long as sessions use
// it.
const SessionServices* g_services = nullptr;
const SessionServices kNoServices{};

// With no table set this yields one whose hooks are all null, so callers test the single hook and
// not the table.
const SessionServices& Svc() { return g_services != nullptr ? *g_services : kNoServices; }

// A formatted message line: at most 288 characters and the NUL.
constexpr size_t kSesLineBytes = 289;

// A data path of "-" selects tool mode, in which the session works directly on the caller's
// argument vector.
bool ToolMode(const SesArgs* a) { return a->data_path != nullptr && std::strcmp(a->data_path, "-") == 0; }

char* Dup(Gsv* gsv, const char* text) {
  return text != nullptr ? HEAP_strdup(gsv, gsv->heap, text, kColourDefault) : nullptr;
}

// Takes the pointer by reference and clears it, so a second call on the same field does nothing;
// the error path of ENG_sessioninit relies on this.
void FreeIf(Gsv* gsv, char*& text) {
  if (text != nullptr) HEAP_free(gsv, gsv->heap, text);
  text = nullptr;
}

// A text from the application's character set, as a task heap copy.
char* Import(Gsv* gsv, const char* text) {
  if (text == nullptr) return nullptr;
  // Either way the caller owns the result and gives it back with FreeIf.
  if (Svc().cmap_import != nullptr) return Svc().cmap_import(gsv, text);
  return Dup(gsv, text);
}

// A name resolved against the session's base folder (absolute names stay).
std::string Resolve(const TaskRoot* root, const char* name) {
  // With base folder "/data", "a.prf" becomes "/data/a.prf", and a base that already ends in '/'
  // gets no second one. A null name gives an empty string.
  if (name == nullptr || *name == 0 || name[0] == '/' || root == nullptr || root->base_dir == nullptr) {
    return name != nullptr ? name : "";
  }
  std::string base = root->base_dir;
  if (!base.empty() && base.back() != '/') base += '/';
  return base + name;
}

// The values index both kSessionOptions and the parsed values, so the two lists must keep the same
// order.
enum SesOption { kOptPrefs, kOptCwd, kOptTopicSet, kOptOutLevel, kOptLogLevel, kOptLogFile, kOptCount };
const ArgsOption kSessionOptions[kOptCount] = {
    {'f', "Prefs", kArgText},      {'d', "CWD", kArgText},        {0, "TopicSet", kArgText},
    {'v', "OutLevel", kArgNumber}, {'e', "LogLevel", kArgNumber}, {'l', "LogFile", kArgText},
};

int StyleTrampoline(Gsv* gsv, void* style) { return ENG_stylecallback(gsv, style); }

// Runs from ENG_sessionclose and as an exit hook; clearing topics_active makes the second run do
// nothing.
void TopicsRelease(Gsv* gsv) {
  auto* root = static_cast<TaskRoot*>(gsv->root);
  if (root != nullptr && root->topics_active && Svc().topics_close != nullptr) Svc().topics_close(root);
  if (root != nullptr) root->topics_active = 0;
}

}  // namespace

// A marker value that is compared and not called. It differs from null: with a null callback
// ENG_sessioninit still installs MSG_sessioncallback, so messages reach the log though not the
// application.
SesMsgCallback SesNoCallback() { return reinterpret_cast<SesMsgCallback>(static_cast<intptr_t>(-1)); }

void ENG_setservices(const SessionServices* services) { g_services = services; }

const SessionServices* ENG_getservices() { return g_services; }

// An unknown level gives 0, which matches no level mask.
unsigned MSG_levelflag(int level) {
  switch (level) {
    case kMsgFatal:
      return kMsgFlagFatal;
    case kMsgError:
      return kMsgFlagError;
    case kMsgWarn:
      return kMsgFlagWarn;
    case kMsgStatus:
      return kMsgFlagStatus;
    case kMsgInfo:
      return kMsgFlagInfo;
    case kMsgVerbose:
      return kMsgFlagVerbose;
    case kMsgDbg:
      return kMsgFlagDbg;
    case kMsgApp:
      return kMsgFlagApp;
    case kMsgApp2:
      return kMsgFlagApp2;
    default:
      return 0;
  }
}

void MSG_appnotify(Gsv* gsv, TaskRoot* root, const SesArgs* args, int level, const char* text) {
  // Both forms of "no callback" are filtered here, so callers need not check.
  if (args->callback == nullptr || args->callback == SesNoCallback()) return;
  ApiStatusRecord* st = gsv->api_status;
  SesMsgRecord record{};
  record.size = kSesMsgRecordSize;
  record.version = kSrkVersion;
  record.text = text;
  record.level_flag = static_cast<uint16_t>(MSG_levelflag(level));
  if (root != nullptr) {
    if (Svc().message_object != nullptr) record.object = Svc().message_object(root);
    if (Svc().text_export != nullptr) {
      // When the export hook returns null, the text goes out unconverted.
      if (const char* exported = Svc().text_export(root, text)) record.text = exported;
    }
    record.root_word = static_cast<uint16_t>(root->api_word);
  }
  if (st != nullptr) {
    record.status = static_cast<uint16_t>(st->status);
    record.collection = st->current_collection;
    record.search = st->current_search;
  }
  // The record lives in this stack frame, so the application must copy whatever it wants to keep
  // after the callback returns.
  API_invoke(gsv, 8, reinterpret_cast<void*>(args->callback),
             reinterpret_cast<intptr_t>(args->callback_handle), reinterpret_cast<intptr_t>(&record), 0, 0, 0);
}

void MSG_statusnotify(Gsv* gsv, TaskRoot* root, int status) {
  ApiStatusRecord* st = gsv->api_status;
  if (st == nullptr) return;
  const int last = st->last_notified;
  // Stored before the early returns, a status of 0 included, so that a repeated status is reported
  // once but one that returns after a 0 is reported again: 5, 5, 0, 5 gives two notices.
  st->last_notified = status;
  if (status == 0 || status == last || root == nullptr || Svc().notify_target == nullptr) return;
  const int category = MSG_apicategory(gsv, status);
  SesNotifyRecord record{};
  // The category decides the size announced in the record and which current object goes with it;
  // categories other than 2, 3 and 4 are not notified.
  switch (category) {
    case 2:
      record.size = 12;
      break;
    case 3:
      record.size = 56;
      record.current = st->current_collection;
      break;
    case 4:
      record.size = 48;
      record.current = st->current_search;
      break;
    default:
      return;
  }
  SesNotifyCallback callback = nullptr;
  intptr_t handle = 0;
  if (Svc().notify_target(root, category, &callback, &handle) == 0 || callback == nullptr) return;
  record.version = kSrkVersion;
  if (Svc().message_object != nullptr) record.object = Svc().message_object(root);
  record.status = static_cast<uint16_t>(status);
  record.one = 1;
  API_invoke(gsv, 8, reinterpret_cast<void*>(callback), handle, reinterpret_cast<intptr_t>(&record), 0, 0, 0);
}

void MSG_sessioncallback(Gsv* gsv, void* user, int level, MsgNumber number, const char* group,
                         const char* text) {
  if (user == nullptr) return;
  TaskRoot* root = nullptr;
  const SesArgs* args = nullptr;
  // The user pointer is either a TaskRoot or, before the root exists and after it is gone, the
  // bare SesArgs. The leading type word tells them apart, so it must stay the first member of
  // TaskRoot.
  if (*static_cast<const int32_t*>(user) == kSrkRoot) {
    root = static_cast<TaskRoot*>(user);
    args = &root->args;
  } else {
    args = static_cast<const SesArgs*>(user);
  }
  // Done before anything else so that errno is still the value that belongs to this message.
  if (root != nullptr) MSG_statusupdate(gsv, number, errno);
  char line[kSesLineBytes];
  MSG_sessionline(gsv, level, number, group, text, line);
  const unsigned flag = MSG_levelflag(level);
  ApiStatusRecord* st = gsv->api_status;
  // Error and Warn go to the current collection's event log when asked for.
  if (root != nullptr && root->event_log != 0 && st != nullptr && st->current_collection != nullptr &&
      (level == kMsgError || level == kMsgWarn) && Svc().event_log_write != nullptr) {
    // The message levels drop to 0 during the write and are put back after it, to keep messages
    // raised by the writer from coming back into this callback.
    const uint16_t saved = MSG_setlevels(gsv, 0);
    Svc().event_log_write(root, st->current_collection, "msg", line);
    MSG_setlevels(gsv, saved);
  }
  // Without a root there are no level masks yet, so the message goes to the application whatever
  // its level.
  if (root == nullptr || (root->out_levels & flag) != 0) {
    // Status, info, verbose and application messages are delivered as bare text; the other levels
    // get the formatted line.
    const bool plain = level == kMsgStatus || level == kMsgInfo || level == kMsgVerbose || level == kMsgApp ||
                       level == kMsgApp2;
    MSG_appnotify(gsv, root, args, level, plain ? text : line);
  }
  if (root == nullptr) return;
  if (st != nullptr) MSG_statusnotify(gsv, root, st->status);
  if ((root->log_levels & flag) != 0 && root->log != nullptr) {
    const uint16_t saved = MSG_setlevels(gsv, 0);
    OUT_puts(gsv, root->log, line);
    MSG_setlevels(gsv, saved);
  }
}

// Zero flags mean "leave the levels as they are", and a null path means "keep the log name".
// Returns -2 when the root is null or the log cannot be opened.
int ENG_setlog(TaskRoot* root, unsigned out_flags, unsigned log_flags, const char* path) {
  if (root == nullptr) return -2;
  Gsv* gsv = root->task;
  int result = 0;
  // Fatal messages are added to any new mask, so the caller cannot switch them off here.
  if (out_flags != 0) root->out_levels = static_cast<uint16_t>(out_flags | kMsgFlagFatal);
  // New log flags alone also close and reopen the log, under the name already stored.
  if (log_flags != 0 || path != nullptr) {
    if (root->log != nullptr) {
      OUT_close(gsv, root->log);
      root->log = nullptr;
    }
    if (path != nullptr) {
      // The old name is freed before the new one is copied, so `path` must not be root->log_name
      // itself. An empty path leaves no name, and the log stays closed.
      FreeIf(gsv, root->log_name);
      if (*path != 0) root->log_name = Dup(gsv, path);
    }
    if (root->log_name != nullptr) {
      char expanded[kPathMax];
      // log_name keeps the unexpanded pattern, so each reopening expands it with the current time.
      // If the expansion fails, the name is used as it stands.
      if (DATE_tostr(gsv, root->log_name, TIME_now(gsv), expanded, sizeof expanded) != 0) {
        STR_copy(gsv, expanded, root->log_name, sizeof expanded);
      }
      FreeIf(gsv, root->log_expanded);
      const std::string where = Resolve(root, expanded);
      root->log_expanded = Dup(gsv, where.c_str());
      if (IO_openout(gsv, &root->log, where.c_str(), kOutSync | kOutLineHead) != 0) result = -2;
    }
    if (log_flags != 0) root->log_levels = static_cast<uint16_t>(log_flags);
  }
  MSG_levelmask(gsv, out_flags, log_flags);
  return result;
}

// Registers the drivers and rebuilds the list of "Driver_<name>" defines kept in the value kind
// table. Entries without a name are skipped. Returns 0 or -2.
int ENG_setdrivers(Gsv* gsv, const SesDriver* table, int count) {
  if (gsv->value_kinds == nullptr && CDB_kindsinit(gsv) != 0) return -2;
  ValueKindTable* kinds = gsv->value_kinds;
  // One block: the pointer array, then the texts.
  size_t bytes = sizeof(char*) * static_cast<size_t>(count > 0 ? count : 1);
  for (int i = 0; i < count; i++) {
    // The 8 extra bytes hold "Driver_" and the NUL: "abc" needs 3 + 8 = 11 bytes.
    if (table[i].name != nullptr) bytes += std::strlen(table[i].name) + 8;
  }
  auto* block = static_cast<char*>(HEAP_alloc_huge(gsv, gsv->heap, bytes, kColourDefault));
  if (block == nullptr) return -2;
  auto** names = reinterpret_cast<char**>(block);
  char* text = block + sizeof(char*) * static_cast<size_t>(count > 0 ? count : 1);
  int n = 0;
  for (int i = 0; i < count; i++) {
    const SesDriver& d = table[i];
    if (d.name == nullptr) continue;
    int r = 0;
    // This one name does not register a driver: its entries go to ENG_setyield. It still gets its
    // define like the others.
    if (gsv->lng.fold_compare(gsv, d.name, "UtlFncs") == 0) {
      r = ENG_setyield(gsv, reinterpret_cast<const EngYieldEntry*>(d.entries));
    } else {
      const DrvDescriptor desc{d.name, d.entries};
      r = DRV_register(gsv, &desc) < 0 ? -2 : 0;
    }
    if (r != 0) {
      // The previous define list has not been touched yet and stays in use after a failure.
      HEAP_free_huge(gsv, gsv->heap, block);
      return -2;
    }
    std::memcpy(text, "Driver_", 7);
    std::strcpy(text + 7, d.name);
    names[n++] = text;
    text += std::strlen(text) + 1;
  }
  // `names` is the start of the block, so freeing driver_defines also releases the texts behind
  // the pointers.
  if (kinds->driver_defines != nullptr) HEAP_free_huge(gsv, gsv->heap, kinds->driver_defines);
  kinds->driver_defines = names;
  kinds->driver_define_count = n;
  return 0;
}

// Preferences are loaded first because the topic folders are then read from them. A null pref_file
// skips the loading and uses the values already set.
int ENG_servicesopen(Gsv* gsv, const char* pref_file) {
  if (pref_file != nullptr) {
    if (PREF_loaddefaults(gsv, pref_file, 0) != 0) return -2;
    if (PREF_reset(gsv) < 0) return -2;
  }
  auto* root = static_cast<TaskRoot*>(gsv->root);
  if (root != nullptr && Svc().topics_open != nullptr) {
    const char* sys = PREF_gettext(gsv, "sys_topics");
    const char* usr = PREF_gettext(gsv, "usr_topics");
    for (const char* dir : {sys, usr}) {
      if (dir == nullptr) continue;
      if (Svc().topics_open(root, dir, 0) != 0) return -2;
      // The flag is still clear on the first folder opened, so the exit hook is registered once
      // even when both folders are set.
      if (!root->topics_active) ENG_atexit(gsv, TopicsRelease);
      root->topics_active = 1;
    }
  }
  if (Svc().index_attach != nullptr && Svc().index_attach(gsv, 0) != 0) return -2;
  return 0;
}

void ENG_servicesclose(Gsv* gsv) {
  if (Svc().index_detach != nullptr) Svc().index_detach(gsv);
}

int ENG_stylecallback(Gsv* gsv, void* /*style*/) {
  auto* root = static_cast<TaskRoot*>(gsv->root);
  if (root == nullptr || root->args.style_callback == nullptr) return 0;
  const long r = API_invoke(gsv, 8, reinterpret_cast<void*>(root->args.style_callback),
                            root->args.style_argument, reinterpret_cast<intptr_t>(gsv), 0, 0, 0);
  // The application's answer is read as a signed 16-bit value, so 65535 comes back as -1.
  return static_cast<int16_t>(r);
}

// Returns 0 with *out set, or an error with *out null. It may change the caller's arguments: a "no
// callback" marker becomes null, and tool mode writes back the argument count.
int ENG_sessioninit(TaskRoot** out, SesArgs* args) {
  *out = nullptr;
  if (args == nullptr) return -2;
  const bool tool = ToolMode(args);
  const bool has_callback = args->callback != SesNoCallback();
  MsgTextOverride texts[21] = {};
  if (args->msg_texts != nullptr) ENG_msgtexts(args->msg_texts, texts);
  EngOptions options{};
  options.max_files = args->max_files;
  options.cache_blocks = args->cache_blocks;
  options.debug = static_cast<uint16_t>(args->debug | (tool ? 0 : kSesDebugBits));
  options.strictness = 1;
  if (has_callback) {
    options.msg_callback = MSG_sessioncallback;
    // Until the root exists, the callback gets the caller's arguments, so that messages raised
    // during the start can already reach the application.
    options.msg_user = args;
  } else {
    args->callback = nullptr;
  }
  options.msg_texts = args->msg_texts != nullptr ? texts : nullptr;
  options.language = args->language != nullptr ? LngBuiltin(args->language) : nullptr;
  options.home = tool ? nullptr : args->data_path;

  // The argument vector: split from a text, used in place (tool mode) or copied.
  char* vector[kSesMaxArgs + 1] = {};
  std::string command;
  int argc = 0;
  char** argv = vector;
  // A negative count means argv is really one command text. It is copied because splitting works
  // inside the buffer, and the vector then points into `command`, which must live until the
  // options have been used.
  if (args->argc < 0) {
    command = args->argv != nullptr ? reinterpret_cast<const char*>(args->argv) : "";
    argc = ENG_splitargs(command.data(), vector, kSesMaxArgs);
  } else if (tool) {
    argc = args->argc;
    argv = args->argv;
  } else {
    // Arguments beyond kSesMaxArgs are dropped; the vector's one extra element leaves a null
    // pointer at its end.
    argc = args->argc < kSesMaxArgs ? args->argc : kSesMaxArgs;
    for (int i = 0; i < argc; i++) vector[i] = args->argv[i];
  }

  Gsv* gsv = nullptr;
  const int started = ENG_start(&gsv, &argc, &argv, static_cast<int>(args->start_word), &options);
  if (started < 0 || gsv == nullptr) return -2;
  // The task did start here, so it must be ended before the special code is returned.
  if (started == kStartNoMsgDb) {
    ENG_end(gsv, -2);
    return kSesNoMsgDb;
  }

  TaskRoot* root = nullptr;
  bool prepped = false;
  ArgsValue values[kOptCount] = {};
  char* pref = nullptr;
  char* topics = nullptr;
  // Undoes whatever has been built so far and returns the status to report. It can run before the
  // root exists, hence the null checks.
  auto fail = [&]() {
    // The callback goes back to the caller's arguments because the root it points to is about to
    // be freed.
    if (has_callback) MSG_setcallback(gsv, MSG_sessioncallback, args);
    int status = -2;
    if (root != nullptr) {
      if (root->log != nullptr) OUT_close(gsv, root->log);
      if (prepped && Svc().search_unprep != nullptr) Svc().search_unprep(root, 0);
      FreeIf(gsv, root->log_name);
      FreeIf(gsv, root->log_expanded);
      FreeIf(gsv, root->base_dir);
      FreeIf(gsv, root->data_copy);
      IO_dirlistfree(gsv, &root->data_dirs);
      HEAP_free(gsv, gsv->heap, root);
      gsv->root = nullptr;
    }
    FreeIf(gsv, pref);
    FreeIf(gsv, topics);
    // A recorded status is more exact than -2; it is read before ENG_end because the record
    // belongs to the task.
    if (gsv->api_status != nullptr && gsv->api_status->status != 0) status = gsv->api_status->status;
    ENG_end(gsv, -2);
    return status;
  };

  if (args->drivers != nullptr && ENG_setdrivers(gsv, args->drivers, args->driver_count) != 0) return fail();
  // A character map named by the language takes precedence over the one in the arguments.
  const char* charmap = gsv->lng.charmap_name != nullptr ? gsv->lng.charmap_name : args->charmap;
  if (charmap != nullptr && Svc().cmap_load != nullptr && Svc().cmap_load(gsv, charmap) != 0) return fail();
  if (ArgsParse(gsv, &argc, &argv, kOptCount, kSessionOptions, values) != 0) return fail();
  // Tells the caller how many arguments remain after parsing.
  if (tool) args->argc = static_cast<int16_t>(argc);

  root = static_cast<TaskRoot*>(HEAP_alloc(gsv, gsv->heap, sizeof(TaskRoot), kColourRoot));
  if (root == nullptr) return fail();
  root->type = kSrkRoot;
  root->api_word = -1;
  root->task = gsv;
  gsv->root = root;
  root->args = *args;
  // From here on messages pass through the root, so its level masks and its log take part.
  if (has_callback) MSG_setcallback(gsv, MSG_sessioncallback, root);

  const EngIoHooks* io = ENG_iohooks();
  const int kept = io != nullptr && io->keepopen != nullptr ? io->keepopen(gsv, 1) : 0;
  // The base folder is set first because the log, preference and topic names below are resolved
  // against it.
  if (values[kOptCwd].set && values[kOptCwd].text() != nullptr)
    root->base_dir = Dup(gsv, values[kOptCwd].text());
  // The command line option wins, then a nonzero value from the arguments, then 15. An option
  // given as 0 still wins and makes ENG_setlog keep the present levels.
  const unsigned out_levels = values[kOptOutLevel].set ? static_cast<unsigned>(values[kOptOutLevel].value)
                              : args->out_levels != 0  ? args->out_levels
                                                       : 15;
  const unsigned log_levels = values[kOptLogLevel].set ? static_cast<unsigned>(values[kOptLogLevel].value)
                              : args->log_levels != 0  ? args->log_levels
                                                       : 15;
  char* log_file =
      values[kOptLogFile].set ? Dup(gsv, values[kOptLogFile].text()) : Import(gsv, args->log_file);
  const int logged = ENG_setlog(root, out_levels, log_levels, log_file);
  // ENG_setlog has stored its own copy of the name.
  FreeIf(gsv, log_file);
  // Put back before the result is checked, so a failed log does not leave the setting changed.
  if (io != nullptr && io->keepopen != nullptr) io->keepopen(gsv, kept);
  if (logged != 0) return fail();

  // The argument's folder serves as a fallback and does not replace a search list that is already
  // there.
  if (args->data_dir != nullptr && IO_searchlist(gsv) == nullptr)
    IO_setsearchpath(gsv, args->data_dir, nullptr);
  if (!tool && args->data_path != nullptr) {
    DirListBuild build{args->data_path, nullptr, &root->data_dirs, 0};
    IO_dirlistbuild(gsv, &build);
    root->data_copy = Dup(gsv, args->data_path);
  }
  const char* given_pref = values[kOptPrefs].set ? values[kOptPrefs].text() : nullptr;
  char* imported = given_pref == nullptr ? Import(gsv, args->pref_file) : nullptr;
  const char* pref_name = given_pref != nullptr ? given_pref : imported;
  if (pref_name != nullptr) pref = Dup(gsv, Resolve(root, pref_name).c_str());
  FreeIf(gsv, imported);

  if (ENG_servicesopen(gsv, pref) != 0) return fail();
  if (Svc().dlst_kind != nullptr) root->dlst_kind = Svc().dlst_kind(gsv, 3);
  if (Svc().api_init != nullptr && Svc().api_init(root) != 0) return fail();
  // The preferences are loaded once more after api_init; a failure this time does not stop the
  // session.
  if (pref != nullptr && PREF_loaddefaults(gsv, pref, 0) == 0) PREF_reset(gsv);

  const char* given_topics = values[kOptTopicSet].set ? values[kOptTopicSet].text() : nullptr;
  char* imported_topics = given_topics == nullptr ? Import(gsv, args->topic_path) : nullptr;
  const char* topic_name = given_topics != nullptr ? given_topics : imported_topics;
  // An empty name counts as no topic set.
  if (topic_name != nullptr && *topic_name != 0) topics = Dup(gsv, Resolve(root, topic_name).c_str());
  FreeIf(gsv, imported_topics);
  if (topics != nullptr) {
    struct stat st {};
    // In tool mode a missing topic folder is created after a warning; otherwise opening it is left
    // to the topics layer.
    if (tool && ::stat(topics, &st) != 0) {
      MSG_push(gsv, kMsgWarn, kMsgTopicDirMade, topics);
      ::mkdir(topics, 0755);
    }
    if (Svc().topics_open != nullptr) {
      if (Svc().topics_open(root, topics, tool ? 1 : 0) != 0) return fail();
      if (!root->topics_active) ENG_atexit(gsv, TopicsRelease);
      root->topics_active = 1;
    }
  }
  if (args->style_callback != nullptr && Svc().style_set != nullptr)
    Svc().style_set(gsv, StyleTrampoline, root);
  if (Svc().search_prep != nullptr && Svc().search_prep(root) != 0) return fail();
  prepped = true;
  FreeIf(gsv, pref);
  FreeIf(gsv, topics);
  *out = root;
  return 0;
}

// Returns the status saved in the root, kSrkBadHandle for a null or foreign handle, or
// kSesRootBusy with nothing released. After any other return the root is gone and must not be
// used.
int ENG_sessionclose(TaskRoot* root) {
  if (root == nullptr || root->type != kSrkRoot) return kSrkBadHandle;
  if (root->busy != 0) return kSesRootBusy;
  Gsv* gsv = root->task;
  const int status = root->saved_status;
  root->saved_status = 0;
  if (root->api_word != -1 && Svc().api_freeall != nullptr) Svc().api_freeall(root);
  if (Svc().search_unprep != nullptr) Svc().search_unprep(root, 0);
  // From the end: a release may take its own entry out of the list.
  for (int i = root->sessions.count - 1; i >= 0; i--) {
    // One release may take out several entries, so the index can lie beyond the shortened list.
    if (i >= root->sessions.count) continue;
    if (Svc().session_free != nullptr) Svc().session_free(gsv, root->sessions.items[i]);
  }
  for (int i = root->collections.count - 1; i >= 0; i--) {
    if (i >= root->collections.count) continue;
    if (Svc().collection_close != nullptr) {
      Svc().collection_close(gsv, static_cast<EngCollection*>(root->collections.items[i]));
    }
  }
  PLIST_free(gsv, &root->sessions);
  PLIST_free(gsv, &root->collections);
  TopicsRelease(gsv);
  if (Svc().api_release != nullptr) Svc().api_release(root);
  if (root->language != nullptr && Svc().language_release != nullptr)
    Svc().language_release(gsv, root->language);
  ENG_servicesclose(gsv);
  FreeIf(gsv, root->data_copy);
  IO_dirlistfree(gsv, &root->data_dirs);
  FreeIf(gsv, root->log_name);
  FreeIf(gsv, root->log_expanded);
  FreeIf(gsv, root->base_dir);
  // The log closes after the services, so messages from their release can still be written to it.
  if (root->log != nullptr) OUT_close(gsv, root->log);
  static SesArgs closing;  // the closing messages still reach the application
  closing = root->args;
  const bool has_callback = closing.callback != nullptr && closing.callback != SesNoCallback();
  HEAP_free(gsv, gsv->heap, root);
  // Exit hooks such as TopicsRelease look here and find nothing left to do.
  gsv->root = nullptr;
  if (has_callback) MSG_setcallback(gsv, MSG_sessioncallback, &closing);
  ENG_end(gsv, 0);
  return status;
}

// Refreshes topics and due collections and returns the seconds until the next one is due, from 0
// to kPollMaxSeconds. It does not take queue requests; ENG_pollall does that.
int ENG_pollwork(TaskRoot* root) {
  Gsv* gsv = root->task;
  int next = kPollMaxSeconds;
  const int64_t now = TIME_sys();
  if (root->topics_active && Svc().topics_refresh != nullptr) Svc().topics_refresh(root, 0);
  ApiStatusRecord* st = gsv->api_status;
  void* saved_log = st != nullptr ? st->current_log : nullptr;
  void* saved_coll = st != nullptr ? st->current_collection : nullptr;
  for (int i = 0; i < root->collections.count; i++) {
    auto* c = static_cast<EngCollection*>(root->collections.items[i]);
    if (st != nullptr) st->current_log = c->log;
    if ((c->state != 1 && c->state != 5) || c->busy) continue;
    const int interval = c->service_interval;
    // A last service time of 0 means due at once. Once served, a collection with an interval of 0
    // or less is not picked again here.
    bool due = c->last_service == 0;
    if (!due) {
      if (interval <= 0) continue;
      due = now >= c->last_service + interval;
    }
    if (!due) {
      // Last served at 100 with an interval of 30, a poll at 110 leaves 20 seconds, which shortens
      // the wait if it is the smallest so far.
      const int64_t left = c->last_service + interval - now;
      if (left < next) next = static_cast<int>(left);
      continue;
    }
    if (c->kind == 1) {
      // ENG_pollall skips kind 1, so the service time is recorded here; for other kinds
      // ENG_workstep records it.
      c->last_service = now;
    } else if (st != nullptr) {
      st->current_collection = c;
    }
    if (Svc().coll_refresh != nullptr) Svc().coll_refresh(c);
    // Parts are refreshed at the collection's own interval but no more often than kPartsRefreshMin
    // allows.
    const int parts_every = interval > kPartsRefreshMin ? interval : kPartsRefreshMin;
    if (now - c->last_parts_refresh > parts_every) {
      if (Svc().coll_refresh_parts != nullptr) Svc().coll_refresh_parts(c);
      c->last_parts_refresh = now;
    }
    if (interval < next) next = interval;
    if (Svc().yield_hook != nullptr && Svc().yield_hook(gsv) != 0) {
      // The pass stops early and asks to be called again at once; `break` still leads through the
      // restore below.
      next = 0;
      break;
    }
  }
  if (st != nullptr) {
    st->current_log = saved_log;
    st->current_collection = saved_coll;
  }
  // A negative interval may have lowered `next` below 0.
  return next < 0 ? 0 : next;
}

// Does one step of a collection's queue: take a request, run it, finish it, free it. Returns 1
// when a request was handled, 2 when there is work but none could be taken now, 0 when there is
// nothing to do or the collection is not due, and -2 on failure.
int ENG_workstep(EngCollection* c) {
  Gsv* gsv = c->root->task;
  const int64_t now = TIME_sys();
  // A collection released during the service waits for its final close.
  if (c->state < 0) return 0;
  // A collection is due when its last step lies work_interval seconds back
  // (never again, once stepped, with an interval below 0); a last work time
  // of 0 is always due.
  if (gsv->task_mode == 0 && c->last_service != 0 &&
      (c->service_interval < 0 || now < c->last_service + c->service_interval)) {
    return 0;
  }
  c->last_service = now;
  // Releases asked for during the step (from a callback) wait for its end.
  TaskRoot* root = c->root;
  root->in_service++;
  ApiStatusRecord* st = gsv->api_status;
  void* saved_log = st != nullptr ? st->current_log : nullptr;
  void* saved_coll = st != nullptr ? st->current_collection : nullptr;
  if (st != nullptr) {
    st->current_collection = c;
    st->current_log = c->log;
  }
  // Every return after the counter is raised must go through here, or the count would stay up and
  // the current collection and log would remain those of this step.
  auto done = [&](int r) {
    root->in_service--;
    if (st != nullptr) {
      st->current_log = saved_log;
      st->current_collection = saved_coll;
    }
    return r;
  };
  // The disk is asked every disk_free_interval seconds; below 0 never.
  if (c->check_interval >= 0 && (c->last_check == 0 || now - c->last_check >= c->check_interval)) {
    c->last_check = now;
    c->check_failed = Svc().queue_check != nullptr && Svc().queue_check(c) != 0;
  }
  // The last answer holds until the next check, so a failed check blocks the queue for the whole
  // interval and not just for one step.
  if (c->check_failed) return done(0);
  if (TASK_wait(gsv, 0, 0, 0, 0) != 0) return done(-2);
  void* request = nullptr;
  int more = 0;
  // 1 means nothing to take, 2 closes the queue, 3 marks the collection and carries on, 0 carries
  // on, and other values are failures. Without the hook the queue counts as empty.
  const int take = Svc().queue_take != nullptr ? Svc().queue_take(c->root, c, &request, &more) : 1;
  if (take == 1) return done(0);
  if (take == 2) {
    if (Svc().queue_close != nullptr) Svc().queue_close(c->root, c, 0);
    return done(0);
  }
  if (take == 3) {
    if (Svc().coll_mark_state != nullptr) Svc().coll_mark_state(c, 2);
  } else if (take != 0) {
    return done(-2);
  }
  int result = request != nullptr ? 1 : (more ? 2 : 0);
  if (request != nullptr) {
    // A time of 0 makes the collection due again immediately, so a filled queue empties without an
    // interval between requests.
    c->last_service = 0;
    if (TASK_wait(gsv, 0, 0, 0, 0) != 0) {
      result = -2;
    } else {
      // Just a result of 0 goes on to the finish step; 3 marks the collection, 5 ends the request
      // without an error, and the rest fail.
      const int run = Svc().queue_run != nullptr ? Svc().queue_run(c, request) : 0;
      if (run == 3) {
        if (Svc().coll_mark_state != nullptr) Svc().coll_mark_state(c, 2);
      } else if (run != 0 && run != 5) {
        result = -2;
      }
      if (run == 0 && TASK_wait(gsv, 0, 0, 0, 0) == 0) {
        const int fin = Svc().queue_finish != nullptr ? Svc().queue_finish(c, request) : 0;
        if (fin == 2) {
          if (Svc().queue_close != nullptr) Svc().queue_close(c->root, c, 0);
        } else if (fin == 3) {
          if (Svc().coll_mark_state != nullptr) Svc().coll_mark_state(c, 2);
        } else if (fin != 0 && fin != 1) {
          result = -2;
        }
      }
    }
    // Reached on the failure paths above as well, so a taken request is given back in each case.
    if (Svc().queue_free != nullptr) Svc().queue_free(c, request);
  }
  return done(result);
}

int ENG_servicestop(EngCollection* collection) {
  return Svc().idx_service != nullptr ? Svc().idx_service(collection, 1) : 0;
}

// Gives every collection except kind 1 one step. Returns 1 when none has work left and 0 when work
// remains or the yield hook ended the pass early.
int ENG_pollall(TaskRoot* root) {
  Gsv* gsv = root->task;
  bool pending = false;
  // Raised around the whole pass as well as in each step, so the count does not fall to 0 between
  // two collections while the list is being walked.
  root->in_service++;
  for (int i = 0; i < root->collections.count; i++) {
    auto* c = static_cast<EngCollection*>(root->collections.items[i]);
    if (c->kind == 1) continue;
    const int r = ENG_workstep(c);
    if (r == 1 || r == 2) pending = true;
    // A failing collection has its service stopped, and the pass goes on with the next one.
    if (r < 0) ENG_servicestop(c);
    if (Svc().yield_hook != nullptr && Svc().yield_hook(gsv) != 0) {
      root->in_service--;
      return 0;
    }
  }
  root->in_service--;
  return pending ? 0 : 1;
}

// Steps one collection until its queue is empty, a step fails or the waits run out. Returns the
// last step's result, so 2 means it gave up waiting.
int ENG_servicework(EngCollection* c) {
  int r = 0;
  // Work that only waits (a transaction another owner holds) ends the run
  // after kServiceWaitRounds waits in a row, so that a lock nobody releases
  // cannot hold the caller for ever.
  int waits = 0;
  TaskRoot* root = c->root;
  root->in_service++;
  while ((r = ENG_workstep(c)) > 0) {
    if (r != 2) {
      waits = 0;
      continue;
    }
    if (++waits >= kServiceWaitRounds) break;
    // The interval is in seconds and is passed on times 1000000. Sleeping all of it matters: a
    // step taken sooner would find the collection not due, return 0 and end the run early.
    ENG_sleep(root->task, static_cast<long>(c->service_interval) * 1000000L);
  }
  root->in_service--;
  return r;
}

// Alternates refresh and queue passes until a pass finds no work or TASK_wait returns nonzero.
// Returns the number of passes, which is at least 1.
int ENG_rootloop(TaskRoot* root, int interval) {
  Gsv* gsv = root->task;
  int rounds = 0;
  for (;;) {
    // Comes first because ENG_pollall sets the service times that make a collection due here.
    ENG_pollwork(root);
    const int idle = ENG_pollall(root);
    rounds++;
    if (idle == 1) break;
    if (TASK_wait(gsv, 1, 0, static_cast<long>(interval) * 1000L, 0) != 0) break;
    if (interval > 0) ENG_sleep(gsv, static_cast<long>(interval) * 1000000L);
  }
  return rounds;
}

// Like ENG_rootloop but for one collection. It returns the number of steps, so a failure shows in
// the stopped service and not in the result.
int ENG_collloop(EngCollection* collection, int interval) {
  Gsv* gsv = collection->root->task;
  int rounds = 0;
  for (;;) {
    const int r = ENG_workstep(collection);
    rounds++;
    if (r < 0) ENG_servicestop(collection);
    if (r <= 0) break;
    if (TASK_wait(gsv, 1, 0, static_cast<long>(interval) * 1000L, 0) != 0) break;
    // After a handled request (1) the next step follows without a sleep; the pause is for work
    // that has to wait (2).
    if (r == 2 && interval > 0) ENG_sleep(gsv, static_cast<long>(interval) * 1000000L);
  }
  return rounds;
}
