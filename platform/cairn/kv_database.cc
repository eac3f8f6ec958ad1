// KVAPI45: start and end, properties, texts, date-times, servers and
// databases.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/cairn/cairn_db.h"
#include "platform/cairn/cairn_env.h"
#include "platform/cairn/cairn_ftq.h"
#include "platform/cairn/cairn_path.h"
#include "platform/cairn/cairn_replica_notes.h"
#include "platform/cairn/cairn_status.h"
#include "platform/cairn/cairn_text.h"
#include "platform/cairn/cairn_time.h"
#include "platform/cairn/design_elements.h"
#include "platform/cairn/kv_items.h"
#include "platform/cairn/kv_state.h"
#include "platform/cairn/kvapi45.h"
#include "platform/cairn/replication.h"

using namespace kvapi;

namespace {

// Shared by the whole process, unlike the two listings below, which belong to a thread.
std::string g_default_server = kLocalServer;
// The server listing in progress. KVServerList fills it on any mode but KV_LIST_NEXT and the
// cursor then moves one entry a call, so a listing has to be continued on the thread that began
// it.
thread_local std::vector<std::string> t_servers;
thread_local size_t t_server_cursor = 0;
// One row of KVDatabaseList. A directory carries its name as the title too, and so does a database
// whose own title is empty, so the title is filled in either way.
struct ListEntry {
  bool directory;
  std::string title, name;
};
// The listing KVDatabaseList walks: directories first, then databases, each group sorted by name.
// It is a snapshot taken by the first call, so files added or removed later do not show until the
// listing is started again.
thread_local std::vector<ListEntry> t_list;
thread_local size_t t_list_cursor = 0;

DbObject* GetDb(KVHANDLE h) { return Dbs().Get(h); }

// Returns KV_OK once KVInit has succeeded. Callers write it as a condition, which works because
// KV_OK is zero and any failure is returned with its error text already recorded.
KVSTATUS NeedInit() {
  return Initialized() ? KV_OK : Fail(KV_ERR_NOT_INITIALIZED, "The database API has not been initialized");
}

// The full path of the data folder, or an empty string when the core cannot give one. KVInit turns
// the empty string into KV_ERR_FILE_IO before the API is marked as started.
std::string DataDir() {
  char buf[CAIRN_MAX_PATH];
  if (CairnDataDirGet(buf, sizeof buf) != 0) return {};
  return buf;
}

// Converts by a core mode in pieces the converter takes (64 KB), never
// splitting a platform character.
std::string ConvertText(uint16_t mode, const char* in, size_t len) {
  std::string out;
  const CairnCharSet* cs = CairnCharSetCurrent();
  size_t at = 0;
  while (at < len) {
    // The converter takes its lengths in 16 bits. With 16000 bytes in, the output buffer below is
    // 16000 * 3 + 1 = 48001 bytes, which still fits; a larger piece could push that size past
    // 65535.
    size_t take = std::min<size_t>(len - at, 16000);
    // The last piece needs no cut, since it ends where the text ends. For an earlier one the walk
    // steps over whole characters by their lead bytes: if 15999 bytes are passed and the next
    // character takes 2, the piece stops at 15999 and that character opens the next one.
    if (mode == CAIRN_CONVERT_TO_NATIVE && take < len - at) {
      size_t p = 0;
      while (p < take) {
        // A table entry of 0 counts as one byte, or the walk would stay on the same byte for good.
        size_t n = std::max<uint8_t>(cs->lead_size[static_cast<unsigned char>(in[at + p])], 1);
        if (p + n > take) break;
        p += n;
      }
      // When not even one character fits, the full piece is taken, so the outer loop still moves
      // forward.
      take = p ? p : take;
    }
    std::string buf(take * 3 + 1, '\0');
    uint16_t n = CairnTextConvert(mode, in + at, static_cast<uint16_t>(take), buf.data(),
                                  static_cast<uint16_t>(buf.size()));
    // Only the count the converter returned is appended, so the spare room of the buffer never
    // gets into the result.
    out.append(buf.data(), n);
    at += take;
  }
  return out;
}

// Reads a setting from the database's design information. The first three names are compared; any
// other name gets the inherit setting, so a new item needs its own test above the last line.
std::string SettingsText(DbObject& d, const char* item) {
  auto design = DesignOf(d);
  if (std::strcmp(item, kTitleItem) == 0) return design->title;
  if (std::strcmp(item, "$Categories") == 0) return design->categories;
  if (std::strcmp(item, "$Template") == 0) return design->template_name;
  return design->inherit;
}

// A cheap filter by the end of the file name that drops side files and settings before anything is
// opened. A pass does not prove the file is a database; ProbeDatabase decides that by opening it.
bool IsDatabaseFile(const std::filesystem::path& p) {
  std::string name = p.filename().string();
  for (const char* suffix :
       {"-wal", "-shm", "-journal", "-ftindex", "-ftlock", ".ini", ".box", kSavedViewSuffix}) {
    size_t n = std::strlen(suffix);
    if (name.size() >= n && name.compare(name.size() - n, n, suffix) == 0) return false;
  }
  return true;
}

// Opens a database by its core path and reads its title; false when it is
// not a database of ours.
bool ProbeDatabase(const std::string& core_path, std::string* title, CairnReplicaInfo* info) {
  CairnDbHandle db;
  if (STODbOpen(core_path.c_str(), &db) != 0) return false;
  if (info) STODbReplicaInfoGet(db, info);
  if (title) {
    // Cleared first, so a database without a title item yields an empty title and not what the
    // caller's string held before.
    title->clear();
    STODbScanNotes(
        db, kClassIcon, 0, 1,
        [](const CairnScanNote* n, void* c) {
          // The loop does not stop at a match, so if a note has several title items the last one
          // is kept.
          for (uint32_t i = 0; i < n->item_count; ++i) {
            if (SameName(std::string_view(n->items[i].name, n->items[i].name_len), kTitleItem))
              *static_cast<std::string*>(c) =
                  ValueText(n->items[i].type, n->items[i].value, n->items[i].value_len);
          }
          return 1;
        },
        title);
  }
  STODbClose(db);
  return true;
}

// Looks for a template: a database of the template server, else a fixture
// file found on the core's search path (the name, or the name with ".json").
KVSTATUS ApplyTemplate(CairnDbHandle db, const char* server, const char* name) {
  // A bad path or a missing file on the template server is not an error yet; control falls through
  // to the search for a fixture file.
  std::string core;
  if (CorePath(server, name, &core) == KV_OK && CairnPathExists((DataDir() + "/" + core).c_str())) {
    CairnDbHandle from;
    if (STODbOpen(core.c_str(), &from) == 0) {
      ReplicationStats stats;
      // Takes the design, info and help notes by class. Once the template database has opened, the
      // result of this copy is final: a failure is returned and no fixture is tried in its place.
      CairnStatus st = CopyNotes(from, db, kClassAllDesign | kClassInfo | kClassHelp, &stats);
      STODbClose(from);
      return FromCore(st, "copying the template's design");
    }
  }
  char found[CAIRN_MAX_PATH];
  std::string plain(name);
  // The search below is for a bare file name. A name with either kind of separator could only have
  // meant a database on the server, and that has just failed.
  if (plain.find('/') != std::string::npos || plain.find('\\') != std::string::npos)
    return Fail(KV_ERR_DB_NOT_FOUND, "Template not found: " + plain);
  // The name as given is tried first, and the one with ".json" only when that is not found, so an
  // exact match wins.
  if (CairnPathSearch(plain.c_str(), 0, found, sizeof found) != 0 &&
      CairnPathSearch((plain + ".json").c_str(), 0, found, sizeof found) != 0)
    return Fail(KV_ERR_DB_NOT_FOUND, "Template not found: " + plain);
  DesignFixture fixture;
  std::string error;
  if (!ReadDesignFixtureFile(found, &fixture, &error))
    return Fail(KV_ERR_DESIGN, "Template " + plain + ": " + error);
  return FromCore(WriteDesignFixture(db, fixture, true), "writing the template's design");
}

}  // namespace

extern "C" {

// Accepts exactly one version, and the three other arguments must be zero. The data folder is
// asked for here so that a folder that cannot be had is reported at the start and not by the first
// database call.
KVSTATUS KVInit(uint32_t version, uint32_t a, uint32_t b, uint32_t c) {
  if (version != KV_VERSION || a || b || c) return Fail(KV_ERR_VERSION, "Unsupported API version");
  if (DataDir().empty()) return Fail(KV_ERR_FILE_IO, "The data folder cannot be made");
  SetInitialized(true);
  return KV_OK;
}

// Ends the API. Mode 1 first closes every handle still open in the four tables; with any other
// mode the handles are left as they are.
KVSTATUS KVTerm(uint32_t mode) {
  if (mode == 1) {
    std::vector<uint32_t> handles;
    // The handles are collected first and closed afterwards, because closing removes entries from
    // the table that ForEach is walking. Composites, indexes and documents go before the
    // databases, so nothing is closed after the database it may depend on.
    Composites().ForEach([&](uint32_t h, CompositeObject*) { handles.push_back(h); });
    for (uint32_t h : handles) KVCompositeClose(h, 0);
    handles.clear();
    Indexes().ForEach([&](uint32_t h, IndexObject*) { handles.push_back(h); });
    for (uint32_t h : handles) KVIndexClose(h);
    handles.clear();
    Docs().ForEach([&](uint32_t h, DocObject*) { handles.push_back(h); });
    // Documents are closed with KV_DOC_DISCARD, so changes that were not saved before KVTerm are
    // dropped.
    for (uint32_t h : handles) KVDocumentClose(h, KV_DOC_DISCARD);
    handles.clear();
    Dbs().ForEach([&](uint32_t h, DbObject*) { handles.push_back(h); });
    for (uint32_t h : handles) KVDatabaseClose(h, 0);
  }
  DropSharedViewIndexes();
  SetInitialized(false);
  return KV_OK;
}

// For the text properties the integer value is really a pointer to a zero-terminated string. The
// text is copied for the default server, so the caller's buffer need not outlive the call.
KVSTATUS KVSetProperty(uint32_t id, intptr_t value) {
  switch (id) {
    case KV_PROP_DEFAULT_SERVER:
      if (!value) return Fail(KV_ERR_BAD_ARGUMENT, "No server name");
      g_default_server = reinterpret_cast<const char*>(value);
      return KV_OK;
    case KV_PROP_USER_NAME:
      // A null name is passed on as an empty one, while a null default server above is refused.
      SetUserName(value ? reinterpret_cast<const char*>(value) : "");
      return KV_OK;
    // Accepted without effect, so callers that set them go on working; KVGetProperty answers 1 for
    // both whatever was set.
    case KV_PROP_QUIET:
    case KV_PROP_KEEP_OPEN:
      return KV_OK;
    default:
      return Fail(KV_ERR_UNKNOWN_PROPERTY, "Unknown API property " + std::to_string(id));
  }
}

// The buffer has no size argument, so the property decides what it must hold: KV_MAX_PATH bytes
// for the two names, an int32_t for the others.
KVSTATUS KVGetProperty(uint32_t id, void* out) {
  if (!out) return Fail(KV_ERR_BAD_ARGUMENT, "No buffer");
  switch (id) {
    case KV_PROP_DEFAULT_SERVER:
      CopyText(static_cast<char*>(out), KV_MAX_PATH, g_default_server);
      return KV_OK;
    case KV_PROP_USER_NAME:
      CopyText(static_cast<char*>(out), KV_MAX_PATH, UserName());
      return KV_OK;
    case KV_PROP_QUIET:
    case KV_PROP_KEEP_OPEN:
      *static_cast<int32_t*>(out) = 1;
      return KV_OK;
    default:
      return Fail(KV_ERR_UNKNOWN_PROPERTY, "Unknown API property " + std::to_string(id));
  }
}

KVSTATUS KVErrorFetch(KVSTATUS status, uint32_t size, char* buffer) {
  // Returned directly and not through Fail, which would replace the very error text the caller is
  // trying to read.
  if (!buffer || size == 0) return KV_ERR_BAD_ARGUMENT;
  std::string text = LastError();
  // The recorded text comes first, and the status matters only when there is none: status 0x107
  // then gives "Error 0x00000107". With status 0 and no text the result is an empty string.
  if (status && text.empty()) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "Error 0x%08X", status);
    text = buf;
  }
  CopyText(buffer, size, text);
  return KV_OK;
}

KVSTATUS KVGetEnvironmentString(const char* name, uint32_t size, char* buffer) {
  if (!name || !*name || !buffer || size == 0) return Fail(KV_ERR_BAD_ARGUMENT, "No setting name or buffer");
  // The length passed on is 16 bits wide, so a large buffer is capped at 65534, and one byte of
  // the caller's buffer is always held back: a size of 100 passes 99.
  uint16_t max = static_cast<uint16_t>(std::min<uint32_t>(size - 1, 0xFFFE));
  if (!CairnEnvGetText(name, buffer, max))
    return Fail(KV_ERR_NOT_FOUND, std::string("Setting not found: ") + name);
  return KV_OK;
}

KVSTATUS KVSetEnvironmentString(const char* name, const char* value, uint32_t /*flags*/) {
  if (!name || !*name) return Fail(KV_ERR_BAD_ARGUMENT, "No setting name");
  // An empty value and a null one are the same request: both reach the core as null.
  return FromCore(CairnEnvSet(name, value && *value ? value : nullptr), "writing a setting");
}

// Mode 0 converts from the platform's text and mode 1 to it. The result is built in a string of
// its own before dest is touched, so source and dest may be the same buffer.
KVSTATUS KVTranslate(uint32_t mode, uint32_t length, const char* source, uint32_t capacity, char* dest,
                     uint32_t* out_length) {
  // Set before the arguments are checked, so a refused call reports a length of 0.
  if (out_length) *out_length = 0;
  if (mode > 1 || (!source && length) || !dest || capacity == 0)
    return Fail(KV_ERR_BAD_ARGUMENT, "Bad translation arguments");
  std::string out =
      ConvertText(mode == 0 ? CAIRN_CONVERT_FROM_NATIVE : CAIRN_CONVERT_TO_NATIVE, source, length);
  KVSTATUS st = KV_OK;
  // Equality counts as too small, because the terminator needs a byte as well: 10 bytes of text
  // need a capacity of 11.
  if (out.size() >= capacity) {
    // Cut at a character boundary of the result.
    size_t keep = capacity - 1;
    if (mode == 0) {
      const CairnCharSet* cs = CairnCharSetCurrent();
      size_t p = 0;
      // Finds the last whole character that ends within the room left. With a capacity of 10, keep
      // starts at 9; after 8 bytes a 2-byte character would reach 10, so the walk stops and keep
      // becomes 8.
      while (p < out.size()) {
        size_t n = std::max<uint8_t>(cs->lead_size[static_cast<unsigned char>(out[p])], 1);
        if (p + n > keep) break;
        p += n;
      }
      keep = p;
    }
    out.resize(keep);
    st = Fail(KV_ERR_BUFFER_TOO_SMALL, "Translated text does not fit");
  }
  std::memcpy(dest, out.data(), out.size());
  dest[out.size()] = '\0';
  // The length leaves out the terminator. After a cut it is the length actually written, not the
  // length that would have been needed.
  if (out_length) *out_length = static_cast<uint32_t>(out.size());
  return st;
}

// Mode 1 takes the tags off a hierarchical name, and any other mode puts them on. Both split the
// name at each slash and handle the components one by one.
KVSTATUS KVUserConvertName(const char* name, uint32_t mode, uint32_t size, char* out) {
  if (!name || !out || size == 0) return Fail(KV_ERR_BAD_ARGUMENT, "No name or buffer");
  std::string in(name), result;
  if (mode == 1) {
    // "CN=Name/OU=Unit/O=Org" -> "Name/Unit/Org"
    size_t start = 0;
    while (start <= in.size()) {
      size_t slash = in.find('/', start);
      std::string part = in.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      size_t eq = part.find('=');
      // Only a tag of at most two characters before the first equals sign is removed, which covers
      // CN, OU, O and C. An equals sign further along is taken as part of the name itself.
      if (eq != std::string::npos && eq <= 2) part = part.substr(eq + 1);
      if (!result.empty()) result.push_back('/');
      result += part;
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
  } else {
    // All components are split off before any is tagged, because the tag depends on the position
    // and the last one must be known.
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= in.size()) {
      size_t slash = in.find('/', start);
      parts.push_back(in.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    for (size_t i = 0; i < parts.size(); ++i) {
      // A component that already has an equals sign is kept as it is but still holds its position:
      // "Name/OU=Unit/Org" becomes "CN=Name/OU=Unit/O=Org".
      if (parts[i].find('=') != std::string::npos) {
        result += (i ? "/" : "") + parts[i];
        continue;
      }
      // The first component is tested first, so a name of a single component becomes "CN=Name" and
      // gets no organization tag.
      const char* tag = i == 0 ? "CN=" : i + 1 == parts.size() ? "O=" : "OU=";
      result += (i ? "/" : "") + std::string(tag) + parts[i];
    }
  }
  // A name that does not fit is refused whole, and the caller's buffer is left untouched.
  if (result.size() >= size) return Fail(KV_ERR_BUFFER_TOO_SMALL, "Name does not fit");
  CopyText(out, size, result);
  return KV_OK;
}

// Converts through a FormulaValue: the source is read into one, then written out as the target
// type. Any of the three source types can become text, but only text can become a date-time or a
// number.
KVSTATUS KVConvert(uint32_t from_type, uint32_t from_length, const void* from, uint32_t to_type,
                   uint32_t to_size, void* to) {
  if (!from || !to) return Fail(KV_ERR_BAD_ARGUMENT, "No value");
  FormulaValue v;
  if (from_type == KV_TYPE_DATETIME && from_length >= 8) {
    CairnTime t;
    // Copied bytewise because the caller's buffer is untyped and need not be aligned for the
    // value; the same holds for the copies into it below.
    std::memcpy(&t, from, 8);
    v = FormulaValue::Time(t);
  } else if (from_type == KV_TYPE_NUMBER && from_length >= 8) {
    double d;
    std::memcpy(&d, from, 8);
    v = FormulaValue::Number(d);
  } else if (from_type == KV_TYPE_TEXT) {
    // The text may end at a terminator or simply at from_length, whichever comes first, so a
    // buffer without a terminator is not read past its end.
    v = FormulaValue::Text(
        std::string(static_cast<const char*>(from), strnlen(static_cast<const char*>(from), from_length)));
  } else {
    return Fail(KV_ERR_WRONG_TYPE, "Cannot convert from that type");
  }
  if (to_type == KV_TYPE_TEXT) {
    if (to_size == 0) return Fail(KV_ERR_BUFFER_TOO_SMALL, "No room");
    CopyText(static_cast<char*>(to), to_size, v.ToText());
    return KV_OK;
  }
  // Past this point the value is known to be text, which is what makes reading the first text
  // below valid.
  if (v.kind != FormulaValue::Kind::kText) return Fail(KV_ERR_WRONG_TYPE, "Cannot convert to that type");
  const std::string& text = v.texts[0];
  if (to_type == KV_TYPE_DATETIME && to_size >= 8) {
    CairnTime t;
    if (CairnTextToTime(nullptr, nullptr, text.data(),
                        static_cast<uint16_t>(std::min<size_t>(text.size(), 0xFFFF)), &t))
      return Fail(KV_ERR_BAD_ARGUMENT, "Not a date-time: " + text);
    std::memcpy(to, &t, 8);
    return KV_OK;
  }
  if (to_type == KV_TYPE_NUMBER && to_size >= 8) {
    char* end = nullptr;
    double d = std::strtod(text.c_str(), &end);
    // Only a text that does not begin with a number is refused. The number is read as far as it
    // goes, so "12.5 km" gives 12.5.
    if (end == text.c_str()) return Fail(KV_ERR_BAD_ARGUMENT, "Not a number: " + text);
    std::memcpy(to, &d, 8);
    return KV_OK;
  }
  return Fail(KV_ERR_WRONG_TYPE, "Cannot convert to that type");
}

KVSTATUS KVDatetimeGetCurrent(KVDATETIME* out) {
  if (!out) return Fail(KV_ERR_BAD_ARGUMENT, "No date-time");
  CairnTime t;
  CairnTimeNow(&t);
  std::memcpy(out, &t, sizeof t);
  return KV_OK;
}

KVSTATUS KVDatetimeCreate(const KVDATETIMEPARTS* p, KVDATETIME* out) {
  if (!p || !out) return Fail(KV_ERR_BAD_ARGUMENT, "No date-time");
  CairnTime t;
  // Hundredths of a second become microseconds: 25 hundredths are 250000.
  if (CairnTimeFromParts(p->year, p->month, p->day, p->hour, p->minute, p->second, p->hundredth * 10000, &t))
    return Fail(KV_ERR_BAD_ARGUMENT, "Date-time out of range");
  std::memcpy(out, &t, sizeof t);
  return KV_OK;
}

// Gives a minus b in whole units, so the result is negative when a is the earlier time. Units 1 to
// 5 are weeks, days, hours, minutes and seconds.
KVSTATUS KVDatetimeGetDiff(const KVDATETIME* a, const KVDATETIME* b, uint32_t unit, int32_t* diff) {
  if (!a || !b || !diff) return Fail(KV_ERR_BAD_ARGUMENT, "No date-time");
  // The two words form one 64-bit count of microseconds, with w[1] as the high half. It is widened
  // before the shift, because shifting a 32-bit value by 32 is undefined.
  int64_t x = static_cast<int64_t>(uint64_t{a->w[1]} << 32 | a->w[0]);
  int64_t y = static_cast<int64_t>(uint64_t{b->w[1]} << 32 | b->w[0]);
  int64_t micro = x - y;
  // Microseconds in each unit. Entry 0 only fills the place below the first unit, and the range
  // check that follows keeps it from being used as a divisor.
  static const int64_t kUnits[] = {0, 7 * 86400000000LL, 86400000000LL, 3600000000LL, 60000000LL, 1000000LL};
  if (unit < 1 || unit > 5) return Fail(KV_ERR_BAD_ARGUMENT, "Unknown unit");
  // Integer division drops the fraction towards zero: 90 seconds are 1 minute and -90 seconds are
  // -1. The line after holds the result within 32 bits, which a difference in seconds exceeds
  // after about 68 years.
  int64_t n = micro / kUnits[unit];
  *diff = static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(n, INT32_MAX), INT32_MIN));
  return KV_OK;
}

// Moves a date-time by signed parts in a fixed order: years and months by the calendar, then days
// and time, then hundredths. The order matters, since the day is fitted to the new month before
// the days are added.
KVSTATUS KVDatetimeAdjust(KVDATETIME* dt, const KVDATETIMEPARTS* d) {
  if (!dt || !d) return Fail(KV_ERR_BAD_ARGUMENT, "No date-time");
  CairnTime t;
  std::memcpy(&t, dt, sizeof t);
  if (d->year || d->month) {
    int y, m, day, h, mi, s, us;
    CairnTimeToParts(&t, &y, &m, &day, &h, &mi, &s, &us);
    // Months are counted from 0, so that division and remainder give year and month. November 2024
    // plus 3 months is 2024 * 12 + 10 + 3 = 24301, which gives year 2025 and remainder 1, that is
    // February.
    int64_t months = int64_t{y} * 12 + (m - 1) + int64_t{d->year} * 12 + d->month;
    y = static_cast<int>(months / 12);
    m = static_cast<int>(months % 12) + 1;
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // The table gives February 29 days, and this line lowers it to 28 outside leap years. The day
    // is then held to the month's end: 31 January plus one month is 28 or 29 February, not a day
    // in March.
    int last = m == 2 && !leap ? 28 : kDays[m - 1];
    if (CairnTimeFromParts(y, m, std::min(day, last), h, mi, s, us, &t))
      return Fail(KV_ERR_BAD_ARGUMENT, "Date-time out of range");
  }
  // Summed in 64 bits and then split into whole days and a rest below one day. 50 hours are 180000
  // seconds, passed on as 2 days and 7200 seconds; -30 hours become -1 day and -21600 seconds.
  int64_t seconds = int64_t{d->hour} * 3600 + int64_t{d->minute} * 60 + d->second;
  CairnTimeAdjust(&t, d->day + static_cast<int32_t>(seconds / 86400), static_cast<int32_t>(seconds % 86400));
  // The core's adjustment takes days and seconds only, so hundredths are added straight to the
  // 64-bit microsecond count, which is then split back into its two words.
  if (d->hundredth) {
    int64_t v = static_cast<int64_t>(uint64_t{t.w[1]} << 32 | t.w[0]) + int64_t{d->hundredth} * 10000;
    t.w[0] = static_cast<uint32_t>(v);
    t.w[1] = static_cast<uint32_t>(static_cast<uint64_t>(v) >> 32);
  }
  // The caller's value is written only here, so a year and month step that is out of range leaves
  // it unchanged.
  std::memcpy(dt, &t, sizeof t);
  return KV_OK;
}

// A null argument gives 0, the same answer as for equal times, so callers who need to tell the two
// apart must check the pointers themselves.
int32_t KVDatetimeCompare(const KVDATETIME* a, const KVDATETIME* b) {
  if (!a || !b) return 0;
  CairnTime x, y;
  std::memcpy(&x, a, 8);
  std::memcpy(&y, b, 8);
  return CairnTimeCompare(&x, &y);
}

// Returns one server name a call. Any mode but KV_LIST_NEXT rebuilds the list and returns its
// first entry; the buffer must hold KV_MAX_PATH bytes.
KVSTATUS KVServerList(uint32_t mode, char* name) {
  if (KVSTATUS st = NeedInit()) return st;
  if (!name) return Fail(KV_ERR_BAD_ARGUMENT, "No buffer");
  if (mode != KV_LIST_NEXT) {
    // The local server is put in before the folders are read and stays outside the sort, so it
    // comes first. If the servers folder does not exist, the error code form of the iterator
    // yields nothing and the local server is the whole list.
    t_servers.assign(1, kLocalServer);
    std::error_code ec;
    std::vector<std::string> more;
    for (const auto& e : std::filesystem::directory_iterator(DataDir() + "/" + kServersFolder, ec)) {
      if (e.is_directory(ec)) more.push_back(e.path().filename().string());
    }
    std::sort(more.begin(), more.end());
    t_servers.insert(t_servers.end(), more.begin(), more.end());
    t_server_cursor = 0;
  }
  if (t_server_cursor >= t_servers.size()) return Fail(KV_ERR_NO_MORE_ENTRIES, "No more servers");
  CopyText(name, KV_MAX_PATH, t_servers[t_server_cursor++]);
  return KV_OK;
}

KVSTATUS KVDatabaseOpen(const char* server, const char* path, uint32_t /*flags*/, KVHANDLE* db) {
  if (!db) return Fail(KV_ERR_BAD_ARGUMENT, "No handle");
  *db = 0;
  if (KVSTATUS st = NeedInit()) return st;
  std::string core;
  if (KVSTATUS st = CorePath(server, path, &core)) return st;
  auto d = std::make_unique<DbObject>();
  if (KVSTATUS st = FromCore(STODbOpen(core.c_str(), &d->core), ("opening " + core).c_str())) return st;
  // A null server is kept as an empty string, which KVDatabaseGetProperty later reports as the
  // local server's name.
  d->server = server ? server : "";
  d->path = path;
  // Only the path kept for KV_DBPROP_PATH is rewritten here; the core was opened by the path
  // CorePath made.
  for (char& c : d->path) {
    if (c == '\\') c = '/';
  }
  d->core_path = core;
  *db = Dbs().Add(std::move(d));
  return *db ? KV_OK : Fail(KV_ERR_MEMORY, "Too many open databases");
}

KVSTATUS KVDatabaseClose(KVHANDLE db, uint32_t /*flags*/) {
  // The object leaves the table before the core handle is closed, so the API handle is dead from
  // here on and a second close fails with KV_ERR_BAD_HANDLE.
  auto d = Dbs().Remove(db);
  if (!d) return Fail(KV_ERR_BAD_HANDLE, "Invalid database handle");
  STODbClose(d->core);
  return KV_OK;
}

// Creates a database and fills it in steps, each run only if the one before succeeded: the
// template's design, the title, then the template's name.
KVSTATUS KVDatabaseCreate(const char* server, const char* path, const char* title, const char* /*reserved*/,
                          const char* template_server, const char* template_name, uint32_t /*flags*/,
                          uint32_t /*encryption*/) {
  if (KVSTATUS st = NeedInit()) return st;
  std::string core;
  if (KVSTATUS st = CorePath(server, path, &core)) return st;
  if (KVSTATUS st =
          FromCore(STODbCreate(core.c_str(), CAIRN_DB_MODE_SINGLE, 0), ("creating " + core).c_str()))
    return st;
  CairnDbHandle db;
  KVSTATUS st = FromCore(STODbOpen(core.c_str(), &db), "opening the new database");
  if (st) return st;
  if (template_name && *template_name) st = ApplyTemplate(db, template_server, template_name);
  // Written after the template has been applied, so a title given by the caller is the one that
  // stays, whatever the template brought along.
  if (!st && title && *title) st = FromCore(WriteDatabaseSetting(db, kTitleItem, title), "writing the title");
  if (!st && template_name && *template_name)
    st = FromCore(WriteDatabaseSetting(db, "$Template", template_name), "writing the template name");
  STODbClose(db);
  if (st) {
    // A database that did not get its design is not left behind.
    std::string error = LastError();
    // The error text was saved just before and is recorded again afterwards, so the caller reads
    // why the creation failed and not a message from the cleanup.
    STODbDelete(core.c_str());
    Fail(st, error);
  }
  return st;
}

KVSTATUS KVDatabaseDelete(const char* server, const char* path) {
  if (KVSTATUS st = NeedInit()) return st;
  std::string core;
  if (KVSTATUS st = CorePath(server, path, &core)) return st;
  if (IsOpenPath(core)) return Fail(KV_ERR_DB_OPEN, "The database is open: " + core);
  return FromCore(STODbDelete(core.c_str()), ("deleting " + core).c_str());
}

KVSTATUS KVDatabaseCopy(const char* server, const char* path, const char* to_server, const char* to_path,
                        const char* title, uint32_t /*flags*/, uint32_t class_mask, uint32_t /*reserved*/) {
  if (KVSTATUS st = NeedInit()) return st;
  std::string from_core, to_core;
  if (KVSTATUS st = CorePath(server, path, &from_core)) return st;
  if (KVSTATUS st = CorePath(to_server, to_path, &to_core)) return st;
  CairnDbHandle from;
  // The source is opened before the target is created, so a wrong source path leaves no empty
  // database behind.
  if (KVSTATUS st = FromCore(STODbOpen(from_core.c_str(), &from), ("opening " + from_core).c_str()))
    return st;
  KVSTATUS st =
      FromCore(STODbCreate(to_core.c_str(), CAIRN_DB_MODE_SINGLE, 0), ("creating " + to_core).c_str());
  // Zero means that this call has not opened a target. The cleanup below depends on it: when
  // creation fails, for example because a database is already there, nothing at the target path is
  // deleted.
  CairnDbHandle to = 0;
  if (!st) st = FromCore(STODbOpen(to_core.c_str(), &to), "opening the copy");
  if (!st)
    st =
        FromCore(MakeReplica(from, to, static_cast<uint16_t>(class_mask ? class_mask : CAIRN_NOTE_CLASS_ALL)),
                 "copying notes");
  if (!st && title && *title) st = FromCore(WriteDatabaseSetting(to, kTitleItem, title), "writing the title");
  if (to) STODbClose(to);
  STODbClose(from);
  if (st && to) {
    std::string error = LastError();
    STODbDelete(to_core.c_str());
    Fail(st, error);
  }
  return st;
}

KVSTATUS KVDatabaseCompact(const char* server, const char* path, uint32_t, uint32_t) {
  if (KVSTATUS st = NeedInit()) return st;
  std::string core;
  if (KVSTATUS st = CorePath(server, path, &core)) return st;
  CairnDbHandle db;
  if (KVSTATUS st = FromCore(STODbOpen(core.c_str(), &db), ("opening " + core).c_str())) return st;
  KVSTATUS st = FromCore(STODbCompact(db), "compacting");
  STODbClose(db);
  return st;
}

// Returns one entry a call, as KVServerList does: any mode but KV_LIST_NEXT reads the folder, and
// every call then takes the entry at the cursor. An empty folder gives KV_ERR_NO_MORE_ENTRIES on
// the first call.
KVSTATUS KVDatabaseList(const char* server, const char* directory, uint32_t, uint32_t, uint32_t mode,
                        uint32_t* is_directory, char* title, char* name) {
  if (KVSTATUS st = NeedInit()) return st;
  if (mode != KV_LIST_NEXT) {
    // Emptied before the arguments are checked, so when a new listing fails, a later KV_LIST_NEXT
    // finds no entries and does not carry on with the old folder.
    t_list.clear();
    t_list_cursor = 0;
    std::string folder;
    if (KVSTATUS st = ServerFolder(server, &folder)) return st;
    std::string dir = directory && *directory ? directory : "";
    std::string core_dir;
    if (!dir.empty()) {
      if (KVSTATUS st = CorePath(server, dir.c_str(), &core_dir)) return st;
    } else {
      core_dir = folder;
    }
    // A folder is found as a database is: without regard to case, and
    // never through a link that leaves the data folder.
    std::string full = DataDir();
    char resolved[CAIRN_MAX_PATH];
    // An empty core_dir is the root of the data folder, which needs no lookup. A path that does
    // not resolve becomes an empty string, which the test below reports together with a folder
    // that does not exist.
    if (!core_dir.empty())
      full = CairnPathInDataDir(core_dir.c_str(), resolved, sizeof resolved) == 0 ? resolved : "";
    std::error_code ec;
    if (full.empty() || !std::filesystem::is_directory(full, ec))
      return Fail(KV_ERR_SERVER_NOT_FOUND,
                  "No such server or directory: " + (server ? std::string(server) : ""));
    std::vector<ListEntry> dirs, files;
    for (const auto& e : std::filesystem::directory_iterator(full, ec)) {
      std::string n = e.path().filename().string();
      if (n.empty() || n[0] == '.') continue;
      // At the root the servers folder is left out, because the databases in it belong to other
      // servers and are listed under their names.
      if (core_dir.empty() && n == kServersFolder) continue;
      if (e.is_directory(ec)) {
        dirs.push_back({true, n, n});
      } else if (IsDatabaseFile(e.path())) {
        std::string t;
        // The core opens databases by a path relative to the data folder, so the folder part is
        // put back before the file is probed. Probing opens every candidate, which makes the first
        // call the costly one.
        std::string rel = core_dir.empty() ? n : core_dir + "/" + n;
        if (ProbeDatabase(rel, &t, nullptr)) files.push_back({false, t.empty() ? n : t, n});
      }
    }
    // Compares file names and not titles, byte by byte, so capital letters sort before small ones.
    auto by_name = [](const ListEntry& a, const ListEntry& b) { return a.name < b.name; };
    std::sort(dirs.begin(), dirs.end(), by_name);
    std::sort(files.begin(), files.end(), by_name);
    t_list = std::move(dirs);
    t_list.insert(t_list.end(), files.begin(), files.end());
  }
  if (t_list_cursor >= t_list.size()) return Fail(KV_ERR_NO_MORE_ENTRIES, "No more databases");
  const ListEntry& e = t_list[t_list_cursor++];
  if (is_directory) *is_directory = e.directory ? 1 : 0;
  CopyText(title, KV_MAX_TITLE, e.title);
  CopyText(name, KV_MAX_PATH, e.name);
  return KV_OK;
}

// Searches a server's folder, or one directory in it, for the first database with the given
// replica id. If several replicas exist, the one returned depends on the order in which the file
// system lists them.
KVSTATUS KVDatabaseLocateByReplicaid(const char* server, const char* directory, const KVREPLICAID* id,
                                     uint32_t, char* title, char* path) {
  if (KVSTATUS st = NeedInit()) return st;
  if (!id) return Fail(KV_ERR_BAD_ARGUMENT, "No replica id");
  std::string folder;
  if (KVSTATUS st = ServerFolder(server, &folder)) return st;
  std::string base = DataDir() + (folder.empty() ? "" : "/" + folder);
  std::string start = base;
  if (directory && *directory) {
    std::string core;
    if (KVSTATUS st = CorePath(server, directory, &core)) return st;
    char resolved[CAIRN_MAX_PATH];
    if (CairnPathInDataDir(core.c_str(), resolved, sizeof resolved) != 0)
      return Fail(KV_ERR_PATH_REFUSED, "Path is outside the data folder: " + core);
    start = resolved;
  }
  std::error_code ec;
  auto options = std::filesystem::directory_options::skip_permission_denied;
  for (auto it = std::filesystem::recursive_directory_iterator(start, options, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // Entries directly in the starting folder have depth 0, so files are examined down to five
    // levels, depths 0 to 4. Anything deeper is skipped and not entered.
    if (it.depth() > 4) {
      it.disable_recursion_pending();
      continue;
    }
    std::string rel = std::filesystem::relative(it->path(), DataDir(), ec).string();
    // For the local server the other servers' databases must not match. The servers folder itself
    // has no trailing slash in rel and so passes this test, but each entry inside it is stopped
    // here and not entered.
    if (folder.empty() && rel.rfind(std::string(kServersFolder) + "/", 0) == 0) {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file(ec) || !IsDatabaseFile(it->path())) continue;
    CairnReplicaInfo info{};
    std::string t;
    if (!ProbeDatabase(rel, &t, &info)) continue;
    // Both words of the id must be equal; one alone does not identify a replica.
    if (info.id.w[0] != id->w[0] || info.id.w[1] != id->w[1]) continue;
    CopyText(title, KV_MAX_TITLE, t);
    // The path is relative to the server's folder even when the search began in a directory below
    // it, so it can be passed on with the same server name, as KVServerReplicate does.
    CopyText(path, KV_MAX_PATH, std::filesystem::relative(it->path(), base, ec).string());
    return KV_OK;
  }
  return Fail(KV_ERR_NO_REPLICA, "No replica of that id on the server");
}

// The property decides what out must point to: KV_MAX_PATH or KV_MAX_TITLE bytes for texts, an
// int32_t for numbers and flags, 8 bytes for a replica id or a date-time. The size is not passed,
// so it cannot be checked.
KVSTATUS KVDatabaseGetProperty(KVHANDLE db, uint32_t id, void* out) {
  DbObject* d = GetDb(db);
  if (!d) return Fail(KV_ERR_BAD_HANDLE, "Invalid database handle");
  if (!out) return Fail(KV_ERR_BAD_ARGUMENT, "No buffer");
  auto* number = static_cast<int32_t*>(out);
  CairnReplicaInfo info{};
  switch (id) {
    case KV_DBPROP_SERVER:
      CopyText(static_cast<char*>(out), KV_MAX_PATH, d->server.empty() ? kLocalServer : d->server);
      return KV_OK;
    case KV_DBPROP_PATH:
      CopyText(static_cast<char*>(out), KV_MAX_PATH, d->path);
      return KV_OK;
    case KV_DBPROP_TITLE:
      CopyText(static_cast<char*>(out), KV_MAX_TITLE, SettingsText(*d, kTitleItem));
      return KV_OK;
    case KV_DBPROP_CATEGORIES:
      CopyText(static_cast<char*>(out), KV_MAX_TITLE, SettingsText(*d, "$Categories"));
      return KV_OK;
    case KV_DBPROP_TEMPLATE:
      CopyText(static_cast<char*>(out), KV_MAX_TITLE, SettingsText(*d, "$Template"));
      return KV_OK;
    case KV_DBPROP_INHERIT:
      CopyText(static_cast<char*>(out), KV_MAX_TITLE, SettingsText(*d, "$Inherit"));
      return KV_OK;
    case KV_DBPROP_DEFAULT_FORM:
      *number = static_cast<int32_t>(DesignOf(*d)->default_form);
      return KV_OK;
    case KV_DBPROP_DEFAULT_VIEW:
      *number = static_cast<int32_t>(DesignOf(*d)->default_view);
      return KV_OK;
    case KV_DBPROP_REPLICA_ID:
    case KV_DBPROP_CUTOFF_DAYS:
    case KV_DBPROP_REPLICA_FLAGS: {
      if (KVSTATUS st = FromCore(STODbReplicaInfoGet(d->core, &info), "reading replica information"))
        return st;
      if (id == KV_DBPROP_REPLICA_ID) std::memcpy(out, &info.id, sizeof info.id);
      if (id == KV_DBPROP_CUTOFF_DAYS) *number = info.cutoff_days;
      if (id == KV_DBPROP_REPLICA_FLAGS) *number = info.flags;
      return KV_OK;
    }
    case KV_DBPROP_MODIFIED: {
      CairnTime t{};
      if (KVSTATUS st = FromCore(STODbModifiedTime(d->core, &t), "reading the change time")) return st;
      std::memcpy(out, &t, sizeof t);
      return KV_OK;
    }
    case KV_DBPROP_HAS_FT_INDEX:
    case KV_DBPROP_FT_INDEXED: {
      // Both ask the full-text provider for the index time; no provider or
      // no index gives 0 and a zero time.
      CairnTime t{};
      const bool indexed = CairnFtLastIndexTime(d->core, &t) == CAIRN_NOERROR;
      if (id == KV_DBPROP_HAS_FT_INDEX) {
        *number = indexed ? 1 : 0;
      } else {
        if (!indexed) t = CairnTime{};
        std::memcpy(out, &t, sizeof(KVDATETIME));
      }
      return KV_OK;
    }
    case KV_DBPROP_HANDLE_COUNT:
      *number = 1;
      return KV_OK;
    default: {
      // Other numbers below 64 are switches held with the open handle, and one that was never set
      // reads as 0. From 64 on the id is unknown: out still receives a 0, but the call fails.
      auto it = d->switches.find(id);
      *number = it == d->switches.end() ? 0 : static_cast<int32_t>(it->second);
      return id < 64 ? KV_OK
                     : Fail(KV_ERR_UNKNOWN_PROPERTY, "Unknown database property " + std::to_string(id));
    }
  }
}

KVSTATUS KVDatabaseSetProperty(KVHANDLE db, uint32_t id, intptr_t value) {
  DbObject* d = GetDb(db);
  if (!d) return Fail(KV_ERR_BAD_HANDLE, "Invalid database handle");
  const char* text = reinterpret_cast<const char*>(value);
  switch (id) {
    case KV_DBPROP_TITLE:
    case KV_DBPROP_CATEGORIES:
    case KV_DBPROP_TEMPLATE:
    case KV_DBPROP_INHERIT: {
      // Indexed by the distance from KV_DBPROP_TITLE, so the four property ids must stay
      // consecutive and in this order. A null text is written as an empty one.
      static const char* const kItems[] = {kTitleItem, "$Categories", "$Template", "$Inherit"};
      return FromCore(WriteDatabaseSetting(d->core, kItems[id - KV_DBPROP_TITLE], text ? text : ""),
                      "writing a setting");
    }
    case KV_DBPROP_SERVER:
    case KV_DBPROP_PATH:
    case KV_DBPROP_MODIFIED:
    case KV_DBPROP_REPLICA_ID:
      return Fail(KV_ERR_READ_ONLY, "The property cannot be set");
    case KV_DBPROP_CUTOFF_DAYS:
    case KV_DBPROP_REPLICA_FLAGS: {
      // The whole record is read, one field changed and the record written back, so the replica id
      // and the other fields keep their values.
      CairnReplicaInfo info{};
      if (KVSTATUS st = FromCore(STODbReplicaInfoGet(d->core, &info), "reading replica information"))
        return st;
      if (id == KV_DBPROP_CUTOFF_DAYS)
        info.cutoff_days = static_cast<uint16_t>(value);
      else
        info.flags = static_cast<uint16_t>(value);
      return FromCore(STODbReplicaInfoSet(d->core, &info), "writing replica information");
    }
    default:
      if (id >= 64) return Fail(KV_ERR_UNKNOWN_PROPERTY, "Unknown database property " + std::to_string(id));
      // Kept in memory with this handle and not written to the database, so the value is gone once
      // the handle is closed.
      d->switches[id] = value;
      return KV_OK;
  }
}

// Gives the core handle behind an API handle, or 0 for an invalid one. The core handle still
// belongs to the API handle and is closed by KVDatabaseClose, so the caller must not use it after
// that.
uint32_t KVDatabaseGetCairnHandle(KVHANDLE db, uint32_t) {
  DbObject* d = GetDb(db);
  return d ? d->core : 0;
}

namespace {

// A provider status as the API's.
KVSTATUS FromProvider(CairnStatus status, const char* doing) {
  if (status == CAIRN_NOERROR) return KV_OK;
  // A provider that cannot be loaded, or that lacks the function needed, is reported as a missing
  // index, so callers have one status to test for both.
  if (status == CAIRN_ERR_LIBRARY_NOT_FOUND || status == CAIRN_ERR_ENTRY_NOT_FOUND) {
    return Fail(KV_ERR_NO_FT_INDEX, "No full-text provider is installed");
  }
  if (status >= CAIRN_FT_FIRST && status <= CAIRN_FT_LAST) {
    // Zeroed so that a code without a message leaves the text empty, and the error's number is
    // shown in its place.
    char text[256] = {};
    CairnMessageLoad(nullptr, status, text, sizeof text);
    return Fail(status == 0x0F02 ? KV_ERR_NO_FT_INDEX : KV_ERR_FT_PROVIDER,
                std::string(doing) + ": " + (text[0] ? text : "full-text error " + std::to_string(status)));
  }
  return FromCore(status, doing);
}

}  // namespace

KVSTATUS KVDatabaseCreateFTIndex(KVHANDLE db, uint32_t options, uint32_t, uint32_t) {
  DbObject* d = GetDb(db);
  if (!d) return Fail(KV_ERR_BAD_HANDLE, "Invalid database handle");
  return FromProvider(CairnFtIndex(d->core, static_cast<uint16_t>(options), nullptr),
                      "indexing the database");
}

KVSTATUS KVDatabaseDeleteFTIndex(KVHANDLE db) {
  DbObject* d = GetDb(db);
  if (!d) return Fail(KV_ERR_BAD_HANDLE, "Invalid database handle");
  return FromProvider(CairnFtDeleteIndex(d->core), "deleting the full-text index");
}

// Replicates a local database with its replica on another server. The path names the local one;
// its counterpart is found by replica id, so it may have a different name or folder there. Bit 1
// of options receives changes and bit 2 sends them, so 3 does both.
KVSTATUS KVServerReplicate(const char* server, uint32_t options, uint32_t, uint32_t, const char* path,
                           KVREPLSTATS* stats) {
  if (KVSTATUS st = NeedInit()) return st;
  // Cleared before anything can fail, so a call that returns early reports zero counts and not
  // what the caller's memory held.
  if (stats) std::memset(stats, 0, sizeof *stats);
  std::string folder, local_core;
  if (KVSTATUS st = ServerFolder(server, &folder)) return st;
  // An empty folder means the local server, where the search would look among the same databases
  // the local one comes from.
  if (folder.empty()) return Fail(KV_ERR_BAD_ARGUMENT, "A database cannot replicate with its own server");
  if (KVSTATUS st = CorePath(kLocalServer, path, &local_core)) return st;
  CairnDbHandle local;
  if (KVSTATUS st = FromCore(STODbOpen(local_core.c_str(), &local), ("opening " + local_core).c_str()))
    return st;
  CairnReplicaInfo info{};
  STODbReplicaInfoGet(local, &info);
  KVREPLICAID id{{info.id.w[0], info.id.w[1]}};
  char title[KV_MAX_TITLE], remote_path[KV_MAX_PATH];
  KVSTATUS st = KVDatabaseLocateByReplicaid(server, nullptr, &id, 0, title, remote_path);
  std::string remote_core;
  if (!st) st = CorePath(server, remote_path, &remote_core);
  CairnDbHandle remote = 0;
  if (!st) st = FromCore(STODbOpen(remote_core.c_str(), &remote), ("opening " + remote_core).c_str());
  ReplicationStats received, sent;
  if (!st && (options & 1))
    st = FromCore(ReplicateOneWay(remote, local, Env(), &received), "receiving changes");
  // Sending comes after receiving and is skipped if receiving failed, so the remote database is
  // not changed after a failed first half.
  if (!st && (options & 2)) st = FromCore(ReplicateOneWay(local, remote, Env(), &sent), "sending changes");
  if (remote) STODbClose(remote);
  STODbClose(local);
  // Filled in on failure too, so the caller can see what was done before the error.
  if (stats) {
    stats->received_added = received.added;
    stats->received_updated = received.updated;
    stats->received_deleted = received.deleted;
    stats->sent_added = sent.added;
    stats->sent_updated = sent.updated;
    stats->sent_deleted = sent.deleted;
    stats->skipped = received.skipped + sent.skipped;
  }
  return st;
}

}  // extern "C"
