/*
 * Connects the storage kernel's access objects to the query layer. One table of function pointers
 * offers topic nodes, operators, thesaurus expansion, value arrays and evaluation readers as plain
 * services. Where signatures already agree the query function is entered directly; elsewhere a
 * small adapter casts the opaque handles to Kb or EvalArray, or fills in fixed arguments.
 * AccessQueryInstall hands the table over and then runs the installers for the access classes and
 * for evaluation.
 */
#include "fulltext/query/access_query.h"

#include "fulltext/collection/access_classes.h"
#include "fulltext/query/eval.h"
#include "fulltext/query/kb.h"
#include "fulltext/query/op_table.h"
#include "fulltext/query/thesaurus.h"
#include "fulltext/query/topic_nodes.h"
#include "fulltext/query/topic_state.h"
#include "fulltext/query/value_arrays.h"
#include "fulltext/storage/access.h"

namespace {

int Touch(Gsv* gsv, uint32_t node) { return TpcNodeTouch(gsv, nullptr, node, kTpcChanged, nullptr); }

int Resolve(Gsv* gsv, void* kb, int kind, intptr_t key, intptr_t* out) {
  return TpcNodeResolve(gsv, static_cast<Kb*>(kb), kind, key, out);
}

int Info(Gsv* gsv, void* kb, int item, intptr_t* value) {
  *value = 0;  // a non-zero value would be written to the knowledge base
  return KbInfoGet(gsv, static_cast<Kb*>(kb), item, value);
}

int LinkWeight(Gsv* gsv, uint32_t link, AccessLinkWeight* out) {
  TpcLinkWeightRecord w{};
  // On failure out keeps its old contents. On success only the weight and the Not flag cross over,
  // so callers need not know the query layer's record.
  if (TpcLinkWeight(gsv, link, &w) != 0) return -2;
  out->weight = w.weight;
  out->not_flag = w.not_flag;
  return 0;
}

const char* RefText(Gsv* gsv, uint32_t handle) { return TpcRefText(gsv, handle, 1); }
const char* DisplayText(Gsv* gsv, uint32_t node) { return TpcNodeGetText(gsv, node, kTpcText); }

int ArrayNew(Gsv* gsv, void** out, void* kb, int width) {
  EvalArray* array = nullptr;
  // The typed local is needed because a void** cannot be passed as an EvalArray**. It starts as
  // null and is stored even after a failure, so out never keeps a stale pointer.
  const int r = EvalArrayNew(gsv, &array, static_cast<Kb*>(kb), width);
  *out = array;
  return r;
}
// The cast is unchecked: array must be a pointer that came from ArrayNew.
void ArrayFree(Gsv* gsv, void* array) { EvalArrayFree(gsv, static_cast<EvalArray*>(array)); }
int ArraySet(Gsv* gsv, void* array, uint32_t node, int32_t value) {
  return EvalArraySet(gsv, static_cast<EvalArray*>(array), node, value);
}
int32_t ArrayGet(Gsv* gsv, void* array, uint32_t node) {
  return EvalArrayGet(gsv, static_cast<EvalArray*>(array), node);
}

}  // namespace

void AccessQueryInstall() {
  // Static, so the address stays valid after the function returns. Designated initialisers must
  // follow the declaration order of AccessNodeOps.
  static const AccessNodeOps kOps = {
      .get = TpcNodeGet,
      .get_text = TpcNodeGetText,
      .set = TpcNodeSet,
      .touch = Touch,
      .resolve = Resolve,
      .info = Info,
      .link_weight = LinkWeight,
      .ref_text = RefText,
      .display_text = DisplayText,
      .op_class = OpClass,
      .op_arity = OpArity,
      .op_text_arg = OpHasTextArg,
      .op_expands = OpArgKind2,
      .relation = TpcRelNodeGet,
      .list = TpcNodeGetList,
      .list_free = TpcListFree,
      .thesaurus_stamp = [](Gsv* gsv,
                            int number) { return ThesStampCheck(gsv, static_cast<OpCode>(number)); },
      .leaf_expand = [](Gsv* gsv, uint32_t op, const char* word, int32_t key,
                        uint32_t* out) { return ThesExpand(gsv, op, word, key, out); },
      .leaf_free = ThesExpandFree,
      .array_new = ArrayNew,
      .array_free = ArrayFree,
      .array_set = ArraySet,
      .array_get = ArrayGet,
      .reader_new = EvalReaderNew,
      .reader_free = EvalReaderFree,
      .reader_target = EvalReaderTarget,
      .evaluate = EvalReaderRun,
  };
  AccessSetNodeOps(&kOps);
  AccessClassesInstall();
  EvalInstall();
}
