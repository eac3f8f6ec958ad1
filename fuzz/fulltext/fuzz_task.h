// One engine task shared by every input of a fuzz target.
#ifndef FUZZ_FULLTEXT_FUZZ_TASK_H_
#define FUZZ_FULLTEXT_FUZZ_TASK_H_

#include "fulltext/runtime/engine.h"

inline Gsv* FuzzTask() {
  static Gsv* gsv = [] {
    EngOptions o{};
    o.debug = kDebugIerrPosted | kDebugQuiet;
    o.msg_callback = [](Gsv*, void*, int, MsgNumber, const char*, const char*) {};
    Gsv* g = nullptr;
    ENG_start(&g, nullptr, nullptr, 0, &o);
    return g;
  }();
  return gsv;
}

#endif  // FUZZ_FULLTEXT_FUZZ_TASK_H_
