// Generated HTML pages added to a real collection through a bulk submit file
// and the service's work steps: documents that name the "html" format are
// read through the collection's specification and the zone filter, the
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
#include "fulltext/provider/gateway_client.h"
#include "fulltext/query/charmap.h"
#include "fulltext/query/part_index.h"
#include "fulltext/query/token_reader.h"
#include "fulltext/query/wex.h"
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
    ENG_setservices(nullptr);
    WexSetStyleHooks(nullptr);
    PartIndexSetHook(nullptr);
    GatewayStreamInstall(nullptr);
    WorkTest::TearDown();
    GatewayDocFormatInstall(nullptr);
    CollGatewayInstall(nullptr);
    GenericFieldsInstall(nullptr);
  }
  static std::string Page(int i) {
    const std::string n = std::to_string(i);
    return "<!DOCTYPE html>\n<html><head><title>Page t" + n + "</title></head>\n<body><p>alpha b" + n +
           " &amp; common</p><!-- note c" + n + " -->\n<NoIndex>secret" + n +
           " hidden</NoIndex><p>tail" + (i % 250 == 0 ? Pad() + " far" + n : "") + "</body></html>\n";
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
  SdbTable* words = nullptr;
  std::map<std::string, std::string> zones, lists;
};

TEST_F(ZoneBulkTest, CollectionOpenBringsItsDocumentGateway) {
  ASSERT_NE(c->gateway_table, nullptr);
  ASSERT_NE(c->gateway_session, nullptr);
  // Its fields answer through the collection's document lists.
  WriteFile("h/in/x.txt", "content");
  SdbTable* docs = nullptr;
  WriteFile("d.dsc", "$control: 1\ndescriptor:\n{\n data-table: doc\n {\n  varwidth: SrkQgwKey key\n }\n}\n$$\n");
  ASSERT_EQ(SdbCreate(gsv, &docs, Path("d.ddd").c_str(), 0, kSdbUpdate, Path("d.dsc").c_str()), 0);
  ASSERT_EQ(SdbFieldWriteStr(gsv, docs, SdbFieldFind(gsv, docs, "SrkQgwKey"), 0, Path("h/in/x.txt").c_str()), 0);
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
  for (const char* word : {"alpha", "common", "tail", "t0", "t999", "b500"}) EXPECT_EQ(lists.count(word), 1u) << word;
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
  // its location; the specification then reads the whole stream.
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

}  // namespace
