// Test helper: an application of the engine interface. A temporary folder
// holds the engine home (with the message database) and a style folder;
// sessions are made through SrkSessionNew and freed at the end.
#ifndef FULLTEXT_PROVIDER_SRK_API_TEST_UTIL_H_
#define FULLTEXT_PROVIDER_SRK_API_TEST_UTIL_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <list>
#include <set>
#include <string>
#include <vector>

#include "fulltext/collection/coll_open.h"
#include "fulltext/collection/pdd_list.h"
#include "fulltext/provider/ftq_provider.h"
#include "fulltext/provider/srk_api.h"
#include "fulltext/storage/msg_db.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"

class SrkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/srkapiXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    std::filesystem::create_directories(Path("home"));
    for (const char* f : {kMsgDbTable, kMsgDbDescriptor}) {
      std::filesystem::copy_file(std::string(KRO_MSGDB_DIR) + "/" + f, Path(std::string("home/") + f));
    }
    std::ofstream(Path("home/srkhome.id")) << "";
    home = Path("home");
    std::filesystem::create_directories(Path("style"));
  }
  void TearDown() override {
    for (auto it = sessions.rbegin(); it != sessions.rend(); ++it) {
      if (ApiLive(*it, kSrkSession)) SrkSessionFree(*it);
    }
    std::filesystem::remove_all(dir);
  }
  std::string Path(const std::string& name) const { return dir + "/" + name; }
  // The engine's messages, one line each.
  // Called through the callback trampoline: both words pointer-sized.
  static long OnMessage(intptr_t user, intptr_t message) {
    const auto* record = reinterpret_cast<const SesMsgRecord*>(message);
    reinterpret_cast<std::vector<std::string>*>(user)->push_back(record->text != nullptr ? record->text : "");
    return 0;
  }
  std::string Messages() const {
    std::string out;
    for (const auto& m : messages) out += m + "\n";
    return out;
  }
  bool Posted(const std::string& number) const {
    for (const auto& m : messages) {
      if (m.find(number) != std::string::npos) return true;
    }
    return false;
  }

  SrkSessionArgs Args() {
    SrkSessionArgs a{};
    a.header = {sizeof a, kSrkVersion};
    a.app_name = "srktest";
    a.home = home.c_str();
    a.msg_callback = reinterpret_cast<void*>(OnMessage);
    a.msg_user = &messages;
    a.log_level[0] = 0x7F;
    return a;
  }
  // A session through SrkSessionNew; the style folder, and the home's as the
  // build installs it, are written once.
  SrkSession* NewSession(SrkSessionArgs args) {
    SrkSession* s = nullptr;
    EXPECT_EQ(SrkSessionNew(&s, &args), 0) << Messages();
    if (s != nullptr) {
      sessions.push_back(s);
      if (!std::filesystem::exists(Path("style/style.ddd"))) {
        EXPECT_EQ(CollDefaultStyleWrite(ApiHeap(s), Path("style").c_str()), 0);
      }
      if (!home_style_written) {
        home_style_written = true;
        EXPECT_EQ(FtqHomeStyleWrite(ApiHeap(s), home.c_str()), 0);
      }
    }
    return s;
  }
  SrkSession* NewSession() { return NewSession(Args()); }

  // The record's texts live as long as the test.
  SrkCollectionOpenRecord OpenRecord(const std::string& path, bool create = true) {
    texts.push_back(path);
    SrkCollectionOpenRecord r{};
    r.header = {sizeof r, kSrkVersion};
    r.path = texts.back().c_str();
    style_source = Path("style");
    r.title = style_source.c_str();
    r.create = create ? kSrkYes : kSrkNo;
    r.add_to_defaults = kSrkYes;
    return r;
  }
  Coll* Open(SrkSession* s, const std::string& path, uint16_t service = 0x0002 | 0x0020) {
    SrkCollectionOpenRecord r = OpenRecord(path);
    r.service_mode = service;
    Coll* c = nullptr;
    EXPECT_EQ(SrkCollectionOpen(s, &c, &r), 0);
    return c;
  }
  // The record's key array lives as long as the test.
  SrkSubmitRecord SubmitRecord(int kind, const std::vector<const char*>& keys, bool queue_only = true) {
    key_arrays.push_back(keys);
    SrkSubmitRecord r{};
    r.header = {sizeof r, kSrkVersion};
    r.kind = kind;
    r.count = static_cast<int32_t>(keys.size());
    r.keys = key_arrays.back().data();
    r.queue_only = queue_only ? kSrkYes : kSrkNo;
    return r;
  }
  // The document keys of every partition of the collection.
  static std::set<std::string> Keys(Coll* c) {
    std::set<std::string> out;
    Gsv* gsv = c->task;
    PddRefresh(c);
    for (PddEntry* e = PddEntries(c); e != nullptr; e = e->next) {
      char path[kPathMax];
      PartPathName(c, e->number, path);
      SdbTable* t = nullptr;
      if (SdbOpen(gsv, &t, (std::string(path) + ".ddd").c_str(), 0) != 0) continue;
      const int key = SdbFieldFind(gsv, t, "SrkQgwKey");
      const int docid = SdbFieldFind(gsv, t, "_DOCID");
      for (int32_t r = 0; r < SdbNumRecords(gsv, t, docid); r++) {
        char text[512] = {};
        if (SdbFieldRead(gsv, t, key, r, text, sizeof text - 1) == 0) out.insert(text);
      }
      SdbClose(gsv, t);
    }
    return out;
  }
  // Runs service steps until one reports nothing left (at most `limit`).
  static int Drain(SrkSession* s, int limit = 2000) {
    int steps = 0, r = 0;
    while (steps < limit && (r = SrkService(s)) == 0) steps++;
    return r;
  }

  std::string dir, home, style_source;
  bool home_style_written = false;
  std::vector<SrkSession*> sessions;
  std::vector<std::string> messages;
  std::list<std::vector<const char*>> key_arrays;
  std::list<std::string> texts;
};

#endif  // FULLTEXT_PROVIDER_SRK_API_TEST_UTIL_H_
