// The provider's entry: FTQInit and FTQTerm, the settings, the engine
// session cache, the yield and abort hooks, the status map and the engine
// message callback.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "fulltext/collection/coll_open.h"
#include "fulltext/provider/ftq_provider.h"
#include "fulltext/provider/srk_api.h"
#include "fulltext/provider/srk_search.h"
#include "fulltext/runtime/engine.h"
#include "platform/cairn/kcairn.h"

namespace {

// Connects the core to the full-text engine: it fills the core's block with the provider's entry
// points, reads the settings from the environment and lends engine sessions to threads. FTQInit
// has to run first, because it sets the engine home, the cache sizes and the cache switch that
// FTQApiGet and FTQApiRelease take from g_settings. A thread pairs FTQApiGet with FTQApiRelease,
// and one idle search session can wait in the context's cached_session, guarded by the context's
// lock, until another thread takes it or FTQTerm frees it. The engine calls back through the yield
// table and the message callback, which both check for an abort or an interrupt.
FtqSettings g_settings{};
uint16_t g_yield_count = 0;

// The engine heap's allocation checks read these two.
int32_t g_heap_check_count = 0;
int32_t g_heap_show_stats = 0;

// No length goes to the engine with this table, so the pair of nulls marks its end and has to stay
// last.
const EngYieldEntry kYieldEntries[] = {
    {"YieldFnc", reinterpret_cast<void*>(&FTQYield)}, {"YieldArg", nullptr}, {nullptr, nullptr}};
// FTQApiGet passes the length of this array as a literal service_count of 1; a second entry needs
// that number raised too.
const SesDriver kServices[] = {{"UtlFncs", reinterpret_cast<void* const*>(kYieldEntries)}};

// The buffer is emptied first so that a setting removed since the last read does not keep its old
// value if the lookup writes nothing.
void ReadText(const char* name, char* out, uint16_t max) {
  out[0] = 0;
  CairnEnvGetText(name, out, max);
}

// Splits the title names at ',' and ' ' into at most 20 names.
void SplitTitleNames(FtqSettings& s) {
  // Offsets and lengths point into title_names, which stays uncut.
  // "WindowTitle,Subject,Title,$WebCrawler" gives offsets 0, 12, 20, 26 and lengths 11, 7, 5, 11.
  // They fit in a byte because title_names is read with a limit of 149.
  s.title_count = 0;
  const size_t n = std::strlen(s.title_names);
  size_t i = 0;
  while (i < n && s.title_count < kFtqMaxTitleNames) {
    while (i < n && (s.title_names[i] == ',' || s.title_names[i] == ' ')) i++;
    const size_t start = i;
    while (i < n && s.title_names[i] != ',' && s.title_names[i] != ' ') i++;
    // Trailing separators leave start at the end of the text, and no empty name is recorded for
    // them.
    if (i > start) {
      s.title_offsets[s.title_count] = static_cast<uint8_t>(start);
      s.title_lengths[s.title_count] = static_cast<uint8_t>(i - start);
      s.title_count++;
    }
  }
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// A directory descriptor that keeps the directory's revision (the current
// form, which an optimize brings old collections to). False when it cannot
// be read or written.
bool StyleAddRevision(const std::string& pdd) {
  std::ifstream in(pdd, std::ios::binary);
  if (!in) return false;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  // A descriptor that has the field already is left as it is, so running this again on the same
  // style changes nothing.
  if (text.find("_PDD_REVISION") != std::string::npos) return true;
  const size_t at = text.find("# Start of partition fields");
  // The new line goes directly before this marker; a descriptor without the marker is refused, not
  // guessed at.
  if (at == std::string::npos) return false;
  text.insert(at, "    fixwidth: _PDD_REVISION\t4 signed-integer\n");
  const std::string temp = pdd + ".new";
  {
    // The inner block ends the stream's life, which closes the new file before the rename puts it
    // over the old one.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) return false;
  }
  return std::rename(temp.c_str(), pdd.c_str()) == 0;
}

// The engine home's style folder, which a new collection copies. The build
// installs it beside the library; a home without one gets it here.
int EnsureHomeStyle(SrkSession* session) { return FtqHomeStyleWrite(ApiHeap(session), g_settings.home); }

}  // namespace

// Returns 0 when the home has a usable style and -2 otherwise. An existing style is brought up to
// date in place; a missing one is built whole in a folder of its own and then renamed.
int FtqHomeStyleWrite(Gsv* gsv, const char* home) {
  const std::string style = std::string(home) + "/style";
  // style.ddd stands for the whole style here. The three updates run in order and stop at the
  // first that fails, which gives -2.
  if (Exists(style + "/style.ddd")) {
    return FtqStyleAddFeedFields(style + "/style.ddd") && FtqStyleAddWordPositions(style + "/style.did") &&
                   StyleAddRevision(style + "/style.pdd")
               ? 0
               : -2;
  }
  // Written beside it and renamed into place, so that processes starting
  // together never see half a style.
  const std::string temp = style + "." + std::to_string(::getpid());
  ::mkdir(temp.c_str(), 0755);
  const bool written = CollDefaultStyleWrite(gsv, temp.c_str()) == 0 &&
                       FtqStyleAddFeedFields(temp + "/style.ddd") &&
                       FtqStyleAddWordPositions(temp + "/style.did") && StyleAddRevision(temp + "/style.pdd");
  // The rename also fails when another process has put a filled style folder there first. The copy
  // made here is then removed.
  if (!written || std::rename(temp.c_str(), style.c_str()) != 0) CairnPathRemoveTree(temp.c_str());
  // The answer depends on the style being there, not on who wrote it, so a process that lost the
  // race still gets 0.
  return Exists(style + "/style.ddd") ? 0 : -2;
}

FtqSettings& FtqSettingsOf() { return g_settings; }

void FtqReadSessionSettings() {
  FtqSettings& s = g_settings;
  const uint16_t generation = CairnEnvGeneration();
  // FTQApiGet calls this for each session it hands out, so the lookups are repeated only when the
  // environment's generation has moved since the last read.
  if (s.read_once && generation == s.generation) return;
  s.read_once = true;
  s.generation = generation;
  s.debug_search = static_cast<uint32_t>(CairnEnvGetNumber("DEBUG_FTQ_SEARCH"));
  s.debug_index = static_cast<uint32_t>(CairnEnvGetNumber("DEBUG_FTQ_INDEX"));
  s.debug_highlights = static_cast<uint32_t>(CairnEnvGetNumber("DEBUG_FTQ_HIGHLIGHTS"));
  s.debug_lex = static_cast<uint32_t>(CairnEnvGetNumber("DEBUG_FTQ_LEX"));
  s.debug_noteid = static_cast<uint32_t>(CairnEnvGetNumber("DEBUG_FTQ_NOTEID"));
  s.debug_errors = static_cast<uint32_t>(CairnEnvGetNumber("DEBUG_FTQ_ERRORS"));
  s.accent_sensitive = static_cast<uint32_t>(CairnEnvGetNumber("FT_INDEX_ACCENT_SENS"));
  ReadText("Srk_PrefsFile", s.prefs_file, 255);
  ReadText("Srk_TopicSet", s.topic_set, 255);
  ReadText("Srk_TopicMap", s.topic_map, 255);
  // A missing and an empty setting are treated alike: both fall back to the default name.
  if (!CairnEnvGetText("Srk_AppName", s.app_name, 39) || s.app_name[0] == 0) {
    std::snprintf(s.app_name, sizeof s.app_name, "%s", "Meridia Cairn");
  }
  if (!CairnEnvGetText("Srk_TitleFieldnames", s.title_names, 149) || s.title_names[0] == 0) {
    std::snprintf(s.title_names, sizeof s.title_names, "%s", "WindowTitle,Subject,Title,$WebCrawler");
  }
  // Has to follow the read of title_names, since the offsets are only good for the text they were
  // made from.
  SplitTitleNames(s);
}

uint16_t FTQInit(FTQContext* ctx) {
  // Checked before anything is written to ctx, so a refused block stays as the caller made it.
  // Larger blocks are accepted. The first log line gives the sizes offered, the second those
  // needed.
  if (ctx->index_size < kFtqIndexSize || ctx->search_size < kFtqSearchSize ||
      ctx->thread_size < kFtqThreadSize || ctx->process_size < kFtqProcessSize) {
    CairnLogPrintf("(FT)CTX= %d, SEARCH = %d, THREAD = %d, PROCESS = %d\n", ctx->index_size, ctx->search_size,
                   ctx->thread_size, ctx->process_size);
    CairnLogPrintf("(FTQ)CTX= %d, SEARCH = %d, THREAD = %d, PROCESS = %d\n", kFtqIndexSize, kFtqSearchSize,
                   kFtqThreadSize, kFtqProcessSize);
    return kFtqBadSize;
  }
  // Two bytes without a terminator; readers have to give the length themselves.
  std::memcpy(ctx->provider_id, "SR", 2);
  CairnLockCreate(&ctx->lock, 0x0F0B);
  ctx->term = FTQTerm;
  ctx->search = FTQSearch;
  ctx->close_search = FTQCloseSearch;
  ctx->get_highlights = FTQGetHighlights;
  ctx->index = FTQIndex;
  ctx->delete_index = FTQDeleteIndex;
  ctx->get_last_index_time = FTQGetLastIndexTime;
  ctx->translate_query = FTQTranslateQuery;
  SrkEngineInstall();

  FtqSettings& s = g_settings;
  ReadText("FULLTEXTSEARCHPATH", s.search_path, 255);
  s.debug_srk = static_cast<uint16_t>(CairnEnvGetNumber("DEBUG_SRK"));
  g_heap_check_count = CairnEnvGetNumber("DEBUG_SRK_HEAP_CHECK_COUNT");
  g_heap_show_stats = CairnEnvGetNumber("DEBUG_SRK_SHOW_HEAP_STATS");
  // The setting disables the cache, hence the inversion: unset or 0 leaves it on.
  s.cache_on = CairnEnvGetNumber("FTQ_DISABLE_API_CACHE") == 0;
  s.index_cache = static_cast<uint16_t>(CairnEnvGetNumber("FTQ_INDEXCACHE"));
  // A size of 0 counts as not set, so a cache size of 0 cannot be asked for.
  if (s.index_cache == 0) s.index_cache = 64;
  s.search_cache = static_cast<uint16_t>(CairnEnvGetNumber("FTQ_SEARCHCACHE"));
  if (s.search_cache == 0) {
    const uint16_t kind = CairnPlatformKind(0);
    s.search_cache = kind == 0 ? 64 : kind == 2 ? 192 : 128;
  }
  // Read at each FTQInit without the generation check that can make FtqReadSessionSettings return
  // early.
  s.debug_search = static_cast<uint32_t>(CairnEnvGetNumber("DEBUG_FTQ_SEARCH"));

  char data[256];
  // A srkhome folder under the data directory is preferred. Otherwise the search path is tried,
  // and its status becomes the result of FTQInit.
  if (CairnDataDirGet(data, sizeof data) == 0 && CairnPathJoin(data, "srkhome", s.home, sizeof s.home) == 0 &&
      CairnPathExists(s.home)) {
    return 0;
  }
  return CairnPathSearch("srkhome", 0, s.home, sizeof s.home);
}

// Frees the idle session in the cache slot. Sessions that threads still hold are not reached from
// here and need their own FTQApiRelease.
uint16_t FTQTerm(FTQContext* ctx) {
  CairnLockTake(&ctx->lock);
  if (ctx->cached_session != nullptr) {
    SrkSessionFree(static_cast<SrkSession*>(ctx->cached_session));
    ctx->cached_session = nullptr;
  }
  CairnLockRelease(&ctx->lock);
  return 0;
}

bool FTQAbortRequested() {
  auto hook = reinterpret_cast<CairnAbortHook>(CairnHookGet(CAIRN_HOOK_ABORT));
  return hook != nullptr && hook() != 0;
}

int FTQYield(void*, int may_abort) {
  g_yield_count++;
  // The hook and the interrupt are asked on the 21st call at the earliest, to keep the usual yield
  // cheap. Calls that may not abort still count, so after 100 of them the next one that may abort
  // asks at once.
  if (g_yield_count > 20 && may_abort != 0) {
    g_yield_count = 0;
    if (FTQAbortRequested() || CairnInterruptCheck() != 0) return -1;
  }
  return 0;
}

// -25 counts as success along with 0. A status without a case of its own, such as the -2 that
// FTQApiGet passes for a missing session, is logged and becomes kFtqNotComplete.
uint16_t FTQMapError(int status) {
  switch (status) {
    case 0:
    case -25:
      return 0;
    case -10:
      return kFtqEngineBadArg;
    case -11:
      return kFtqEngineBadHandle;
    case 12:
      return kFtqEngineWarn;
    case -20:
      return kFtqEngineBusy;
    case -40:
      return kFtqEngineMemory;
    default:
      CairnLogEvent(CAIRN_MSG_FT_ENGINE_STATUS, 0, 0, status);
      return kFtqNotComplete;
  }
}

namespace {

// The engine's message number of an id "E<module>-<group><number>" in the
// text, or 0.
long MessageNumber(const char* text) {
  for (const char* p = text; *p != 0; p++) {
    if (*p != 'E' || p[1] == 0 || p[2] != '-') continue;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // The tests run from left to right and stop at the first character that is no digit, so a text
    // that ends inside an id is not read past its terminator.
    if (!digit(p[1]) || !digit(p[3]) || !digit(p[4]) || !digit(p[5]) || !digit(p[6])) continue;
    const int32_t module = p[1] - '0';
    const int32_t group = (p[3] - '0') * 10 + (p[4] - '0');
    const int32_t number = (p[5] - '0') * 10 + (p[6] - '0');
    // For "E1-0105" the module is 1, and 1 | -16 is -15; shifted by 11 bits that is -30720. Group
    // 1 adds 64 and number 5 adds 5, which gives -30651. The shift is done unsigned because the
    // value is negative.
    return static_cast<int32_t>(static_cast<uint32_t>(module | -16) << 11) | group << 6 | number;
  }
  return 0;
}

}  // namespace

long FTQMessageCallback(intptr_t, intptr_t message) {
  const auto* record = reinterpret_cast<const SesMsgRecord*>(message);
  const char* text = record != nullptr && record->text != nullptr ? record->text : nullptr;
  if (g_settings.debug_errors != 0) {
    CairnLogPrintf("SRK message  %x %s\n", record != nullptr ? record->status : 0,
                   text != nullptr ? text : "");
  }
  // After an abort or interrupt the engine's messages are dropped from the event log; the debug
  // line above is still printed.
  if (CairnInterruptCheck() != 0 || FTQAbortRequested()) return 0;
  if (text == nullptr) {
    CairnLogEvent(CAIRN_MSG_FT_ERROR, 0, 0, "");
    return 0;
  }
  const long number = MessageNumber(text);
  // These numbers are left out of the event log. -31936, for one, is the id E0-1300.
  if (number == -31936 || number == -32167 || number == -32166 || number == -26617) return 0;
  char line[256];
  // The cut at 236 characters keeps room for the number: with 11 characters for the longest 32-bit
  // value, two brackets, a space and the terminator, 251 of the 256 bytes are used.
  std::snprintf(line, sizeof line, "%.236s (%ld)", text, number);
  CairnLogEvent(CAIRN_MSG_FT_ERROR, 0, 0, line);
  return 0;
}

// Puts a thread's session aside and leaves the thread without one, so that an index session can
// take its place. FTQApiGet for an index stores its new session without looking at the old one,
// whose pointer would be lost.
FtqSavedSession FtqSaveSession(FTQThreadBlock* thread) {
  FtqSavedSession saved{thread->session, thread->session_uses, thread->session_for_index};
  thread->session = nullptr;
  thread->session_uses = 0;
  thread->session_for_index = 0;
  return saved;
}

// Overwrites what the thread holds, so a session obtained since FtqSaveSession has to be released
// before this.
void FtqRestoreSession(FTQThreadBlock* thread, const FtqSavedSession& saved) {
  thread->session = saved.session;
  thread->session_uses = saved.uses;
  thread->session_for_index = saved.for_index;
}

// A search shares the thread's session or takes the cached one, and makes a new one when there is
// neither. An index request makes a new one each time. On failure the mapped status is returned
// and thread->session is not set to the failed session.
uint16_t FTQApiGet(FTQThreadBlock* thread, int for_index) {
  FtqReadSessionSettings();
  FtqSettings& s = g_settings;
  const uint32_t started = (s.debug_search & 0x04) != 0 ? CairnTimerMilliseconds() : 0;
  FTQContext* ctx = thread->context;
  bool from_cache = false;
  if (!for_index) {
    if (thread->session != nullptr) {
      from_cache = true;
    } else {
      CairnLockTake(&ctx->lock);
      thread->session = ctx->cached_session;
      // Emptying the slot under the lock makes this thread the sole owner; two threads cannot take
      // the same session.
      ctx->cached_session = nullptr;
      CairnLockRelease(&ctx->lock);
      from_cache = thread->session != nullptr;
    }
  }
  if (!from_cache) {
    SrkSessionArgs args{};
    args.header = {sizeof args, kSrkVersion};
    args.app_name = s.app_name;
    args.home = s.home;
    args.topic_dir = s.topic_set[0] != 0 ? s.topic_set : nullptr;
    args.pref_file = s.prefs_file[0] != 0 ? s.prefs_file : nullptr;
    args.topic_map = s.topic_map[0] != 0 ? s.topic_map : nullptr;
    // The cache size and the other arguments are given when a session is made. A session from the
    // cache keeps those it started with.
    args.start_value[1] = for_index ? s.index_cache : s.search_cache;
    args.msg_callback = reinterpret_cast<void*>(&FTQMessageCallback);
    args.service_count = 1;
    args.services = kServices;
    args.debug = s.debug_srk;
    args.log_level[0] = 6;
    SrkSession* session = nullptr;
    const int16_t made = SrkSessionNew(&session, &args);
    if (made != 0 || session == nullptr) return FTQMapError(made != 0 ? made : -2);
    if ((s.debug_search & 0x10) != 0)
      CairnLogPrintf("SrkSessionNew: session = %p\n", static_cast<void*>(session));
    GatewayRecord gateway{};
    gateway.header = {sizeof gateway, kSrkVersion};
    gateway.name = "CAIRN";
    gateway.stream_new = reinterpret_cast<void*>(&FtqFeedOpen);
    gateway.stream_free = reinterpret_cast<void*>(&FtqFeedClose);
    gateway.stream_read = reinterpret_cast<void*>(&FtqFeedRead);
    // Index build reads its documents through the session's default
    // gateway, so the feed is made the default.
    gateway.default_word = kSrkYes;
    const int16_t registered = SrkGatewayNew(session, &gateway);
    // The style is needed by index sessions alone. If either step fails, the session is freed
    // here, since the thread has not been given it yet.
    if (registered != 0 || (for_index && EnsureHomeStyle(session) != 0)) {
      CairnLogPrintf("(Gateway Failed - SrkSessionNew: session = %p\n", static_cast<void*>(session));
      SrkSessionFree(session);
      return FTQMapError(registered != 0 ? registered : -2);
    }
    while (SrkService(session) == 0) {
    }
    thread->session = session;
  }
  thread->session_for_index = for_index ? 1 : 0;
  // Cleared at each get, so a request not to cache has to be made between the get and the last
  // release.
  thread->no_cache = 0;
  if ((s.debug_search & 0x04) != 0) {
    CairnLogPrintf(
        from_cache ? "Obtained API handle from cache in %u ms.\n" : "Created SRK API handle in %u ms.\n",
        CairnTimerMilliseconds() - started);
  }
  // Counts the searches that share the session; FTQApiRelease keeps it until the count is back at
  // 0.
  if (!for_index) thread->session_uses++;
  return 0;
}

uint16_t FTQApiRelease(FTQThreadBlock* thread) {
  FtqSettings& s = g_settings;
  FTQContext* ctx = thread->context;
  if (thread->session == nullptr) return 0;
  if (!thread->session_for_index) {
    if (thread->session_uses > 0) thread->session_uses--;
    if (thread->session_uses > 0) return 0;
    // The last release also clears search records still in use, before their session can pass to
    // another thread or be freed.
    if (thread->search_count > 0 && thread->searches != 0) {
      auto* base = static_cast<uint8_t*>(CairnMemLock(thread->searches));
      for (uint16_t i = 0; base != nullptr && i < thread->search_count; i++) {
        // Records are stepped by the core's search_size, which FTQInit allows to be larger than
        // the provider's own record.
        auto* record = reinterpret_cast<FTQSearchHandle*>(base + static_cast<size_t>(i) * ctx->search_size);
        if (!record->in_use) continue;
        if (record->engine_search != nullptr) {
          if ((s.debug_search & 0x10) != 0) {
            CairnLogPrintf("SrkSearchFree: api = %p, Search = %p\n", thread->session, record->engine_search);
          }
          SrkSearchFree(static_cast<SrkSearch*>(record->engine_search));
        }
        for (uint16_t c = 0; record->collections != nullptr && c < record->collection_count; c++) {
          bool seen = false;
          // The same collection can be listed more than once. With A, B, A the third entry matches
          // the first, so A is closed once.
          for (uint16_t e = 0; e < c; e++) seen |= record->collections[e] == record->collections[c];
          if (!seen && record->collections[c] != nullptr)
            SrkCollectionClose(static_cast<Coll*>(record->collections[c]));
        }
        for (CairnMemHandle h : {record->long_query, record->collections_handle, record->id_pairs_handle}) {
          if (h != 0) CairnMemFree(h);
        }
        if (record->note_table != 0) CairnIdTableFree(record->note_table);
        std::memset(static_cast<void*>(record), 0, ctx->search_size);
      }
      if (base != nullptr) CairnMemUnlock(thread->searches);
    }
    if (s.cache_on && thread->no_cache == 0) {
      bool cached = false;
      CairnLockTake(&ctx->lock);
      // The slot holds one session. If another thread filled it first, cached stays false and this
      // session is freed below, outside the lock.
      if (ctx->cached_session == nullptr) {
        ctx->cached_session = thread->session;
        cached = true;
      }
      CairnLockRelease(&ctx->lock);
      if (cached) {
        thread->session = nullptr;
        if ((s.debug_search & 0x10) != 0) CairnLogPrintf("Returned API handle to cache\n");
        return 0;
      }
    }
  }
  if ((s.debug_search & 0x10) != 0) CairnLogPrintf("SrkSessionFree: api = %p\n", thread->session);
  SrkSessionFree(static_cast<SrkSession*>(thread->session));
  thread->session = nullptr;
  if ((s.debug_search & 0x04) != 0) CairnLogPrintf("Freed SRK API handle\n");
  return 0;
}
