// The word-table merge: a k-way merge of sorted word tables.
#include "fulltext/collection/fw_merge.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fulltext/collection/fw_index.h"
#include "fulltext/collection/fw_words.h"
#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/runtime/task_hooks.h"
#include "fulltext/storage/fw_idx.h"
#include "fulltext/storage/sdb_field.h"

namespace {

// Limits how many inputs may hold one word when occurrence or zone lists are joined; a merge of
// words alone is not held to it.
constexpr int kMaxHolders = 255;
// An input's `base` and `docs` are uint16_t, so a total that shifts document numbers has to stay
// within 16 bits.
constexpr int32_t kMaxDocs = 65520;

// One input's place in the merge. FwMergeWords sets `word_field`, `words` and `row` afresh, so the
// same record serves the word pass and then the zone pass, while `base` (the documents of the
// inputs before it) and `tag` hold for the whole merge.
struct FwMergeInput {
  std::string name;
  SdbTable* table = nullptr;
  bool opened = false;
  int word_field = -1;
  int32_t words = 0;
  int32_t row = 0;
  char word[256] = {};
  bool holds = false;   // holds the step's word
  bool loaded = false;  // `word` is the word at `row`
  uint16_t base = 0;
  uint16_t docs = 0;
  FwIndex idx{};
  uint32_t tag = 0;  // (position + 1) << 24 in a word list, else 0
};

// The word's places in the tagged inputs holding it, tag | row, as one
// "FWSPAN" value ended by 0.
int FwMergeSpans(Gsv* gsv, SdbTable* out, int span_field, int32_t out_row,
                 const std::vector<FwMergeInput*>& in) {
  std::vector<uint32_t> spans;
  for (const FwMergeInput* i : in) {
    // The row fills the low 24 bits and the tag the top eight: the second input, tag 0x02000000,
    // holding the word at row 1 gives 0x02000001. A tag is at least 0x01000000, so no entry can be
    // mistaken for the closing 0.
    if (i->holds && i->tag != 0) spans.push_back(i->tag | (static_cast<uint32_t>(i->row) & 0xFFFFFF));
  }
  spans.push_back(0);
  return SdbFieldWrite(gsv, out, span_field, out_row, spans.data(),
                       static_cast<int32_t>(spans.size() * sizeof(uint32_t))) == 0
             ? 0
             : -2;
}

int FwMergeOpen(Gsv* gsv, const char* path, uint32_t flags, SdbTable** out) {
  *out = nullptr;
  return SdbOpen(gsv, out, path, flags) == 0 ? 0 : -2;
}

// Merges the text field `field` ("FWWORD" or "FWZONE") of the inputs into
// the output; zone lists when `zone`.
int FwMergeWords(Gsv* gsv, const FwMergeRequest* rq, FwIndex* out_idx, int out_field,
                 std::vector<FwMergeInput*>& in, const char* field, bool zone, uint32_t flags) {
  for (FwMergeInput* i : in) {
    // An input without the field counts as having no words and takes no part in this pass.
    i->word_field = SdbFieldFind(gsv, i->table, field);
    i->words = i->word_field >= 0 ? SdbNumRecords(gsv, i->table, i->word_field) : 0;
    if (i->words < 0) return -2;
    i->row = 0;
    i->loaded = false;
  }
  // Without a limit a joined list may fill what the list field holds.
  const uint32_t limit = rq->size_limit;
  // Spans belong to words, so a zone pass leaves them alone; with no "FWSPAN" in the output the
  // field is -1 and the step is skipped.
  const int span_field = !zone && (flags & kFwMergeSpans) ? SdbFieldFind(gsv, out_idx->table, "FWSPAN") : -1;
  int32_t out_row = 0;
  std::vector<FwIndex*> src_idx;
  std::vector<FwCursor> cursors;
  std::vector<FwCursor*> sources;
  std::vector<uint16_t> offsets;
  // Each turn writes one output row: find the smallest current word, join the lists of the inputs
  // holding it, then advance just those inputs. This relies on the inputs being sorted by the same
  // `compare`; otherwise equal words would not meet in one turn.
  for (;;) {
    FwMergeInput* smallest = nullptr;
    for (FwMergeInput* i : in) {
      // Cleared before the end check, so an input that has run out does not keep its mark from the
      // previous turn.
      i->holds = false;
      if (i->row >= i->words) continue;
      if (!i->loaded) {
        if (FwWordRead(gsv, i->table, i->word_field, i->row, i->word, sizeof i->word) != 0) return -2;
        i->loaded = true;
      }
      const int c = smallest == nullptr ? -1 : gsv->lng.compare(gsv, i->word, smallest->word);
      if (c < 0) {
        // A smaller word voids the marks made so far. With current words cherry, banana, banana
        // the first input is marked, then unmarked by the second, and the third ties, leaving the
        // last two as holders.
        for (FwMergeInput* j : in) j->holds = false;
        smallest = i;
      }
      if (c <= 0) i->holds = true;
    }
    if (smallest == nullptr) break;
    if (rq->progress && out_row % 250 == 0) MSG_push(gsv, kMsgVerbose, 4482, out_row, smallest->word);
    // Every 32nd row, from row 31 on, yields to the task layer; a nonzero answer ends the merge as
    // a failure.
    if ((out_row & 31) == 31 && TASK_wait(gsv, 0, 0, 0, 0) != 0) return -2;
    // Cursors, source indexes and offsets run in parallel: entry n of each belongs to the same
    // holder, in input order.
    src_idx.clear();
    cursors.clear();
    offsets.clear();
    for (FwMergeInput* i : in) {
      if (!i->holds) continue;
      FwCursor c{};
      c.row = i->row;
      c.zone = zone ? 1 : 0;
      cursors.push_back(c);
      src_idx.push_back(&i->idx);
      offsets.push_back(i->base);
    }
    if ((flags & (kFwMergeOccurrences | kFwMergeZones)) &&
        cursors.size() > static_cast<size_t>(kMaxHolders)) {
      return MSG_push(gsv, kMsgError, kMsgMergeManyInputs, static_cast<int32_t>(cursors.size()), kMaxHolders,
                      smallest->word),
             -2;
    }
    sources.clear();
    // Addresses are taken once `cursors` is complete, since growing the vector could move its
    // elements.
    for (FwCursor& c : cursors) sources.push_back(&c);
    int rc = 0;
    FwCursor target{};
    target.zone = zone ? 1 : 0;
    if (flags & (kFwMergeOccurrences | kFwMergeZones)) {
      // Each holder's list is shifted by its own `base`, which turns its local document numbers
      // into those of the output.
      rc = FwWordConcat(gsv, out_idx, &target, src_idx.data(), sources.data(), offsets.data(),
                        static_cast<int>(sources.size()), limit, smallest->word, nullptr);
      if (rc == 0) rc = FwWordWrite(gsv, out_idx, &target, out_row, out_field, smallest->word);
    }
    if (rc == 0 && span_field >= 0) rc = FwMergeSpans(gsv, out_idx->table, span_field, out_row, in);
    // With no lists to join, only the word itself is written.
    if (rc == 0 && !(flags & (kFwMergeOccurrences | kFwMergeZones))) {
      rc = SdbFieldWriteStr(gsv, out_idx->table, out_field, out_row, smallest->word) == 0 ? 0 : -2;
    }
    // Buffers are released before `rc` is looked at, so a failed step frees them too.
    FwBufFree(gsv, &target);
    for (FwCursor& c : cursors) FwBufFree(gsv, &c);
    if (rc != 0) return -2;
    for (FwMergeInput* i : in) {
      // The other inputs keep their loaded word and are compared again next turn without another
      // read.
      if (i->holds) i->row++, i->loaded = false;
    }
    out_row++;
  }
  return 0;
}

// The input's width of an auxiliary value, 0 when it keeps none.
int AuxWidth(Gsv* gsv, SdbTable* t, int number) {
  int field = -1, width = 0;
  if (FwAuxFields(gsv, t, number, &field, &width) != 0) return 0;
  return width;
}

}  // namespace

// The words are merged first because side tables and trees are made from the output's finished
// words. Once inputs are being opened every exit goes through `finish`; a table passed in as
// `output` is left open for the caller.
int FwMerge(Gsv* gsv, const FwMergeRequest* rq) {
  if (rq->output == nullptr && rq->output_path == nullptr)
    return MSG_push(gsv, kMsgError, kMsgMergeNoOutput), -2;
  if (rq->input_count <= 0) return MSG_push(gsv, kMsgError, kMsgMergeNoInputs), -2;
  const char* word_field = rq->word_field != nullptr ? rq->word_field : "FWWORD";
  const char* ext = rq->extension != nullptr ? rq->extension : "did";
  // `remove` also acts on the defaults: flags 0 with kFwMergeZones removed gives 0x40CF & ~0x80 =
  // 0x404F.
  uint32_t flags = (rq->flags != 0 ? rq->flags : kFwMergeDefaultFlags) & ~rq->remove;

  SdbTable* out = rq->output;
  bool out_opened = false;
  if (out == nullptr) {
    if (FwMergeOpen(gsv, rq->output_path, kSdbUpdate, &out) != 0) {
      return MSG_push(gsv, kMsgError, kMsgMergeOutputOpen, rq->output_path), -2;
    }
    out_opened = true;
  }
  if (rq->flush) SdbTableFlush(gsv, out);

  // Sized once and never grown, because `in` keeps pointers to its elements.
  std::vector<FwMergeInput> inputs(static_cast<size_t>(rq->input_count));
  std::vector<FwMergeInput*> in;
  int rc = 0;
  int32_t total = 0;
  // Inputs are dropped only on success, so a failed merge leaves them on disk. The output is
  // closed only if it was opened here.
  auto finish = [&](int result) {
    for (FwMergeInput& i : inputs) {
      if (i.table == nullptr) continue;
      if (result == 0 && rq->drop_inputs)
        SdbDrop(gsv, i.table, 1);
      else
        SdbClose(gsv, i.table);
      i.table = nullptr;
    }
    if (out_opened) SdbClose(gsv, out);
    return result;
  };
  for (int32_t k = 0; k < rq->input_count; k++) {
    FwMergeInput& i = inputs[static_cast<size_t>(k)];
    char path[kPathMax];
    std::snprintf(path, sizeof path, "%s", rq->inputs[k]);
    // An empty extension leaves the input path as it was given.
    if (ext[0] != 0) IO_setext(path, ext, 1);
    i.name = path;
    if (FwMergeOpen(gsv, path, 0, &i.table) != 0) {
      MSG_push(gsv, kMsgError, kMsgMergeInputOpen, path);
      return finish(-2);
    }
    i.opened = true;
    const int wf = SdbFieldFind(gsv, i.table, word_field);
    // An input without words is reported but stays in the merge, as its documents still count
    // towards the bases of those after it.
    if (wf < 0 || SdbNumRecords(gsv, i.table, wf) == 0) MSG_push(gsv, kMsgStatus, kMsgMergeNoWords, path);
    int32_t docs = 0;
    FwIdxGetStamp(gsv, i.table, &docs);
    i.docs = static_cast<uint16_t>(docs);
    // The base is taken before this input's own count is added: inputs of 2 and 3 documents get
    // bases 0 and 2, and a total of 5.
    i.base = static_cast<uint16_t>(total);
    total += docs;
    // Document numbers are 16-bit only where they are shifted by the base:
    // a merge of words alone (a collection's word list) takes any total.
    if (total > kMaxDocs && (flags & (kFwMergeOccurrences | kFwMergeZones | kFwMergeNumwords)) != 0) {
      MSG_push(gsv, kMsgError, kMsgMergeMoreDocs, kMaxDocs);
      return finish(-2);
    }
    if (FwIndexOpen(gsv, &i.idx, i.table, nullptr, 1) != 0) return finish(-2);
    if (rq->progress) {
      MSG_push(gsv, kMsgInfo, 4480, path, wf >= 0 ? SdbNumRecords(gsv, i.table, wf) : 0);
    }
    in.push_back(&i);
  }

  FwIndex out_idx{};
  if (flags & kFwMergeOccurrences) {
    if (FwIdxSetStamp(gsv, out, total) != 0 ||
        FwIdxSetCount3(gsv, out, static_cast<int32_t>(rq->stamp)) != 0 ||
        FwIdxSetCount5(gsv, out, static_cast<int32_t>(rq->built)) != 0) {
      return finish(-2);
    }
    // Auxiliary values survive only where every input keeps them alike.
    for (int number = 0; number < 2; number++) {
      // `in` has at least one entry here, as the count was checked and each input opened. AuxWidth
      // gives 0 for an input that keeps no values, so one such input among others that do makes
      // the output width 0.
      const int width = AuxWidth(gsv, in[0]->table, number);
      bool same = true;
      for (FwMergeInput* i : in) same = same && AuxWidth(gsv, i->table, number) == width;
      const int f = SdbFieldFind(gsv, out, number == 0 ? "Location_Bytes" : "Qualify_Bytes");
      if (f >= 0 && SdbFieldWriteInt(gsv, out, f, 0, same ? width : 0) != 0) return finish(-2);
    }
  }
  if (!(flags & kFwMergeOccurrences)) {
    // Without occurrence lists the output keeps no auxiliary values.
    for (const char* name : {"Location_Bytes", "Qualify_Bytes"}) {
      const int f = SdbFieldFind(gsv, out, name);
      // Only an empty field gets the 0; a width already stored in the output is kept.
      if (f >= 0 && SdbNumRecords(gsv, out, f) == 0 && SdbFieldWriteInt(gsv, out, f, 0, 0) != 0)
        return finish(-2);
    }
  }
  if (flags & kFwMergeSpans) {
    // A word list: the partition numbers by position, and each input's tag.
    const int parts = SdbFieldFind(gsv, out, "PARTNUM");
    // A single input needs no tags. Dropping the flag here also keeps FwMergeWords from writing
    // "FWSPAN".
    if (parts < 0 || in.size() < 2) {
      flags &= ~kFwMergeSpans;
    } else {
      // With occurrences on, these two values were already written above.
      if (!(flags & kFwMergeOccurrences) &&
          (FwIdxSetCount3(gsv, out, static_cast<int32_t>(rq->stamp)) != 0 ||
           FwIdxSetCount5(gsv, out, static_cast<int32_t>(rq->built)) != 0)) {
        return finish(-2);
      }
      // The position plus one has to fit the tag's top byte, so the last tag comes from k = 254.
      for (size_t k = 0; k < in.size() && k < 255; k++) {
        char root[kPathMax];
        std::snprintf(root, sizeof root, "%s", IO_basename(in[k]->name.c_str()));
        char* dot = std::strrchr(root, '.');
        if (dot != nullptr) *dot = 0;
        // The number is the file name read as decimal: "00000011.did" becomes 11, leading zeros
        // notwithstanding.
        const int32_t number = static_cast<int32_t>(std::strtol(root, nullptr, 10));
        if (SdbFieldWriteInt(gsv, out, parts, static_cast<int32_t>(k), number) != 0) return finish(-2);
        in[k]->tag = static_cast<uint32_t>(k + 1) << 24;
      }
    }
  }
  if (FwIndexOpen(gsv, &out_idx, out, nullptr, 1) != 0) return finish(-2);
  const int out_word = SdbFieldFind(gsv, out, word_field);
  if (out_word < 0) return finish(-2);
  rc = FwMergeWords(gsv, rq, &out_idx, out_word, in, word_field, false, flags);
  if (rc != 0) return finish(-2);

  // The side tables follow the merged word order: ties of a key keep the
  // order of the merged rows.
  std::vector<std::string> texts;
  // The merged words are read back at most once, when the first wanted side table needs them, and
  // shared by the rest.
  bool texts_read = false;
  for (int which = 0; which < 3; which++) {
    if (!(flags & kFwSideIndexes[which].flag) || SdbFieldFind(gsv, out, kFwSideIndexes[which].field) < 0)
      continue;
    if (rq->progress) MSG_push(gsv, kMsgInfo, kFwSideIndexes[which].status);
    if (!texts_read && FwWordsRead(gsv, out, &texts) != 0) return finish(-2);
    texts_read = true;
    if (FwSideTableWrite(gsv, out, which, texts) != 0) return finish(-2);
  }
  if (flags & kFwMergeTrees) {
    if (rq->progress) MSG_push(gsv, kMsgInfo, 4483);
    if (FwTreesBuild(gsv, out, flags) != 0) return finish(-2);
  }
  if (flags & kFwMergeNumwords) {
    const int to = SdbFieldFind(gsv, out, "NUMWORDS");
    if (to >= 0) {
      // Runs on across the inputs, so a document's row equals its base plus its own number: with 2
      // documents before it, an input's document 0 goes to row 2.
      int32_t row = 0;
      for (FwMergeInput* i : in) {
        const int from = SdbFieldIndex(gsv, i->table, "NUMWORDS");
        if (from < 0) return finish(-2);
        for (int32_t d = 0; d < i->docs; d++) {
          int32_t v = 0;
          // Rows an input lacks are filled with 0, since skipping them would move the counts of
          // later documents.
          if (d < SdbNumRecords(gsv, i->table, from) && SdbFieldReadInt(gsv, i->table, from, d, &v) != 0) {
            return finish(-2);
          }
          if (SdbFieldWriteInt(gsv, out, to, row++, v) != 0) return finish(-2);
        }
      }
    }
  }
  if (flags & kFwMergeZones) {
    const int out_zone = SdbFieldFind(gsv, out, "FWZONE");
    if (out_zone >= 0 && out_idx.zone_field >= 0) {
      if (rq->progress) MSG_push(gsv, kMsgInfo, 4499);
      std::vector<FwMergeInput*> zoned;
      // Leaving out inputs without zones does not disturb document numbers, as each base was set
      // over all inputs.
      for (FwMergeInput* i : in) {
        if (SdbFieldFind(gsv, i->table, "FWZONE") >= 0 && i->idx.zone_field >= 0) zoned.push_back(i);
      }
      // This second pass rewinds each input to row 0 and reads "FWZONE" in place of the words.
      if (!zoned.empty() && FwMergeWords(gsv, rq, &out_idx, out_zone, zoned, "FWZONE", true, flags) != 0) {
        return finish(-2);
      }
    }
  }
  return finish(0);
}
