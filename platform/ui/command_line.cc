// Command line parsing.
#include "platform/ui/command_line.h"

#include <strings.h>

#include <initializer_list>

namespace kro::ui {
namespace {

// Turns the argument list into a shell command, a file name and printer details. ParseCommandLine
// decides whether each word is a flag and passes it to ParseParam, which updates the info object
// and lets ParseLast settle the command. Words are read left to right, so a printer, driver or
// port is kept only when the "pt" flag came before it.
bool IsKnownFlag(const char* word) {
  for (const char* flag : {"p", "pt", "dde", "embedding", "automation"}) {
    if (strcasecmp(word, flag) == 0) return true;
  }
  return false;
}

}  // namespace

void CCommandLineInfo::ParseParam(LPCSTR pszParam, BOOL bFlag, BOOL bLast) {
  const std::string param = pszParam != nullptr ? pszParam : "";
  if (bFlag) {
    ParseParamFlag(param);
  } else {
    ParseParamNotFlag(param);
  }
  ParseLast(bLast);
}

void CCommandLineInfo::ParseParamFlag(const std::string& flag) {
  const char* f = flag.c_str();
  if (strcasecmp(f, "pt") == 0) {
    m_nShellCommand = FilePrintTo;
  } else if (strcasecmp(f, "p") == 0) {
    m_nShellCommand = FilePrint;
  } else if (strcasecmp(f, "dde") == 0) {
    m_nShellCommand = FileDDE;
  } else if (strcasecmp(f, "embedding") == 0) {
    m_bShowSplash = FALSE;
    m_bRunEmbedded = TRUE;
  } else if (strcasecmp(f, "automation") == 0) {
    m_bShowSplash = FALSE;
    m_bRunAutomated = TRUE;
  }
}

void CCommandLineInfo::ParseParamNotFlag(const std::string& param) {
  if (m_strFileName.empty()) {
    m_strFileName = param;
  } else if (m_nShellCommand == FilePrintTo && m_strPrinterName.empty()) {
    m_strPrinterName = param;
  } else if (m_nShellCommand == FilePrintTo && m_strDriverName.empty()) {
    m_strDriverName = param;
  } else if (m_nShellCommand == FilePrintTo && m_strPortName.empty()) {
    m_strPortName = param;
  }
}

void CCommandLineInfo::ParseLast(BOOL bLast) {
  // A plain file name becomes an open request only after the last word, because a flag may still
  // follow: "a.txt -p" has already become FilePrint and stays so.
  if (bLast && m_nShellCommand == FileNew && !m_strFileName.empty()) m_nShellCommand = FileOpen;
}

void ParseCommandLine(int argc, const char* const* argv, CCommandLineInfo& info) {
  for (int i = 1; i < argc; ++i) {
    const char* param = argv[i] != nullptr ? argv[i] : "";
    // A lone "-" is not a flag and goes on as a file name.
    bool flag = param[0] == '-' && param[1] != '\0';
    if (param[0] == '/' && IsKnownFlag(param + 1)) flag = true;
    info.ParseParam(flag ? param + 1 : param, flag ? TRUE : FALSE, i + 1 == argc ? TRUE : FALSE);
  }
}

}  // namespace kro::ui
