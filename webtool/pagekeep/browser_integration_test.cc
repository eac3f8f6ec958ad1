/*
 * Exercises the browser integration against registry keys, files in a work folder and launched
 * processes, judging each call by what it leaves behind. The takeover tests share one cycle: write
 * the user's settings, choose the preferred browser, install, compare the settings and the
 * returned upstream, install again, then restore and compare with the start. The repeated install
 * matters because it must not replace the saved settings with the tool's own. The remaining tests
 * feed the text parsers, cache emptying, browser launch and process lookup directly.
 */
#include "webtool/pagekeep/browser_integration.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/win/registry.h"
#include "webtool/common/browser_settings.h"
#include "webtool/pagekeep/pagekeep_testutil.h"

namespace pagekeep {
namespace {

namespace fs = std::filesystem;
using webtool::RegistryKey;

constexpr char kSettings[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
// The install keeps its copies here and the restore deletes them, so the existence of this key
// tells whether a takeover is still in place.
constexpr char kSavedExplorer[] = "Software\\Meridia\\Pagekeep\\Proxy Information\\Internet Explorer";
constexpr char kNetscapeProxy[] = "Software\\Netscape\\Netscape Navigator\\Proxy Information";
constexpr char kNetscapeMain[] = "Software\\Netscape\\Netscape Navigator\\Main";
constexpr char kSavedNetscape[] = "Software\\Meridia\\Pagekeep\\Proxy Information\\Netscape Navigator";

// GoogleTest builds a new fixture, and so a new ServerState, for each test. The launched browser
// and the held preferences live outside that state, which is why they are reset both before and
// after a test.
class BrowserIntegrationTest : public WorkFolderTest {
 protected:
  void SetUp() override {
    WorkFolderTest::SetUp();
    reset_browser_integration();
    state_.local_port = 8080;
    // One millisecond stands in for a second, so waits counted in this unit pass quickly.
    state_.browser_watch_second = std::chrono::milliseconds(1);
  }
  void TearDown() override {
    reset_browser_integration();
    WorkFolderTest::TearDown();
  }
  // Writes the registry value that names the browser to take over or launch. The path need not
  // exist: several tests pass made-up ones and rely on the program name alone.
  static void SetBrowser(const std::string& path) {
    RegistryKey(HKEY_CURRENT_USER, webtool::kProxyInformationKey, true).SetText("Preferred Browser", path);
  }
  // Opens without the create flag, since creating the key would make the check succeed by itself.
  static bool KeyExists(const char* path) { return RegistryKey(HKEY_CURRENT_USER, path, false).ok(); }
  // An empty file, with its folders.
  static void Touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    Write(path.string(), "");
  }

  ServerState state_;
};

TEST_F(BrowserIntegrationTest, ExplorerProxyIsTakenOverAndGivenBack) {
  // Only the http entry goes to localhost. A single server for all protocols, "p:3128", is
  // therefore spread out to ftp, gopher and https first, so these keep their proxy. With the
  // switch at 0 the text is rewritten the same way, but the upstream is empty because the browser
  // was not using that proxy. In the last row the upper-case HTTP is still matched and the entry
  // order stays as it was.
  const struct {
    const char* old_server;
    DWORD enabled;
    const char* new_server;
    const char* upstream;
  } kCases[] = {
      {"ftp=a:21;http=b:80;https=c:443", 1, "ftp=a:21;http=localhost:8080;https=c:443", "b:80"},
      {"p:3128", 1, "ftp=p:3128;gopher=p:3128;http=localhost:8080;https=p:3128", "p:3128"},
      {"p:3128", 0, "ftp=p:3128;gopher=p:3128;http=localhost:8080;https=p:3128", ""},
      {"", 1, "ftp=;gopher=;http=localhost:8080;https=;", ""},
      // Another port of localhost is somebody else's proxy.
      {"HTTP=localhost:80;ftp=f:1", 1, "http=localhost:8080;ftp=f:1", "localhost:80"},
  };
  SetBrowser("/opt/ie/iexplore.exe");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.old_server);
    {
      // The scope ends this key object before the install works on the same key.
      RegistryKey settings(HKEY_CURRENT_USER, kSettings, true);
      settings.SetText("ProxyServer", c.old_server);
      // Stored as binary, unlike SyncMode, which takes the default type; the switch must be read
      // and given back correctly in this form too.
      settings.SetNumber("ProxyEnable", c.enabled, REG_BINARY);
      // 7 differs from the 3 the install writes, so a missed restore would show.
      settings.SetNumber("SyncMode", 7);
      settings.SetText("ProxyOverride", "*.local;<local>");
    }
    const BrowserUpstream upstream = install_browser_proxy(&state_);
    EXPECT_EQ(state_.browser_kind, kExplorer3);
    EXPECT_EQ(upstream.host, c.upstream);
    EXPECT_EQ(upstream.bypass, "*.local;<local>");
    {
      RegistryKey settings(HKEY_CURRENT_USER, kSettings, false);
      EXPECT_EQ(settings.Text("ProxyServer"), c.new_server);
      // The switch is on even where the user had it off, and the bypass list is emptied, so that
      // no host is left out of the proxy.
      EXPECT_EQ(settings.Number("ProxyEnable"), 1u);
      EXPECT_EQ(settings.Number("SyncMode"), 3u);
      EXPECT_EQ(settings.Text("ProxyOverride"), "");
    }
    // A second start finds its own settings and saves nothing.
    const BrowserUpstream again = install_browser_proxy(&state_);
    EXPECT_EQ(again.host, "");
    // The live switch is 1 by now, so the 0 expected in the third case can only come from the
    // user's earlier setting.
    EXPECT_EQ(again.proxy_switch, static_cast<long>(c.enabled));
    // Had the second install saved again, this copy would name localhost:8080 and the restore
    // would leave the browser pointing at the tool.
    EXPECT_EQ(RegistryKey(HKEY_CURRENT_USER, kSavedExplorer, false).Text("ProxyServer"), c.old_server);

    restore_browser_proxy(&state_);
    RegistryKey settings(HKEY_CURRENT_USER, kSettings, false);
    EXPECT_EQ(settings.Text("ProxyServer"), c.old_server);
    EXPECT_EQ(settings.Number("ProxyEnable"), c.enabled);
    EXPECT_EQ(settings.Number("SyncMode"), 7u);
    EXPECT_EQ(settings.Text("ProxyOverride"), "*.local;<local>");
    // The next case depends on this too: with a saved copy still present, its install would save
    // nothing.
    EXPECT_FALSE(KeyExists(kSavedExplorer));
  }
}

TEST_F(BrowserIntegrationTest, BrowserKindFollowsTheProgramAndTheFilesBesideIt) {
  const fs::path ie = work_ + "/ie/IEXPLORE.EXE";
  const fs::path netscape = work_ + "/nav/Program/netscape.exe";
  Touch(ie);
  Touch(netscape);
  // The row order matters. A file made beside a program stays there, so the row without it has to
  // come before the row that adds it. Program names match in any case, and an unknown program or
  // an empty path falls back to kNetscape3.
  const struct {
    std::string browser;
    const char* beside;  // a file made beside the program first, or null
    uint32_t kind;
  } kCases[] = {
      {ie.string(), nullptr, kExplorer3},         {ie.string(), "ie4.dll", kExplorer4},
      {netscape.string(), nullptr, kNetscape3},   {netscape.string(), "pr32432.dll", kNetscape4},
      {"/usr/bin/chromium", nullptr, kNetscape3}, {"", nullptr, kNetscape3},
  };
  for (const auto& c : kCases) {
    if (c.beside != nullptr) Touch(fs::path(c.browser).parent_path() / c.beside);
    SetBrowser(c.browser);
    install_browser_proxy(&state_);
    EXPECT_EQ(state_.browser_kind, c.kind) << c.browser;
    // Removes the saved copies so that the next row's install starts afresh.
    restore_browser_proxy(&state_);
  }
}

TEST_F(BrowserIntegrationTest, NetscapeThreeRegistryIsTakenOverAndGivenBack) {
  SetBrowser("/opt/netscape/navigator");
  {
    RegistryKey proxy(HKEY_CURRENT_USER, kNetscapeProxy, true);
    // The scheme is in capitals and the port is a separate value; the upstream joins them as
    // "proxy.example:8000" with the scheme dropped.
    proxy.SetText("HTTP_Proxy", "HTTP://proxy.example");
    proxy.SetNumber("Http_ProxyPort", 8000);
    proxy.SetNumber("Proxy Type", 1);
    proxy.SetText("No_Proxy", "intranet");
    RegistryKey main(HKEY_CURRENT_USER, kNetscapeMain, true);
    main.SetText("Anchor Underline", "no");
    main.SetNumber("Check Server", 2);
  }
  const BrowserUpstream upstream = install_browser_proxy(&state_);
  EXPECT_EQ(state_.browser_kind, kNetscape3);
  EXPECT_EQ(upstream.host, "proxy.example:8000");
  EXPECT_EQ(upstream.bypass, "intranet");
  {
    RegistryKey proxy(HKEY_CURRENT_USER, kNetscapeProxy, false);
    EXPECT_EQ(proxy.Text("HTTP_Proxy"), "localhost");
    EXPECT_EQ(proxy.Number("Http_ProxyPort"), 8080u);
    EXPECT_EQ(proxy.Number("Proxy Type"), 1u);
    EXPECT_EQ(proxy.Text("No_Proxy"), "");
    RegistryKey main(HKEY_CURRENT_USER, kNetscapeMain, false);
    EXPECT_EQ(main.Text("Anchor Underline"), "yes");
    EXPECT_EQ(main.Number("Check Server"), 0u);
  }
  EXPECT_EQ(install_browser_proxy(&state_).host, "");
  restore_browser_proxy(&state_);
  RegistryKey proxy(HKEY_CURRENT_USER, kNetscapeProxy, false);
  // The restore gives back the raw text with its scheme, not the shortened form reported as the
  // upstream.
  EXPECT_EQ(proxy.Text("HTTP_Proxy"), "HTTP://proxy.example");
  EXPECT_EQ(proxy.Number("Http_ProxyPort"), 8000u);
  EXPECT_EQ(proxy.Text("No_Proxy"), "intranet");
  RegistryKey main(HKEY_CURRENT_USER, kNetscapeMain, false);
  EXPECT_EQ(main.Text("Anchor Underline"), "no");
  EXPECT_EQ(main.Number("Check Server"), 2u);
  EXPECT_FALSE(KeyExists(kSavedNetscape));
}

// Without a usable host the result is empty rather than something like ":80", so an empty text can
// stand for no upstream.
TEST(ProxyHostTest, HostTextFromTheOldSetting) {
  EXPECT_EQ(proxy_host_text("http://h.example", 8000), "h.example:8000");
  EXPECT_EQ(proxy_host_text("h", 1), "h:1");
  EXPECT_EQ(proxy_host_text("", 80), "");
  EXPECT_EQ(proxy_host_text("(none)", 80), "");
  EXPECT_EQ(proxy_host_text(":80", 80), "");
}

TEST_F(BrowserIntegrationTest, NetscapeFourPreferencesAreRewrittenAndRestoredByteForByte) {
  const fs::path program = work_ + "/nav/netscape.exe";
  Touch(program);
  Touch(program.parent_path() / "pr32432.dll");
  const fs::path profile = work_ + "/Users/alice";
  fs::create_directories(profile);
  // The profile is found in two steps: CurrentUser gives the name "alice", and DirRoot under the
  // key of that name gives the folder holding prefs.js.
  RegistryKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Netscape\\Netscape Navigator\\Users", true)
      .SetText("CurrentUser", "alice");
  RegistryKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Netscape\\Netscape Navigator\\Users\\alice", true)
      .SetText("DirRoot", profile.string());
  // The port comes before the host, lines end in carriage return and line feed, and the last line
  // has no ending, so any tidying of the file would show after the restore.
  const std::string original =
      "// Netscape User Preferences\r\n"
      "user_pref(\"browser.startup.homepage\", \"http://home.example/\");\r\n"
      "user_pref(\"network.proxy.http_port\", 3128);\r\n"
      "user_pref(\"network.proxy.http\", \"HTTP://old.example\");\r\n"
      "user_pref(\"network.proxy.no_proxies_on\", \"corp.example\");\r\n"
      "user_pref(\"network.proxy.type\", 1);\r\n"
      "user_pref(\"browser.cache.directory\", \"" +
      work_ +
      "/cache\");\r\n"
      "no final line feed";
  Write((profile / "prefs.js").string(), original);
  SetBrowser(program.string());

  const BrowserUpstream upstream = install_browser_proxy(&state_);
  EXPECT_EQ(state_.browser_kind, kNetscape4);
  EXPECT_EQ(upstream.host, "old.example:3128");
  EXPECT_EQ(upstream.bypass, "corp.example");
  EXPECT_EQ(upstream.proxy_switch, 1);
  EXPECT_EQ(Read((profile / "prefs_sv.js").string()), original);
  const std::string rewritten = Read((profile / "prefs.js").string());
  // All four old proxy lines are removed and the new ones appended. The bypass line gets no
  // successor, which leaves the list empty. The unfinished last line first receives a line feed,
  // otherwise the first new preference would be glued to it. Kept lines retain their own endings.
  EXPECT_EQ(rewritten,
            "// Netscape User Preferences\r\n"
            "user_pref(\"browser.startup.homepage\", \"http://home.example/\");\r\n"
            "user_pref(\"browser.cache.directory\", \"" +
                work_ +
                "/cache\");\r\n"
                "no final line feed\n"
                "user_pref(\"network.proxy.type\", 1);\n"
                "user_pref(\"network.proxy.http\", \"localhost\");\n"
                "user_pref(\"network.proxy.http_port\", 8080);\n"
                "user_pref(\"browser.underline_anchors\", true);\n"
                "user_pref(\"browser.cache.check_doc_frequency\", 1);\n");

  // A second start without a restore keeps the user's copy.
  reset_browser_integration();
  // The reset dropped the preferences held in memory, so this install meets a profile already
  // pointing at localhost:8080, as after a run that ended without a restore.
  EXPECT_EQ(install_browser_proxy(&state_).host, "");
  EXPECT_EQ(Read((profile / "prefs_sv.js").string()), original);
  EXPECT_EQ(Read((profile / "prefs.js").string()), rewritten);

  restore_browser_proxy(&state_);
  EXPECT_EQ(Read((profile / "prefs.js").string()), original);
  EXPECT_FALSE(fs::exists(profile / "prefs_sv.js"));
}

TEST(PreferencesTest, ValuesAreFoundByTheirWholeKey) {
  // The http_port line comes first and begins with the shorter key, so a prefix match would return
  // the wrong value for "network.proxy.http". The type line has no blank after its comma. The
  // "unclosed" value meets a line feed before its closing quote and counts as empty.
  const std::string prefs =
      "user_pref(\"network.proxy.http_port\", 3128);\n"
      "user_pref(\"network.proxy.http\", \"h.example\");\n"
      "user_pref(\"network.proxy.type\",2);\n"
      "user_pref(\"unclosed\", \"abc\n\");\n";
  EXPECT_EQ(prefs_text_value(prefs, "network.proxy.http"), "h.example");
  EXPECT_EQ(prefs_number_value(prefs, "network.proxy.http_port"), 3128);
  EXPECT_EQ(prefs_number_value(prefs, "network.proxy.type"), 2);
  EXPECT_EQ(prefs_number_value(prefs, "missing"), 0);
  EXPECT_EQ(prefs_text_value(prefs, "missing"), "");
  EXPECT_EQ(prefs_text_value(prefs, "unclosed"), "");
}

TEST_F(BrowserIntegrationTest, CacheEmptyingRemovesOnlyRegularFilesOfARealFolder) {
  const fs::path cache = work_ + "/cache";
  const fs::path outside = work_ + "/outside";
  fs::create_directories(cache / "sub");
  fs::create_directories(outside);
  Write((cache / "page1").string(), "x");
  Write((cache / "sub" / "page2").string(), "x");
  Write((outside / "keep").string(), "x");
  // Neither this link nor its target may be deleted, as only regular files go.
  fs::create_symlink(outside / "keep", cache / "link");
  fs::create_directory_symlink(outside, work_ + "/cache-link");
  SetBrowser("/opt/netscape/navigator");

  const struct {
    std::string folder;
    bool emptied;
  } kCases[] = {
      {(work_ + "/cache-link"), false},
      {(outside / "keep").string(), false},
      {std::getenv("HOME") != nullptr ? std::getenv("HOME") : "/", false},
      {"/", false},
      {"", false},
      {cache.string(), true},
  };
  for (const auto& c : kCases) {
    RegistryKey(HKEY_CURRENT_USER, "Software\\Netscape\\Netscape Navigator\\Cache", true)
        .SetText("Cache Dir", c.folder);
    // No install runs here, so the kind that selects the cache setting is set by hand.
    state_.browser_kind = kNetscape3;
    browser_cache_dirs(&state_);
    // For the real folder the call before has already removed page1, yet the result is true: it
    // reports an accepted folder, not a number of deleted files.
    EXPECT_EQ(empty_cache_folder(&state_, c.folder), c.emptied) << c.folder;
    EXPECT_TRUE(fs::exists(outside / "keep")) << c.folder;
  }
  EXPECT_FALSE(fs::exists(cache / "page1"));
  EXPECT_TRUE(fs::exists(cache / "sub" / "page2"));
  EXPECT_TRUE(fs::is_symlink(cache / "link"));
  EXPECT_TRUE(fs::is_directory(cache));

  // Internet Explorer 4 empties the folder and each folder in it.
  Write((cache / "page1").string(), "x");
  RegistryKey(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
              true)
      .SetText("Cache", cache.string());
  state_.browser_kind = kExplorer4;
  browser_cache_dirs(&state_);
  EXPECT_FALSE(fs::exists(cache / "page1"));
  // page2 survived the Netscape pass, so its removal now shows the extra folder level.
  EXPECT_FALSE(fs::exists(cache / "sub" / "page2"));
  EXPECT_TRUE(fs::exists(outside / "keep"));
}

TEST_F(BrowserIntegrationTest, StartUrlReachesTheBrowserAsOneArgument) {
  const std::string record = work_ + "/arguments";
  const std::string browser = work_ + "/browser.sh";
  // Each argument is written in brackets on its own line, so a URL split at a blank or a quote
  // would give several lines.
  Write(browser, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\" >> '" + record + "'; done\n");
  chmod(browser.c_str(), 0755);
  SetBrowser(browser);
  // Blanks and quotes pass through unchanged. An empty start URL becomes program_dir_url followed
  // by "/htmdata/splash.htm", and the host "[wx]" is replaced by db.pagekeep.invalid.
  const struct {
    std::string startup_url;
    std::string arguments;
  } kCases[] = {
      {"http://x.example/a b\" /evil \"c", "[http://x.example/a b\" /evil \"c]\n"},
      {"", "[http://db.pagekeep.invalid/~pagekeep/htmdata/splash.htm]\n"},
      {"http://[wx]/Local:/wxhelp.sto:/", "[http://db.pagekeep.invalid/Local:/wxhelp.sto:/]\n"},
  };
  state_.program_dir_url = "http://db.pagekeep.invalid/~pagekeep";
  for (const auto& c : kCases) {
    // The script appends, so the record of the previous row has to go first.
    fs::remove(record);
    state_.startup_url = c.startup_url;
    launch_browser(0, &state_);
    // The record is complete only once the script has ended. The wait is limited to 500 rounds of
    // 10 ms, about five seconds.
    for (int i = 0; i < 500 && browser_process_running(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(Read(record), c.arguments);
  }
}

}  // namespace
}  // namespace pagekeep

namespace pagekeep {
namespace {

TEST(ExtraBrowsersTest, ListedBrowsersAreLookedForOnTheProcessList) {
  // A comma inside quotes does not split an entry, quoted titles are dropped, blanks around a
  // class are trimmed, and a last class without a title still counts.
  EXPECT_EQ(extra_browser_classes("Opera Window,\"Opera, the browser\", chromium , \"Chromium\",lynx"),
            (std::vector<std::string>{"Opera Window", "chromium", "lynx"}));
  EXPECT_TRUE(extra_browser_classes("").empty());
  EXPECT_TRUE(extra_browser_classes("\"only a title").empty());
  // This test's own program runs; a made-up name does not.
  EXPECT_TRUE(process_named_running({"no-such-browser-x1", "PAGEKEEP_TESTS"}));
  EXPECT_FALSE(process_named_running({"no-such-browser-x1"}));
  ServerState state;
  state.extra_browsers = "no-such-browser-x1,\"Nothing\"";
  EXPECT_FALSE(extra_browser_window_open(&state));
  // The title plays no part in the match. The class must equal the name of the running test
  // program, so renaming that program breaks this check.
  state.extra_browsers = "pagekeep_tests,\"Any title\"";
  EXPECT_TRUE(extra_browser_window_open(&state));
}

}  // namespace
}  // namespace pagekeep
