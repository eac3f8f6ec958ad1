#include "fulltext/query/part_index.h"

#include "fulltext/query/wex.h"
#include "fulltext/storage/dlst.h"
#include "fulltext/storage/generic_sdb.h"

int PartIndexRun(Gsv* gsv, const PartIndexArgs* args) {
  WexRequest rq{};
  rq.docs = args->docs;
  rq.words = args->words;
  rq.words_style = args->words_style;
  rq.budget = args->budget;
  rq.run_dir = args->run_dir;
  // The documents as a list of their collection: the build reads their
  // fields (formats, dispatch fields) through it.
  Dlst* list = args->docs != nullptr ? GenericListNew(gsv, args->docs, -1, args->coll) : nullptr;
  rq.list = list;
  const int rc = WexRun(gsv, &rq);
  const int freed = rq.state != nullptr ? WexFree(gsv, &rq) : 0;
  if (list != nullptr) DlstFree(gsv, list);
  return rc == 0 && freed == 0 ? 0 : -2;
}

void PartIndexInstall() { PartIndexSetHook(PartIndexRun); }
