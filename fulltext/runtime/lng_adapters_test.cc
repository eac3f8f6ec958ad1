/*
 * Installs a record of three fake driver functions and calls them through the gsv->lng slots,
 * checking truncation, the narrowing of results and that slots without an entry stay as they were.
 */
#include "fulltext/runtime/lng_adapters.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "fulltext/runtime/test_task.h"

namespace {

long Upper(intptr_t session, intptr_t buffer, short length) {
  auto* b = reinterpret_cast<char*>(buffer);
  for (short i = 0; i < length; i++) b[i] = static_cast<char>(b[i] >= 'a' && b[i] <= 'z' ? b[i] - 32 : b[i]);
  // With session 7 and length 4 the answer is 0x70004, of which the adapter must return 4.
  return length + static_cast<long>(session) * 0x10000;  // high bits are dropped
}
long Icmp(intptr_t, intptr_t a, intptr_t b) {
  // Gives 0 or -1, so the test sees whether a negative answer keeps its sign.
  return -static_cast<long>(strcasecmp(reinterpret_cast<const char*>(a), reinterpret_cast<const char*>(b)) !=
                            0);
}
long Code(intptr_t, intptr_t code, intptr_t out) {
  // Writes at most the 16 bytes the adapter's buffer is declared to offer; code 42 becomes "S042".
  std::snprintf(reinterpret_cast<char*>(out), 16, "S%03ld", static_cast<long>(code));
  return 0;
}

using LngAdapterTest = TaskTest;

TEST_F(LngAdapterTest, DriverEntriesServeAsHandlers) {
  LngDriverEntries e{};
  e.session = 7;
  e.uppercpy = reinterpret_cast<void*>(Upper);
  e.stricmp = reinterpret_cast<void*>(Icmp);
  e.soundexstr = reinterpret_cast<void*>(Code);
  auto compare_before = gsv->lng.compare;
  LngDrvInstall(gsv, &e);
  EXPECT_EQ(gsv->lng.compare, compare_before);  // no Strcmp entry: kept
  char out[5];
  EXPECT_EQ(gsv->lng.uppercpy(gsv, out, "abcdefgh", sizeof out), 4);
  EXPECT_STREQ(out, "ABCD");
  EXPECT_EQ(gsv->lng.fold_compare(gsv, "Word", "WORD"), 0);
  EXPECT_EQ(gsv->lng.fold_compare(gsv, "Word", "other"), -1);
  EXPECT_STREQ(gsv->lng.soundex_text(gsv, 42), "S042");
  // Every call through API_invoke must have undone its nesting count.
  EXPECT_EQ(gsv->callback_depth, 0);
}

}  // namespace
