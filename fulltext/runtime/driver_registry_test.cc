/*
 * Checks, on the fixture's live task, how driver tables are registered and found, how libraries
 * are opened and searched for entries, and how system commands, API objects, pointer lists and
 * calls by number behave. The tests take `gsv` from the fixture and look for posted messages with
 * `Posted`. Return codes carry the outcome: 0 is success and -2 failure, while 1 marks a harmless
 * miss such as a duplicate name or an item not in a list. Several tests repeat a call in a changed
 * state, so the order of the lines within a test matters.
 */
#include "fulltext/runtime/driver_registry.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "fulltext/runtime/api_objects.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg_numbers.h"
#include "fulltext/runtime/shared_lib.h"
#include "fulltext/runtime/test_task.h"

namespace {

using DriverTest = TaskTest;

// Stored in a table as `void*` and cast back before the call; 4 coming out as 8 shows that the
// pointer survived.
int Entry(int x) { return x * 2; }

TEST_F(DriverTest, RegisteredTablesAreFoundByName) {
  // A table starts with its label, goes on with pairs of entry name and function, and ends with
  // null.
  void* table[] = {const_cast<char*>("label"), const_cast<char*>("Run"), reinterpret_cast<void*>(Entry),
                   nullptr};
  DrvDescriptor d{"Lng_test", table};
  EXPECT_EQ(DRV_register(gsv, &d), 0);
  void* other[] = {const_cast<char*>("second"), nullptr};
  DrvDescriptor dup{"Lng_test", other};
  // A second table under a taken name gives 1 and a message, not -2, and does not replace the
  // first.
  EXPECT_EQ(DRV_register(gsv, &dup), 1);
  EXPECT_TRUE(Posted(kMsgDrvDuplicate));
  void** found = nullptr;
  ASSERT_EQ(DRV_find(gsv, "Lng_test", &found), 0);
  EXPECT_STREQ(static_cast<char*>(found[0]), "label");  // the first table stays
  EXPECT_STREQ(static_cast<char*>(found[1]), "Run");
  EXPECT_EQ(reinterpret_cast<int (*)(int)>(found[2])(4), 8);
  EXPECT_EQ(found[3], nullptr);
  EXPECT_EQ(DRV_find(gsv, "lng_test", &found), -2);  // names are exact
  DrvDescriptor bad{nullptr, table};
  EXPECT_EQ(DRV_register(gsv, &bad), -2);
  // "A" comes twice in one list, and that makes the whole call -2, where a single duplicate
  // registration gave 1.
  DrvDescriptor list[] = {{"A", table}, {"B", table}, {"A", table}};
  EXPECT_EQ(DRV_registerlist(gsv, list, 3), -2);
}

TEST_F(DriverTest, LibraryReferences) {
  void* table[] = {const_cast<char*>("label"), nullptr};
  DrvDescriptor d{"Table", table};
  DRV_register(gsv, &d);
  DrvLibRef* link = nullptr;
  ASSERT_EQ(DRV_libopen(gsv, "LINK:0", &link), 0);
  DrvLibRef* again = nullptr;
  // The kind before the colon is matched without regard to case, and a second open yields the same
  // reference.
  ASSERT_EQ(DRV_libopen(gsv, "link:0", &again), 0);  // shared
  EXPECT_EQ(again, link);
  void** entry = nullptr;
  EXPECT_EQ(DRV_libentry(gsv, link, "Table", &entry), 0);
  EXPECT_EQ(DRV_libentry(gsv, link, "Missing", &entry), -2);
  EXPECT_TRUE(Posted(kMsgDrvNoEntry));
  // Two opens returned one pointer, so two closes are needed to balance them.
  EXPECT_EQ(DRV_libclose(gsv, again), 0);
  EXPECT_EQ(DRV_libclose(gsv, link), 0);

  struct {
    const char* text;
    int number;
  } failures[] = {{"LINK:1", kMsgDrvLinkNumber},
                  {"ZIP:x", kMsgDrvKind},
                  {"nocolon", kMsgDrvNoColon},
                  {"DLL:/no/such/library.so", kMsgLibLoadPath}};
  for (auto f : failures) {
    msgs.clear();
    // A non-null start value proves that a failed open writes null to the result.
    DrvLibRef* r = reinterpret_cast<DrvLibRef*>(1);
    EXPECT_EQ(DRV_libopen(gsv, f.text, &r), -2) << f.text;
    EXPECT_EQ(r, nullptr);
    EXPECT_TRUE(Posted(f.number)) << f.text;
  }
}

TEST_F(DriverTest, SharedLibrariesResolveEntryTables) {
  struct Calls {
    double (*cos)(double);
    double (*sqrt)(double);
  } calls{};
  // The offsets tell LIB_load where in `calls` to store the address of a symbol; a null name ends
  // the list.
  LibEntry entries[] = {{"cos", offsetof(Calls, cos)}, {"sqrt", offsetof(Calls, sqrt)}, {nullptr, 0}};
  void* lib = nullptr;
  ASSERT_EQ(LIB_load(gsv, "libm.so.6", entries, &lib, &calls), 0);
  EXPECT_DOUBLE_EQ(calls.sqrt(16.0), 4.0);
  void* address = nullptr;
  EXPECT_EQ(LIB_symbol(gsv, lib, "no_such_symbol", &address, 1), -2);
  EXPECT_EQ(address, nullptr);
  EXPECT_TRUE(Posted(kMsgLibSymbolName));
  EXPECT_EQ(LIB_free(gsv, lib), 0);
  LibEntry bad[] = {{"no_such_symbol", 0}, {nullptr, 0}};
  msgs.clear();
  // One unresolved symbol fails the whole load. `lib` still held the freed library's pointer, so
  // the null below shows that the call resets it.
  EXPECT_EQ(LIB_load(gsv, "libm.so.6", bad, &lib, &calls), -2);
  EXPECT_EQ(lib, nullptr);
  EXPECT_TRUE(Posted(kMsgLibLoadPath));
  EXPECT_STREQ(LIB_suffix(gsv), ".so");
}

TEST_F(DriverTest, SystemCommandsReportTheirStatus) {
  EXPECT_EQ(ENG_system(gsv, "true", 0), 0);
  EXPECT_EQ(ENG_system(gsv, "sh -c 'exit 3'", -1), -2);
  EXPECT_TRUE(Posted(kMsgSystemStatus));
  // No shell reads the text: the separator is part of a program name that
  // does not exist, so the command fails instead of running "true".
  EXPECT_EQ(ENG_system(gsv, "false; true", 0), -2);
  EXPECT_EQ(ENG_system(gsv, "", 0), -2);
  EXPECT_EQ(ENG_nice(gsv, 5), kMsgNiceUnsupported);
}

TEST_F(DriverTest, ApiObjectsAndPointerLists) {
  void* object = API_alloc(gsv, 24, 3);
  ASSERT_NE(object, nullptr);
  // The type given to API_alloc, here 3, can be read back from the first 32 bits of the object.
  EXPECT_EQ(*static_cast<int32_t*>(object), 3);
  void* buffer = API_allocbuf(gsv, 40);
  EXPECT_EQ(static_cast<SrkArgHeader*>(buffer)->size, 40);
  EXPECT_EQ(static_cast<SrkArgHeader*>(buffer)->version, kSrkVersion);
  void* big = API_alloc(gsv, 100000, 4);  // any size
  ASSERT_NE(big, nullptr);

  PtrList list{};
  void* items[] = {object, big};
  // The list is asked to hold type 3 only, so the second item makes the call fail and leaves its
  // code in `api_error`. Type 0 further down accepts the mixed items.
  EXPECT_EQ(PLIST_set(gsv, 3, &list, 2, items), -2);  // big has type 4
  EXPECT_EQ(gsv->api_error, kSrkBadHandle);
  gsv->api_error = 0;
  EXPECT_EQ(PLIST_set(gsv, 0, &list, 2, items), 0);
  for (int i = 0; i < 10; i++) EXPECT_EQ(PLIST_append(gsv, &list, buffer), 0);
  // Two items from PLIST_set and ten appended ones make 12.
  EXPECT_EQ(list.count, 12);
  EXPECT_EQ(PLIST_remove(gsv, &list, object), 0);
  // Removal closes the gap, so the second item moves to the front. Removing the same item again
  // finds nothing, gives 1 and leaves the count at 11.
  EXPECT_EQ(list.items[0], big);
  EXPECT_EQ(PLIST_remove(gsv, &list, object), 1);
  EXPECT_EQ(list.count, 11);
  PLIST_free(gsv, &list);
  EXPECT_EQ(list.items, nullptr);
  API_free(gsv, object);
  API_free(gsv, buffer);
  API_free(gsv, big);
  EXPECT_EQ(HEAP_check(gsv, gsv->heap, 0), 0);
}

long Sum2(intptr_t a, intptr_t b) { return static_cast<long>(a + b); }
// The last parameter is a short, which call number 14 has to pass as such: 1 + 2 + 3 - 1 = 5.
long Sum3s(intptr_t a, intptr_t b, intptr_t c, short s) { return static_cast<long>(a + b + c + s); }
long Ptr4(intptr_t a, intptr_t, intptr_t, intptr_t d) {
  *reinterpret_cast<long*>(a) = 1;
  return static_cast<long>(d);
}
long Inner(intptr_t gsv_value, intptr_t) {
  reinterpret_cast<Gsv*>(gsv_value)->api_error = -99;  // a nested call's code
  return 0;
}

TEST_F(DriverTest, InvokeCarriesPointerSizedArguments) {
  EXPECT_EQ(API_invoke(gsv, 8, reinterpret_cast<void*>(Sum2), 1, 2, 0, 0, 0), 3);
  EXPECT_EQ(API_invoke(gsv, 14, reinterpret_cast<void*>(Sum3s), 1, 2, 3, 0, -1), 5);
  long target = 0;
  // Needs more than 32 bits, so an argument or result narrowed to an int on the way would lose it.
  intptr_t wide = intptr_t{1} << 40;
  EXPECT_EQ(
      API_invoke(gsv, 16, reinterpret_cast<void*>(Ptr4), reinterpret_cast<intptr_t>(&target), 0, 0, wide, 0),
      wide);
  EXPECT_EQ(target, 1);
  EXPECT_EQ(API_invoke(gsv, 9, reinterpret_cast<void*>(Sum2), 1, 2, 0, 0, 0) & 0xFFFF, 0);
  // The value set here must outlast Inner, which writes -99 to the same field.
  gsv->api_error = -22;
  API_invoke(gsv, 8, reinterpret_cast<void*>(Inner), reinterpret_cast<intptr_t>(gsv), 0, 0, 0, 0);
  EXPECT_EQ(gsv->api_error, -22);  // restored after the call
  EXPECT_EQ(gsv->callback_depth, 0);
}

}  // namespace
