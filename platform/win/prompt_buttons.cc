// Button sets of message boxes and the names of their answers.
#include <cctype>
#include <charconv>
#include <string>

#include "platform/win/prompts.h"

namespace kro::win {
namespace {

struct AnswerName {
  int answer;
  const char* name;  // without the "ID" prefix
};
// AnswerFromName uses this table for both forms: numbers must appear in it to be accepted, and
// names are compared without their prefix.
constexpr AnswerName kAnswerNames[] = {{IDOK, "OK"},       {IDCANCEL, "CANCEL"}, {IDABORT, "ABORT"},
                                       {IDRETRY, "RETRY"}, {IDIGNORE, "IGNORE"}, {IDYES, "YES"},
                                       {IDNO, "NO"}};

}  // namespace

// The mask drops icon and default-button flags, so a full box type can be passed.
std::vector<int> ButtonsOf(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OK:
      return {IDOK};
    case MB_OKCANCEL:
      return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE:
      return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL:
      return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO:
      return {IDYES, IDNO};
    case MB_RETRYCANCEL:
      return {IDRETRY, IDCANCEL};
    default:
      return {};
  }
}

int DefaultButtonOf(UINT type) {
  const std::vector<int> buttons = ButtonsOf(type);
  // Guards the fallback to buttons[0] below, which needs at least one button.
  if (buttons.empty()) return 0;
  // The shift turns the flag into an index: MB_DEFBUTTON2 (0x100) gives 1, so MB_YESNO with it
  // selects IDNO, while MB_OK has no second button and gives IDOK.
  const size_t index = (type & MB_DEFMASK) >> 8;
  // A default button past the last one falls back to the first, as on the desktop.
  return index < buttons.size() ? buttons[index] : buttons[0];
}

int AnswerFromName(std::string_view name) {
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front()))) name.remove_prefix(1);
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.remove_suffix(1);
  if (name.empty()) return 0;
  if (std::isdigit(static_cast<unsigned char>(name.front()))) {
    int value = 0;
    auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), value);
    // The whole text must be one number that fits an int, so "6x" is refused while "6" goes on to
    // the table.
    if (ec != std::errc() || end != name.data() + name.size()) return 0;
    for (const AnswerName& n : kAnswerNames) {
      if (n.answer == value) return value;
    }
    return 0;
  }
  std::string upper;
  for (char c : name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string_view bare = upper;
  // With blanks and case already evened out, " idyes " has become "IDYES" and now matches as
  // "YES".
  if (bare.starts_with("ID")) bare.remove_prefix(2);
  for (const AnswerName& n : kAnswerNames) {
    if (bare == n.name) return n.answer;
  }
  return 0;
}

}  // namespace kro::win
