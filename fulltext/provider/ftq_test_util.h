// Test helper: the platform stand-in indexing databases with the real
// provider. Each test gets a fresh data folder for its databases; the
// provider is loaded once per test program through the core, as the
// platform loads it, and finds its engine home beside the core.
#ifndef FULLTEXT_PROVIDER_FTQ_TEST_UTIL_H_
#define FULLTEXT_PROVIDER_FTQ_TEST_UTIL_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fulltext/collection/coll.h"
#include "fulltext/provider/srk_api.h"
#include "fulltext/provider/srk_search.h"
#include "fulltext/storage/dlst.h"
#include "platform/cairn/kcairn.h"
#include "platform/cairn/kvapi45.h"

// An engine session of the test's own over an index the provider wrote, to
// read the index back and run engine query texts on it.
class FtqEngineReader {
 public:
  FtqEngineReader(const std::string& home, const std::string& path) {
    SrkSessionArgs a{};
    a.header = {sizeof a, kSrkVersion};
    a.app_name = "ftqtest";
    a.home = home.c_str();
    a.msg_callback = reinterpret_cast<void*>(static_cast<intptr_t>(-1));
    SrkEngineInstall();
    if (SrkSessionNew(&session_, &a) != 0) return;
    SrkCollectionOpenRecord r{};
    r.header = {sizeof r, kSrkVersion};
    r.path = path.c_str();
    r.create = kSrkNo;
    r.add_to_defaults = kSrkYes;
    r.service_mode = 0x23F;
    if (SrkCollectionOpen(session_, &coll_, &r) < 0) coll_ = nullptr;
  }
  ~FtqEngineReader() {
    if (coll_ != nullptr) SrkCollectionClose(coll_);
    if (session_ != nullptr) SrkSessionFree(session_);
  }
  FtqEngineReader(const FtqEngineReader&) = delete;
  FtqEngineReader& operator=(const FtqEngineReader&) = delete;
  bool ok() const { return coll_ != nullptr; }
  Coll* collection() const { return coll_; }
  // The keys of the documents an engine query text finds, or nothing when
  // the engine does not take the text.
  std::optional<std::set<std::string>> Find(const std::string& text) {
    SrkSearchRecord r{};
    r.header = {sizeof r, kSrkVersion};
    r.selection = text.c_str();
    r.limit = -1;
    SrkSearch* search = nullptr;
    if (SrkSearchNew(session_, &search, &r) != 0 || search == nullptr) return std::nullopt;
    std::set<std::string> out;
    Gsv* gsv = coll_->task;
    uint32_t id = 0;
    uint8_t score = 0;
    for (int32_t n = 0; SrkSearchGetResult(search, n, &id, &score) == 0; n++) {
      char key[64] = "";
      DlstGetText(gsv, DlstKindEntry(gsv, kDlstSrvSesKey), static_cast<int32_t>(id), "SrkQgwKey", key,
                  sizeof key, 0);
      out.insert(key);
    }
    SrkSearchFree(search);
    return out;
  }

 protected:
  SrkSession* session_ = nullptr;
  Coll* coll_ = nullptr;
};

class FtqTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ftqtestXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    setenv(CAIRN_ENV_DATA_DIR, dir.c_str(), 1);
    CairnLogSetSink(&FtqTest::OnLog, this);
    ASSERT_EQ(KVInit(KV_VERSION, 0, 0, 0), KV_OK);
  }
  void TearDown() override {
    if (HasFailure()) std::fprintf(stderr, "Core log:\n%s", LogText().c_str());
    for (CairnDbHandle h : core_dbs) STODbClose(h);
    KVTerm(1);
    CairnLogSetSink(nullptr, nullptr);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  static void OnLog(void* self, const char* line) {
    auto* t = static_cast<FtqTest*>(self);
    std::lock_guard<std::mutex> hold(t->log_lock);
    t->log.emplace_back(line);
  }
  std::string LogText() {
    std::lock_guard<std::mutex> hold(log_lock);
    std::string out;
    for (const auto& l : log) out += l + "\n";
    return out;
  }
  bool Logged(const std::string& part) {
    std::lock_guard<std::mutex> hold(log_lock);
    for (const auto& l : log) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }

  // A new database in the data folder, open through the core.
  CairnDbHandle NewDb(const std::string& name) {
    EXPECT_EQ(STODbCreate(name.c_str(), CAIRN_DB_MODE_SINGLE, 1), 0);
    CairnDbHandle h = 0;
    EXPECT_EQ(STODbOpen(name.c_str(), &h), 0);
    core_dbs.push_back(h);
    return h;
  }
  // Stores a note with a subject and a body text; returns its id.
  static CairnNoteId AddNote(CairnDbHandle db, const std::string& subject, const std::string& body) {
    CairnNoteHandle n = 0;
    EXPECT_EQ(STONoteCreate(db, &n), 0);
    STOItemSetText(n, "Subject", subject.data(), static_cast<uint32_t>(subject.size()));
    if (!body.empty()) STOItemSetText(n, "Body", body.data(), static_cast<uint32_t>(body.size()));
    EXPECT_EQ(STONoteUpdate(n, 0), 0);
    CairnNoteId id = 0;
    STONoteGetInfo(n, CAIRN_NOTE_ID, &id);
    STONoteClose(n);
    return id;
  }
  static void SetText(CairnDbHandle db, CairnNoteId id, const char* item, const std::string& text) {
    CairnNoteHandle n = 0;
    ASSERT_EQ(STONoteOpen(db, id, 0, &n), 0);
    STOItemSetText(n, item, text.data(), static_cast<uint32_t>(text.size()));
    ASSERT_EQ(STONoteUpdate(n, 0), 0);
    STONoteClose(n);
  }

  // Indexes a database through the high-level API, as an application does.
  KVSTATUS Index(const std::string& name, uint32_t options = 0) {
    KVHANDLE h = 0;
    EXPECT_EQ(KVDatabaseOpen("Local", name.c_str(), 0, &h), KV_OK);
    const KVSTATUS st = KVDatabaseCreateFTIndex(h, options, 0, 0);
    KVDatabaseClose(h, 0);
    return st;
  }
  int32_t HasIndex(const std::string& name) {
    KVHANDLE h = 0;
    EXPECT_EQ(KVDatabaseOpen("Local", name.c_str(), 0, &h), KV_OK);
    int32_t n = -1;
    EXPECT_EQ(KVDatabaseGetProperty(h, KV_DBPROP_HAS_FT_INDEX, &n), KV_OK);
    KVDatabaseClose(h, 0);
    return n;
  }
  KVDATETIME IndexedAt(const std::string& name) {
    KVHANDLE h = 0;
    EXPECT_EQ(KVDatabaseOpen("Local", name.c_str(), 0, &h), KV_OK);
    KVDATETIME t{};
    EXPECT_EQ(KVDatabaseGetProperty(h, KV_DBPROP_FT_INDEXED, &t), KV_OK);
    KVDatabaseClose(h, 0);
    return t;
  }
  static std::string Error() {
    char buf[512] = {};
    KVErrorFetch(0, sizeof buf, buf);
    return buf;
  }
  static std::string Home() { return std::string(KRO_BIN_DIR) + "/srkhome"; }
  std::string Path(const std::string& name) const { return dir + "/" + name; }

  std::string dir;
  std::vector<CairnDbHandle> core_dbs;
  std::mutex log_lock;
  std::vector<std::string> log;
};

#endif  // FULLTEXT_PROVIDER_FTQ_TEST_UTIL_H_
