// Documents in a real browser: headless Chromium with the local server as its
// proxy, driven through its DevTools protocol, edits a document through the
// edit frameset; another site's post of the same form is refused, an HTML
// attachment runs no script, and the dashboard frame shows a page with the
// bar that tells its status.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/socket.h"
#include "webtool/pagekeep/pagekeep_testutil.h"
#include "webtool/pagekeep/testing/browser_session.h"

namespace pagekeep {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kFixture[] = R"json({
  "title": "Documents",
  "forms": [{"name": "Item", "fields": [
      {"name": "Title", "flags": 2},
      {"name": "Colour", "flags": 2, "input": 3, "separator": 2, "keywords": ["Red", "Blue", "Green"]}]}],
  "views": [{"name": "All", "selection": "SELECT @All", "columns": [{"title": "T", "item": "Title", "width": 8}]}],
  "documents": [{"form": "Item", "items": {"Title": "First", "Colour": "Red"}}]
})json";

constexpr char kReport[] =
    "<html><body><p id=\"p\">static</p><script>document.getElementById('p').textContent='ran';</script></body></html>";

class DocumentBrowserTest : public BrowserSessionTest {
 protected:
  void SetUp() override {
    BrowserSessionTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(kronet::Startup(kronet::kVersion11, nullptr), 0);
    fs::create_directories(data_);
    Write(data_ + "/cairn.ini", "$Pagekeep_PingServer=127.0.0.1\n");
    MakeDatabase();
    StartServer(false);
    if (HasFatalFailure()) return;
    StartBrowser();
    // The database's home page is an entry point: it gives the browser the cookie.
    Open("http://db.pagekeep.invalid/Local:/docs.sto:/");
  }
  void TearDown() override {
    if (IsSkipped()) return;
    if (ws_ >= 0) close(ws_);
    for (pid_t pid : running_) kill(pid, SIGINT);
    kronet::Cleanup();
    ProgramTest::TearDown();
  }
  void MakeDatabase() {
    ASSERT_EQ(KVInit(KV_VERSION, 0, 0, 0), KV_OK);
    const webtool::DefaultDatabase one[] = {{"docs.sto", "test fixture", kFixture, nullptr}};
    std::string error;
    ASSERT_EQ(webtool::create_default_databases(one, &error), KV_OK) << error;
    KVHANDLE db = 0, index = 0, doc = 0;
    ASSERT_EQ(KVDatabaseOpen("Local", "docs.sto", 0, &db), KV_OK);
    ASSERT_EQ(KVIndexOpen(db, &index), KV_OK);
    ASSERT_EQ(KVIndexSearch(index, "SELECT @All", 0, 0), KV_OK);
    uint32_t level = 0;
    ASSERT_EQ(KVIndexNavigate(index, KV_NAV_POSITION, KV_NAV_BACK, &note_, &level), KV_OK);
    KVIndexClose(index);
    Write(root_ + "/REPORT.HTM", kReport);
    ASSERT_EQ(KVDocumentOpen(db, note_, 0, &doc), KV_OK);
    ASSERT_EQ(KVAttachmentAttach(doc, (root_ + "/REPORT.HTM").c_str(), "REPORT.HTM", 0, 0), KV_OK);
    ASSERT_EQ(KVDocumentClose(doc, KV_DOC_SAVE), KV_OK);
    KVDatabaseClose(db, 0);
    KVTerm(1);
  }
  // Starts the browser with its DevTools port and opens a page target.
  void StartBrowser() {
    const std::string profile = root_ + "/profile";
    std::vector<std::string> args = BrowserArgs();
    args.push_back("--remote-debugging-port=0");
    args.push_back("about:blank");
    browser_ = SpawnBrowser(std::move(args), root_ + "/browser.out");
    running_.push_back(browser_);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    std::string active;
    while (std::chrono::steady_clock::now() < deadline) {
      active = Read(profile + "/DevToolsActivePort");
      if (active.find('\n') != std::string::npos) break;
      std::this_thread::sleep_for(50ms);
    }
    ASSERT_NE(active.find('\n'), std::string::npos) << Read(root_ + "/browser.err");
    devtools_port_ = std::stoi(active);
    const std::string target = HttpToDevtools("PUT /json/new?about:blank");
    const std::string key = "\"webSocketDebuggerUrl\": \"ws://";
    const size_t at = target.find(key);
    ASSERT_NE(at, std::string::npos) << target;
    const size_t path = target.find('/', at + key.size());
    ASSERT_TRUE(Connect(target.substr(path, target.find('"', path) - path)));
  }
  int Dial() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(devtools_port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(fd);
      return -1;
    }
    timeval timeout{20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return fd;
  }
  std::string HttpToDevtools(const std::string& line) {
    const int fd = Dial();
    if (fd < 0) return {};
    const std::string request = line + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    send(fd, request.data(), request.size(), 0);
    std::string reply;
    char block[4096];
    for (long got; (got = recv(fd, block, sizeof block, 0)) > 0;) reply.append(block, static_cast<size_t>(got));
    close(fd);
    return reply;
  }
  bool Connect(const std::string& path) {
    ws_ = Dial();
    if (ws_ < 0) return false;
    const std::string request = "GET " + path +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    send(ws_, request.data(), request.size(), 0);
    std::string head;
    char c = 0;
    while (head.find("\r\n\r\n") == std::string::npos && recv(ws_, &c, 1, 0) == 1) head += c;
    return head.starts_with("HTTP/1.1 101");
  }
  bool ReadExactly(void* data, size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
      const long got = recv(ws_, p, size, 0);
      if (got <= 0) return false;
      p += got;
      size -= static_cast<size_t>(got);
    }
    return true;
  }
  // One text message of the protocol, masked as a client must send it.
  void SendMessage(const std::string& text) {
    std::string frame(1, static_cast<char>(0x81));
    if (text.size() < 126) {
      frame += static_cast<char>(0x80 | text.size());
    } else {
      frame += static_cast<char>(0x80 | 126);
      frame += static_cast<char>(text.size() >> 8);
      frame += static_cast<char>(text.size() & 0xFF);
    }
    frame += std::string(4, '\0');  // a zero mask leaves the bytes as they are
    frame += text;
    send(ws_, frame.data(), frame.size(), 0);
  }
  std::string ReceiveMessage() {
    unsigned char head[2];
    if (!ReadExactly(head, 2)) return {};
    uint64_t length = head[1] & 0x7F;
    if (length == 126) {
      unsigned char more[2];
      if (!ReadExactly(more, 2)) return {};
      length = static_cast<uint64_t>(more[0]) << 8 | more[1];
    } else if (length == 127) {
      unsigned char more[8];
      if (!ReadExactly(more, 8)) return {};
      length = 0;
      for (unsigned char b : more) length = length << 8 | b;
    }
    std::string text(length, '\0');
    if (!ReadExactly(text.data(), length)) return {};
    return text;
  }
  // Calls a method and gives its reply message (events are skipped).
  std::string Call(const std::string& method, const std::string& params) {
    const int id = ++call_id_;
    SendMessage("{\"id\":" + std::to_string(id) + ",\"method\":\"" + method + "\",\"params\":" + params + "}");
    const std::string mark = "{\"id\":" + std::to_string(id) + ",";
    for (int i = 0; i < 10000; ++i) {
      std::string message = ReceiveMessage();
      if (message.empty()) return {};
      if (message.starts_with(mark)) return message;
    }
    return {};
  }
  static std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    return out + "\"";
  }
  // The value of a script expression, as the protocol gives it.
  std::string Eval(const std::string& expression) {
    return Call("Runtime.evaluate", "{\"expression\":" + Quoted(expression) + ",\"returnByValue\":true}");
  }
  bool EvalTrue(const std::string& expression) {
    return Eval(expression).find("\"value\":true") != std::string::npos;
  }
  // Opens `url` and waits until the page and its frames are loaded.
  void Open(const std::string& url) {
    Call("Page.navigate", "{\"url\":" + Quoted(url) + "}");
    std::this_thread::sleep_for(300ms);
    const std::string loaded =
        "document.readyState == 'complete' && Array.from(frames).every(f => f.document.readyState == 'complete')";
    for (int i = 0; i < 100 && !EvalTrue(loaded); ++i) std::this_thread::sleep_for(100ms);
  }
  std::string Text() { return Eval("document.documentElement.outerHTML"); }
  std::string Url(const std::string& kind, const std::string& rest = "0/0/all/") const {
    return "http://db.pagekeep.invalid/Local:/docs.sto:/" + kind + "/" + std::to_string(note_) + "/" + rest;
  }

  int devtools_port_ = 0;
  pid_t browser_ = -1;
  int ws_ = -1;
  int call_id_ = 0;
  uint32_t note_ = 0;
};

TEST_F(DocumentBrowserTest, EditPostChangesTheDocumentOnlyFromTheToolsPages) {
  Open(Url("DP"));
  EXPECT_TRUE(EvalTrue("document.body.innerText.includes('Title: First')")) << Text();

  // Another site posts the same form: refused, nothing changes.
  OtherOrigin site("<html><body><form method=\"POST\" action=\"" + Url("E") +
                   "\"><input name=\"wxField_Title\" value=\"Hacked\"></form>"
                   "<script>document.forms[0].submit();</script></body></html>");
  Open("http://127.0.0.1:" + std::to_string(site.port()) + "/");
  for (int i = 0; i < 50 && !EvalTrue("document.body.innerText.includes('Refused')"); ++i) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(EvalTrue("document.body.innerText.includes('Refused')")) << Text();
  Open(Url("DP"));
  EXPECT_TRUE(EvalTrue("document.body.innerText.includes('Title: First')")) << Text();

  // The edit frameset: fill the data frame's form and press Save in the actions frame.
  Open(Url("E"));
  EXPECT_TRUE(EvalTrue("(() => { const f = frames['wxDocDataFrame'].document.forms[0];"
                       " f.elements['wxField_Title'].value = 'Changed';"
                       " f.elements['wxField_WXCHECKBOX_Colour:Blue'].checked = true;"
                       " frames['wxDocActionsFrame'].document.getElementById('save').click(); return true; })()"))
      << Text();
  for (int i = 0; i < 50; ++i) {
    std::this_thread::sleep_for(100ms);
    if (EvalTrue("!frames['wxDocDataFrame'].document.forms.length")) break;
  }
  Open(Url("DP"));
  EXPECT_TRUE(EvalTrue("document.body.innerText.includes('Title: Changed')")) << Text();
  EXPECT_TRUE(EvalTrue("document.body.innerText.includes('Colour: Blue,Red')")) << Text();
}

TEST_F(DocumentBrowserTest, HtmlAttachmentRunsNoScript) {
  Open(Url("A", "ds/0/REPORT.HTM/"));
  EXPECT_TRUE(EvalTrue("document.getElementById('p').textContent == 'static'")) << Text();
}

TEST_F(DocumentBrowserTest, DashboardFrameShowsThePageWithItsBar) {
  OtherOrigin site("<html><head><title>Live</title></head><body><p>Hello page</p></body></html>");
  const std::string page = "http://127.0.0.1:" + std::to_string(site.port()) + "/page.html";
  Open("http://cmd.pagekeep.invalid/D/F?" + page);
  EXPECT_TRUE(EvalTrue("document.querySelectorAll('frame').length == 2")) << Text();
  for (int i = 0; i < 50 && !EvalTrue("frames['dashboard'].document.body.innerText.includes('Pagekeep:')"); ++i) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(EvalTrue("frames['dashboard'].document.body.innerText.includes('this page is not stored in')"))
      << Eval("frames['dashboard'].document.documentElement.outerHTML") << Read(log_);
  EXPECT_TRUE(EvalTrue("document.querySelector('frame').src == " + Quoted(page))) << Text();
}

}  // namespace
}  // namespace pagekeep
