/*
 * Runs the about functions against real files in a scratch collection folder and checks both the
 * bytes on disk and the properties held in memory. The fixture builds the folder tree and the
 * assists record, and each test then usually starts with CollAboutCheck to get file 00000001.abt.
 * The work queue and the character map are replaced by small lambdas set through the process-wide
 * hooks, which TearDown takes out again.
 */
#include "fulltext/collection/about.h"

#include <gtest/gtest.h>

#include <chrono>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fulltext/collection/coll_test_util.h"
#include "fulltext/runtime/dates.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/out_writer.h"

namespace {

// Global because the submit hook is a plain function pointer, so the lambda that fills it cannot
// capture anything.
std::vector<std::string> g_submitted;

class AboutTest : public CollTask {
 protected:
  void SetUp() override {
    CollTask::SetUp();
    for (const char* d : {"c", "c/assists", "c/temp", "c/trans"})
      std::filesystem::create_directories(Path(d));
    SetPath(&coll->path, Path("c"));
    SetPath(&coll->temp_dir, Path("c/temp"));
    // The collection path has to be set before this call, which returns -2 without one.
    ASSERT_EQ(CollAssistInit(coll), 0);
    g_submitted.clear();
  }
  void TearDown() override {
    // gsv may be null if the base set-up failed. The frees need the task heap, so they come before
    // CollTask::TearDown.
    if (gsv != nullptr) {
      CollAssistFree(coll);
      HEAP_freeif(gsv, coll->data_log);
    }
    // The hooks outlive the fixture, so leaving them set would carry this test's lambdas into the
    // next one.
    AboutSetSubmit(nullptr);
    AboutSetCharmap(nullptr, nullptr);
    CollTask::TearDown();
  }
  std::vector<std::string> AboutFiles() const {
    std::vector<std::string> out;
    for (auto& e : std::filesystem::directory_iterator(Path("c/assists"))) out.push_back(e.path().filename());
    // Directory order is unspecified, so the names are sorted. Because the numbers are padded with
    // zeros, the last name is also the newest file.
    std::sort(out.begin(), out.end());
    return out;
  }
  std::map<std::string, std::pair<std::string, std::string>> Held() const {
    std::map<std::string, std::pair<std::string, std::string>> out;
    for (uint16_t i = 0; i < coll->assists->about_count; i++) {
      const AboutProperty* p = coll->assists->about[i];
      // Keyed by name, so two held properties with one name would show up as a smaller size.
      out[p->name] = {p->external, p->value};
    }
    return out;
  }
};

TEST_F(AboutTest, NewCollectionGetsOneAboutFile) {
  ASSERT_EQ(CollAboutCheck(coll), 0);
  ASSERT_EQ(AboutFiles(), (std::vector<std::string>{"00000001.abt"}));
  const std::string text = ReadFile("c/assists/00000001.abt");
  const std::string lead = "field_name: SrkCreationDate\n{\nexternal_name: \"Creation date\"\nvalue: ";
  const size_t at = text.find(lead);
  ASSERT_NE(at, std::string::npos) << text;
  // The creation time cannot be known in advance, so its ten digits are cut from the file and put
  // into the expected text. Using them twice also checks that both dates start out equal.
  const std::string t = text.substr(at + lead.size(), 10);
  EXPECT_EQ(t.find_first_not_of("0123456789"), std::string::npos) << t;
  const std::string expected =
      "$control: 1\ncollection_about:\n{\n"
      "field_name: SrkCreationDate\n{\nexternal_name: \"Creation date\"\nvalue: " +
      t +
      "\n}\n"
      "field_name: SrkModificationDate\n{\nexternal_name: \"Modification date\"\nvalue: " +
      t +
      "\n}\n"
      "field_name: SrkNumberDocuments\n{\nexternal_name: \"Number of documents\"\nvalue: 0\n}\n"
      "field_name: \"SrkName\"\n{\nexternal_name: \"Name\"\nvalue: \"" +
      Path("c") +
      "\"\n}\n"
      "field_name: SrkType\n{\nexternal_name: \"Type\"\nvalue: \" \"\n}\n"
      "field_name: SrkDescription\n{\nexternal_name: \"Description\"\nvalue: \" \"\n}\n"
      "}\n";
  // The whole file is compared, which fixes the order of the entries and which of them are quoted.
  EXPECT_EQ(text, expected);
  // A second check finds it and writes nothing.
  ASSERT_EQ(CollAboutCheck(coll), 0);
  EXPECT_EQ(AboutFiles(), (std::vector<std::string>{"00000001.abt"}));
  // A read-only collection never writes one.
  std::filesystem::remove(Path("c/assists/00000001.abt"));
  coll->policy->read_only = 1;
  ASSERT_EQ(CollAboutCheck(coll), 0);
  EXPECT_TRUE(AboutFiles().empty());
}

TEST_F(AboutTest, LoadingReplacesCountAndModificationDate) {
  ASSERT_EQ(CollAboutCheck(coll), 0);
  // The count is next id minus first id, so this stands for 42 documents without indexing any.
  coll->next_doc_id = CollFirstDocId(coll) + 42;
  // Without a work log the stored time is shown as a date.
  ASSERT_EQ(CollAboutLoad(coll), 0);
  auto held = Held();
  ASSERT_EQ(held.size(), 6u);
  EXPECT_EQ(held["SrkNumberDocuments"].second, "42");
  EXPECT_EQ(held["SrkNumberDocuments"].first, "Number of documents");
  // A new file stores one time for both dates, and with no data log both pass through the same
  // formatting.
  EXPECT_EQ(held["SrkCreationDate"].second, held["SrkModificationDate"].second);
  EXPECT_EQ(held["SrkName"].second, Path("c"));
  EXPECT_EQ(held["SrkType"].second, " ");
  // With one, the work log's time.
  WriteFile("c/trans/data.trn", "");
  const auto p = Path("c/trans/data.trn");
  // Two days ahead makes the formatted date differ from the creation date even if the format shows
  // no time of day.
  std::filesystem::last_write_time(p, std::filesystem::last_write_time(p) + std::chrono::hours(48));
  uint32_t committed = 0;
  ASSERT_EQ(IO_filetime(gsv, p.c_str(), &committed), 0);
  SetPath(&coll->data_log, p);
  ASSERT_EQ(CollAboutReload(coll), 0);
  held = Held();
  char date[64];
  ASSERT_EQ(DATE_tostr(gsv, nullptr, committed, date, sizeof date), 0);
  EXPECT_EQ(held["SrkModificationDate"].second, date);
  EXPECT_NE(held["SrkCreationDate"].second, date);
}

TEST_F(AboutTest, MergeRules) {
  ASSERT_EQ(CollAboutCheck(coll), 0);
  // One record for each rule: an empty external name keeps the old one, an empty value deletes, an
  // engine-owned name in other letter case is refused, and an unknown name is added.
  const AboutProperty given[] = {
      {0, const_cast<char*>("SrkDescription"), const_cast<char*>(""), const_cast<char*>("news \"wire\"")},
      {0, const_cast<char*>("SrkType"), const_cast<char*>("Kind"), const_cast<char*>("")},
      {0, const_cast<char*>("srknumberdocuments"), const_cast<char*>(""), const_cast<char*>("7")},
      {0, const_cast<char*>("Owner"), const_cast<char*>("Owned by"), const_cast<char*>("me")},
  };
  // Makes the update install its file at once, so no submit hook is needed here.
  coll->new_style = 1;
  msgs.clear();
  ASSERT_EQ(CollAboutUpdate(coll, 4, given, 0), 0);
  EXPECT_EQ(Texts(kMsgAboutEngineOwned),
            (std::vector<std::string>{"About property srknumberdocuments belongs to the engine"}));
  EXPECT_EQ(AboutFiles(), (std::vector<std::string>{"00000001.abt", "00000002.abt"}));
  // The install copies the temporary file into the assists folder and then removes it.
  EXPECT_TRUE(std::filesystem::is_empty(Path("c/temp")));
  ASSERT_EQ(CollAboutLoad(coll), 0);
  auto held = Held();
  EXPECT_EQ(held.count("SrkType"), 0u);  // an empty value removes it
  // The external name came from the old entry, and the inner quotes survived being escaped on
  // writing and read back.
  EXPECT_EQ(held["SrkDescription"], std::make_pair(std::string("Description"), std::string("news \"wire\"")));
  EXPECT_EQ(held["Owner"], std::make_pair(std::string("Owned by"), std::string("me")));
  // Loading puts in the live document count whatever the file says, so the refusal itself is
  // proved by the message checked above.
  EXPECT_EQ(held["SrkNumberDocuments"].second, "0");
  // With the all flag engine-owned names may be set.
  OutWriter* out = nullptr;
  ASSERT_EQ(IO_openout(gsv, &out, Path("merged.abt").c_str(), 0), 0);
  ASSERT_EQ(CollAboutMerge(coll, out, 1, &given[2], 1), 0);
  ASSERT_EQ(OUT_close(gsv, out), 0);
  // The new entry carries the caller's lower-case name but keeps the external name of the entry it
  // replaced.
  EXPECT_NE(ReadFile("merged.abt")
                .find("field_name: \"srknumberdocuments\"\n{\nexternal_name: \"Number of documents\"\n"
                      "value: \"7\"\n}\n"),
            std::string::npos);
}

TEST_F(AboutTest, UpdatesOfExistingCollectionsGoThroughTheQueue) {
  ASSERT_EQ(CollAboutCheck(coll), 0);
  const AboutProperty given{0, const_cast<char*>("Owner"), const_cast<char*>("O"), const_cast<char*>("x")};
  // No work queue: refused, nothing left behind.
  EXPECT_EQ(CollAboutUpdate(coll, 1, &given, 0), -2);
  EXPECT_TRUE(std::filesystem::is_empty(Path("c/temp")));
  // Accepts every request but leaves the file alone, so all forty stay in the folder and each new
  // name has to avoid the earlier ones.
  AboutSetSubmit([](Coll*, const char* file) {
    g_submitted.push_back(file);
    return 0;
  });
  // Every update takes a temporary name of its own, even within one tick.
  for (int i = 0; i < 40; i++) ASSERT_EQ(CollAboutUpdate(coll, 1, &given, 0), 0);
  std::set<std::string> names(g_submitted.begin(), g_submitted.end());
  EXPECT_EQ(names.size(), 40u);
  for (const std::string& n : names) {
    const std::string base = n.substr(n.rfind('/') + 1);
    EXPECT_EQ(n.substr(0, n.rfind('/')), Path("c/temp"));
    // One "t", seven hex digits and the four characters of ".abt" make twelve.
    EXPECT_EQ(base.size(), 12u) << n;
    EXPECT_EQ(base[0], 't') << n;
    EXPECT_EQ(base.substr(1, 7).find_first_not_of("0123456789abcdef"), std::string::npos) << n;
    EXPECT_EQ(base.substr(8), ".abt") << n;
  }
  EXPECT_EQ(AboutFiles(), (std::vector<std::string>{"00000001.abt"}));  // installed later, by the work step
  // The install touches the older about file, so that other processes see
  // a new modification time.
  const auto old_time =
      std::filesystem::last_write_time(Path("c/assists/00000001.abt")) - std::chrono::hours(1);
  // Setting the time back an hour makes the touch visible even where file times are coarse.
  std::filesystem::last_write_time(Path("c/assists/00000001.abt"), old_time);
  msgs.clear();
  // Plays the part of the work step by installing the first of the queued files.
  ASSERT_EQ(CollAboutInstall(coll, g_submitted[0].c_str()), 0);
  EXPECT_EQ(AboutFiles(), (std::vector<std::string>{"00000001.abt", "00000002.abt"}));
  EXPECT_GT(std::filesystem::last_write_time(Path("c/assists/00000001.abt")), old_time);
  EXPECT_FALSE(Posted(kMsgTouch));
  EXPECT_FALSE(std::filesystem::exists(g_submitted[0]));
  // A reset writes the default file again.
  g_submitted.clear();
  coll->new_style = 1;
  ASSERT_EQ(CollAboutUpdate(coll, 0, nullptr, 1), 0);
  // Numbers 1 and 2 are taken by now, so the reset gets 3; the earlier files are not overwritten.
  EXPECT_EQ(AboutFiles().back(), "00000003.abt");
  EXPECT_NE(ReadFile("c/assists/00000003.abt").find("SrkCreationDate"), std::string::npos);
}

TEST_F(AboutTest, PathOnlyAndSingleFileCollectionsMakeTheirProperties) {
  // The path needs no real file behind it, since loading only puts its text into the description.
  SetPath(&coll->current_pdd, "/data/index.ft/partind.pdd");
  coll->next_doc_id = CollFirstDocId(coll) + 3;
  for (int state : {kCollPathOnly, kCollSingleFile}) {
    coll->eng.state = state;
    ASSERT_EQ(CollAboutLoad(coll), 0);
    auto held = Held();
    // Still two on the second round, because each load clears what the previous one left.
    ASSERT_EQ(held.size(), 2u);
    const std::string lead = state == kCollPathOnly ? "Path-only collection of" : "Single-file collection of";
    EXPECT_EQ(held["SrkDescription"],
              std::make_pair(std::string("Description"), lead + " /data/index.ft/partind.pdd"));
    EXPECT_EQ(held["SrkNumberDocuments"].second, "3");
  }
  // These states build their properties in memory and write nothing to the assists folder.
  EXPECT_TRUE(AboutFiles().empty());
}

TEST_F(AboutTest, ExportAndImportGoThroughTheCharmap) {
  ASSERT_EQ(CollAboutCheck(coll), 0);
  ASSERT_EQ(CollAboutLoad(coll), 0);
  // A map that marks the direction it converted in.
  AboutSetCharmap(
      [](Gsv* g, void* map, const char* text) {
        // Export marks the front and import the end, so a text that went both ways shows each
        // conversion exactly once.
        return HEAP_strdup(g, g->heap, (std::string(static_cast<const char*>(map)) + ">" + text).c_str(),
                           kColourApi);
      },
      [](Gsv* g, void* map, const char* text) {
        return HEAP_strdup(g, g->heap, (std::string(text) + "<" + static_cast<const char*>(map)).c_str(),
                           kColourApi);
      });
  char map[] = "m";
  uint16_t count = 0;
  AboutProperty* out = nullptr;
  ASSERT_EQ(CollAboutExport(gsv, map, coll, &count, &out), 0);
  ASSERT_EQ(count, 6);
  // Index 2 is the third entry in file order, after the two dates. The name has no mark because
  // only the external name and value are converted.
  EXPECT_STREQ(out[2].name, "SrkNumberDocuments");
  EXPECT_STREQ(out[2].external, "m>Number of documents");
  EXPECT_STREQ(out[2].value, "m>0");
  AboutProperty* back = nullptr;
  ASSERT_EQ(CollAboutImport(gsv, map, count, out, &back), 0);
  EXPECT_STREQ(back[2].name, "SrkNumberDocuments");
  EXPECT_STREQ(back[2].external, "m>Number of documents<m");
  // CollAboutFree sets the count it is given to 0, so a copy is needed to keep 6 for releasing the
  // second array.
  uint16_t back_count = count;
  CollAboutFree(gsv, &back_count, back);
  CollAboutFree(gsv, &count, out);
  EXPECT_EQ(count, 0);
}

TEST_F(AboutTest, DamagedAboutFileClearsTheProperties) {
  ASSERT_EQ(CollAboutCheck(coll), 0);
  ASSERT_EQ(CollAboutLoad(coll), 0);
  // Number 2 makes this the newest file, and the quote that never closes makes it unreadable. The
  // load fails instead of falling back to the good file 1.
  WriteFile("c/assists/00000002.abt", "$control: 1\ncollection_about:\n{\nfield_name: \"unclosed\n");
  EXPECT_EQ(CollAboutLoad(coll), -2);
  // The properties from the earlier successful load are gone as well, so no stale values remain
  // after a failure.
  EXPECT_EQ(coll->assists->about_count, 0);
}

}  // namespace
