// Generated HTML pages added to a real collection through a bulk submit file
// and the service's work steps: documents that name the "html" format are
// read through the collection's "html" document format and the zone filter, the
// others through their gateway stream as they stand.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "fulltext/collection/coll.h"
#include "fulltext/collection/coll_jobs.h"
#include "fulltext/collection/coll_lock.h"
#include "fulltext/collection/pdd_list.h"
#include "fulltext/collection/work_select.h"
#include "fulltext/collection/testing/idx_docs.h"
#include "fulltext/collection/work_test_util.h"
#include "fulltext/provider/dlst_kinds.h"
#include "fulltext/provider/doc_reader.h"
#include "fulltext/provider/eval_test_util.h"
#include "fulltext/provider/gateway_client.h"
#include "fulltext/provider/serviced_work_test_util.h"
#include "fulltext/query/access_query.h"
#include "fulltext/query/charmap.h"
#include "fulltext/query/eval.h"
#include "fulltext/query/kb_registry.h"
#include "fulltext/query/op_table.h"
#include "fulltext/query/part_index.h"
#include "fulltext/query/token_reader.h"
#include "fulltext/query/topic_nodes.h"
#include "fulltext/query/topic_set.h"
#include "fulltext/query/wex.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/runtime/session.h"
#include "fulltext/storage/gateway.h"
#include "fulltext/storage/generic_sdb.h"
#include "fulltext/storage/part.h"

namespace {

class ZoneBulkTest : public WorkTest {
 protected:
  void SetUp() override {
    WorkTest::SetUp();
    ASSERT_EQ(StyleDefaults(gsv), 0);
    CmapTable* maps = nullptr;  // the zone filter's "8859"
    ASSERT_EQ(CmapDefLoad(gsv, KRO_SOURCE_DIR "/fulltext/query/data/srk10.cmp", &maps), 0);
    DocReaderInstall(nullptr);
    previous_services = ENG_getservices();
    CollLockFillSessionServices(&services);
    ENG_setservices(&services);
    // A style whose documents may name their format.
    std::filesystem::create_directories(Path("src/style"));
    ASSERT_EQ(CollDefaultStyleWrite(gsv, Path("src/style").c_str()), 0);
    std::string ddd = ReadFile("src/style/style.ddd");
    const size_t at = ddd.find("    fixwidth: _DOCID");
    ASSERT_NE(at, std::string::npos);
    ddd.insert(at, "    varwidth: DOCFORMAT\tddf\n");
    WriteFile("src/style/style.ddd", ddd);
    const std::string path = Path("h");
    CollOpenRecord open{};
    open.path = path.c_str();
    open.mode = kCollModeCreate;
    ASSERT_EQ(CollOpen(nullptr, root, &c, &open, Path("src/style").c_str(), 1), 0) << Log();
    status.current_collection = &c->eng;
    c->service_mode = kWorkAllowAdd | kWorkAllowDelete;
    c->eng.check_interval = 0;
    c->eng.service_interval = 0;
    std::filesystem::create_directories(Path("h/in"));
    // Pages name the format "html": the gateway's file through the zone
    // filter, every element a zone.
    WriteFile("h/style/html.dft", "$control: 1\ndft:\n{\nfield: QgwFile\n\t/filter = zone\n}\n");
  }
  void TearDown() override {
    GatewayStreamInstall(nullptr);
    RestoreEngineServices(previous_services);
    WorkTest::TearDown();
    GatewayDocFormatInstall(nullptr);
    CollGatewayInstall(nullptr);
    GenericFieldsInstall(nullptr);
  }
  static std::string Page(int i) {
    const std::string n = std::to_string(i);
    return "<!DOCTYPE html>\n<html><head><title>Page t" + n + "</title></head>\n<body><p>alpha b" + n +
           " &amp; common</p><!-- note c" + n + " -->\n<NoIndex>secret" + n + " hidden</NoIndex><p>tail" +
           (i % 250 == 0 ? Pad() + " far" + n : "") + "</body></html>\n";
  }
  // 20,000 bytes of text: beyond a field's text and an entry's buffer.
  static std::string Pad() {
    std::string pad;
    for (int k = 0; k < 5000; k++) pad += "pad ";
    return pad;
  }
  // `pages` HTML pages naming the format, then `plain` text documents that
  // name none; all added by one bulk file and the work steps.
  void AddAll(int pages, int plain) {
    std::string bulk;
    for (int i = 0; i < pages + plain; i++) {
      const bool html = i < pages;
      const std::string doc = "h/in/d" + std::to_string(i) + (html ? ".html" : ".txt");
      WriteFile(doc, html ? Page(i) : "<b>plain" + std::to_string(i) + "</b> words\n");
      bulk += "SrkQgwKey: " + Path(doc) + "\n" + (html ? "DOCFORMAT: html\n" : "") + "<<EOD>>\n";
    }
    WriteFile("h/in/all.blk", bulk);
    ASSERT_EQ(Submit(kReqBulkAdd, {"in/all.blk"}, 0, 0, 1), 0) << Log();
    for (int i = 0, r; i < 40 && ((r = ENG_workstep(&c->eng)) == 1 || r == 2); i++) {
    }
    char name[256];
    PartPathName(c, 1, name);
    ASSERT_EQ(SdbOpen(gsv, &words, (std::string(name) + ".did").c_str(), 0), 0) << Log();
    zones = IdxDump(gsv, words, "FWZONE");
    lists = IdxDump(gsv, words);
    SdbClose(gsv, words);
    words = nullptr;
  }
  static std::set<int> DocsOf(const std::string& list) {
    std::set<int> docs;
    std::istringstream in(list);
    for (std::string item; in >> item;) docs.insert(std::stoi(item.substr(0, item.find(':'))));
    return docs;
  }
  SessionServices services{};
  const SessionServices* previous_services = nullptr;
  SdbTable* words = nullptr;
  std::map<std::string, std::string> zones, lists;
};

TEST_F(ZoneBulkTest, CollectionOpenBringsItsDocumentGateway) {
  ASSERT_NE(c->gateway_table, nullptr);
  ASSERT_NE(c->gateway_session, nullptr);
  // Its fields answer through the collection's document lists.
  WriteFile("h/in/x.txt", "content");
  SdbTable* docs = nullptr;
  WriteFile("d.dsc",
            "$control: 1\ndescriptor:\n{\n data-table: doc\n {\n  varwidth: SrkQgwKey key\n }\n}\n$$\n");
  ASSERT_EQ(SdbCreate(gsv, &docs, Path("d.ddd").c_str(), 0, kSdbUpdate, Path("d.dsc").c_str()), 0);
  ASSERT_EQ(SdbFieldWriteStr(gsv, docs, SdbFieldFind(gsv, docs, "SrkQgwKey"), 0, Path("h/in/x.txt").c_str()),
            0);
  Dlst* list = GenericListNew(gsv, docs, 1, c);
  ASSERT_NE(list, nullptr);
  char buffer[64] = {};
  ASSERT_GE(DlstGetText(gsv, list, 0, "QgwFile", buffer, sizeof buffer, 0), 0);
  EXPECT_STREQ(buffer, "content");
  DlstFree(gsv, list);
  SdbClose(gsv, docs);
}

TEST_F(ZoneBulkTest, AThousandPagesThroughBulkAddHaveTitleAndBodyZonesAndNoIndexWordsStayOut) {
  constexpr int kPages = 1000;
  AddAll(kPages, 3);
  for (const char* zone : {"title", "body"}) {
    ASSERT_EQ(zones.count(zone), 1u) << zone << Log();
    EXPECT_EQ(DocsOf(zones.at(zone)).size(), static_cast<size_t>(kPages)) << zone;
  }
  for (const char* word : {"alpha", "common", "tail", "t0", "t999", "b500"})
    EXPECT_EQ(lists.count(word), 1u) << word;
  EXPECT_EQ(DocsOf(lists.at("t42")), std::set<int>{42});
  // Long pages are read whole.
  for (const char* word : {"far0", "far750"}) EXPECT_EQ(lists.count(word), 1u) << word;
  // The hidden words and a comment's text are not in the index; neither are
  // the pages' tag names.
  for (const char* word : {"secret0", "secret999", "hidden", "note", "c7", "DOCTYPE", "NoIndex"}) {
    EXPECT_EQ(lists.count(word), 0u) << word;
  }
  // Documents that name no format are read as they stand, after formatted
  // ones: their tags are text and they have no zones.
  for (int i = kPages; i < kPages + 3; i++) {
    const std::string word = "plain" + std::to_string(i);
    ASSERT_EQ(lists.count(word), 1u) << word;
    EXPECT_EQ(DocsOf(lists.at(word)), std::set<int>{i});
  }
  EXPECT_EQ(lists.count("b"), 1u);
  EXPECT_EQ(DocsOf(zones.at("title")).count(kPages), 0u);
}

TEST_F(ZoneBulkTest, AStreamFieldOfTheGatewayIsReadThroughItsStream) {
  // A gateway field of the stream kind answers the gateway stream's name as
  // its location; the document format then reads the whole stream.
  auto* table = static_cast<QgwTable*>(c->gateway_table);
  ASSERT_NE(table, nullptr);
  for (uint16_t i = 0; i < table->field_count; i++) {
    if (std::string(table->fields[i].name) == "QgwFile") table->fields[i].kind = kGwKindStream;
  }
  AddAll(3, 0);
  ASSERT_EQ(zones.count("title"), 1u) << Log();
  EXPECT_EQ(DocsOf(zones.at("title")), (std::set<int>{0, 1, 2}));
  EXPECT_EQ(DocsOf(lists.at("t2")), std::set<int>{2});
  EXPECT_EQ(lists.count("secret1"), 0u);
}

// In over proximity: words count only inside one instance of the zone,
// alone, as a phrase, and near each other.
TEST_F(ZoneBulkTest, InMatchesWordsInsideTheirZone) {
  AddAll(40, 2);
  ASSERT_EQ(IO_setsearchpath(gsv, KRO_SOURCE_DIR "/fulltext/query/data", nullptr), 0);
  ASSERT_EQ(KbRegistryInit(gsv), 0);
  Kb* kb = nullptr;
  ASSERT_EQ(TpcSetNew(gsv, &kb, Path("u.utd").c_str(), kKbUserClass | kKbCreate | kKbReadWrite | 0x80, 1), 0);
  AccessQueryInstall();
  auto word = [&](const char* w) {
    TpcNodeId n = 0;
    EXPECT_EQ(TpcNodeNew(gsv, kb, &n, w, kOpRowWord), 0);
    return n;
  };
  auto op = [&](OpCode code, std::initializer_list<TpcNodeId> kids,
                std::initializer_list<const char*> zones = {}) {
    TpcNodeId n = 0;
    if (code == kOpRowIn) {
      std::vector<const char*> names(zones);
      EXPECT_EQ(TpcListNodeNew(gsv, kb, &n, nullptr, kOpRowIn, names.data(), static_cast<int>(names.size())),
                0);
    } else {
      EXPECT_EQ(TpcNodeNew(gsv, kb, &n, nullptr, code), 0);
    }
    for (TpcNodeId k : kids) {
      TpcLinkId l = 0;
      TpcLinkWeightRecord w{0, 127, 0};
      EXPECT_EQ(TpcLinkAdd(gsv, &l, n, k, -1, &w), 0);
    }
    return n;
  };
  std::set<int> pages;
  for (int i = 0; i < 40; i++) pages.insert(i);
  const struct {
    const char* name;
    TpcNodeId node;
    std::set<int> docs;
  } cases[] = {
      {"page in title", op(kOpRowIn, {word("page")}, {"title"}), pages},
      {"page in body", op(kOpRowIn, {word("page")}, {"body"}), {}},
      {"alpha in body", op(kOpRowIn, {word("alpha")}, {"body"}), pages},
      {"alpha in title", op(kOpRowIn, {word("alpha")}, {"title"}), {}},
      {"t7 in head or body", op(kOpRowIn, {word("t7")}, {"head", "body"}), {7}},
      {"b7 in head or nozone", op(kOpRowIn, {word("b7")}, {"head", "nozone"}), {}},
      {"phrase in title", op(kOpRowIn, {op(kOpRowPhrase, {word("page"), word("t12")})}, {"title"}), {12}},
      {"near in title", op(kOpRowIn, {op(kOpRowNear, {word("t9"), word("page")})}, {"title"}), {9}},
      {"near across zones", op(kOpRowIn, {op(kOpRowNear, {word("page"), word("alpha")})}, {"title"}), {}},
      {"near in html", op(kOpRowIn, {op(kOpRowNear, {word("t9"), word("alpha")})}, {"html"}), {9}},
  };
  PddRefresh(c);
  PddEntry* e = PddEntries(c);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(PddEntryOpen(c, e), 0);
  Part* part = e->part;
  for (const auto& k : cases) {
    AccessObject* object = nullptr;
    ASSERT_EQ(AccessNew(gsv, &object, k.node, nullptr), 0) << k.name;
    const std::vector<uint8_t> bits = EvalOverPartition(gsv, part, object, kEvalBits);
    std::set<int> docs;
    for (int d = 0; d < part->count; d++) {
      if (bits[d >> 3] & (1u << (d & 7))) docs.insert(d);
    }
    EXPECT_EQ(docs, k.docs) << k.name;
    AccessFree(gsv, object);
  }
  TpcSetClose(gsv, kb);
}

}  // namespace
