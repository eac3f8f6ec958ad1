#include "webtool/pagekeep/commands.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <unistd.h>

#include "platform/net/socket.h"
#include "platform/ui/dialog.h"
#include "platform/ui/wx_start.h"
#include "platform/win/prompts.h"
#include "webtool/common/default_databases.h"
#include "webtool/common/shared_services.h"
#include "webtool/common/text_util.h"
#include "webtool/common/tr_kvapi.h"
#include "webtool/common/url_grammar.h"
#include "webtool/pagekeep/db_service.h"
#include "webtool/pagekeep/host_cache.h"
#include "webtool/pagekeep/listen_server.h"
#include "webtool/pagekeep/page_conventions.h"
#include "webtool/pagekeep/page_tag.h"
#include "webtool/pagekeep/program_entry.h"
#include "webtool/pagekeep/proxy.h"
#include "webtool/pagekeep/reply.h"
#include "webtool/pagekeep/scheduler.h"
#include "webtool/pagekeep/server_dialogs.h"
#include "webtool/pagekeep/browser_integration.h"
#include "webtool/pagekeep/startup.h"
#include "webtool/pagekeep/templates.h"

namespace pagekeep {

namespace {

using namespace std::chrono_literals;

constexpr char kCommandRoot[] = "http://[wc]/";
constexpr char kDashboardMark[] = "#dashboard";
constexpr char kStartPage[] = "http://[wx]/";
constexpr char kSchedulesView[] = "Schedules by Name";
constexpr char kDashboardTemplate[] = "dshfnorm.pro";
// Together with the block limit below, at most 256 * 4095 = 1,048,320 bytes of a page are read. A
// short read uses up a block too, so the search can end earlier.
constexpr size_t kTitleBlock = 4095;
constexpr int kMostTitleBlocks = 256;  // a title further into the page than this is not looked for

namespace text {
constexpr int kNoScheduleUrl = 5008;
constexpr int kNoWhatsNextUrl = 5009;
constexpr int kLinesPrompt = 5012;
constexpr int kNoTitle = 5027;
constexpr int kScheduleFirst = 5187;
constexpr int kByCategory = 5043;
constexpr int kNoPreferredBrowser = 5046;
}  // namespace text

// The last schedules view shown, by place and name (views come and go
// with the cache).
struct ViewPlace {
  std::string server, path, name;
};
// Kept from one request to the next, so that the redirect can lead back to the view the user had
// before. Empty until a view of the configuration database or the repository has been seen.
std::optional<ViewPlace> g_last_schedules_view;  // service thread only

// Compares characters directly, so it depends neither on the locale nor on whether char is signed,
// as the C library's isspace does.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The text after '?' of an argument that begins with it; none otherwise.
std::optional<std::string> QuestionText(const std::optional<std::string>& argument) {
  // A lone "?" counts as no text: "?x" gives "x", while "?" and "x" give none.
  if (!argument || argument->empty() || (*argument)[0] != '?' || argument->size() < 2) return std::nullopt;
  return argument->substr(1);
}

// The port is cut off first and letter case is ignored. Names below the lookup alias count as
// well, but something has to follow the dot: the alias with a bare dot at its end is not accepted.
bool IsToolHost(std::string_view host, const webtool::UrlAliases& aliases) {
  const size_t colon = host.find(':');
  const std::string_view name = host.substr(0, colon);
  if (webtool::EqualsIgnoreCase(name, aliases.client) || webtool::EqualsIgnoreCase(name, aliases.command) ||
      webtool::EqualsIgnoreCase(name, aliases.lookup)) {
    return true;
  }
  return name.size() > aliases.lookup.size() + 1 && webtool::StartsWithIgnoreCase(name, aliases.lookup + ".");
}

// The last thing run_command does with an event. The socket is marked invalid once it is closed,
// and an event that has no socket left is just marked done.
void EndConnection(RequestEvent* event) {
  if (event->socket != kronet::kInvalidSocket) {
    kronet::Shutdown(event->socket, kronet::ShutdownHow::kBoth);
    kronet::CloseSocket(event->socket);
  }
  event->socket = kronet::kInvalidSocket;
  event->done = 1;
}

void SendFile(const std::string& path, RequestEvent* event) {
  // When the file cannot be opened nothing is sent, and the caller's EndConnection closes the
  // connection without a reply.
  if (FILE* reply = std::fopen(path.c_str(), "rb"); reply != nullptr) {
    send_reply_file(reply, event->socket);
    std::fclose(reply);
  }
}

bool WriteRedirect(const std::string& path, const std::string& target, const ServerState* state) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok =
      reply_write(file, reply_head(state, kReplyRedirect, true, "Location: " + target + "\n"), state);
  // The file is closed whether or not the write worked, and the result of fclose counts too,
  // because buffered data may fail to reach the disk only then.
  return std::fclose(file) == 0 && ok;
}

bool WritePage(const std::string& path, const std::string& page, const ServerState* state) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  // `page` is finished HTML and goes out unchanged behind the head, so whoever builds it has to
  // escape the texts in it.
  const bool ok = reply_write(file, reply_head(state, kReplyOk, true) + page, state);
  return std::fclose(file) == 0 && ok;
}

// Whether the commands' questions reach the user in the browser: no desktop
// runs, and no script answers the desktop's boxes.
bool AsksInBrowser() {
  // The environment variable is tested besides the pending answers: a script whose answers are
  // used up still keeps the questions out of the browser.
  return &kro::win::Shell() == kro::win::HeadlessDesktopShell() && kro::ui::dialog_script::Pending() == 0 &&
         kro::win::prompt_script::Pending() == 0 && std::getenv("KRO_PROMPT_SCRIPT") == nullptr;
}

// A command that only shows a form in the browser and changes nothing
// until the form comes back: the browser choice.
bool AsksOnly(std::string_view request) {
  if (!AsksInBrowser()) return false;
  const std::string_view line = request.substr(0, request.find_first_of("\r\n"));
  return line.starts_with("GET http://[wc]/B/ ") || line.starts_with("GET http://[wc]/B ");
}

// The value of the field `name` of a form's query text ("a=1&b=2"),
// decoded; none when the field is not there.
std::optional<std::string> QueryField(std::string_view query, std::string_view name) {
  size_t at = 0;
  // For "a=1&b=2" and the name "b" the first field is "a=1", `end` is 3 and the search goes on at
  // 4, where "b=2" gives "2". The name has to be followed by "=", so "ab=1" is no match for "a".
  // The first of several equal names wins, and "a=" gives an empty value rather than none.
  while (at <= query.size()) {
    const size_t end = std::min(query.find('&', at), query.size());
    const std::string_view field = query.substr(at, end - at);
    if (field.size() > name.size() && field.substr(0, name.size()) == name && field[name.size()] == '=') {
      std::string value;
      form_url_decode(field.substr(name.size() + 1), &value);
      return value;
    }
    at = end + 1;
  }
  return std::nullopt;
}

// A page address the browser may be sent back to: a web address without
// blanks, quotes, angle brackets or line ends.
bool IsPlainAddress(std::string_view page) {
  // The length 8 is given because the set holds a zero byte in its middle; without it the set
  // would end there and quotes and angle brackets would pass.
  return webtool::StartsWithIgnoreCase(page, "http://") &&
         page.find_first_of(std::string_view(" \t\r\n\0\"<>", 8)) == std::string_view::npos;
}

std::string PageOf(const std::string& title, const std::string& body) {
  // The title is escaped here, the body is not: it carries markup, and its builder escapes the
  // texts within.
  return "<html><head><title>" + html_escaped(title) +
         "</title></head><body style=\"font:14px sans-serif\">\n<h2>" + html_escaped(title) + "</h2>\n" +
         body + "</body></html>\n";
}

// The schedule dialog as a form: the values it would show, its three
// buttons. The form comes back as "S" with the answer fields and the page.
std::string SchedulePage(const BrowserDialog& dialog, const std::string& page) {
  const ScheduleDialogValues& v = dialog.values;
  auto checked = [](bool on) { return on ? " checked" : ""; };
  // One option of the unit list; the one equal to the dialog's present unit is selected. With no
  // match, browsers show the first one, minutes.
  auto unit = [&v](int value, const char* label) {
    return std::string("<option value=\"") + std::to_string(value) + "\"" +
           (v.unit == value ? " selected" : "") + ">" + label + "</option>";
  };
  std::string body = "<p>" + html_escaped(page) +
                     "</p>\n<form id=\"wxSchedule\" method=\"GET\" action=\"http://[wc]/S/\">\n";
  // This field has to stay the first of the form. Browsers send fields in document order, and
  // run_command knows an answer by a query that starts with "wxAnswer=".
  body += "<input type=\"hidden\" name=\"wxAnswer\" value=\"" + std::to_string(dialog.id) + "\">\n";
  body += "<p><label>Title: <input name=\"Title\" size=\"60\" maxlength=\"1024\" value=\"" +
          html_escaped(v.title) + "\"></label></p>\n";
  // A browser leaves out a checkbox that is not ticked. The answer is therefore read from whether
  // "Repeat", "Follow" and "Fidelity" are present, not from their values.
  body += "<p><label><input type=\"checkbox\" name=\"Repeat\" value=\"1\"" + std::string(checked(v.repeat)) +
          "> Repeat every</label> <input name=\"Frequency\" size=\"4\" maxlength=\"8\" value=\"" +
          html_escaped(v.repeat ? v.frequency : "1") + "\"> <select name=\"Unit\">" + unit(1, "minutes") +
          unit(2, "hours") + unit(3, "days") + "</select></p>\n";
  body += "<p><label><input type=\"checkbox\" name=\"Follow\" value=\"1\"" +
          std::string(checked(v.levels_on)) +
          "> Follow links, levels:</label> <input name=\"Levels\" size=\"4\" maxlength=\"8\" value=\"" +
          html_escaped(v.levels_on ? v.levels : "1") + "\"></p>\n";
  body += "<p><label><input type=\"checkbox\" name=\"Fidelity\" value=\"1\"" +
          std::string(checked(v.fidelity)) + "> Keep pictures and layout</label></p>\n";
  // Carries the page through the form, because the answer is a new request and nothing else in it
  // tells which page is meant.
  body += "<input type=\"hidden\" name=\"wxPage\" value=\"" + html_escaped(page) + "\">\n";
  // The value of the button pressed, 1 or 2, becomes the result the dialog ends with.
  body +=
      "<p><button id=\"wxRun\" name=\"wxChoice\" value=\"1\">Fetch Now</button> "
      "<button id=\"wxEdit\" name=\"wxChoice\" value=\"2\">More Settings...</button> ";
  // Only an address that passes IsPlainAddress becomes a link; for others the form has no Cancel.
  body += IsPlainAddress(page) ? "<a id=\"wxCancel\" href=\"" + html_escaped(page) + "\">Cancel</a>"
                               : std::string();
  body += "</p>\n</form>\n";
  return PageOf(dialog.id == kScheduleAgainDialog ? "Change This Page's Schedule" : "Schedule This Page",
                body);
}

// "What's Next" for a stored page as a form with its three choices.
std::string WhatsNextPage(const std::string& page) {
  std::string body = "<p>" + html_escaped(page) +
                     "</p>\n<form id=\"wxWhatsNext\" method=\"GET\" action=\"http://[wc]/F/\">\n";
  // First in the form for the same reason as in the schedule form. run_command looks for the name
  // only and does not read the number.
  body += "<input type=\"hidden\" name=\"wxAnswer\" value=\"107\">\n";
  const std::pair<int, const char*> choices[] = {{kWhatsNextOpenStored, "Open the stored copy"},
                                                 {kWhatsNextFetchNow, "Fetch it again now"},
                                                 {kWhatsNextChangeSchedule, "Change its schedule"}};
  for (const auto& [value, label] : choices) {
    // The stored copy is ticked from the start, so that OK sends a wxChoice even if the user has
    // touched nothing.
    body += "<p><label><input type=\"radio\" name=\"wxChoice\" value=\"" + std::to_string(value) + "\"" +
            (value == kWhatsNextOpenStored ? " checked" : "") + "> " + label + "</label></p>\n";
  }
  body += "<input type=\"hidden\" name=\"wxPage\" value=\"" + html_escaped(page) + "\">\n";
  body += "<p><button id=\"wxOk\">OK</button> ";
  body += IsPlainAddress(page) ? "<a id=\"wxCancel\" href=\"" + html_escaped(page) + "\">Cancel</a>"
                               : std::string();
  body += "</p>\n</form>\n";
  return PageOf("What's Next", body);
}

// The browser choice as a form, with what is chosen now and what this
// machine has.
std::string BrowserPage(std::string chosen, const std::string& said) {
  std::string body = said.empty() ? std::string() : "<p id=\"wxSaid\">" + html_escaped(said) + "</p>\n";
  std::vector<std::string> found;
  for (const char* program : {"/usr/bin/chromium", "/usr/bin/firefox", "/usr/bin/firefox-esr",
                              "/usr/bin/google-chrome", "/usr/bin/x-www-browser"}) {
    // Only programs this process may execute are listed, so the user is not offered one that is
    // not installed.
    if (access(program, X_OK) == 0) found.emplace_back(program);
  }
  // A suggestion for the case that nothing is chosen yet: the first program found, in the order of
  // the list above. It is stored only when the form comes back.
  if (chosen.empty() && !found.empty()) chosen = found.front();
  body +=
      "<form id=\"wxBrowser\" method=\"GET\" action=\"http://[wc]/B/\">\n<p><label>Browser program: <input "
      "name=\"Program\" size=\"60\" value=\"" +
      html_escaped(chosen) +
      "\"></label> <button id=\"wxChoose\">Choose"
      "</button></p>\n";
  if (!found.empty()) {
    body += "<p>Browsers on this computer:</p><ul>";
    for (const std::string& program : found) body += "<li><code>" + html_escaped(program) + "</code></li>";
    body += "</ul>\n";
  }
  body += "</form>\n<p><a href=\"http://[wx]/\">Servers and databases</a></p>\n";
  return PageOf("Preferred Browser", body);
}

// A message of a command, shown to the user of the page, with the way back.
std::string MessagePage(const std::string& message, const std::string& back) {
  return PageOf("Pagekeep", "<p id=\"wxSaid\">" + html_escaped(message) +
                                "</p>\n<p><a id=\"wxBack\" href=\"" + html_escaped(back) +
                                "\">Back</a></p>\n");
}

DbCacheEntry* OpenRepository(ThreadHandle* handle) {
  ServerState* state = handle->state;
  DbCacheEntry* repository = state->repository_db;
  // An entry without a handle counts as not open and is opened anew below.
  if (repository != nullptr && repository->handle != 0) return repository;
  DbCacheEntry* current = state->current_db;
  repository = database_open_cached("Local", state->default_web_database.c_str(), handle);
  // Opening the repository on the way should not change which database counts as the current one,
  // so the earlier entry is put back. If there was none, whatever the opening has left stays.
  if (current != nullptr) state->current_db = current;
  return repository;
}

}  // namespace

CommandRequest parse_command_request(std::string_view request) {
  CommandRequest command;
  request = request.substr(0, std::min(request.size(), webtool::kMaxRequestLineLength + 64));
  size_t at = 0;
  while (at < request.size() && IsSpace(request[at])) ++at;
  const size_t method_start = at;
  while (at < request.size() && !IsSpace(request[at])) ++at;
  if (at == method_start) return command;
  command.method = std::string(request.substr(method_start, std::min(at - method_start, kMostCommandMethod)));
  while (at < request.size() && IsSpace(request[at])) ++at;
  const std::string_view root = kCommandRoot;
  if (request.substr(at, root.size()) != root) return command;
  at += root.size();
  if (at >= request.size()) return command;
  command.letter = request[at++];
  if (at >= request.size() || request[at] != '/') return command;
  ++at;
  const size_t end = request.find_first_of("\r\n", at);
  std::string_view argument =
      request.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
  if (argument.empty()) return command;
  // The last blank separates the protocol version, so blanks inside an address survive: "?a b
  // HTTP/1.0" gives "?a b". When nothing stands before that blank the argument is present but
  // empty, and the commands have to tell that from a useful one.
  if (const size_t blank = argument.rfind(' '); blank != std::string_view::npos)
    argument = argument.substr(0, blank);
  command.argument = std::string(argument.substr(0, kMostCommandArgument));
  return command;
}

// Chooses where the browser goes after a command that has no page of its own. Without a Referer it
// is the command root, with one from a foreign host the start page, and with one of the tool's own
// pages that page with "#dashboard" behind it.
std::string command_redirect_target(std::string_view request, const ServerState* state) {
  const std::optional<std::string> referer = request_header(request, "Referer");
  if (!referer) return kCommandRoot;
  // The value ends where a line does ("Referer: %[^\r\n]"), so that no line
  // end reaches the Location header.
  std::string target = referer->substr(0, referer->find_first_of(std::string_view("\r\n\0", 3)));
  if (!webtool::StartsWithIgnoreCase(target, "http://")) return kStartPage;
  const std::string_view rest = std::string_view(target).substr(7);
  // The host ends at the first of "/", "?" and "#", so that a tool name further along in a foreign
  // address is not taken for the host.
  const std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
  if (!IsToolHost(host, state->aliases)) return kStartPage;
  // Added once only, so that the mark does not pile up when commands are given from the same page
  // again and again.
  if (target.find(kDashboardMark) == std::string::npos) target += kDashboardMark;
  return target;
}

// The switch is a file: made empty to go offline and removed to go online.
void set_offline_switch(ThreadHandle* handle, bool offline) {
  ServerState* state = handle->state;
  if (offline) {
    if (FILE* file = std::fopen(kShuntFile, "wb"); file != nullptr) std::fclose(file);
    // The next request tests the network afresh.
    state->network_ok = 0;
    // Drops what is remembered about hosts, which together with the cleared network_ok makes the
    // state before the switch count for nothing.
    host_cache_clear(handle);
    server_log(state,
               "\nPagekeep works offline: pages are served from the repository when the network is down.");
  } else {
    std::remove(kShuntFile);
    server_log(state, "\nPagekeep works online.");
  }
}

std::string offline_switch_target(std::string_view request, std::string_view argument,
                                  const std::string& target) {
  // "?on?<page>": back to that page; else to the referring page.
  std::string page;
  if (const size_t mark = argument.find('?', 1); mark != std::string_view::npos) {
    page = webtool::request_line_decode(std::string(argument.substr(mark + 1)));
  } else if (const std::optional<std::string> referer = request_header(request, "Referer")) {
    page = *referer;
  }
  if (!webtool::StartsWithIgnoreCase(page, "http://")) return target;
  // Rejects the same characters as IsPlainAddress, as the page ends up in a Location header. Pages
  // of other hosts are accepted, because the switch is offered on pages from the web too.
  if (page.find_first_of(std::string_view(" \t\r\n\0\"<>", 8)) != std::string::npos) return target;
  return page;
}

void command_thread(ThreadHandle* handle, const std::string&) { run_command(handle); }

// Handles one event per pass until the tool stops. pending_command is lowered once for each event,
// and only at the very end, so it still counts the request being worked on.
void run_command(ThreadHandle* handle) {
  ServerState* state = handle->state;
  while (state->stop == 0) {
    if (state->pending_command == 0) {
      std::unique_lock lock(state->state_lock);
      // The wait is limited to 100 ms, so that a stop or a new command is seen even if no wake-up
      // reaches this thread.
      state->events_pending[static_cast<size_t>(webtool::RequestKind::kCommand)].wait_for(
          lock, 100ms, [state] { return state->pending_command != 0 || state->stop != 0; });
      continue;
    }
    RequestEvent* event = take_next_event(handle, webtool::RequestKind::kCommand);
    if (event == nullptr) {
      // The counter promised an event that the queue did not have. Without lowering it the loop
      // would come back here at once, again and again.
      --state->pending_command;
      continue;
    }
    // Runs from 0 to 99 and starts over: 98 becomes 99, and 99 becomes 0.
    state->command_seq = state->command_seq >= 99 ? 0 : state->command_seq + 1;
    server_log(state, "\nCommand request caught: %s", loggable_request(event->text).c_str());
    claim_event(handle, event);
    const std::optional<std::string> name = temp_file_name(nullptr, nullptr);
    // The root, the offline switch and the dashboard frames may be reached
    // from any page: the page bar of a page from the web offers them.
    const bool root = event->method == 1 &&
                      (event->text.compare(0, 17, "GET http://[wc]/ ") == 0 ||
                       event->text.compare(0, 16, "GET http://[wc] ") == 0 ||
                       event->text.compare(0, 18, "GET http://[wc]/O/") == 0 ||
                       event->text.compare(0, 18, "GET http://[wc]/D/") == 0 || AsksOnly(event->text));
    bool restart = false;
    if (!name) {
      server_log(state, "\nNo reply file could be made in the temporary folder: %s", std::strerror(errno));
      answer_server_error(event->socket, state);
      EndConnection(event);
    } else if (!guard_allows(state, event->text, root)) {
      if (write_refusal(name->c_str(), state, event->text)) SendFile(*name, event);
      server_log(state, "\nRefused a command request that did not come from Pagekeep's own pages.");
      std::remove(name->c_str());
      EndConnection(event);
    } else {
      const CommandRequest command = parse_command_request(event->text);
      // The destination unless a command below finds a better one; it must be set before the
      // switch, since several cases leave it alone.
      std::string target = command_redirect_target(event->text, state);
      bool own_reply = false;
      // -1 and 0 mean that there is no address to go to. Anything else is a string from malloc or
      // strdup that now belongs to this thread and is freed here, so operations must not return
      // static text.
      auto take_url = [&target](intptr_t result) {
        if (result == -1 || result == 0) return;
        char* url = reinterpret_cast<char*>(result);
        target = url;
        std::free(url);
      };
      auto warn = [state](const std::string& shown) {
        MessageBoxA(state->main_window, shown.c_str(), state->title.c_str(),
                    MB_OK | MB_ICONEXCLAMATION | MB_SETFOREGROUND);
      };
      switch (command.letter) {
        case '1':
          // Only noted here. The restart waits until the reply has been sent, so that the browser
          // still gets its redirect.
          restart = true;
          break;
        case '7':
        case 'M':
          if (const auto shown = QuestionText(command.argument)) {
            if (AsksInBrowser()) {
              own_reply = WritePage(*name, MessagePage(webtool::request_line_decode(*shown), target), state);
            } else {
              warn(webtool::request_line_decode(*shown));
            }
          }
          break;
        case 'O':
          // Anything that does not begin with "?off" switches to offline work, a missing argument
          // included; "?on" therefore means that offline is on.
          set_offline_switch(handle, !command.argument.value_or("").starts_with("?off"));
          target = offline_switch_target(event->text, command.argument.value_or(""), target);
          break;
        case 'B':
          if (AsksInBrowser()) {
            const std::string query = QuestionText(command.argument).value_or("");
            std::string said;
            std::string chosen = webtool::preferred_browser();
            // With a Program field this is the form coming back, and the choice is stored. Without
            // one the form is shown with the present browser.
            if (const std::optional<std::string> program = QueryField(query, "Program")) {
              chosen = *program;
              said = set_preferred_browser(chosen) ? "Pagekeep starts " + chosen + " from its next start on."
                                                   : chosen + " is not a program on this computer.";
            }
            own_reply = WritePage(*name, BrowserPage(chosen, said), state);
            break;
          }
          choose_browser(handle);
          if (state->browser_kind == kNoBrowser) warn(server_text(text::kNoPreferredBrowser));
          break;
        case 'D':
          // 0 says that the frame has been written to the reply file. Otherwise own_reply stays
          // false and the redirect written further down replaces the file's content.
          if (command.argument &&
              db_call(handle, kOpDashboardFrame, reinterpret_cast<intptr_t>(command.argument->c_str()),
                      reinterpret_cast<intptr_t>(name->c_str())) == 0) {
            own_reply = true;
          }
          break;
        case 'F':
          // Three ways to run the same operation: with the answers of a form, to find out which
          // form is needed, or with dialogs on the desktop. The first test has to come first, as
          // an answer is also a query.
          if (const auto query = QuestionText(command.argument);
              query && AsksInBrowser() && query->starts_with("wxAnswer=")) {
            const std::string page = QueryField(*query, "wxPage").value_or("");
            BrowserDialog& dialog = browser_dialog();
            // The result is stored before the mode changes to kAnswer, so the dialog that the
            // operation opens finds it ready. A missing choice becomes 0, which is none of the
            // offered ones.
            dialog.result = std::atoi(QueryField(*query, "wxChoice").value_or("0").c_str());
            dialog.mode = BrowserDialog::Mode::kAnswer;
            const std::string argument = "?" + page;
            // Set before the call, so that an operation without an address of its own leads back
            // to the page, while an address it does return replaces this one.
            if (IsPlainAddress(page)) target = page;
            take_url(db_call(handle, kOpFindWebElement, reinterpret_cast<intptr_t>(argument.c_str())));
            // db_call has to be finished by now. Left in kAnswer, the object would answer the next
            // dialog with this request's choice.
            dialog.mode = BrowserDialog::Mode::kOff;
          } else if (query && AsksInBrowser()) {
            BrowserDialog& dialog = browser_dialog();
            // Cleared so that the id found after the call is surely that of a dialog from this
            // run. If it is still 0, nothing was asked and the redirect follows.
            dialog.id = 0;
            dialog.mode = BrowserDialog::Mode::kCollect;
            take_url(
                db_call(handle, kOpFindWebElement, reinterpret_cast<intptr_t>(command.argument->c_str())));
            dialog.mode = BrowserDialog::Mode::kOff;
            if (dialog.id == kWhatsNextDialog) {
              own_reply = WritePage(*name, WhatsNextPage(*query), state);
            } else if (dialog.id == kNewScheduleDialog || dialog.id == kScheduleAgainDialog) {
              // A page not stored yet goes straight to its schedule.
              own_reply = WritePage(*name, SchedulePage(dialog, *query), state);
            }
          } else if (QuestionText(command.argument)) {
            take_url(
                db_call(handle, kOpFindWebElement, reinterpret_cast<intptr_t>(command.argument->c_str())));
          } else {
            warn(server_text(text::kNoWhatsNextUrl));
          }
          break;
        case 'S':
          if (const auto query = QuestionText(command.argument);
              query && AsksInBrowser() && query->starts_with("wxAnswer=")) {
            // The schedule form's answer: the dialog ends with it.
            const std::string page = QueryField(*query, "wxPage").value_or("");
            BrowserDialog& dialog = browser_dialog();
            // The object is shared by all requests, so the values of an earlier form are dropped
            // before this one's are filled in.
            dialog.values = {};
            dialog.values.title = QueryField(*query, "Title").value_or("");
            dialog.values.repeat = QueryField(*query, "Repeat").has_value();
            dialog.values.frequency = QueryField(*query, "Frequency").value_or("0");
            // Without a unit the answer counts as 3, the value the form uses for days.
            dialog.values.unit = std::atoi(QueryField(*query, "Unit").value_or("3").c_str());
            dialog.values.levels_on = QueryField(*query, "Follow").has_value();
            dialog.values.levels = QueryField(*query, "Levels").value_or("0");
            dialog.values.fidelity = QueryField(*query, "Fidelity").has_value();
            dialog.result = std::atoi(QueryField(*query, "wxChoice").value_or("0").c_str());
            dialog.mode = BrowserDialog::Mode::kAnswer;
            // The form's page is put back into the "?<address>" shape in which the command
            // normally carries it, so the operation sees the same argument as in the collecting
            // run.
            const std::string argument = "?" + page;
            if (IsPlainAddress(page)) target = page;
            take_url(db_call(handle, kOpSchedulePage, reinterpret_cast<intptr_t>(argument.c_str()),
                             reinterpret_cast<intptr_t>(kCommandRoot)));
            dialog.mode = BrowserDialog::Mode::kOff;
          } else if (query && AsksInBrowser()) {
            // The dialog's questions go to the browser as a form.
            BrowserDialog& dialog = browser_dialog();
            dialog.id = 0;
            dialog.mode = BrowserDialog::Mode::kCollect;
            take_url(db_call(handle, kOpSchedulePage, reinterpret_cast<intptr_t>(command.argument->c_str()),
                             reinterpret_cast<intptr_t>(kCommandRoot)));
            dialog.mode = BrowserDialog::Mode::kOff;
            if (dialog.id != 0) own_reply = WritePage(*name, SchedulePage(dialog, *query), state);
          } else if (query) {
            take_url(db_call(handle, kOpSchedulePage, reinterpret_cast<intptr_t>(command.argument->c_str()),
                             reinterpret_cast<intptr_t>(kCommandRoot)));
          } else {
            warn(server_text(text::kNoScheduleUrl));
          }
          break;
        default:
          // Any other letter, and the bare root, show the schedules. The operation writes its
          // redirect to the reply file itself, hence own_reply.
          db_call(handle, kOpSchedulesRedirect, 0, reinterpret_cast<intptr_t>(name->c_str()));
          own_reply = true;
          break;
      }
      if (!own_reply) WriteRedirect(*name, target, state);
      SendFile(*name, event);
      std::remove(name->c_str());
      EndConnection(event);
    }
    if (restart) {
      // restart goes first, because stop is what the loops test: once it is set, others may
      // already act on it.
      state->restart = 1;
      state->stop = 1;
    }
    // Closing the main window is work for the GUI thread, so it is posted there. The test is for
    // stop and not for restart, so a stop from elsewhere during this command is passed on too.
    if (state->stop == 1) kro::ui::PostToGuiThread([] { main_window_shutdown(); });
    --state->pending_command;
  }
}

// Writes one of the two dashboard frames to the reply file and returns 0, or -1 if it could not,
// upon which run_command redirects instead.
intptr_t dashboard_frame(const char* argument, const char* reply_path, ThreadHandle* handle) {
  if (argument == nullptr || argument[0] == '\0' || reply_path == nullptr) return -1;
  ServerState* state = handle->state;
  const std::string page = std::strlen(argument) > 2 ? std::string(argument + 2) : std::string();
  if (argument[0] == 'D') {
    const std::string bar = page_tag(handle, page.c_str(), "_parent");
    return write_reply(reply_path, state, kReplyOk, true, "<html>\n" + bar) ? 0 : -1;
  }
  if (argument[0] == 'F') {
    const std::optional<std::string> frame = read_template_file(handle, kDashboardTemplate);
    if (!frame) return -1;
    auto context = template_context_new(handle, nullptr, nullptr, nullptr, 0, 0, 0, 0, page.c_str(), nullptr,
                                        nullptr, nullptr, nullptr);
    return write_reply(reply_path, state, kReplyOk, true, expand_template_text(context.get(), *frame)) ? 0
                                                                                                       : -1;
  }
  return -1;
}

// Replaces the reply file by a redirect to the schedules view. Each path returns 1, so the result
// does not tell whether the redirect was written.
intptr_t schedules_redirect(const char*, const char* path, ThreadHandle* handle) {
  ServerState* state = handle->state;
  if (path == nullptr) return 1;
  // Fetching the schedules view below can change last_view, so the view the user really saw is
  // noted first and put back afterwards.
  ViewCacheEntry* const shown_before = state->last_view;
  DbCacheEntry* config = database_open_cached("Local", webtool::kConfigDatabase, handle);
  ViewCacheEntry* schedules =
      config != nullptr ? view_get_cached(config->handle, kSchedulesView, handle) : nullptr;
  // A first failure may come from a stale handle, so all handles are closed and the view is opened
  // and refreshed once more. A second failure is only logged; the redirect is made all the same.
  if (schedules == nullptr || schedules->index == 0 || KVIndexRefresh(schedules->index) != KV_OK) {
    close_database_handles(handle);
    config = database_open_cached("Local", webtool::kConfigDatabase, handle);
    schedules = config != nullptr ? view_get_cached(config->handle, kSchedulesView, handle) : nullptr;
    if (schedules == nullptr || schedules->index == 0 || KVIndexRefresh(schedules->index) != KV_OK) {
      char error[512] = {};
      KVErrorFetch(0, sizeof error, error);
      server_log(state, "The schedules view could not be refreshed: %s", error);
    }
  }
  state->last_view = shown_before;

  DbCacheEntry* repository = state->repository_db;
  if (shown_before != nullptr && shown_before->database != nullptr) {
    const DbCacheEntry* owner = shown_before->database;
    // Views of other databases are not remembered, so a detour through them leaves the last place
    // as it was. The strings are copied because the cache entries may go.
    if (owner == config || owner == repository) {
      g_last_schedules_view = ViewPlace{owner->server, owner->path, shown_before->name};
    }
  }
  ViewPlace place;
  // The remembered view comes first, then the category view of the open repository, and last that
  // of the default database on "Local".
  if (g_last_schedules_view) {
    place = *g_last_schedules_view;
  } else if (repository != nullptr) {
    place = {repository->server, repository->path, server_text(text::kByCategory)};
  } else {
    place = {"Local", state->default_web_database, server_text(text::kByCategory)};
  }
  // "/tmp/a.htm" gives "/tmp", and a name without a slash gives ".". With the new file in the same
  // folder the rename below stays within one file system.
  const std::string folder = [&] {
    const std::string whole = path;
    const size_t slash = whole.rfind('/');
    return slash == std::string::npos ? std::string(".") : whole.substr(0, slash);
  }();
  const std::optional<std::string> temp = temp_file_name(folder.c_str(), nullptr);
  if (!temp) return 1;
  if (!WriteRedirect(*temp, "http://[wx]/" + place.server + ":/" + place.path + ":/V/" + place.name + "/LR/",
                     state)) {
    std::remove(temp->c_str());
    return 1;
  }
  // The old file is removed first because rename does not replace an existing file on every
  // platform.
  std::remove(path);
  std::rename(temp->c_str(), path);
  return 1;
}

// Decides what to do with a page the user points at. One that is not stored goes to the schedule
// dialog; for a stored one the user chooses between the copy, a new fetch and the schedule. The
// result is an address the caller has to free, or -1 when there is none.
intptr_t find_web_element(const char* url_text, ThreadHandle* handle) {
  ServerState* state = handle->state;
  if (url_text == nullptr) return -1;
  const std::string url = url_text[0] == '?' ? url_text + 1 : url_text;
  database_open_cached("Local", webtool::kConfigDatabase, handle);
  DbCacheEntry* repository = OpenRepository(handle);
  std::string key = url.size() > 7 ? url.substr(7) : std::string();
  if (key.compare(0, 3, "[wr") == 0) {
    const size_t close = key.find(']');
    key = close == std::string::npos ? std::string() : key.substr(close + 1);
  }
  uint32_t note = 0;
  if (url.size() > 7 && repository != nullptr) note = find_stored_element(repository, key, handle);
  if (note == 0) return schedule_page_for_url(url.c_str(), handle);

  // Tells whether the choice comes from the form. The desktop's questions further down must not be
  // asked then, as nobody is there to see them.
  const bool in_browser = browser_dialog().mode == BrowserDialog::Mode::kAnswer;
  const int choice = run_server_dialog(state, kWhatsNextDialog, whats_next_dialog_proc, nullptr);
  // In the browser the schedule's questions come as the schedule form.
  const std::string schedule_form = std::string(kCommandRoot) + "S/?" + url;
  if (choice == kWhatsNextOpenStored) {
    char head[64];
    // For note 2314 this gives ":/E/2314/LR/0/by Category/{", and the address and "}" follow. The
    // number of a 32-bit note takes at most 11 characters, so 64 bytes are enough.
    std::snprintf(head, sizeof head, ":/E/%ld/LR/0/by Category/{", static_cast<long>(note));
    const std::string target =
        "http://[wx]/" + repository->server + ":/" + repository->path + head + url + "}";
    // A copy on the heap, because the caller frees the address after use.
    return reinterpret_cast<intptr_t>(strdup(target.c_str()));
  }
  // Covers Cancel and any choice that was not offered; nothing has been opened for the schedule
  // yet.
  if (choice != kWhatsNextFetchNow && choice != kWhatsNextChangeSchedule) return -1;
  const KVHANDLE schedule = find_schedule_document(url.c_str(), handle);
  // The browser is sent on to the "S" command, which collects the questions and shows them as a
  // form. An open schedule document is closed unsaved before that.
  if (in_browser && (schedule == 0 || choice == kWhatsNextChangeSchedule)) {
    if (schedule != 0) KVDocumentClose(schedule, KV_DOC_DISCARD);
    return reinterpret_cast<intptr_t>(strdup(schedule_form.c_str()));
  }
  // On the desktop a new fetch needs a schedule to carry it, so the user is asked to make one
  // first. Any answer but yes ends the command without a change.
  if (schedule == 0) {
    const std::string question = server_text(text::kScheduleFirst);
    if (MessageBoxA(state->main_window, question.c_str(), state->title.c_str(),
                    MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND) != IDYES) {
      return -1;
    }
    return schedule_page_for_url(url.c_str(), handle);
  }
  if (choice == kWhatsNextChangeSchedule) {
    // Nothing has been changed in the document, so it is closed without saving before the dialog
    // takes over.
    KVDocumentClose(schedule, KV_DOC_DISCARD);
    return schedule_page_for_url(url.c_str(), handle);
  }
  // Due at once: the scheduler starts it on its next pass.
  tr_KVItemPut(schedule, "Enabled", 0, 7, KV_TYPE_TEXT, "Enabled", 0);
  // A start time far in the past, 1 January 1995, makes the schedule overdue whatever the clock
  // says.
  KVDATETIME long_ago{};
  const KVDATETIMEPARTS first_of_1995{1995, 1, 1, 0, 0, 0, 0};
  KVDatetimeCreate(&first_of_1995, &long_ago);
  tr_KVItemPut(schedule, "NextActivation", 0, sizeof long_ago, KV_TYPE_DATETIME, &long_ago, 0);
  // Saving is what makes both items take effect; the discarding close of the other paths would
  // lose them.
  KVDocumentClose(schedule, KV_DOC_SAVE);
  // Here -1 is no failure: the schedule is set, but there is no address to show, so the browser
  // goes back to the caller's target.
  return -1;
}

// None means that the block has no title tag, an empty string that the title does not end within
// the block. "<title>News</title>" gives "News", as letter case is ignored. The end tag is
// searched for without its ">", so "</title >" is found too.
std::optional<std::string> title_in_block(std::string_view block) {
  const size_t open = webtool::find_nocase('<', block, "<TITLE>");
  if (open == std::string_view::npos) return std::nullopt;
  const std::string_view rest = block.substr(open + 7);
  const size_t close = webtool::find_nocase('<', rest, "</TITLE");
  if (close == std::string_view::npos) return std::string();
  return std::string(rest.substr(0, close));
}

std::string clean_page_title(const std::optional<std::string>& title) {
  if (!title || title->empty()) return server_text(text::kNoTitle);
  std::string cleaned = *title;
  for (char& c : cleaned) {
    // Line ends, commas and semicolons become blanks one for one: "A,B;C" turns into "A B C".
    // Blanks inside and at the end stay, those at the front are cut below.
    if (c == '\n' || c == '\r' || c == ',' || c == ';') c = ' ';
  }
  // A title that starts this way, in any letter case, is taken for that of an error page and
  // counts as none.
  if (webtool::StartsWithIgnoreCase(cleaned, "Error")) return server_text(text::kNoTitle);
  const size_t first = cleaned.find_first_not_of(' ');
  cleaned = first == std::string::npos ? std::string() : cleaned.substr(first);
  return cleaned.empty() ? server_text(text::kNoTitle) : cleaned;
}

// Reads the page from the network just far enough to find its title. Every failure, from a bad
// address to a lost connection, ends in the text for a missing title, so the caller gets no error
// to handle.
std::string fetch_page_title(const char* url_text, ThreadHandle* handle) {
  ServerState* state = handle->state;
  if (url_text == nullptr || state->network_ok == 0) return clean_page_title(std::nullopt);
  const std::string url = url_text;
  std::string address;
  if (url.compare(0, 10, "http://[wr") == 0) {
    const size_t close = url.find(']');
    if (close == std::string::npos) return clean_page_title(std::nullopt);
    address = "http://" + url.substr(close + 1);
  } else if (webtool::StartsWithIgnoreCase(url, "http://")) {
    address = url;
  } else {
    return clean_page_title(std::nullopt);
  }
  const std::string rest = address.substr(7);
  const std::string host = rest.substr(0, rest.find('/'));
  if (host.empty()) return clean_page_title(std::nullopt);
  // With HTTP/1.0 and no request to keep the connection, the server normally closes it after the
  // page, which ends the reading loop for pages without a title.
  const std::string request = "GET " + address + " HTTP/1.0\r\nHost: " + host +
                              "\r\nAccept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, "
                              "application/x-java-class, */*\r\n\r\n";
  std::string outgoing, target;
  route_outgoing(&outgoing, &target, request, handle);
  const kronet::Socket socket = connect_host(target, handle);
  if (socket == kronet::kInvalidSocket) return clean_page_title(std::nullopt);
  std::optional<std::string> title;
  if (kronet::SendAll(socket, outgoing.data(), outgoing.size()) == 0) {
    // A timeout of 0 or less means 120 seconds. The limit holds for each block and not for the
    // whole page.
    const auto wait = std::chrono::seconds(state->network_timeout > 0 ? state->network_timeout : 120);
    char block[kTitleBlock];
    for (int blocks = 0; blocks < kMostTitleBlocks && state->stop == 0; ++blocks) {
      if (kronet::WaitReadable(socket, wait) != 1) break;
      const long got = kronet::Receive(socket, block, sizeof block);
      if (got <= 0) break;
      const std::string_view received(block, static_cast<size_t>(got));
      // Each block is searched by itself and nothing is carried over, so memory use stays at one
      // block. The first block with a title tag ends the reading, even if its title turns out
      // empty.
      if (webtool::find_nocase('<', received, "<TITLE>") != std::string_view::npos) {
        title = title_in_block(received);
        break;
      }
    }
  }
  // Reached from every way out of the loop and after a failed send, so the socket is closed
  // exactly once.
  kronet::CloseSocket(socket);
  return clean_page_title(title);
}

// Returns 0 when the dialog is not confirmed, and otherwise the number in force afterwards, which
// is the old one if the entry was out of range: 250 is taken over, 0 and 100001 are not.
int ask_lines_in_view(ThreadHandle* handle) {
  ServerState* state = handle->state;
  LinesDialogValues values;
  values.number = std::to_string(state->lines_in_view);
  values.prompt = server_format(text::kLinesPrompt, {values.number});
  if (run_server_dialog(state, kLinesInViewDialog, lines_in_view_dialog_proc, &values) != 1) return 0;
  const long lines = webtool::ParseDecimalPrefix(values.number);
  // A number a view cannot show leaves the setting as it was.
  if (lines >= 1 && lines <= 100000) state->lines_in_view = static_cast<int32_t>(lines);
  return state->lines_in_view;
}

}  // namespace pagekeep
