// Documents through the engine interface: fields, finding, batches and
// deletion on real collections indexed through the entries.
#include "fulltext/provider/srk_doc.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <tuple>
#include <string>
#include <vector>

#include "fulltext/collection/part_tables.h"
#include "fulltext/provider/srk_api_test_util.h"

namespace {

class SrkDocTest : public SrkTest {
 protected:
  // A collection of n text files "<name>/f<i>.txt" holding "word<i> common".
  Coll* Fill(const std::string& name, int n) {
    Coll* c = Open(s, Path(name));
    EXPECT_NE(c, nullptr);
    std::filesystem::create_directories(Path(name + "-texts"));
    std::vector<const char*> keys;
    for (int i = 0; i < n; i++) {
      texts.push_back(Path(name + "-texts/f" + std::to_string(i) + ".txt"));
      std::ofstream(texts.back()) << "word" << i << " common\n";
      keys.push_back(texts.back().c_str());
    }
    const SrkSubmitRecord sub = SubmitRecord(1, keys);
    EXPECT_EQ(SrkSubmit(c, &sub), 0) << Messages();
    EXPECT_EQ(Drain(s), 1) << Messages();
    return c;
  }
  // The ids of a search for "common" over the collection.
  std::vector<uint32_t> Ids(Coll* c, SrkSearch** keep = nullptr) {
    SrkSearchRecord r{};
    r.header = {sizeof r, kSrkVersion};
    r.selection = "common";
    r.limit = -1;
    r.collection_count = 1;
    void* colls[] = {c};
    r.collections = colls;
    SrkSearch* search = nullptr;
    EXPECT_EQ(SrkSearchNew(s, &search, &r), 0) << Messages();
    std::vector<uint32_t> ids;
    uint32_t id = 0;
    for (int32_t n = 0; search != nullptr && SrkSearchGetResult(search, n, &id, nullptr) == 0; n++)
      ids.push_back(id);
    if (keep != nullptr) {
      *keep = search;
    } else if (search != nullptr) {
      SrkSearchFree(search);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  std::string Key(uint32_t id) {
    SrkDocFindRecord f{};
    f.header = {sizeof f, kSrkVersion};
    f.doc_id = id;
    SrkDocFindResult* r = nullptr;
    if (SrkDocFind(s, &f, &r) != 0) return "";
    const std::string key = r->key;
    EXPECT_EQ(SrkDocFindFree(r), 0);
    return key;
  }
  SrkDocBatchRequest Batch(const std::vector<const char*>& fields) {
    field_lists.push_back(fields);
    SrkDocBatchRequest b{};
    b.header = {sizeof b, kSrkVersion};
    b.field_count = static_cast<uint16_t>(fields.size());
    b.fields = field_lists.back().data();
    return b;
  }
  void SetUp() override {
    SrkTest::SetUp();
    s = NewSession();
    ASSERT_NE(s, nullptr);
  }
  SrkSession* s = nullptr;
  std::list<std::string> texts;
  std::list<std::vector<const char*>> field_lists;
};

// Integer and text fields written and read back; a text read with buffer
// size 0 takes at most 1024 bytes; unknown types and missing names fail.
TEST_F(SrkDocTest, FieldsReadAndWritten) {
  Coll* c = Fill("c", 3);
  const std::vector<uint32_t> ids = Ids(c);
  ASSERT_EQ(ids.size(), 3u);
  SrkDocFieldWrite w{};
  w.header = {sizeof w, kSrkVersion};
  w.doc_id = ids[1];
  w.field = "_SECURITY";
  w.type = kSrkValueInteger;
  w.integer = 77;
  ASSERT_EQ(SrkDocSetField(s, &w), 0) << Messages();
  SrkDocFieldRequest q{};
  q.header = {sizeof q, kSrkVersion};
  q.doc_id = ids[1];
  q.field = "_SECURITY";
  q.type = kSrkValueInteger;
  SrkDocFieldValue* v = nullptr;
  ASSERT_EQ(SrkDocGetInfo(s, &q, &v), 0);
  EXPECT_EQ(v->integer, 77);
  EXPECT_STREQ(v->field, "_SECURITY");
  EXPECT_EQ(SrkDocInfoFree(v), 0);

  const std::string long_text(3000, 'x');
  w.field = "SrkQgwKey";
  w.type = kSrkValueText;
  w.data = long_text.c_str();
  ASSERT_EQ(SrkDocSetField(s, &w), 0) << Messages();
  q.field = "SrkQgwKey";
  q.type = kSrkValueText;
  ASSERT_EQ(SrkDocGetInfo(s, &q, &v), 0) << Messages();
  EXPECT_EQ(v->own_buffer, kSrkYes);
  EXPECT_GT(v->length[0], 1000);
  EXPECT_LE(v->length[0], 1024);
  EXPECT_EQ(std::string(static_cast<char*>(v->value)), std::string(v->length[0], 'x'));
  EXPECT_EQ(SrkDocInfoFree(v), 0);
  char mine[16];
  q.buffer = mine;
  q.buffer_size = sizeof mine;
  ASSERT_EQ(SrkDocGetInfo(s, &q, &v), 0);
  EXPECT_EQ(v->value, mine);
  EXPECT_EQ(v->own_buffer, kSrkNo);
  EXPECT_EQ(std::string(mine), std::string(15, 'x'));
  EXPECT_EQ(SrkDocInfoFree(v), 0);

  const struct {
    const char* field;
    int32_t type;
    int32_t size;
    int16_t status;
  } bad[] = {{nullptr, 1, 0, kSrkMissingArg},
             {"", 1, 0, kSrkMissingArg},
             {"_SECURITY", 4, 0, kSrkBadArg},
             {"SrkQgwKey", 3, 16385, kSrkTooLarge},
             {"nosuchfield", 1, 0, kSrkFailed}};
  for (const auto& b : bad) {
    SrkDocFieldRequest r = q;
    r.field = b.field;
    r.type = b.type;
    r.buffer = nullptr;
    r.buffer_size = b.size;
    v = reinterpret_cast<SrkDocFieldValue*>(1);
    EXPECT_EQ(SrkDocGetInfo(s, &r, &v), b.status) << (b.field ? b.field : "(null)");
    EXPECT_EQ(v, nullptr);
  }
}

// A document is found by id (its key) or by key (its id); both or an
// unknown key fail.
TEST_F(SrkDocTest, FindByKeyOrId) {
  Coll* c = Fill("c", 4);
  const std::vector<uint32_t> ids = Ids(c);
  ASSERT_EQ(ids.size(), 4u);
  std::set<std::string> keys;
  for (uint32_t id : ids) keys.insert(Key(id));
  EXPECT_EQ(keys, std::set<std::string>(texts.begin(), texts.end()));
  SrkDocFindRecord f{};
  f.header = {sizeof f, kSrkVersion};
  f.key = texts.front().c_str();
  SrkDocFindResult* r = nullptr;
  ASSERT_EQ(SrkDocFind(s, &f, &r), 0);
  EXPECT_EQ(Key(r->doc_id), texts.front());
  EXPECT_EQ(r->collection, c);
  EXPECT_EQ(SrkDocFindFree(r), 0);
  f.doc_id = ids[0];
  EXPECT_EQ(SrkDocFind(s, &f, &r), kSrkBadArg);
  f.doc_id = 0;
  f.key = "/no/such/key";
  EXPECT_EQ(SrkDocFind(s, &f, &r), kSrkDocNotFound);
  f.key = nullptr;
  EXPECT_EQ(SrkDocFind(s, &f, &r), kSrkMissingArg);
  f.doc_id = ids.back() + 1000;
  EXPECT_EQ(SrkDocFind(s, &f, &r), kSrkDocNotFound);
  EXPECT_EQ(r, nullptr);
}

// Batches: values in the request's row order, the id and type fields, the
// 65536-value bound with and without a search, short results.
TEST_F(SrkDocTest, BatchesOfFields) {
  Coll* c = Fill("c", 5);
  SrkSearch* search = nullptr;
  const std::vector<uint32_t> ids = Ids(c, &search);
  ASSERT_EQ(ids.size(), 5u);
  SrkDocBatchRequest b = Batch({"_SrkDocId", "SrkQgwKey", "_SrkDosType"});
  const uint32_t order[] = {ids[3], ids[0], ids[4]};
  b.id_count = 3;
  b.ids = order;
  SrkDocBatch* batch = nullptr;
  ASSERT_EQ(SrkDocReadBatch(s, &b, &batch), 0) << Messages();
  ASSERT_EQ(batch->rows, 3);
  ASSERT_EQ(batch->fields, 3);
  for (int row = 0; row < 3; row++) {
    EXPECT_EQ(std::string(batch->values[row * 3]), std::to_string(order[row]));
    EXPECT_EQ(std::string(batch->values[row * 3 + 1]), Key(order[row]));
    EXPECT_STREQ(batch->values[row * 3 + 2], "txt");
  }
  EXPECT_EQ(SrkDocBatchFree(batch), 0);

  // 256 fields × 256 ids is the most a batch holds.
  std::vector<const char*> fields(256, "SrkQgwKey");
  std::vector<uint32_t> many(256, ids[0]);
  SrkDocBatchRequest big = Batch(fields);
  big.ids = many.data();
  big.id_count = 256;
  ASSERT_EQ(SrkDocReadBatch(s, &big, &batch), 0);
  EXPECT_EQ(batch->rows, 256);
  EXPECT_EQ(SrkDocBatchFree(batch), 0);
  std::vector<uint32_t> more(65537, ids[0]);
  SrkDocBatchRequest over = Batch({"SrkQgwKey"});
  over.ids = more.data();
  over.id_count = 65537;
  EXPECT_EQ(SrkDocReadBatch(s, &over, &batch), kSrkTooLarge);
  // With a search: 65536 values accepted, and only the rows found come back.
  SrkDocBatchRequest from_search = Batch(fields);
  from_search.search = search;
  from_search.first = 1;
  from_search.count = 256;
  ASSERT_EQ(SrkDocReadBatch(s, &from_search, &batch), 0);
  EXPECT_EQ(batch->rows, 4);
  EXPECT_EQ(SrkDocBatchFree(batch), 0);
  from_search.count = 257;
  EXPECT_EQ(SrkDocReadBatch(s, &from_search, &batch), kSrkTooLarge);
  from_search.count = 2;
  from_search.id_count = 1;
  EXPECT_EQ(SrkDocReadBatch(s, &from_search, &batch), kSrkBadArg);
  // The shorter request form, and sizes between the two forms.
  SrkDocBatchRequest shorter = b;
  shorter.header.size = kSrkBatchShortSize;
  ASSERT_EQ(SrkDocReadBatch(s, &shorter, &batch), 0);
  EXPECT_EQ(SrkDocBatchFree(batch), 0);
  shorter.header.size = kSrkBatchShortSize - 1;
  EXPECT_EQ(SrkDocReadBatch(s, &shorter, &batch), kSrkBadRecord);
  SrkDocBatchRequest none = Batch({});
  none.ids = order;
  none.id_count = 1;
  EXPECT_EQ(SrkDocReadBatch(s, &none, &batch), kSrkMissingArg);
  SrkDocBatchRequest no_ids = Batch({"SrkQgwKey"});
  EXPECT_EQ(SrkDocReadBatch(s, &no_ids, &batch), kSrkMissingArg);
  no_ids.ids = order;
  EXPECT_EQ(SrkDocReadBatch(s, &no_ids, &batch), kSrkBadArg);
  EXPECT_EQ(SrkSearchFree(search), 0);
}

// Deleting ids of two collections takes the documents out of each.
TEST_F(SrkDocTest, DeleteByIdOverTwoCollections) {
  Coll* a = Fill("a", 3);
  Coll* b = Fill("b", 3);
  const std::vector<uint32_t> in_a = Ids(a);
  const std::vector<uint32_t> in_b = Ids(b);
  ASSERT_EQ(in_a.size(), 3u);
  ASSERT_EQ(in_b.size(), 3u);
  const std::string gone_a = Key(in_a[1]);
  const std::string gone_b = Key(in_b[0]);
  const uint32_t ids[] = {in_b[0], in_a[1], 0x7F000001u};  // the last is in no collection
  auto work = [&](const std::string& name) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(Path(name + "/work"))) {
      std::ifstream in(e.path());
      files[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return files;
  };
  const auto before_a = work("a");
  const auto before_b = work("b");
  SrkDocDeleteRecord d{};
  d.header = {sizeof d, kSrkVersion};
  d.count = 3;
  d.ids = ids;
  ASSERT_EQ(SrkDocDelete(s, &d), 0) << Messages();
  // One new delete request in each collection, naming its document.
  for (const auto& [name, before, gone, kept] :
       {std::tuple{"a", before_a, gone_a, Key(in_a[0])}, std::tuple{"b", before_b, gone_b, Key(in_b[1])}}) {
    const auto after = work(name);
    std::vector<std::string> added;
    for (const auto& [file, text] : after) {
      if (before.count(file) == 0) added.push_back(text);
    }
    ASSERT_EQ(added.size(), 1u) << name;
    EXPECT_NE(added[0].find(gone), std::string::npos) << added[0];
    EXPECT_EQ(added[0].find(kept), std::string::npos) << added[0];
  }
  d.count = 0;
  EXPECT_EQ(SrkDocDelete(s, &d), 0);
}

// Whether every partition of the collection counts as free of deleted
// documents.
bool NoneDeleted(Coll* c) {
  PddRefresh(c);
  bool none = PddEntries(c) != nullptr;
  for (PddEntry* e = PddEntries(c); e != nullptr; e = e->next) {
    none = none && e->part != nullptr && PartNoneDeleted(c->task, e->part->docs);
  }
  return none;
}

// Documents deleted by id and by key are no longer found once the service
// steps have run the requests, nor by key; the others still are (enough
// documents that a search reads their deletion marks in one piece), also
// after the collection is opened again.
TEST_F(SrkDocTest, DeletedDocumentsLeaveSearches) {
  constexpr int kCount = 40;
  Coll* c = Fill("c", kCount);
  EXPECT_TRUE(NoneDeleted(c));
  const std::vector<uint32_t> ids = Ids(c);
  ASSERT_EQ(ids.size(), static_cast<size_t>(kCount));
  std::vector<std::string> keys;
  for (uint32_t id : ids) keys.push_back(Key(id));
  // An open search keeps working while its documents go.
  SrkSearch* open = nullptr;
  ASSERT_EQ(Ids(c, &open).size(), static_cast<size_t>(kCount));

  const uint32_t by_id[] = {ids[4], ids[1]};
  SrkDocDeleteRecord d{};
  d.header = {sizeof d, kSrkVersion};
  d.count = 2;
  d.ids = by_id;
  ASSERT_EQ(SrkDocDelete(s, &d), 0) << Messages();
  const SrkSubmitRecord del = SubmitRecord(3, {keys[2].c_str()});
  ASSERT_EQ(SrkSubmit(c, &del), 0) << Messages();
  EXPECT_EQ(Drain(s), 1) << Messages();

  std::set<std::string> left, want;
  std::set<uint32_t> want_ids;
  for (uint32_t id : Ids(c)) left.insert(Key(id));
  for (int i = 0; i < kCount; i++) {
    if (i == 1 || i == 2 || i == 4) continue;
    want.insert(keys[static_cast<size_t>(i)]);
    want_ids.insert(ids[static_cast<size_t>(i)]);
  }
  EXPECT_EQ(left, want) << Messages();
  for (int gone : {1, 2, 4}) {
    SrkDocFindRecord f{};
    f.header = {sizeof f, kSrkVersion};
    f.key = keys[static_cast<size_t>(gone)].c_str();
    SrkDocFindResult* r = nullptr;
    EXPECT_EQ(SrkDocFind(s, &f, &r), kSrkDocNotFound) << keys[static_cast<size_t>(gone)];
  }
  std::set<uint32_t> still;
  uint32_t id = 0;
  for (int32_t n = 0; SrkSearchGetResult(open, n, &id, nullptr) == 0; n++) still.insert(id);
  EXPECT_EQ(still, want_ids);
  EXPECT_EQ(SrkSearchFree(open), 0);
  EXPECT_FALSE(NoneDeleted(c));
  // The partition's mark lasts: a new session still leaves them out.
  for (SrkSession* old : sessions) EXPECT_EQ(SrkSessionFree(old), 0);
  sessions.clear();
  s = NewSession();
  ASSERT_NE(s, nullptr);
  SrkCollectionOpenRecord again = OpenRecord(Path("c"), false);
  again.service_mode = 0x0002 | 0x0020;
  ASSERT_EQ(SrkCollectionOpen(s, &c, &again), 0) << Messages();
  EXPECT_FALSE(NoneDeleted(c));
  const std::vector<uint32_t> reopened = Ids(c);
  EXPECT_EQ(std::set<uint32_t>(reopened.begin(), reopened.end()), want_ids);
  // A partition squeezed of its deleted documents is free of them again.
  const SrkOptimizeRecord squeeze{{sizeof(SrkOptimizeRecord), kSrkVersion}, c, 0x02};
  ASSERT_EQ(SrkCollectionOptimize(s, &squeeze), 0) << Messages();
  ASSERT_EQ(Drain(s), 1) << Messages();
  EXPECT_TRUE(NoneDeleted(c));
  const std::vector<uint32_t> squeezed = Ids(c);
  EXPECT_EQ(std::set<uint32_t>(squeezed.begin(), squeezed.end()), want_ids);
}

}  // namespace
