/*
 * Exercises paged vectors through their public calls and, for page counts and page contents,
 * through the record's fields. The first test works at the page boundary with two element widths,
 * the second keeps a vector sorted through PvUpdate and queries it, and the third moves
 * overlapping ranges with and without a yield callback. Each test makes its own vectors on the
 * fixture's task and frees them at its end.
 */
#include "fulltext/query/paged_vector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fulltext/runtime/test_task.h"

namespace {

class PagedVectorTest : public TaskTest {
 protected:
  // Compares instead of subtracting, because key - element could overflow for values far apart.
  static int Ascending(Gsv*, PagedVector*, void*, int32_t key, int32_t element) {
    return key < element ? -1 : key > element ? 1 : 0;
  }
  std::vector<int32_t> Contents(PagedVector* v) {
    std::vector<int32_t> out;
    for (uint32_t i = 0; i < PvCount(gsv, v); i++) out.push_back(PvGetInt(gsv, v, i));
    return out;
  }
};

TEST_F(PagedVectorTest, PagesHoldTheirShareOfElements) {
  // The widths give 256 and 128 elements to a page.
  for (uint32_t width : {4u, 8u}) {
    PagedVector* v = nullptr;
    ASSERT_EQ(PvNew(gsv, &v, 0, width), 0);
    const uint32_t per_page = 1024 / width;
    ASSERT_EQ(PvResize(gsv, v, per_page), 0);
    EXPECT_EQ(v->page_count, 1u);
    ASSERT_EQ(PvResize(gsv, v, per_page + 1), 0);
    EXPECT_EQ(v->page_count, 2u) << width;
    for (uint32_t i = 0; i <= per_page; i++) {
      uint64_t e = (static_cast<uint64_t>(i) << 32) | i;
      PvPut(gsv, v, i, &e);  // width 4 keeps the low half
    }
    // Cleared first, since a width of 4 fills just four of the eight bytes.
    uint64_t last = 0;
    PvGet(gsv, v, per_page, &last);
    EXPECT_EQ(last & 0xFFFFFFFFu, per_page);
    // The low byte of per_page is 0 for width 4 (256) and 128 for width 8.
    EXPECT_EQ(v->pages[1][0], static_cast<uint8_t>(per_page & 0xFF));  // element per_page opens page 2
    // Inserting at the page boundary moves the tail across it.
    const uint64_t marker = 0xABCDu;
    // With width 4 the marker takes slot 255, the page's last, and the old element 255 becomes
    // element 256 on the second page.
    ASSERT_EQ(PvInsert(gsv, v, per_page - 1, &marker), 0);
    PvGet(gsv, v, per_page, &last);
    EXPECT_EQ(last & 0xFFFFFFFFu, per_page - 1);
    ASSERT_EQ(PvDelete(gsv, v, per_page - 1), 0);
    ASSERT_EQ(PvResize(gsv, v, 3), 0);
    EXPECT_EQ(v->page_count, 1u);
    PvFree(gsv, v);
  }
}

TEST_F(PagedVectorTest, SortedInsertAndSearch) {
  PagedVector* v = nullptr;
  ASSERT_EQ(PvNew(gsv, &v, 0, 4), 0);
  int32_t position = 99;
  EXPECT_EQ(PvSearch(gsv, v, Ascending, nullptr, 5, &position, nullptr), 1);
  ASSERT_EQ(PvUpdate(v, Ascending, nullptr, 50, 50, 1), 0);  // into the empty vector: index 0
  EXPECT_EQ(Contents(v), std::vector<int32_t>{50});
  for (int32_t x : {10, 70, 30, 5, 600, 260}) ASSERT_EQ(PvUpdate(v, Ascending, nullptr, x, x, 1), 0);
  // Many more values to cross a page.
  for (int32_t x = 1000; x < 1600; x += 2) ASSERT_EQ(PvUpdate(v, Ascending, nullptr, x, x, 1), 0);
  ASSERT_EQ(PvUpdate(v, Ascending, nullptr, 1, 1, 1), 0);  // smaller than all: index 0
  auto all = Contents(v);
  // One first value, six scattered ones, 300 from the loop and the final 1 make 308, which is past
  // the 256 that fit a page.
  ASSERT_EQ(all.size(), 308u);
  for (size_t i = 1; i < all.size(); i++) EXPECT_LT(all[i - 1], all[i]);
  EXPECT_EQ(all[0], 1);

  EXPECT_EQ(PvSearch(gsv, v, Ascending, nullptr, 70, &position, nullptr), 0);
  EXPECT_EQ(all[position], 70);
  EXPECT_EQ(PvSearch(gsv, v, Ascending, nullptr, 0, &position, nullptr), 1);
  EXPECT_EQ(position, -1);
  int32_t element = 0;
  EXPECT_EQ(PvQuery(gsv, v, Ascending, nullptr, 2, 31, &element), 1);
  EXPECT_EQ(element, 30);  // the insertion point is after it
  EXPECT_EQ(PvQuery(gsv, v, Ascending, nullptr, 1, 600, &position), 0);
  EXPECT_EQ(all[position], 600);
  // Kind 3 takes the key as an index: the sorted vector starts 1, 5, 10.
  EXPECT_EQ(PvQuery(gsv, v, Ascending, nullptr, 3, 1, &element), 0);
  EXPECT_EQ(element, 5);
  EXPECT_EQ(PvQuery(gsv, v, Ascending, nullptr, 3, 9999, &element), -2);
  EXPECT_EQ(PvQuery(gsv, v, Ascending, nullptr, 7, 1, &element), -2);

  ASSERT_EQ(PvUpdate(v, Ascending, nullptr, 600, 600, 0), 0);
  EXPECT_EQ(PvFindValue(gsv, v, 600, &position), 1);
  EXPECT_EQ(PvUpdate(v, Ascending, nullptr, 600, 600, 0), -2);  // no such element
  PagedVector* copy = nullptr;
  ASSERT_EQ(PvNew(gsv, &copy, 0, 4), 0);
  ASSERT_EQ(PvCopy(gsv, copy, v), 0);
  EXPECT_EQ(Contents(copy), Contents(v));
  PvFree(gsv, copy);
  PvFree(gsv, v);

  ASSERT_EQ(PvNew(gsv, &v, 0, 4), 0);
  EXPECT_EQ(PvUpdate(v, Ascending, nullptr, 1, 1, 0), -2);  // deleting from an empty vector
  PvFree(gsv, v);
}

TEST_F(PagedVectorTest, MoveStopsWhenTheYieldCallbackSaysSo) {
  PagedVector* v = nullptr;
  ASSERT_EQ(PvNew(gsv, &v, 10000, 4), 0);
  for (uint32_t i = 0; i < 10000; i++) PvSetInt(gsv, v, i, static_cast<int32_t>(i));
  // Without a callback the move runs to the end, growing the vector.
  ASSERT_EQ(PvMove(gsv, v, 0, 5, 10000), 0);
  EXPECT_EQ(PvCount(gsv, v), 10005u);
  // Source and target overlap. A front-to-back copy would read slots it had already overwritten
  // and leave 4 here instead of 9999.
  EXPECT_EQ(PvGetInt(gsv, v, 10004), 9999);
  EXPECT_EQ(PvGetInt(gsv, v, 5), 0);

  struct Answer {
    int calls = 0;
  } answer;
  // The lambda captures nothing so that it converts to a plain function pointer; its counter
  // arrives through yield_user.
  gsv->yield = [](void* user, int reason) {
    EXPECT_EQ(reason, kPvYieldReason);
    return ++static_cast<Answer*>(user)->calls >= 1 ? 1 : 0;
  };
  gsv->yield_user = &answer;
  for (uint32_t i = 0; i < 10005; i++) PvSetInt(gsv, v, i, static_cast<int32_t>(i));
  EXPECT_EQ(PvMove(gsv, v, 5, 0, 10000), -2);
  EXPECT_EQ(answer.calls, 1);
  EXPECT_EQ(PvGetInt(gsv, v, 0), 5);  // one element moved
  EXPECT_EQ(PvGetInt(gsv, v, 1), 1);
  // The counter is local to this test, so the callback that uses it is taken off the task.
  gsv->yield = nullptr;
  PvFree(gsv, v);
}

}  // namespace
