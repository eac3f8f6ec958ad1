/*
 * Checks that the built-in list kinds are registered with their names and base links, that open
 * lists hang off their kind's entry and can be walked and freed, and that the session slots reach
 * the same entries.
 */
#include "fulltext/provider/dlst_kinds.h"

#include <gtest/gtest.h>

#include <string>

#include "fulltext/runtime/test_task.h"
#include "fulltext/storage/dlst.h"

namespace {

using DlstKindsTest = TaskTest;

TEST_F(DlstKindsTest, BuiltInKindsAreRegisteredWithTheirBases) {
  ASSERT_EQ(StyleDefaults(gsv), 0);
  struct Case {
    int kind;
    const char* name;
    // 0 stands for no base, which the loop turns into an expected null pointer.
    int base;
  } cases[] = {{kDlstGenericSdb, "Generic-SDB", 0},
               {kDlstFlatList, "FlatList", kDlstPartitionKey},
               {kDlstSrvSesKey, "SrvSesKey", kDlstPartitionKey},
               {kDlstPrimaryKey, "PrimaryKey", kDlstSrvSesKey},
               {kDlstPartitionKey, "PartitionKey", kDlstSrvSesKey}};
  for (const Case& c : cases) {
    Dlst* entry = static_cast<Dlst*>(DlstKindService(gsv, c.kind));
    ASSERT_NE(entry, nullptr) << c.name;
    EXPECT_EQ(std::string(entry->ops->name), c.name);
    EXPECT_EQ(entry->base, c.base != 0 ? DlstKindEntry(gsv, c.base) : nullptr) << c.name;
    // FlatList and the others need not supply every operation themselves, so the slots are checked
    // after registration.
    EXPECT_NE(entry->ops->Access, nullptr);  // every slot is filled
    EXPECT_NE(entry->ops->EntMark, nullptr);
  }
  EXPECT_EQ(DlstKindEntry(gsv, 0)->ops->name, nullptr);
  // A list left open is freed with the task.
  Dlst* list = nullptr;
  // The size of 16 later tells this list from the second one, which has size 0.
  ASSERT_EQ(DlstNew(gsv, &list, kDlstSrvSesKey, 16), 0);
  EXPECT_EQ(DlstKind(gsv, list), kDlstSrvSesKey);
  // Registering again keeps the table.
  ASSERT_EQ(StyleDefaults(gsv), 0);
  // Open lists are chained from the kind's entry, so finding this one there shows that the entry
  // was not rebuilt.
  EXPECT_EQ(DlstKindEntry(gsv, kDlstSrvSesKey)->next, list);
  // A walk that answers -69 frees the list it is given.
  Dlst* other = nullptr;
  ASSERT_EQ(DlstNew(gsv, &other, kDlstSrvSesKey, 0), 0);
  int seen = 0;
  auto visit = [](Gsv*, void* value, Dlst* l) {
    ++*static_cast<int*>(value);
    return l->size == 16 ? kDlstForEachFree : 0;
  };
  EXPECT_EQ(DlstForEach(gsv, visit, &seen, kDlstSrvSesKey), 0);
  // Both lists were visited, so freeing the current one does not break the walk.
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(DlstKindEntry(gsv, kDlstSrvSesKey)->next, other);
  EXPECT_EQ(other->next, nullptr);
  auto stop = [](Gsv*, void*, Dlst*) { return 5; };
  // Any other nonzero answer, here 5, ends the walk and becomes its result.
  EXPECT_EQ(DlstForEach(gsv, stop, nullptr, kDlstSrvSesKey), 5);
}

TEST_F(DlstKindsTest, SessionServicesStartThePartitionSet) {
  SessionServices services{};
  DlstKindsSetServices(&services);
  ASSERT_EQ(StyleDefaults(gsv), 0);
  EXPECT_EQ(services.dlst_kind(gsv, kDlstSrvSesKey), DlstKindEntry(gsv, kDlstSrvSesKey));
  ASSERT_EQ(services.index_attach(gsv, 0), 0);
  EXPECT_NE(gsv->partitions, nullptr);
  services.index_detach(gsv);
  // One attach and one detach balance, so the partition set is gone again.
  EXPECT_EQ(gsv->partitions, nullptr);
}

}  // namespace
