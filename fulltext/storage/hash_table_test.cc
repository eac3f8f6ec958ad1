/*
 * Tests two kinds of name table side by side: the hash table, whose records point to their names,
 * and the name hash table, whose keys may be inline or behind a pointer. Each fixture creates one
 * table over fields of a local record type, given by offset, and frees it before the task goes.
 * The tests then look at the hash and link fields directly, as well as at return values and posted
 * messages, to see what the tables write into the records.
 */
#include "fulltext/storage/hash_table.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "fulltext/runtime/name_hash.h"
#include "fulltext/runtime/test_task.h"
#include "fulltext/storage/name_hash_table.h"
#include "fulltext/storage/storage_defs.h"

namespace {

// A record with a pointer to its name (hash tables).
struct Rec {
  const char* name;
  uint16_t hash;
  Rec* link;
  // Lets the walk test recognise a record it has already seen.
  int id;
};

// A record with its key inline (name hash tables).
struct Word {
  char text[24];
  uint16_t hash;
  Word* link;
};

class HashTest : public TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    // The table name has 24 characters, more than the 15 a table keeps. The offsets go in as name,
    // link, hash, which is not the order of the fields in the record.
    ASSERT_EQ(HashCreate(gsv, &table, "a rather long table name", offsetof(Rec, name), offsetof(Rec, link),
                         offsetof(Rec, hash)),
              0);
  }
  void TearDown() override {
    HashClear(gsv, table);
    TaskTest::TearDown();
  }
  HashTable* table = nullptr;
};

TEST_F(HashTest, FindIsCaseBlind) {
  Rec report{"Report", 0, nullptr, 1};
  Rec other{"Other", 0, nullptr, 2};
  HashInsert(gsv, table, &report);
  HashInsert(gsv, table, &other);
  EXPECT_EQ(HashFind(gsv, table, "REPORT", 0), &report);
  EXPECT_EQ(HashFind(gsv, table, "report", 1), &report);
  // Inserting stored the folded hash in the record, so another mix of case gives the same value.
  EXPECT_EQ(report.hash, HashNameFold(gsv, "rEpOrT"));
  msgs.clear();
  // A name that merely begins with a stored one is no match. With `required` 0 the miss is silent;
  // with 1 it posts a message.
  EXPECT_EQ(HashFind(gsv, table, "Reports", 0), nullptr);
  EXPECT_TRUE(msgs.empty());
  EXPECT_EQ(HashFind(gsv, table, "Reports", 1), nullptr);
  EXPECT_TRUE(Posted(kMsgHashNotFound));
}

TEST_F(HashTest, RemoveUnchainsOnceAndClearsFields) {
  Rec a{"alpha", 0, nullptr, 1};
  Rec b{"ALPHA", 0, nullptr, 2};  // one name, two records: the newer wins
  HashInsert(gsv, table, &a);
  HashInsert(gsv, table, &b);
  EXPECT_EQ(HashFind(gsv, table, "Alpha", 0), &b);
  EXPECT_EQ(HashRemove(gsv, table, &b, 1), 0);
  EXPECT_EQ(b.hash, 0);
  EXPECT_EQ(b.link, nullptr);
  EXPECT_EQ(HashFind(gsv, table, "Alpha", 0), &a);
  msgs.clear();
  // Removal set the record's hash to 0, so this second try looks in bucket 0, does not find the
  // record there and changes nothing.
  EXPECT_EQ(HashRemove(gsv, table, &b, 0), -2);
  EXPECT_TRUE(msgs.empty());
  EXPECT_EQ(HashRemove(gsv, table, &b, 1), -2);
  EXPECT_TRUE(Posted(kMsgHashNotFound));
}

TEST_F(HashTest, NextVisitsEveryRecordOnceThenEnds) {
  uintptr_t cursor = 0;
  // On an empty table the first call moves the cursor straight from 0 to the end mark.
  EXPECT_EQ(HashNext(gsv, table, &cursor), nullptr);
  EXPECT_EQ(cursor, kHashCursorEnd);

  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) names.push_back("name" + std::to_string(i));
  // Sized once, after `names` is complete: the table keeps the addresses of the elements and the
  // records keep pointers into the strings, so neither vector may grow from here on.
  std::vector<Rec> recs(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    recs[i] = Rec{names[i].c_str(), 0, nullptr, static_cast<int>(i)};
    HashInsert(gsv, table, &recs[i]);
  }
  // Takes out the 150 records with an even index; the walk must then meet just the 150 odd ones.
  for (size_t i = 0; i < names.size(); i += 2) ASSERT_EQ(HashRemove(gsv, table, &recs[i], 1), 0);
  std::set<int> seen;
  int last_bucket = -1;
  cursor = 0;
  for (Rec* r; (r = static_cast<Rec*>(HashNext(gsv, table, &cursor))) != nullptr;) {
    EXPECT_TRUE(seen.insert(r->id).second);
    // With 64 buckets the low six bits of the hash give the bucket. Several records may share one,
    // so equal numbers in a row are allowed.
    EXPECT_GE(r->hash & 63, last_bucket);  // buckets in ascending order
    last_bucket = r->hash & 63;
  }
  EXPECT_EQ(cursor, kHashCursorEnd);
  EXPECT_EQ(seen.size(), 150u);
  for (size_t i = 1; i < names.size(); i += 2) EXPECT_EQ(HashFind(gsv, table, names[i].c_str(), 0), &recs[i]);
  // Clearing the table unchains every record.
  HashClear(gsv, table);
  // Keeps TearDown from freeing the table a second time; HashClear accepts null.
  table = nullptr;
  for (size_t i = 1; i < names.size(); i += 2) {
    EXPECT_EQ(recs[i].hash, 0);
    EXPECT_EQ(recs[i].link, nullptr);
  }
}

class NameHashTest : public TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    // The final 1 says that the key lies inside the record; KeysByPointer passes 0 for records
    // that hold a pointer to it.
    ASSERT_EQ(NameHashNew(gsv, &table, "synonyms", offsetof(Word, text), offsetof(Word, link),
                          offsetof(Word, hash), 1),
              0);
  }
  void TearDown() override {
    NameHashFree(gsv, table);
    TaskTest::TearDown();
  }
  NameHash* table = nullptr;
};

TEST_F(NameHashTest, KeysDifferingInCaseShareABucketAndTheLastAddedWins) {
  Word lower{"fast", 0, nullptr};
  Word upper{"FAST", 0, nullptr};
  NameHashAdd(gsv, table, &lower);
  NameHashAdd(gsv, table, &upper);
  // Equal hashes put both records in one bucket, where the one added later is found first whatever
  // the case of the key.
  EXPECT_EQ(lower.hash, upper.hash);
  EXPECT_EQ(NameHashFind(gsv, table, "fast", 0), &upper);
  EXPECT_EQ(NameHashFind(gsv, table, "Fast", 0), &upper);
  EXPECT_EQ(NameHashRemove(gsv, table, &upper, 1), 0);
  // With the newer record gone the older one shows again, and "FAST" finds it although its key is
  // "fast".
  EXPECT_EQ(NameHashFind(gsv, table, "FAST", 0), &lower);
  msgs.clear();
  EXPECT_EQ(NameHashFind(gsv, table, "slow", 1), nullptr);
  EXPECT_TRUE(Posted(kMsgNameHashNotFound));
  EXPECT_EQ(NameHashRemove(gsv, table, &upper, 0), -2);
  // Replacing a record: remove the old one, add the new one.
  Word replacement{"Fast", 0, nullptr};
  ASSERT_EQ(NameHashRemove(gsv, table, &lower, 1), 0);
  NameHashAdd(gsv, table, &replacement);
  EXPECT_EQ(NameHashFind(gsv, table, "fast", 1), &replacement);
  ASSERT_EQ(NameHashRemove(gsv, table, &replacement, 1), 0);
  EXPECT_EQ(NameHashFind(gsv, table, "fast", 0), nullptr);
}

TEST_F(NameHashTest, IterationSkipsEmptiedBuckets) {
  // A key of bucket 0 and one of a later bucket.
  Word first{};
  Word later{"later", 0, nullptr};
  const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // Tries four-character keys until one hashes to bucket 0. The base-36 digits of `i` pick the
  // letters, lowest digit first: 0 gives "AAAA", 1 "BAAA", 36 "ABAA". `first` starts zeroed, so
  // the text stays terminated after its fourth character.
  for (int i = 0; i < 36 * 36 * 36 * 36; ++i) {
    int n = i;
    for (int c = 0; c < 4; ++c, n /= 36) first.text[c] = letters[n % 36];
    if ((HashNameFold(gsv, first.text) & 0xFFF) == 0) break;
  }
  // The search may run out without a hit, and the test makes sense only with one key in bucket 0
  // and the other in a later bucket.
  ASSERT_EQ(HashNameFold(gsv, first.text) & 0xFFF, 0);
  ASSERT_NE(HashNameFold(gsv, later.text) & 0xFFF, 0);
  NameHashAdd(gsv, table, &first);
  NameHashAdd(gsv, table, &later);
  uintptr_t cursor = 0;
  EXPECT_EQ(NameHashNext(gsv, table, &cursor), &first);
  // The cursor already holds the address of the record to be returned next, found across the empty
  // buckets between the two.
  EXPECT_EQ(cursor, reinterpret_cast<uintptr_t>(&later));
  NameHashRemove(gsv, table, &first, 1);
  cursor = 0;
  EXPECT_EQ(NameHashNext(gsv, table, &cursor), &later);
  // The end mark is set together with the return of the last record, not by the call after it.
  EXPECT_EQ(cursor, kNameHashCursorEnd);
  EXPECT_EQ(NameHashNext(gsv, table, &cursor), nullptr);
}

TEST_F(NameHashTest, KeysByPointer) {
  NameHash* by_pointer = nullptr;
  ASSERT_EQ(NameHashNew(gsv, &by_pointer, "0123456789abcdefXYZ", offsetof(Rec, name), offsetof(Rec, link),
                        offsetof(Rec, hash), 0),
            0);
  Rec rec{"Lexicon", 0, nullptr, 5};
  NameHashAdd(gsv, by_pointer, &rec);
  EXPECT_EQ(NameHashFind(gsv, by_pointer, "LEXICON", 0), &rec);
  msgs.clear();
  NameHashFind(gsv, by_pointer, "none", 1);
  ASSERT_FALSE(msgs.empty());
  // Freed here because TearDown knows only of `table`. The call after it checks that null is
  // accepted.
  NameHashFree(gsv, by_pointer);
  NameHashFree(gsv, nullptr);
}

}  // namespace
