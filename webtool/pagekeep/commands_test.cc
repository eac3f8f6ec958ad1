/*
 * Checks dashboard commands from the request line down to their effects. The first three tests
 * feed tables of strings to the parsing, redirect and title functions and need no thread handle.
 * The others run on a fixture that adds a repository, the configuration database and a headless
 * GUI to the service thread setup. Dialogs there are answered by scripts, which must be pushed
 * before the call that opens the dialog. Results are read from return values, the reply file, the
 * databases and the shared server state.
 */
#include "webtool/pagekeep/commands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "platform/net/socket.h"
#include "platform/ui/dialog.h"
#include "platform/ui/wx_start.h"
#include "webtool/common/default_databases.h"
#include "webtool/pagekeep/pagekeep_testutil.h"
#include "webtool/pagekeep/page_tag.h"
#include "webtool/pagekeep/scheduler.h"
#include "webtool/pagekeep/server_dialogs.h"

namespace pagekeep {
namespace {

using namespace std::chrono_literals;

TEST(CommandRequestTest, FieldsAreReadAsTheScanReadsThem) {
  const struct {
    const char* request;
    const char* method;
    char letter;
    const char* argument;  // null: none
  } cases[] = {
      {"GET http://[wc]/ HTTP/1.0\r\n\r\n", "GET", ' ', nullptr},
      {"GET http://[wc]/S/?http://www.example.com/a b HTTP/1.0\r\n", "GET", 'S',
       "?http://www.example.com/a b"},
      {"GET http://[wc]/7/?Hello HTTP/1.0\r\nReferer: x\r\n", "GET", '7', "?Hello"},
      {"GET http://[wc]/D/Dnoversion\r\n", "GET", 'D', "Dnoversion"},
      {"GET http://[wc]/F/\r\n", "GET", 'F', nullptr},
      {"GET http://[wc]/F", "GET", 'F', nullptr},
      {"GET http://[wc]/FX/a HTTP/1.0", "GET", 'F', nullptr},
      {"GET http://[wx]/ HTTP/1.0", "GET", 0, nullptr},
      {"", "", 0, nullptr},
      {"   \r\n", "", 0, nullptr},
  };
  for (const auto& c : cases) {
    const CommandRequest command = parse_command_request(c.request);
    EXPECT_EQ(command.method, c.method) << c.request;
    EXPECT_EQ(command.letter, c.letter) << c.request;
    EXPECT_EQ(command.argument.has_value(), c.argument != nullptr) << c.request;
    // EXPECT does not stop the test, so the argument is checked again before it is dereferenced.
    if (c.argument != nullptr && command.argument) {
      EXPECT_EQ(*command.argument, c.argument) << c.request;
    }
  }
  // Over-long fields are cut, never read past.
  const CommandRequest big = parse_command_request(std::string(100, 'G') + " http://[wc]/M/?" +
                                                   std::string(100000, 'x') + " HTTP/1.0");
  // Cutting the method must not end the scan: 16 of the 100 'G's are kept, yet the letter and
  // argument behind them are still read.
  EXPECT_EQ(big.method.size(), kMostCommandMethod);
  ASSERT_TRUE(big.argument);
  EXPECT_LE(big.argument->size(), kMostCommandArgument);
}

// The host has to match as a whole, with a port allowed: "db.pagekeep.invalid.evil.example" only
// begins like a tool host and goes to the start page, as do https and javascript addresses. A bare
// carriage return ends the Referer, so "a\rSet-Cookie: x" yields just "a" plus "#dashboard" and
// carries no extra header into the reply.
TEST(CommandRequestTest, RedirectsGoBackOnlyToTheToolsOwnPages) {
  ServerState state;
  const struct {
    const char* headers;
    const char* target;
  } cases[] = {
      {"", "http://[wc]/"},
      {"Referer: http://db.pagekeep.invalid/Local:/a.sto:/V/All/\r\n",
       "http://db.pagekeep.invalid/Local:/a.sto:/V/All/#dashboard"},
      {"Referer: http://db.pagekeep.invalid/x#dashboard\r\n", "http://db.pagekeep.invalid/x#dashboard"},
      {"Referer: http://pagekeep-page.www.example.com/a.html\r\n",
       "http://pagekeep-page.www.example.com/a.html#dashboard"},
      {"Referer: http://cmd.pagekeep.invalid:8088/\r\n", "http://cmd.pagekeep.invalid:8088/#dashboard"},
      {"Referer: http://evil.example/\r\n", "http://[wx]/"},
      {"Referer: http://db.pagekeep.invalid.evil.example/\r\n", "http://[wx]/"},
      {"Referer: javascript:alert(1)\r\n", "http://[wx]/"},
      {"Referer: https://db.pagekeep.invalid/\r\n", "http://[wx]/"},
      {"Referer: http://db.pagekeep.invalid/a\rSet-Cookie: x\r\n", "http://db.pagekeep.invalid/a#dashboard"},
  };
  for (const auto& c : cases) {
    const std::string request = std::string("GET http://[wc]/B/x HTTP/1.0\r\n") + c.headers + "\r\n";
    EXPECT_EQ(command_redirect_target(request, &state), c.target) << c.headers;
  }
}

// Each ',' or ';' becomes one blank and inner blanks are not merged, so "Hello, world; again" ends
// up with double blanks. "Error" is matched in any case, and an empty title counts as none.
TEST(PageTitleTest, TitlesAreCleanedAndOnlyFoundWholeInOneBlock) {
  // The resources have to be loaded first, because the expected text for untitled blocks is read
  // from them.
  ASSERT_TRUE(load_resource_library());
  const std::string none = server_text(5027);
  const struct {
    const char* block;
    std::string title;
  } cases[] = {
      {"<html><head><TITLE>Hello, world; again</TITLE>", "Hello  world  again"},
      {"<title>\r\n  Two\nlines</title>", "Two lines"},
      {"<TiTlE>Mixed</tItLe>", "Mixed"},
      {"<title>Error 404</title>", none},
      {"<title>error: gone</title>", none},
      {"<title>half of it", none},
      {"<title></title>", none},
      {"no title here", none},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_page_title(title_in_block(c.block)), c.title) << c.block;
}

class CommandsTest : public ServiceThreadTest {
 protected:
  void SetUp() override {
    ServiceThreadTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it is tested here
    // before its members are used.
    if (HasFatalFailure()) return;
    ASSERT_NE(kro::ui::StartGui(kro::ui::GuiChoice::kHeadless), kro::ui::GuiToolkit::kNone);
    // Scripts outlive a single test; one left over would answer the wrong dialog.
    kro::ui::dialog_script::Reset();
    setenv("KRO_MUTEX_DIR", (root_ + "/mutex").c_str(), 1);
    std::ifstream in(std::string(KRO_SOURCE_DIR) + "/webtool/data/wbxrep.json");
    std::stringstream fixture;
    fixture << in.rdbuf();
    Make("rep.sto", fixture.str());
    repository_ = database_open_cached("Local", "rep.sto", handle_);
    ASSERT_NE(repository_, nullptr);
    config_ = database_open_cached("Local", webtool::kConfigDatabase, handle_)->handle;
  }
  void TearDown() override {
    // An unused script may hold a reference to a local of the finished test body, so it is dropped
    // here.
    kro::ui::dialog_script::Reset();
    ServiceThreadTest::TearDown();
  }

  // Stores a document with the given form and text items and returns its note id. The id is read
  // after the save and before the close, which ends the use of the handle.
  uint32_t MakeDocument(KVHANDLE db, const char* form, const std::map<std::string, std::string>& items) {
    KVHANDLE doc = 0;
    EXPECT_EQ(KVDocumentCreate(db, tr_KVFormLocateByName(db, form), &doc), KV_OK);
    tr_KVItemPut(doc, "Form", 0, static_cast<uint32_t>(std::strlen(form)), KV_TYPE_TEXT, form, 0);
    for (const auto& [name, value] : items) {
      tr_KVItemPut(doc, name.c_str(), 0, static_cast<uint32_t>(value.size()), KV_TYPE_TEXT, value.c_str(), 0);
    }
    EXPECT_EQ(KVDocumentSave(doc, KV_DOC_SAVE), KV_OK);
    uint32_t note = 0;
    KVDocumentGetProperty(doc, KV_DOCPROP_NOTE_ID, &note);
    KVDocumentClose(doc, KV_DOC_DISCARD);
    return note;
  }

  // A one-connection server that sends its reply in blocks, a pause apart.
  uint16_t ServeBlocks(std::vector<std::string> blocks) {
    // Port 0 lets the system pick a free port, which LocalPort reports. Listening starts before
    // the thread does, so a client can connect as soon as this function returns.
    listener_ = kronet::OpenStreamSocket();
    EXPECT_EQ(kronet::BindLoopback(listener_, 0), 0);
    EXPECT_EQ(kronet::Listen(listener_, 1), 0);
    server_ = std::thread([this, blocks = std::move(blocks)] {
      // The wait is bounded so that the join in StopServing ends even if no client ever connects.
      if (kronet::WaitReadable(listener_, 10s) != 1) return;
      const kronet::Socket client = kronet::Accept(listener_);
      char request[4096];
      kronet::WaitReadable(client, 5s);
      // The request is taken off the socket though its content is ignored; closing with unread
      // data can reset the connection and lose the reply.
      kronet::Receive(client, request, sizeof request);
      for (const std::string& block : blocks) {
        kronet::SendAll(client, block.data(), block.size());
        // Without the pause TCP could deliver two blocks in one read, and a title split between
        // them would arrive whole.
        std::this_thread::sleep_for(200ms);
      }
      kronet::CloseSocket(client);
    });
    return kronet::LocalPort(listener_);
  }
  // Needed after each ServeBlocks: assigning a new thread to one still joinable terminates the
  // program. The join comes before the close because the thread uses the listener.
  void StopServing() {
    if (server_.joinable()) server_.join();
    kronet::CloseSocket(listener_);
  }

  DbCacheEntry* repository_ = nullptr;
  KVHANDLE config_ = 0;
  kronet::Socket listener_ = kronet::kInvalidSocket;
  std::thread server_;
};

TEST_F(CommandsTest, TitleSplitOverTwoBlocksIsNotFound) {
  ASSERT_EQ(kronet::Startup(kronet::kVersion11, nullptr), 0);
  state_->network_ok = 1;
  uint16_t port = ServeBlocks({"HTTP/1.0 200 OK\r\n\r\n<html><head><title>Whole title</title></head>"});
  EXPECT_EQ(fetch_page_title(("http://127.0.0.1:" + std::to_string(port) + "/").c_str(), handle_),
            "Whole title");
  StopServing();
  // The first block has the opening tag without an end, the second an end without an opening tag,
  // so neither holds a whole title.
  port = ServeBlocks({"HTTP/1.0 200 OK\r\n\r\n<html><head><title>Split ti", "tle</title></head>"});
  EXPECT_EQ(fetch_page_title(("http://127.0.0.1:" + std::to_string(port) + "/").c_str(), handle_),
            server_text(5027));
  StopServing();
  state_->network_ok = 0;
  EXPECT_EQ(fetch_page_title("http://127.0.0.1:9/", handle_), server_text(5027));
  kronet::Cleanup();
}

TEST_F(CommandsTest, DashboardFramePages) {
  Write(work_ + "/htmdata/tag.pro", "<b>BAR</b>");
  // The argument is used twice: as the content frame's address and inside the bar frame's command
  // URL.
  Write(work_ + "/htmdata/dshfnorm.pro",
        "<frame src=\"$WCTX_GeneralArg1\"><frame src=\"http://[wc]/D/D?$WCTX_GeneralArg1\">");
  for (const char* argument : {"", "X?http://a/", "Q"}) {
    EXPECT_EQ(dashboard_frame(argument, reply_.c_str(), handle_), -1) << argument;
  }
  ASSERT_EQ(dashboard_frame("D?http://www.example.com/", reply_.c_str(), handle_), 0);
  EXPECT_EQ(StatusLine(Reply()), "HTTP/1.0 200 OK");
  EXPECT_NE(Reply().find("<html>\r\n<b>BAR</b>"), std::string::npos) << Reply();
  // The quotes and angle brackets must come out escaped, or the quote would end the src attribute
  // early.
  ASSERT_EQ(dashboard_frame("F?http://www.example.com/?a=\"<x>\"", reply_.c_str(), handle_), 0);
  const std::string frame = Reply();
  EXPECT_NE(frame.find("src=\"http://www.example.com/?a=&quot;&lt;x&gt;&quot;\""), std::string::npos)
      << frame;
  EXPECT_NE(frame.find("src=\"http://cmd.pagekeep.invalid/D/D?"), std::string::npos) << frame;
  EXPECT_EQ(frame.find("[wc]"), std::string::npos);
}

// Before a schedules view has been seen, the redirect goes to the repository's "by Category" view.
// Blanks in view names are sent as %20.
TEST_F(CommandsTest, SchedulesRedirectFollowsTheLastSchedulesView) {
  ASSERT_EQ(schedules_redirect(nullptr, reply_.c_str(), handle_), 1);
  EXPECT_EQ(Location(Reply()), "http://db.pagekeep.invalid/Local:/rep.sto:/V/by%20Category/LR/");
  ViewCacheEntry* schedules = view_get_cached(config_, "Schedules by Name", handle_);
  ASSERT_NE(schedules, nullptr);
  state_->last_view = schedules;
  ASSERT_EQ(schedules_redirect(nullptr, reply_.c_str(), handle_), 1);
  EXPECT_EQ(Location(Reply()), "http://db.pagekeep.invalid/Local:/wxconfig.sto:/V/Schedules%20by%20Name/LR/");
  EXPECT_EQ(state_->last_view.load(), schedules);
  // Another database's view leaves the schedules view shown.
  state_->last_view = nullptr;
  // With last_view null the target is still the one from the call before, so the schedules view is
  // remembered apart from last_view.
  ASSERT_EQ(schedules_redirect(nullptr, reply_.c_str(), handle_), 1);
  EXPECT_EQ(Location(Reply()), "http://db.pagekeep.invalid/Local:/wxconfig.sto:/V/Schedules%20by%20Name/LR/");
}

TEST_F(CommandsTest, WhatsNextChoices) {
  const uint32_t stored = MakeDocument(repository_->handle, "Web Element Replica",
                                       {{"KeyURLC", "www.example.com/a.html"}, {"Title", "A page"}});
  const char* url = "?http://www.example.com/a.html";
  auto choose = [](int choice) {
    kro::ui::dialog_script::Push([choice](kro::ui::CDialog* dialog) {
      dialog->CheckRadioButton(kWhatsNextChangeSchedule, kWhatsNextOpenStored, choice);
      dialog->GetDlgItem(IDOK)->UserClick();
    });
  };
  // Open the stored copy.
  choose(kWhatsNextOpenStored);
  intptr_t result = find_web_element(url, handle_);
  // The result is either −1 or a pointer in integer form, so it is tested before the cast.
  ASSERT_NE(result, -1);
  char* target = reinterpret_cast<char*>(result);
  EXPECT_EQ(std::string(target), "http://[wx]/Local:/rep.sto:/E/" + std::to_string(stored) +
                                     "/LR/0/by Category/{http://www.example.com/a.html}");
  std::free(target);
  // Fetch again now without a schedule: asked first; No leaves it.
  choose(kWhatsNextFetchNow);
  kro::win::prompt_script::Push(IDNO);
  EXPECT_EQ(find_web_element(url, handle_), -1);
  // Answering No must not leave a new schedule behind; 0 means none was found.
  EXPECT_EQ(find_schedule_document(url, handle_), 0u);

  // With a schedule, fetching again makes it due at once.
  const uint32_t schedule = MakeDocument(
      config_, "Schedule", {{"StartingURL", "http://www.example.com/a.html"}, {"Enabled", "Disabled"}});
  choose(kWhatsNextFetchNow);
  // −1 only says there is no page to redirect to, so the effect is checked by searching the
  // configuration database for due schedules. The schedule is found there although it was stored
  // as "Disabled".
  EXPECT_EQ(find_web_element(url, handle_), -1);
  KVHANDLE index = 0;
  ASSERT_EQ(KVIndexOpen(config_, &index), KV_OK);
  ASSERT_EQ(tr_KVIndexSearch(index, kDueSchedulesFormula, 0, 0), KV_OK);
  uint32_t due = 0, level = 0;
  ASSERT_EQ(KVIndexNavigate(index, KV_NAV_POSITION, KV_NAV_BACK, &due, &level), KV_OK);
  EXPECT_EQ(due, schedule);
  KVIndexClose(index);
  // Cancelled: nothing.
  EXPECT_EQ(find_web_element(url, handle_), -1);
}

TEST_F(CommandsTest, LinesInViewDialog) {
  state_->lines_in_view = 30;
  std::string prompt;
  // The script runs inside ask_lines_in_view, so `prompt` is filled by the time that call returns.
  kro::ui::dialog_script::Push([&prompt](kro::ui::CDialog* dialog) {
    prompt = dialog->GetDlgItemText(kLinesPrompt);
    dialog->SetDlgItemText(kLinesNumber, "45");
    dialog->GetDlgItem(IDOK)->UserClick();
  });
  EXPECT_EQ(ask_lines_in_view(handle_), 45);
  EXPECT_NE(prompt.find("30"), std::string::npos) << prompt;
  kro::ui::dialog_script::Push([](kro::ui::CDialog* dialog) {
    dialog->SetDlgItemText(kLinesNumber, "-3");
    dialog->GetDlgItem(IDOK)->UserClick();
  });
  // "-3" is not accepted: the 45 set by the first dialog is returned and stays in force.
  EXPECT_EQ(ask_lines_in_view(handle_), 45);
  EXPECT_EQ(ask_lines_in_view(handle_), 0);  // cancelled
  // The 0 of a cancelled dialog is only a return value and does not reach the shared state.
  EXPECT_EQ(state_->lines_in_view, 45);
}

}  // namespace
}  // namespace pagekeep
