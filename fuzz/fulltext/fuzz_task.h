// What the full-text fuzz targets share: a quiet engine task, and for the
// file-format targets a private folder for the input file.
#ifndef FUZZ_FULLTEXT_FUZZ_TASK_H_
#define FUZZ_FULLTEXT_FUZZ_TASK_H_

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "fulltext/runtime/engine.h"
#include "fuzz/fuzz_folder.h"

// A fresh engine task that prints nothing and turns internal errors into
// messages; null when the engine cannot start.
inline Gsv* StartFuzzTask() {
  EngOptions o{};
  o.debug = kDebugIerrPosted | kDebugQuiet;
  o.msg_callback = [](Gsv*, void*, int, MsgNumber, const char*, const char*) {};
  Gsv* gsv = nullptr;
  if (ENG_start(&gsv, nullptr, nullptr, 0, &o) != 0) return nullptr;
  return gsv;
}

// One engine task shared by every input of a fuzz target.
inline Gsv* FuzzTask() {
  static Gsv* gsv = StartFuzzTask();
  return gsv;
}

// A folder of its own under /tmp (made from `tmpl`, "/tmp/…_XXXXXX"), or /tmp
// when it cannot be made.
inline std::string FuzzFolder(std::string tmpl) {
  const char* made = FuzzMkdtemp(tmpl.data());
  return std::string(made != nullptr ? made : "/tmp");
}

// Writes the input to `path`; false when the file cannot be opened.
inline bool WriteFuzzInput(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  if (size > 0) std::fwrite(data, 1, size, f);  // data may be null when size is 0
  std::fclose(f);
  return true;
}

#endif  // FUZZ_FULLTEXT_FUZZ_TASK_H_
