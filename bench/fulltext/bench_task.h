// The quiet engine task the full-text benchmarks run in: started once per
// program, never closed (the process ends with the benchmarks).
#ifndef BENCH_FULLTEXT_BENCH_TASK_H_
#define BENCH_FULLTEXT_BENCH_TASK_H_

#include "fulltext/runtime/engine.h"

// Starts an engine task with no output; null when the engine cannot start.
inline Gsv* StartQuietTask() {
  EngOptions o{};
  o.debug = kDebugQuiet;
  o.msg_callback = [](Gsv*, void*, int, MsgNumber, const char*, const char*) {};
  Gsv* g = nullptr;
  ENG_start(&g, nullptr, nullptr, 0, &o);
  return g;
}

#endif  // BENCH_FULLTEXT_BENCH_TASK_H_
