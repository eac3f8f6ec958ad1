// The program's command line as the application reads it: a file to open or
// print, a printer to print to, and whether to show the splash window.
//
// Flags start with '-' or '/' and compare without case: "p" print, "pt"
// print to (the printer, driver and port follow the file name), "dde",
// "embedding" and "automation" (both clear the show-splash flag). A word
// starting with '/' that is not one of these flags is a path, so absolute
// file names work.
#ifndef PLATFORM_UI_COMMAND_LINE_H_
#define PLATFORM_UI_COMMAND_LINE_H_

#include <string>

#include "platform/win/win32.h"

namespace kro::ui {

class CCommandLineInfo {
 public:
  enum {
    FileNew,
    FileOpen,
    FilePrint,
    FilePrintTo,
    FileDDE,
    AppUnregister,
    FileNothing = -1
  } m_nShellCommand = FileNew;

  virtual ~CCommandLineInfo() = default;
  // One parameter: `pszParam` without its flag character when `bFlag`.
  virtual void ParseParam(LPCSTR pszParam, BOOL bFlag, BOOL bLast);

  BOOL m_bShowSplash = TRUE;
  BOOL m_bRunEmbedded = FALSE;
  BOOL m_bRunAutomated = FALSE;
  std::string m_strFileName;
  std::string m_strPrinterName;
  std::string m_strDriverName;
  std::string m_strPortName;

 protected:
  void ParseParamFlag(const std::string& flag);
  void ParseParamNotFlag(const std::string& param);
  void ParseLast(BOOL bLast);
};

// Feeds argv[1..argc-1] to `info` in order.
void ParseCommandLine(int argc, const char* const* argv, CCommandLineInfo& info);

}  // namespace kro::ui

#endif  // PLATFORM_UI_COMMAND_LINE_H_
