// The engine session of the fuzz targets that drive the engine interface: a
// quiet session whose home (`dir`/home) holds the message database, and the
// default style written into `dir`/style.
#ifndef FUZZ_FULLTEXT_FUZZ_SESSION_H_
#define FUZZ_FULLTEXT_FUZZ_SESSION_H_

#include <cstdint>
#include <filesystem>
#include <string>

#include "fulltext/collection/coll_open.h"
#include "fulltext/provider/srk_api.h"
#include "fulltext/storage/msg_db.h"
#include "fuzz/fulltext/fuzz_task.h"

// A new session (never freed: it lives as long as the fuzz program), or null
// when the engine does not start. Needs KRO_MSGDB_DIR.
inline SrkSession* FuzzEngineSession(const std::string& dir) {
  static std::string home;  // the session keeps the path it was given
  home = dir + "/home";
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(dir + "/style");
  std::error_code ec;
  for (const char* f : {kMsgDbTable, kMsgDbDescriptor}) {
    std::filesystem::copy_file(std::string(KRO_MSGDB_DIR) + "/" + f, home + "/" + f, ec);
  }
  WriteFuzzInput(home + "/srkhome.id", nullptr, 0);
  SrkSessionArgs a{};
  a.header = {sizeof a, kSrkVersion};
  a.app_name = "fuzz";
  a.home = home.c_str();
  a.msg_callback = reinterpret_cast<void*>(+[](intptr_t, intptr_t) -> long { return 0; });
  a.debug = kDebugQuiet;
  SrkSession* session = nullptr;
  if (SrkSessionNew(&session, &a) != 0) return nullptr;
  CollDefaultStyleWrite(ApiHeap(session), (dir + "/style").c_str());
  return session;
}

#endif  // FUZZ_FULLTEXT_FUZZ_SESSION_H_
