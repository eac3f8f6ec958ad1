/*
 * Runs the server's start-up and shut-down as a whole, with a work folder, the registry and
 * scripted prompts around it, and checks the small parsers on tables of cases. The fixture's Start
 * opens a handle and has startup_configure put the state into it; ShutDown saves, stops the
 * threads and then has the state freed. Some tests go through this pair twice, because what one
 * run saves shapes the next start. Answers to prompts have to be pushed before Start, which asks
 * its questions before it returns. The last test works through the main window instead, where a
 * close request does the whole shut-down.
 */
#include "webtool/pagekeep/startup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/cairn/cairn_env.h"
#include "platform/ui/desktop_shell_wx.h"
#include "platform/win/desktop_shell.h"
#include "platform/win/prompts.h"
#include "platform/win/registry.h"
#include "webtool/pagekeep/db_service.h"
#include "webtool/pagekeep/pagekeep_testutil.h"
#include "webtool/pagekeep/program_entry.h"

namespace pagekeep {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Gives a marker in place of a missing key or value, so that a failed comparison shows which of
// the two was absent. The buffer is zeroed and one byte is held back from the call, so a value
// stored without its terminator still ends.
std::string RegistryValue(const char* key_path, const char* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, key_path, 0, KEY_READ, &key) != ERROR_SUCCESS) return "<no key>";
  char buffer[1024] = {};
  DWORD size = sizeof buffer - 1;
  DWORD type = 0;
  const LONG read = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size);
  RegCloseKey(key);
  return read == ERROR_SUCCESS ? buffer : "<no value>";
}

// A setting of the data folder as the platform keeps it.
std::string DataSetting(const char* name) {
  // Reads the setting without db_call, so it also works after ShutDown, when no server is left to
  // ask.
  char value[2049] = {};
  return CairnEnvGetText(name, value, 2048) != 0 ? value : "<unset>";
}

// Compares the whole text, so a prompt that merely contains it does not count. The list goes back
// to the last Reset, which is why a test clears it before it asks about a second start.
bool PromptShown(const std::string& text) {
  for (const auto& prompt : kro::win::prompt_script::Shown()) {
    if (prompt.text == text) return true;
  }
  return false;
}

// Holds one handle at a time: Start overwrites handle_, so the earlier one has to be closed first,
// by ShutDown or by hand.
class StartupTest : public WorkFolderTest {
 protected:
  void SetUp() override {
    WorkFolderTest::SetUp();
    // A fatal failure in SetUp keeps the test body from running.
    ASSERT_TRUE(load_resource_library());
    fs::create_directories(data_);
  }
  void TearDown() override {
    // TZ belongs to the process, not to the test. The tzset makes the C library drop the zone it
    // has cached, so that the next test does not inherit it.
    unsetenv("TZ");
    tzset();
    WorkFolderTest::TearDown();
  }
  ServerState* Start(const char* command_line) {
    handle_ = thread_handle_open("", nullptr);
    return startup_configure(command_line, nullptr, nullptr, handle_);
  }
  // The main window's shut-down without the window.
  void ShutDown() {
    ServerState* state = handle_->state;
    save_shutdown_items(handle_);
    state->stop = 1;
    {
      // With the lock held, the notification cannot fall between a waiter's test of `stop` under
      // that lock and the start of its wait.
      std::lock_guard lock(state->slot.lock);
      state->slot.changed.notify_all();
    }
    // The wait has an end, so a thread that never stops fails the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (state->thread_count > 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(5ms);
    // The count has to be zero before the next step, because remove_temp_dir frees the state only
    // when no thread holds it; the null state afterwards shows that it did.
    ASSERT_EQ(state->thread_count, 0);
    remove_temp_dir(handle_);
    EXPECT_EQ(handle_->state, nullptr);
    thread_handle_close(handle_);
    handle_ = nullptr;
  }
  // An environment item as the server reads it: empty when unset.
  std::string Item(const char* name) {
    // Asks the running server, so it needs a started handle_. Both pointers travel as integers,
    // and any result other than zero reads as an empty item.
    char buffer[kEnvironmentBufferSize] = {};
    if (db_call(handle_, kOpGetEnvironment, reinterpret_cast<intptr_t>(name), sizeof buffer,
                reinterpret_cast<intptr_t>(buffer)) != 0) {
      return "";
    }
    return buffer;
  }

  ThreadHandle* handle_ = nullptr;
};

// Items left empty in the data folder's file fall back to defaults (3 job runners, 30 lines),
// while the timeout of 45 is taken as it stands.
TEST_F(StartupTest, ReadsItsItemsAndShutDownSavesThem) {
  Write(data_ + "/cairn.ini",
        "$Pagekeep_Number_Replicators_Allowed=\n"
        "$Pagekeep_Network_Timeout=45\n"
        "$Pagekeep_LinesInView=\n"
        "$Pagekeep_Add_Browsers=Other Browser\n"
        "$Pagekeep_Preferred_Browser=/opt/browser/run\n"
        "$Pagekeep_PageSortingChanged=1\n");
  Write(work_ + "/wxlaunch.dat", "http://a/b");
  Write(work_ + "/cairn.ini", "[Cairn]\nPagekeepType=StandAlone\n");
  setenv("TZ", "UTC-5:45", 1);
  // Start itself asks whether to rebuild, so the Yes has to be waiting before the call.
  kro::win::prompt_script::Push(IDYES);

  unsetenv("PAGEKEEP_LOCAL_PORT");  // the configured port, which this start does not bind
  ServerState* state = Start("");
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->local_port, 8088);
  EXPECT_EQ(state->dashboard_style, 1);
  EXPECT_EQ(state->startup_url, "http://a/b");
  EXPECT_EQ(state->startup_target, "_top");
  // The launch file is deleted once read; otherwise the second start below would open the same
  // address again.
  EXPECT_FALSE(fs::exists(work_ + "/wxlaunch.dat"));
  EXPECT_EQ(state->job_runner_limit, 3);
  EXPECT_EQ(state->network_timeout, 45);
  EXPECT_EQ(state->lines_in_view, 30);
  EXPECT_EQ(state->extra_browsers, "Other Browser");
  EXPECT_EQ(state->dashboard_state, 1);
  EXPECT_EQ(state->driver_mode, 1);
  EXPECT_EQ(state->title, "Meridia Pagekeep");
  EXPECT_EQ(RegistryValue(kProxyRegistryKey, "Preferred Browser"), "/opt/browser/run");
  // The preferred browser has moved to the registry and the sorting flag has been used up; both
  // items are cleared, so the next start does not act on them again.
  EXPECT_EQ(Item("$Pagekeep_Preferred_Browser"), "");
  EXPECT_EQ(Item("$Pagekeep_PageSortingChanged"), "");
  EXPECT_EQ(Item("$Pagekeep_Running"), "TRUE");
  // The item is minutes times 100 plus hours, negative east of UTC. "UTC-5:45" lies 5 h 45 min
  // east, so 45 * 100 + 5 gives -4505.
  EXPECT_EQ(Item("Timezone"), "-4505");
  EXPECT_EQ(Item("ZONE_SET"), "1");
  // The rebuild was asked and, on Yes, loaded the four repository views.
  EXPECT_TRUE(PromptShown(server_text(5041)));
  DbCacheEntry* repository = state->repository_db;
  ASSERT_NE(repository, nullptr);
  EXPECT_EQ(repository->path, "Replicas.Web/wxwebrs.sto");
  EXPECT_EQ(repository->views.size(), 4u);
  EXPECT_EQ(state->rebuilding_views, 0);
  // No browser is known: the user is told.
  EXPECT_TRUE(PromptShown(server_text(5046)));
  EXPECT_EQ(Read(work_ + "/htmdata/wbstatus.dat"), "Pagekeep is running.");
  EXPECT_TRUE(fs::is_directory(work_ + "/wtemp"));

  ShutDown();
  EXPECT_FALSE(fs::exists(work_ + "/wtemp"));
  // Passes whether the item was removed or given another value; what matters is that it no longer
  // says the server runs.
  EXPECT_NE(DataSetting("$Pagekeep_Running"), "TRUE");
  EXPECT_EQ(DataSetting("$Pagekeep_Last_Web_DBServer"), "Local");
  EXPECT_EQ(DataSetting("$Pagekeep_Last_Web_Database"), "Replicas.Web/wxwebrs.sto");

  // The launch file counted once; nothing more is asked.
  kro::win::prompt_script::Reset();
  state = Start("http://c/d");
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->startup_url, "http://[wx]/");
  // The same settings file is still in place: the empty command line gave driver mode 1, and this
  // one with an address gives 0.
  EXPECT_EQ(state->driver_mode, 0);
  EXPECT_FALSE(PromptShown(server_text(5041)));
  EXPECT_TRUE(state->repository_db.load()->views.empty());
  ShutDown();
}

TEST_F(StartupTest, BrowserProxyBecomesTheUpstreamAndIsKeptForTheNextStart) {
  const std::string browser = work_ + "/ie/iexplore.exe";
  fs::create_directories(work_ + "/ie");
  Write(browser, "");
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kProxyRegistryKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  // The size counts the terminator, as REG_SZ data does.
  RegSetValueExA(key, "Preferred Browser", 0, REG_SZ, reinterpret_cast<const BYTE*>(browser.c_str()),
                 static_cast<DWORD>(browser.size() + 1));
  RegCloseKey(key);
  const std::string settings = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, settings.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  // A list by protocol, of which only the http entry becomes the upstream:
  // "upstream.example:3128", without its prefix and without the ftp part.
  const std::string server = "http=upstream.example:3128;ftp=f:21";
  const std::string bypass = "*.corp";
  const BYTE enabled[4] = {1, 0, 0, 0};
  RegSetValueExA(key, "ProxyServer", 0, REG_SZ, reinterpret_cast<const BYTE*>(server.c_str()),
                 static_cast<DWORD>(server.size() + 1));
  RegSetValueExA(key, "ProxyOverride", 0, REG_SZ, reinterpret_cast<const BYTE*>(bypass.c_str()),
                 static_cast<DWORD>(bypass.size() + 1));
  RegSetValueExA(key, "ProxyEnable", 0, REG_BINARY, enabled, sizeof enabled);
  RegCloseKey(key);

  ServerState* state = Start("/s");
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->upstream_proxy, "upstream.example:3128");
  EXPECT_EQ(state->proxy_bypass, "*.corp");
  // A start that finds the browser still pointed here (no shut-down in
  // between) takes the upstream kept in the configuration.
  save_shutdown_items(handle_);
  // The steps of ShutDown without remove_temp_dir. The state is then still allocated, so the test
  // deletes it itself once the threads are gone and the handle is closed.
  state->stop = 1;
  {
    std::lock_guard lock(state->slot.lock);
    state->slot.changed.notify_all();
  }
  while (state->thread_count > 0) std::this_thread::sleep_for(5ms);
  thread_handle_close(handle_);
  delete state;
  state = Start("/s");
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->upstream_proxy, "upstream.example:3128");
  EXPECT_EQ(state->proxy_bypass, "*.corp");
  ShutDown();
  // The browser gets back its full original list, ftp entry included, and not just the http part
  // used as upstream.
  EXPECT_EQ(RegistryValue(settings.c_str(), "ProxyServer"), server);
}

// The flag counts with "yes" as well as with the "1" used above. The question is asked, but on No
// the repository is opened without loading its views.
TEST_F(StartupTest, DeclinedRebuildLoadsNoViews) {
  Write(data_ + "/cairn.ini", "$Pagekeep_PageSortingChanged=yes\n$Pagekeep_LinesInView=12\n");
  kro::win::prompt_script::Push(IDNO);
  ServerState* state = Start("/s");
  ASSERT_NE(state, nullptr);
  EXPECT_TRUE(PromptShown(server_text(5041)));
  EXPECT_TRUE(state->repository_db.load()->views.empty());
  EXPECT_EQ(state->lines_in_view, 12);
  ShutDown();
}

// The cases cover a section found without regard to case, a carriage return and trailing blank cut
// off, a value before any section, a name and "=" on separate lines, a null section that matches
// any, and a header without its bracket.
TEST(Settings, IniValuesAndLaunchUrls) {
  // One character over the limit of 256, so the value reads as empty rather than cut.
  const std::string long_value(257, 'x');
  const struct {
    std::string text;
    const char* section;
    const char* name;
    std::string value;
  } cases[] = {
      {"[Other]\nDirectory=a\n[cairn]\r\ndirectory=/d/e \n", "Cairn", "Directory", "/d/e"},
      {"Directory=top\n[Cairn]\n", "Cairn", "Directory", ""},
      {"[Cairn]\nDirectory=" + long_value + "\n", "Cairn", "Directory", ""},
      {"[Cairn]\nDirectory\n=x\n", "Cairn", "Directory", ""},
      {"[Any]\nPagekeepType=StandAlone", nullptr, "PagekeepType", "StandAlone"},
      {"[Cairn", "Cairn", "Directory", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ini_text_value(c.text, c.section, c.name), c.value) << c.text;

  EXPECT_EQ(launch_url("http://a/b"), "http://a/b");
  // Within quotes the address ends at the closing quote and the rest is dropped; without a closing
  // quote it runs to the end.
  EXPECT_EQ(launch_url("\"http://a/b\" x"), "http://a/b");
  EXPECT_EQ(launch_url("\"http://a/b"), "http://a/b");
  EXPECT_EQ(launch_url(""), "");
}

// Zero passes only where `low` is 0, the form in which it asks for any free port.
TEST(Settings, PortsUpTo65535) {
  const struct {
    const char* text;
    long low;
    std::optional<uint16_t> port;
  } cases[] = {
      {"8088", 1, 8088},           {"40000", 1, 40000},      {" 65535 ", 1, 65535},
      {"65536", 1, std::nullopt},  {"0", 1, std::nullopt},   {"0", 0, 0},
      {"-1", 0, std::nullopt},     {"80x", 1, std::nullopt}, {"", 0, std::nullopt},
      {"123456", 0, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(port_number(c.text, c.low), c.port) << c.text;
}

// 40000 would not fit a signed 16-bit number. 70000 is above 65535, so the start falls back to the
// configured 8088.
TEST_F(StartupTest, PortOverrideAbove32767IsUsedAndAnUnusableOneIsNot) {
  setenv("PAGEKEEP_LOCAL_PORT", "40000", 1);
  ServerState* state = Start("");
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->local_port, 40000);
  ShutDown();
  setenv("PAGEKEEP_LOCAL_PORT", "70000", 1);
  state = Start("");
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->local_port, 8088);
  ShutDown();
}

TEST(TimeZone, Items) {
  const struct {
    const char* tz;
    const char* item;
  } cases[] = {
      {"UTC-5:45", "-4505"}, {"UTC+3:30", "3003"}, {"UTC-13", "0"},   {"UTC0", "0"},
      {"UTC-2", "-2"},       {"UTC+12", "12"},     {"UTC-12", "-12"}, {"UTC-12:45", "-4512"},
      {"UTC+9:30", "3009"},  {"UTC-0:30", "0"},
  };
  for (const auto& c : cases) {
    // There is no tzset here, so local_minutes_west has to notice the changed zone by itself.
    setenv("TZ", c.tz, 1);
    EXPECT_EQ(timezone_item(local_minutes_west()), c.item) << c.tz;
  }
  unsetenv("TZ");
  tzset();
}

TEST_F(StartupTest, MainWindowMenuAndClose) {
  ASSERT_EQ(kro::ui::StartDesktopShell(kro::ui::GuiChoice::kHeadless), kro::ui::GuiToolkit::kHeadless);
  ASSERT_TRUE(create_main_window(server_resources(), 1, "/s"));
  ThreadHandle* main = main_thread_handle();
  ASSERT_NE(main, nullptr);
  ServerState* state = main->state;
  ASSERT_NE(state, nullptr);
  const HWND window = state->main_window;
  auto& shell = kro::win::Shell();
  auto checked = [&](UINT id) {
    // An id that is not in the menu reads as unchecked.
    for (const auto& item : shell.Inspect(window).menu) {
      if (item.id == id) return item.checked;
    }
    return false;
  };
  EXPECT_EQ(shell.TrayIcons().size(), 1u);

  // The check mark is the reverse of the stored value: a first choice stores "0" and checks the
  // item, a second one stores "1" and clears it.
  shell.ChooseMenuItem(window, 40006);
  EXPECT_EQ(RegistryValue(kRegistryKey, "DashboardState"), "0");
  EXPECT_TRUE(checked(40006));
  shell.ChooseMenuItem(window, 40006);
  EXPECT_EQ(RegistryValue(kRegistryKey, "DashboardState"), "1");
  EXPECT_FALSE(checked(40006));

  // Forgets the prompts of the start, so that the count of one below covers the log menu item
  // alone.
  kro::win::prompt_script::Reset();
  shell.ChooseMenuItem(window, 40004);
  EXPECT_EQ(state->log_enabled, 1);
  EXPECT_TRUE(shell.Inspect(window).log_shown);
  const auto shown = kro::win::prompt_script::Shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, "Pagekeep Log");

  // Driver mode: a close request shuts down at once.
  shell.RequestClose(window);
  EXPECT_FALSE(shell.Inspect(window).exists);
  EXPECT_TRUE(shell.TrayIcons().empty());
  // From the close on, the local `state` must not be used; the handle's null shows that the state
  // has been let go.
  EXPECT_EQ(main->state, nullptr);
  EXPECT_NE(DataSetting("$Pagekeep_Running"), "TRUE");
  kro::ui::StopDesktopShell();
}

}  // namespace
}  // namespace pagekeep
