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
    EXPECT_NE(entry->ops->Access, nullptr);  // every slot is filled
    EXPECT_NE(entry->ops->EntMark, nullptr);
  }
  EXPECT_EQ(DlstKindEntry(gsv, 0)->ops->name, nullptr);
  // A list left open is freed with the task.
  Dlst* list = nullptr;
  ASSERT_EQ(DlstNew(gsv, &list, kDlstSrvSesKey, 16), 0);
  EXPECT_EQ(DlstKind(gsv, list), kDlstSrvSesKey);
  // Registering again keeps the table.
  ASSERT_EQ(StyleDefaults(gsv), 0);
  EXPECT_EQ(DlstKindEntry(gsv, kDlstSrvSesKey)->next, list);
}

}  // namespace
