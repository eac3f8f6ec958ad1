#include "fulltext/query/part_index.h"

#include "fulltext/query/wex.h"

int PartIndexRun(Gsv* gsv, const PartIndexArgs* args) {
  WexRequest rq{};
  rq.docs = args->docs;
  rq.words = args->words;
  rq.words_style = args->words_style;
  rq.budget = args->budget;
  rq.run_dir = args->run_dir;
  const int rc = WexRun(gsv, &rq);
  const int freed = rq.state != nullptr ? WexFree(gsv, &rq) : 0;
  return rc == 0 && freed == 0 ? 0 : -2;
}

void PartIndexInstall() { PartIndexSetHook(PartIndexRun); }
