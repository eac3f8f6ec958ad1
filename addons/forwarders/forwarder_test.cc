// The forwarding libraries, loaded with dlopen beside the real libkcairn.so:
// every export of every list reaches the core function of its ordinal.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "forwarder_rows.h"
#include "platform/cairn/cairn_testutil.h"
#include "platform/cairn/kcairn.h"

// Names a row in test output.
void PrintTo(const ForwarderRow& row, std::ostream* os) {
  *os << row.library << " " << row.name << " " << row.ordinal << "/" << row.target;
}

namespace {

// The library of that file name beside the tests; loaded once, never closed.
void* Library(const std::string& file) {
  // dlopen counts references and gives back the same handle for a library already loaded, so
  // asking again is cheap. RTLD_LOCAL keeps the forwarder's names out of the global scope; with
  // RTLD_GLOBAL they could mix with the core's names, which the tests look up through
  // RTLD_DEFAULT.
  return dlopen((std::string(KRO_BIN_DIR) + "/" + file).c_str(), RTLD_NOW | RTLD_LOCAL);
}

// Where a jump stub goes: after an optional endbr64, "jmp *disp32(%rip)"; the
// function its slot holds, or null when the code is not such a stub.
void* JumpTarget(const void* stub) {
  static const uint8_t kEndbr64[] = {0xF3, 0x0F, 0x1E, 0xFA};
  auto* code = static_cast<const uint8_t*>(stub);
  if (std::memcmp(code, kEndbr64, sizeof kEndbr64) == 0) code += sizeof kEndbr64;
  // FF 25 is the x86-64 indirect jump through a RIP-relative slot. A hand-written body starts with
  // other bytes and gives null here.
  if (code[0] != 0xFF || code[1] != 0x25) return nullptr;
  int32_t disp;
  std::memcpy(&disp, code + 2, sizeof disp);
  void* slot;
  // The displacement counts from the end of the six-byte jump, not from its start. A jump at
  // 0x1000 with displacement 0x2FFA reads the slot at 0x1000 + 6 + 0x2FFA = 0x4000. memcpy avoids
  // any assumption about alignment.
  std::memcpy(&slot, code + 6 + disp, sizeof slot);
  return slot;
}

// The export of `library` with its own ordinal `ordinal`, found by number
// through the lists' table and then by name.
void* ExportByOrdinal(const std::string& library, uint16_t ordinal) {
  for (const ForwarderRow& row : kForwarderRows) {
    // Both fields must match, because ordinals repeat between libraries: libksto.so and
    // libkreplsub.so each have an ordinal 1. The number compared is the library's own, not
    // row.target.
    if (row.library == library && row.ordinal == ordinal) return dlsym(Library(library), row.name);
  }
  return nullptr;
}

// The kcairn ordinals the core carries out; every other forwarded call answers
// CAIRN_ERR_NOT_SUPPORTED.
const std::set<uint16_t> kCarriedOut = {2001, 2002, 2004, 2005, 2006, 2008, 2009, 2010, 2011, 2013, 2015,
                                        2019, 2020, 2026, 2038, 2039, 2040, 2045, 2050, 2051, 2062, 2072,
                                        2073, 2074, 2085, 2088, 2089, 2118, 2164, 2177, 2178, 2179, 2180,
                                        2181, 2183, 2184, 2185, 2186, 2187, 2194, 2258, 2266, 2303, 2305};

// Any call, with ten zero words for whatever arguments it takes: handle 0 is
// never valid and every pointer is null, which the core's calls reject.
using AnyCall = CairnStatus (*)(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                                uintptr_t, uintptr_t, uintptr_t);
// Passing more arguments than the function takes works here because the x86-64 calling convention
// leaves the caller to clean up the stack, and the callee does not look at the extra words. Zero
// also reads the same at whatever integer width a parameter has.
CairnStatus CallWithZeros(void* function) {
  return reinterpret_cast<AnyCall>(function)(0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
}

// The context is the fixture's log_ vector. Each line is copied into a std::string, so the
// caller's buffer need not outlive the call.
void CollectLine(void* context, const char* line) {
  static_cast<std::vector<std::string>*>(context)->push_back(line);
}

// Runs once per row of the lists and gathers what the core logs during that row's test, starting
// from an empty log_ each time because gtest builds a new fixture object for every test.
class ForwarderRowTest : public cairn::DataDirTest, public ::testing::WithParamInterface<ForwarderRow> {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    CairnLogSetSink(&CollectLine, &log_);
  }
  void TearDown() override {
    // The sink holds a pointer to log_, which dies with the fixture, so it has to be taken away
    // before the test object is destroyed.
    CairnLogSetSink(nullptr, nullptr);
    DataDirTest::TearDown();
  }
  std::vector<std::string> log_;
};

TEST_P(ForwarderRowTest, ReachesTheCoreFunctionOfItsOrdinal) {
  const ForwarderRow& row = GetParam();
  void* library = Library(row.library);
  ASSERT_NE(library, nullptr) << dlerror();
  void* exported = dlsym(library, row.name);
  ASSERT_NE(exported, nullptr) << row.name;
  void* target = CairnOrdinalLookup(row.target);
  ASSERT_NE(target, nullptr) << row.target;
  // The core's function of that ordinal is its export of the same name.
  EXPECT_EQ(dlsym(RTLD_DEFAULT, row.name), target);
  // dlsym on a library handle also searches that library's dependencies, so a missing export could
  // still be answered by the core's function of the same name. Differing addresses show that the
  // forwarder has an export of its own.
  EXPECT_NE(exported, target);
  // Rows with `calls` set go through a compiled body, which JumpTarget cannot decode, so they are
  // checked by behaviour alone.
  if (!row.calls) {
    EXPECT_EQ(JumpTarget(exported), target);
  }

  // For a call the core carries out, the status depends on the function, so the expected value is
  // whatever the core's own function answers to the same zero arguments.
  if (kCarriedOut.count(row.target)) {
    EXPECT_EQ(CallWithZeros(exported), CallWithZeros(target));
    return;
  }
  EXPECT_EQ(CallWithZeros(exported), CAIRN_ERR_NOT_SUPPORTED);
  // The second call is there for the log check below: it must answer the same status without
  // adding another line.
  EXPECT_EQ(CallWithZeros(exported), CAIRN_ERR_NOT_SUPPORTED);
  // One log line, the first time, naming the call and its core ordinal.
  char expected[128];
  // For STODbGetUnreadNoteTable, whose target is 2549, the line starts with
  // "STODbGetUnreadNoteTable (ordinal 2549)". It names the core ordinal, not the library's own
  // 376.
  std::snprintf(expected, sizeof expected, "%s (ordinal %u): Function is not supported by this platform core",
                row.name, row.target);
  EXPECT_EQ(log_, std::vector<std::string>{expected});
}

// gtest wants unique names made of letters, digits and underscores, so the "lib" prefix and
// everything from the dot on are cut. For "libksto.so" the dot is at 7, so four characters from
// position 3 give "ksto", and STODbClose becomes "ksto_STODbClose". The library part keeps equal
// names in two libraries apart.
std::string RowName(const ::testing::TestParamInfo<ForwarderRow>& info) {
  std::string library = info.param.library;
  return library.substr(3, library.find('.') - 3) + "_" + info.param.name;
}

INSTANTIATE_TEST_SUITE_P(EveryExport, ForwarderRowTest, ::testing::ValuesIn(kForwarderRows), RowName);

TEST(ForwarderOrdinalTest, AnExportFoundByNumberIsTheOneFoundByName) {
  // The two numbers are independent: libksto.so maps 10 to 2010 but 376 to 2549, so a target
  // cannot be worked out by adding a constant. A null core_function leaves just the comparison
  // with the ordinal table.
  struct Case {
    const char* library;
    uint16_t ordinal;
    const char* name;
    uint16_t target;
    void* core_function;
  } const cases[] = {
      {"libksto.so", 10, "STONoteDelete", 2010, reinterpret_cast<void*>(&STONoteDelete)},
      {"libksto.so", 1, "STODbClose", 2001, reinterpret_cast<void*>(&STODbClose)},
      {"libksto.so", 376, "STODbGetUnreadNoteTable", 2549, nullptr},
      {"libkreplsub.so", 1, "ReplicateWithServer", 4108, nullptr},
      {"libkrouterl.so", 67, "MailGetMessageOriginatorDomain", 3856, nullptr},
      {"libkidx.so", 58, "IDXFindDesignNote", 2856, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    void* by_number = ExportByOrdinal(c.library, c.ordinal);
    ASSERT_NE(by_number, nullptr);
    EXPECT_EQ(by_number, dlsym(Library(c.library), c.name));
    EXPECT_EQ(JumpTarget(by_number), CairnOrdinalLookup(c.target));
    // Compares against the function's address as this program sees it, which checks the ordinal
    // table as well as the stub.
    if (c.core_function) {
      EXPECT_EQ(JumpTarget(by_number), c.core_function);
    }
  }
  // Numbers no list gives find nothing.
  EXPECT_EQ(ExportByOrdinal("libksto.so", 12), nullptr);
  EXPECT_EQ(ExportByOrdinal("libkreplsub.so", 2), nullptr);
}

// The calls whose results the system's callers rely on, as the core or a
// forwarder offers them.
// clang-format off
#define STORE_CALLS(X) \
  X(STODbModifiedTime) X(STODbGetModifiedNoteTable) X(STODbGetNoteInfo) X(STODbIDGet) \
  X(STODbModeGet) X(STODbItemDefTable) X(STONoteGetInfo) X(STOItemInfo) X(STOItemInfoNext) \
  X(STOItemAppend) X(STONoteDelete) X(STOFormulaCompile) X(STODbReplicaInfoGet) \
  X(STODbReplicaInfoSet) X(STOFormulaDecompile) X(STODbPathGet)
// clang-format on

struct StoreCalls {
// The field has the same name as the function, so the leading :: is what picks the global
// declaration. Taking the type from it means a changed signature in the core's header reaches the
// field by itself.
#define STORE_CALL_FIELD(name) decltype(&::name) name;
  STORE_CALLS(STORE_CALL_FIELD)
#undef STORE_CALL_FIELD
};

StoreCalls Direct() {
  StoreCalls calls;
#define STORE_CALL_DIRECT(name) calls.name = &::name;
  STORE_CALLS(STORE_CALL_DIRECT)
#undef STORE_CALL_DIRECT
  return calls;
}

// Looks each call up under its own name in libksto.so. A name that is not found leaves a null
// field, so the caller must check the fields before running a case.
StoreCalls Forwarded() {
  StoreCalls calls;
  void* ksto = Library("libksto.so");
#define STORE_CALL_FORWARDED(name) calls.name = reinterpret_cast<decltype(&::name)>(dlsym(ksto, #name));
  STORE_CALLS(STORE_CALL_FORWARDED)
#undef STORE_CALL_FORWARDED
  return calls;
}

std::string Hex(const void* data, size_t size) {
  std::string out;
  // Two hex digits and the terminating null. Bytes are written in memory order, so on x86-64 a
  // uint16_t of 1 gives "0100".
  char byte[3];
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(byte, sizeof byte, "%02x", static_cast<const uint8_t*>(data)[i]);
    out += byte;
  }
  return out;
}
// Covers the object's own bytes, including any padding. A pointer passed alone would give its
// address, so buffers go through the overload that takes a size.
template <typename T>
std::string Hex(const T& value) {
  return Hex(&value, sizeof value);
}

// What one run of a case saw: the statuses of its calls, then what they gave.
struct Transcript {
  std::vector<CairnStatus> statuses;
  std::string seen;
  // Returns the transcript so that a case can write t(call) << Hex(out). Since C++17 the left side
  // of << is evaluated first, so the call has filled its output before Hex reads it.
  Transcript& operator()(CairnStatus status) {
    statuses.push_back(status);
    return *this;
  }
  Transcript& operator<<(const std::string& text) {
    seen += text + " ";
    return *this;
  }
};

// A stored note with a "Form" text; its id.
CairnNoteId StoreNote(CairnDbHandle db) {
  // Uses the core directly, so a broken forwarder cannot spoil the preparation. The checks are
  // EXPECT because ASSERT returns without a value and does not compile in a function that returns
  // one; on failure the id may stay 0.
  CairnNoteHandle note;
  CairnNoteId id = 0;
  EXPECT_EQ(STONoteCreate(db, &note), 0);
  EXPECT_EQ(STOItemSetText(note, "Form", "Memo", 4), 0);
  EXPECT_EQ(STONoteUpdate(note, 0), 0);
  EXPECT_EQ(STONoteGetInfo(note, CAIRN_NOTE_ID, &id), 0);
  STONoteClose(note);
  return id;
}

// The database the cases run on.
struct StoreFixture {
  CairnDbHandle db = 0;
  CairnNoteId note_id = 0;  // two "Subject" texts and a "Count" number
  CairnNoteId stub_id = 0;  // a deleted note
};

class ForwardedStoreTest : public cairn::DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    ASSERT_EQ(STODbCreate("forward.sto", CAIRN_DB_MODE_SINGLE, 0), 0);
    ASSERT_EQ(STODbOpen("forward.sto", &f_.db), 0);
    CairnNoteHandle note;
    ASSERT_EQ(STONoteCreate(f_.db, &note), 0);
    ASSERT_EQ(STOItemAppend(note, CAIRN_ITEM_SUMMARY, "Subject", 7, CAIRN_TYPE_TEXT, "first", 5), 0);
    // A second item of the same name gives STOItemInfoNext something to find after the first.
    ASSERT_EQ(STOItemAppend(note, CAIRN_ITEM_SUMMARY, "Subject", 7, CAIRN_TYPE_TEXT, "second", 6), 0);
    ASSERT_EQ(STOItemSetNumber(note, "Count", 42), 0);
    ASSERT_EQ(STONoteUpdate(note, 0), 0);
    ASSERT_EQ(STONoteGetInfo(note, CAIRN_NOTE_ID, &f_.note_id), 0);
    ASSERT_EQ(STONoteClose(note), 0);
    // A second note is stored and then deleted, so that the note info case can ask about a deleted
    // id as well as a live and an unknown one.
    f_.stub_id = StoreNote(f_.db);
    ASSERT_EQ(STONoteDelete(f_.db, f_.stub_id, 0), 0);
  }
  void TearDown() override {
    STODbClose(f_.db);
    DataDirTest::TearDown();
  }

  StoreFixture f_;
};

struct StoreCase {
  const char* name;
  std::vector<CairnStatus> statuses;  // what the core answers, in order
  // Runs twice on the same database, once with each set of calls, so a case must leave nothing
  // behind that would change its own second transcript. The lambdas capture nothing, which lets
  // them convert to this plain pointer.
  Transcript (*run)(const StoreCalls& calls, const StoreFixture& f);
};

CairnNoteHandle OpenNote(const StoreFixture& f) {
  CairnNoteHandle note = 0;
  EXPECT_EQ(STONoteOpen(f.db, f.note_id, 0, &note), 0);
  return note;
}

// Start times on either side of the stored notes: from the first the table call finds notes, from
// the second it answers CAIRN_ERR_NO_MODIFIED_NOTES.
const CairnTime kLongAgo{};
const CairnTime kFarAhead{{0, 0x7FFFFFFF}};

const StoreCase kStoreCases[] = {
    {"STODbModifiedTime",
     {0, CAIRN_ERR_BAD_HANDLE},
     [](const StoreCalls& c, const StoreFixture& f) {
       Transcript t;
       CairnTime modified{};
       t(c.STODbModifiedTime(f.db, &modified)) << Hex(modified);
       t(c.STODbModifiedTime(0, &modified));
       return t;
     }},
    {"STODbGetModifiedNoteTable",
     {0, CAIRN_ERR_NO_MODIFIED_NOTES},
     [](const StoreCalls& c, const StoreFixture& f) {
       Transcript t;
       CairnTime until{};
       CairnMemHandle table = 0;
       t(c.STODbGetModifiedNoteTable(f.db, CAIRN_NOTE_CLASS_ALL, &kLongAgo, &until, &table)) << Hex(until);
       CairnNoteId id;
       // The flag is 1 for the first step and 0 for those after it; the loop ends when the call
       // returns zero.
       for (int first = 1; CairnIdTableNext(table, first, &id); first = 0) t << Hex(id);
       CairnIdTableFree(table);
       t(c.STODbGetModifiedNoteTable(f.db, CAIRN_NOTE_CLASS_ALL, &kFarAhead, &until, &table));
       return t;
     }},
    {"STODbGetNoteInfo",
     {0, 0, CAIRN_ERR_NOTE_NOT_FOUND},
     [](const StoreCalls& c, const StoreFixture& f) {
       Transcript t;
       for (CairnNoteId id : {f.note_id, f.stub_id, CairnNoteId{0x7FFC}}) {
         // Fresh zeroed outputs for each id keep the failed third look-up from recording values
         // left by the second.
         CairnOriginatorId oid{};
         CairnTime modified{};
         uint16_t note_class = 0;
         t(c.STODbGetNoteInfo(f.db, id, &oid, &modified, &note_class))
             << Hex(oid) << Hex(modified) << Hex(note_class);
       }
       return t;
     }},
    {"STODbIDGet and STODbModeGet",
     {0, 0, CAIRN_ERR_BAD_HANDLE},
     [](const StoreCalls& c, const StoreFixture& f) {
       Transcript t;
       CairnId8 id{};
       // Starts at a value that shows up in the transcript as "6300", so a forwarded call that
       // reported success without writing the mode would differ from the core.
       uint16_t mode = 99;
       t(c.STODbIDGet(f.db, &id)) << Hex(id);
       t(c.STODbModeGet(f.db, &mode)) << Hex(mode);
       t(c.STODbIDGet(12345, &id));
       return t;
     }},
    {"STODbItemDefTable",
     {0},
     [](const StoreCalls& c, const StoreFixture& f) {
       Transcript t;
       CairnMemHandle table = 0;
       t(c.STODbItemDefTable(f.db, &table));
       t << Hex(CairnMemLock(table), CairnMemSize(table));
       CairnMemUnlock(table);
       CairnMemFree(table);
       return t;
     }},
    {"STONoteGetInfo",
     {0, 0, 0, 0, 0, CAIRN_ERR_BAD_HANDLE},
     [](const StoreCalls& c, const StoreFixture& f) {
       Transcript t;
       CairnNoteHandle note = OpenNote(f);
       CairnDbHandle db = 0;
       CairnNoteId id = 0;
       CairnOriginatorId oid{};
       uint16_t note_class = 0;
       CairnTime modified{};
       t(c.STONoteGetInfo(note, CAIRN_NOTE_DB, &db)) << Hex(db);
       t(c.STONoteGetInfo(note, CAIRN_NOTE_ID, &id)) << Hex(id);
       t(c.STONoteGetInfo(note, CAIRN_NOTE_OID, &oid)) << Hex(oid);
       t(c.STONoteGetInfo(note, CAIRN_NOTE_CLASS, &note_class)) << Hex(note_class);
       t(c.STONoteGetInfo(note, CAIRN_NOTE_MODIFIED, &modified)) << Hex(modified);
       STONoteClose(note);
       // The handle is closed by now and must be refused; `id` still holds its earlier value, so
       // it is not recorded again.
       t(c.STONoteGetInfo(note, CAIRN_NOTE_ID, &id));
       return t;
     }},
    {"STOItemInfo and STOItemInfoNext",
     {0, 0, CAIRN_ERR_ITEM_NOT_FOUND, 0, CAIRN_ERR_ITEM_NOT_FOUND},
     [](const StoreCalls& c, const StoreFixture& f) {
       Transcript t;
       CairnNoteHandle note = OpenNote(f);
       CairnItemRef item{}, next{};
       uint16_t type = 0;
       const void* value = nullptr;
       uint32_t len = 0;
       // The lower-case name must find the item stored as "Subject". The value is recorded while
       // the note is still open, since `value` is a pointer the call gave out.
       t(c.STOItemInfo(note, "subject", 7, &item, &type, &value, &len)) << Hex(type) << Hex(value, len);
       t(c.STOItemInfoNext(note, item, "Subject", 7, &next, &type, &value, &len))
           << Hex(type) << Hex(value, len);
       // `next` is both the item to go on from and the output. It stands on the second "Subject",
       // the last one, so the search ends here.
       t(c.STOItemInfoNext(note, next, "Subject", 7, &next, &type, &value, &len));
       t(c.STOItemInfo(note, "Count", 5, nullptr, &type, &value, &len)) << Hex(type) << Hex(value, len);
       t(c.STOItemInfo(note, "Missing", 7, &item, &type, &value, &len));
       STONoteClose(note);
       return t;
     }},
    {"STOItemAppend",
     {0, 0, CAIRN_ERR_BAD_ARGUMENT},
     [](const StoreCalls& c, const StoreFixture& f) {
       Transcript t;
       CairnNoteHandle note = OpenNote(f);
       t(c.STOItemAppend(note, CAIRN_ITEM_SUMMARY, "Body", 4, CAIRN_TYPE_TEXT, "text", 4));
       uint16_t type = 0;
       const void* value = nullptr;
       uint32_t len = 0;
       // Read back with the core's own function in both runs, so the transcript shows what the
       // append under test stored. The note is closed without STONoteUpdate, which keeps "Body"
       // out of the stored note that the second run opens.
       t(STOItemInfo(note, "Body", 4, nullptr, &type, &value, &len)) << Hex(type) << Hex(value, len);
       t(c.STOItemAppend(note, 0, "", 0, CAIRN_TYPE_TEXT, "x", 1));
       STONoteClose(note);
       return t;
     }},
    {"STONoteDelete",
     {0, CAIRN_ERR_NOTE_DELETED, CAIRN_ERR_NOTE_NOT_FOUND},
     [](const StoreCalls& c, const StoreFixture& f) {
       Transcript t;
       // Each run deletes a note of its own, because the first run's note is gone by the second.
       // The id is left out of the transcript since it may differ between the runs.
       CairnNoteId id = StoreNote(f.db);
       t(c.STONoteDelete(f.db, id, 0));
       CairnNoteHandle note = 0;
       t(STONoteOpen(f.db, id, 0, &note));
       t(c.STONoteDelete(f.db, 0x7FFC, 0));
       return t;
     }},
    {"STOFormulaCompile and STOFormulaDecompile",
     {0, 0, CAIRN_ERR_FORMULA_SYNTAX, CAIRN_ERR_BAD_FORMULA},
     [](const StoreCalls& c, const StoreFixture&) {
       Transcript t;
       const char text[] = "SELECT Form  =  \"Memo\" & @IsAvailable(Subject)";
       CairnMemHandle formula = 0, decompiled = 0;
       uint16_t formula_len = 0, text_len = 0, error_offset = 0;
       t(c.STOFormulaCompile(text, sizeof text - 1, &formula, &formula_len, &error_offset));
       const void* compiled = CairnMemLock(formula);
       t << Hex(compiled, formula_len);
       t(c.STOFormulaDecompile(compiled, formula_len, &decompiled, &text_len));
       t << static_cast<const char*>(CairnMemLock(decompiled));
       CairnMemUnlock(decompiled);
       CairnMemFree(decompiled);
       CairnMemUnlock(formula);
       CairnMemFree(formula);
       // The 11 characters end after the closing quote, leaving the parenthesis open. The error
       // offset is recorded too, which checks that the fifth argument is passed on.
       t(c.STOFormulaCompile("Form = (\"a\"", 11, &formula, &formula_len, &error_offset))
           << Hex(error_offset);
       t(c.STOFormulaDecompile("not a formula", 13, &decompiled, &text_len));
       return t;
     }},
    {"STODbReplicaInfoSet and STODbReplicaInfoGet",
     {0, 0},
     [](const StoreCalls& c, const StoreFixture& f) {
       Transcript t;
       CairnReplicaInfo info{};
       info.id = CairnId8{{0x1234, 0x5678}};
       info.cutoff_days = 30;
       t(c.STODbReplicaInfoSet(f.db, &info));
       // A separate zeroed struct makes the transcript show what the database gave back rather
       // than what was put in.
       CairnReplicaInfo read{};
       t(c.STODbReplicaInfoGet(f.db, &read)) << Hex(read.id) << Hex(read.cutoff_days);
       return t;
     }},
    {"STODbPathGet",
     {0, 0, CAIRN_ERR_BAD_HANDLE},
     [](const StoreCalls& c, const StoreFixture& f) {
       Transcript t;
       // Both start as empty strings so that they can be appended to the transcript even if a call
       // fails without writing them. This call is the one with a hand-written body in libksto.so,
       // so its three arguments are passed on by compiled code.
       char canonical[CAIRN_MAX_PATH] = "", expanded[CAIRN_MAX_PATH] = "";
       t(c.STODbPathGet(f.db, canonical, expanded)) << canonical << expanded;
       t(c.STODbPathGet(f.db, nullptr, expanded)) << expanded;
       t(c.STODbPathGet(0, canonical, expanded));
       return t;
     }},
};

// Each call gives through libksto.so what it gives called directly.
TEST_F(ForwardedStoreTest, CallsGiveWhatTheCoreGives) {
  const StoreCalls direct = Direct();
  const StoreCalls forwarded = Forwarded();
// All pointers are checked before any case runs, since a case would call straight through a null
// one.
#define STORE_CALL_FOUND(name) ASSERT_NE(forwarded.name, nullptr) << #name;
  STORE_CALLS(STORE_CALL_FOUND)
#undef STORE_CALL_FOUND
  for (const StoreCase& c : kStoreCases) {
    SCOPED_TRACE(c.name);
    Transcript core = c.run(direct, f_);
    Transcript through = c.run(forwarded, f_);
    // The core is held to the listed statuses first; comparing the two runs alone would pass if
    // both gave the same wrong answer.
    EXPECT_EQ(core.statuses, c.statuses);
    EXPECT_EQ(through.statuses, core.statuses);
    EXPECT_EQ(through.seen, core.seen);
  }
}

}  // namespace
