/*
 * Copies notes between two databases, either all of a class mask or just those that are newer in
 * the source. A one-way pass loads the receiver's cut-off and formula, then a map of the notes the
 * receiver holds, and only then scans the source and judges each note against them. Notes with
 * attachments are listed during that scan and written after it, opened again by note id. Scan
 * callbacks reach their state through a context pointer, stop the scan by returning nonzero, and
 * leave a failed write in a status field that is reported ahead of the scan's own result.
 */
#include "platform/cairn/replication.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>
#include <string>
#include <unordered_map>

#include "platform/cairn/cairn_db.h"
#include "platform/cairn/cairn_env.h"
#include "platform/cairn/cairn_formula.h"
#include "platform/cairn/cairn_mem.h"
#include "platform/cairn/cairn_replica_notes.h"
#include "platform/cairn/cairn_status.h"
#include "platform/cairn/cairn_time.h"
#include "platform/cairn/design_elements.h"
#include "platform/cairn/formula_eval.h"
#include "platform/cairn/kv_items.h"

namespace kvapi {

namespace {

struct Known {
  uint32_t sequence;
  CairnTime sequence_time;
  bool deleted;
};

// The second word of the file part is left out of the hash, so ids that differ only there collide
// and are told apart by UnidEqual.
struct UnidKey {
  size_t operator()(const CairnUnid& u) const {
    return std::hash<uint64_t>()(uint64_t{u.note.w[1]} << 32 | u.note.w[0]) ^ u.file.w[0];
  }
};
// Comparing raw bytes is right only while CairnUnid is plain words without padding.
struct UnidEqual {
  bool operator()(const CairnUnid& a, const CairnUnid& b) const { return std::memcmp(&a, &b, sizeof a) == 0; }
};
using KnownMap = std::unordered_map<CairnUnid, Known, UnidKey, UnidEqual>;

// Writes one scanned note into `to` under its originator id.
CairnStatus Store(CairnDbHandle to, const CairnScanNote& n) {
  CairnNoteHandle note;
  if (CairnStatus st = STONoteCreate(to, &note)) return st;
  uint16_t note_class = n.note_class;
  CairnStatus st = STONoteSetInfo(note, CAIRN_NOTE_CLASS, &note_class);
  // A deletion stub gets its class and originator id but no items.
  for (uint32_t i = 0; !st && !n.deleted && i < n.item_count; ++i) {
    const CairnScanItem& it = n.items[i];
    st = STOItemAppend(note, it.flags, it.name, it.name_len, it.type, it.value, it.value_len);
  }
  if (!st) st = STONoteStoreReplica(note, &n.oid, n.deleted ? 1 : 0);
  STONoteClose(note);
  return st;
}

bool HasFiles(const CairnScanNote& n) {
  for (uint32_t i = 0; i < n.item_count; ++i) {
    if (n.items[i].type == CAIRN_TYPE_OBJECT) return true;
  }
  return false;
}

// Writes a note with attachments: its files are read out of `from` and
// attached anew in `to`, as the stored bytes belong to one database. Runs
// after the scan of `from`, which holds that database while it reads.
CairnStatus StoreWithFiles(CairnDbHandle from, CairnDbHandle to, CairnNoteId id,
                           const CairnOriginatorId& oid) {
  CairnNoteHandle src;
  if (CairnStatus st = STONoteOpen(from, id, 0, &src)) return st;
  CairnNoteHandle dst;
  CairnStatus st = STONoteCreate(to, &dst);
  if (st) {
    STONoteClose(src);
    return st;
  }
  // Stays in force if STONoteGetInfo sets nothing, as its result is not checked.
  uint16_t note_class = CAIRN_NOTE_CLASS_DOCUMENT;
  STONoteGetInfo(src, CAIRN_NOTE_CLASS, &note_class);
  st = STONoteSetInfo(dst, CAIRN_NOTE_CLASS, &note_class);
  char dir[CAIRN_MAX_PATH];
  if (!st) st = CairnDataDirGet(dir, sizeof dir);
  // The process id keeps two processes apart. One name serves each attachment in turn, so a file
  // must be attached and removed before the next is extracted.
  std::string temp = std::string(dir) + "/.replica-file-" + std::to_string(::getpid());
  CairnItemRef ref;
  CairnStatus walk = STOItemInfo(src, nullptr, 0, &ref, nullptr, nullptr, nullptr);
  while (!st && walk == 0) {
    char name[CAIRN_MAX_ITEM_NAME + 1];
    uint16_t flags = 0, type = 0;
    const void* value = nullptr;
    uint32_t len = 0;
    STOItemQuery(ref, name, sizeof name, &flags, &type, &value, &len);
    // Values queried from an open note begin with two bytes that a scanned item's value lacks.
    // STOItemAppend takes the type as its own argument, so they are stepped over here and len - 2
    // is passed on.
    const auto* p = static_cast<const uint8_t*>(value) + 2;
    if (type == CAIRN_TYPE_OBJECT && len - 2 >= 36) {
      // The name's length is little-endian at bytes 2 and 3, and the name starts at byte 36. It is
      // capped by what the item holds: with len 50, 48 bytes follow the prefix, so a stated length
      // of 268 still yields 12 characters.
      uint16_t name_len = static_cast<uint16_t>(p[2] | p[3] << 8);
      std::string file_name(reinterpret_cast<const char*>(p + 36),
                            std::min<uint32_t>(name_len, len - 2 - 36));
      st = STONoteExtractFile(ref, temp.c_str());
      if (!st)
        st = STONoteAttachFile(dst, name, temp.c_str(), file_name.c_str(),
                               static_cast<uint16_t>(p[12] | p[13] << 8));
      // Runs after a failed extract or attach too, so no temporary file is left for the next item.
      std::remove(temp.c_str());
    } else {
      st = STOItemAppend(dst, flags, name, static_cast<uint16_t>(std::strlen(name)), type, p, len - 2);
    }
    walk = STOItemInfoNext(src, ref, nullptr, 0, &ref, nullptr, nullptr, nullptr);
  }
  // Reached with st clear only when every item was copied; otherwise the new note is closed
  // without being stored.
  if (!st) st = STONoteStoreReplica(dst, &oid, 0);
  STONoteClose(dst);
  STONoteClose(src);
  return st;
}

// The id is valid in the source database only. The update flag is settled during the scan and just
// picks the counter to raise after the write.
struct Deferred {
  CairnNoteId id;
  CairnOriginatorId oid;
  bool update;
};

struct OneWay {
  CairnDbHandle to;
  // Filled before the source scan and not changed during it, so Apply's iterator stays valid
  // across the write.
  KnownMap known;
  // CAIRN_TIME_MINIMUM means that there is no cut-off.
  CairnTime cutoff{};
  bool has_formula = false;
  Formula formula;
  FormulaEnv env;
  ReplicationStats* stats;
  CairnStatus status = CAIRN_NOERROR;
  std::vector<Deferred> deferred;
};

// The time only breaks ties: sequence 5 beats sequence 4 even with an earlier time. Zero means the
// same version, which Apply leaves alone.
int Newer(const CairnOriginatorId& a, const Known& b) {
  if (a.sequence != b.sequence) return a.sequence > b.sequence ? 1 : -1;
  return CairnTimeCompare(&a.sequence_time, &b.sequence_time);
}

// A read-only formula document over a scanned note.
class ScannedDoc : public FormulaDocument {
 public:
  explicit ScannedDoc(const CairnScanNote& n) : n_(n) {}
  bool GetField(std::string_view name, FormulaValue* out) const override {
    for (uint32_t i = 0; i < n_.item_count; ++i) {
      if (SameName(std::string_view(n_.items[i].name, n_.items[i].name_len), name))
        return DecodeValue(n_.items[i].type, n_.items[i].value, n_.items[i].value_len, out);
    }
    return false;
  }
  bool SetField(std::string_view, const FormulaValue&) override { return false; }
  CairnTime Created() const override { return n_.created; }
  // Gives the time of the originator id, the same one the cut-off is tested against, not the
  // scan's modified time.
  CairnTime Modified() const override { return n_.oid.sequence_time; }
  bool IsResponse() const override {
    FormulaValue v;
    return GetField(kRefItem, &v) || false;
  }

 private:
  // Held by reference, so the document must not outlive the scanned note.
  const CairnScanNote& n_;
};

int Apply(const CairnScanNote* n, void* context) {
  auto* w = static_cast<OneWay*>(context);
  if (n->note_class & kClassReplFormula) return 0;  // each replica keeps its own
  auto it = w->known.find(n->oid.unid);
  if (it != w->known.end() && Newer(n->oid, it->second) <= 0) return 0;
  // Strictly earlier is cut; a change made exactly at the cut-off passes.
  bool cut = !CairnTimeIsConstant(&w->cutoff, CAIRN_TIME_MINIMUM) &&
             CairnTimeCompare(&n->oid.sequence_time, &w->cutoff) < 0;
  if (cut) {
    ++w->stats->skipped;
    return 0;
  }
  if (it == w->known.end()) {
    if (n->deleted) return 0;  // nothing there to delete
    // The formula is asked only about documents the receiver lacks. Updates and deletions of notes
    // it already holds pass without it, as do new notes of other classes.
    if (w->has_formula && (n->note_class & kClassDocument)) {
      ScannedDoc doc(*n);
      bool selected = false;
      FormulaValue result;
      // A formula that fails to evaluate leaves the document out. Without a SELECT, the formula's
      // value decides instead.
      if (!w->formula.Evaluate(doc, w->env, &result, &selected, nullptr) ||
          !(w->formula.has_select() ? selected : result.IsTrue())) {
        ++w->stats->skipped;
        return 0;
      }
    }
  }
  // Comes after all the tests, so a listed note is already accepted and is not judged again.
  if (!n->deleted && HasFiles(*n)) {
    w->deferred.push_back({n->id, n->oid, it != w->known.end()});
    return 0;
  }
  w->status = Store(w->to, *n);
  if (w->status) return 1;
  if (n->deleted)
    ++w->stats->deleted;
  else if (it == w->known.end())
    ++w->stats->added;
  else
    ++w->stats->updated;
  return 0;
}

// Reads the replica's replication formula, if it has one.
CairnStatus LoadFormula(CairnDbHandle db, OneWay* w) {
  struct Found {
    std::string text;
  } found;
  CairnStatus st = STODbScanNotes(
      db, kClassReplFormula, 0, 1,
      [](const CairnScanNote* n, void* c) {
        for (uint32_t i = 0; i < n->item_count; ++i) {
          const CairnScanItem& it = n->items[i];
          if (it.type != CAIRN_TYPE_FORMULA ||
              !SameName(std::string_view(it.name, it.name_len), kReplFormulaItem))
            continue;
          CairnMemHandle text;
          uint16_t len = 0;
          if (STOFormulaDecompile(it.value, it.value_len, &text, &len) == 0) {
            static_cast<Found*>(c)->text.assign(static_cast<const char*>(CairnMemLock(text)), len);
            CairnMemUnlock(text);
            CairnMemFree(text);
          }
          return 1;
        }
        return 0;
      },
      &found);
  // Stopping at the first formula item makes the scan report a cancel, which is success here.
  if (st && st != CAIRN_ERR_CANCELLED) return st;
  if (!found.text.empty()) {
    FormulaError error;
    // A formula this evaluator cannot read lets nothing in rather than everything.
    w->has_formula = true;
    if (!w->formula.Parse(found.text, &error)) w->formula.Parse("SELECT @False", nullptr);
  }
  return CAIRN_NOERROR;
}

}  // namespace

// Does not look at what `to` already holds, and leaves out replication formula notes even if the
// mask includes them. Here `stats` may be null, unlike in ReplicateOneWay.
CairnStatus CopyNotes(CairnDbHandle from, CairnDbHandle to, uint16_t class_mask, ReplicationStats* stats) {
  struct Copy {
    CairnDbHandle to;
    ReplicationStats* stats;
    CairnStatus status = CAIRN_NOERROR;
    std::vector<Deferred> deferred;
  } copy{to, stats, CAIRN_NOERROR, {}};
  CairnStatus st = STODbScanNotes(
      from, class_mask, 0, 1,
      [](const CairnScanNote* n, void* c) {
        auto* cp = static_cast<Copy*>(c);
        if (n->note_class & kClassReplFormula) return 0;
        if (HasFiles(*n)) {
          cp->deferred.push_back({n->id, n->oid, false});
          return 0;
        }
        cp->status = Store(cp->to, *n);
        if (!cp->status && cp->stats) ++cp->stats->added;
        return cp->status ? 1 : 0;
      },
      &copy);
  if (copy.status || st) return copy.status ? copy.status : st;
  for (const Deferred& d : copy.deferred) {
    if (CairnStatus fst = StoreWithFiles(from, to, d.id, d.oid)) return fst;
    if (stats) ++stats->added;
  }
  return CAIRN_NOERROR;
}

CairnStatus MakeReplica(CairnDbHandle from, CairnDbHandle to, uint16_t class_mask) {
  CairnReplicaInfo info{}, mine{};
  if (CairnStatus st = STODbReplicaInfoGet(from, &info)) return st;
  // Read first so that only the id changes and the receiver's other replica settings are written
  // back as they were.
  if (CairnStatus st = STODbReplicaInfoGet(to, &mine)) return st;
  mine.id = info.id;
  // The id is set before the copy, so a copy that fails midway leaves `to` with the new id and
  // part of the notes.
  if (CairnStatus st = STODbReplicaInfoSet(to, &mine)) return st;
  ReplicationStats stats;
  return CopyNotes(from, to, class_mask, &stats);
}

CairnStatus ReplicateOneWay(CairnDbHandle from, CairnDbHandle to, const FormulaEnv& env,
                            ReplicationStats* stats) {
  OneWay w;
  w.to = to;
  w.stats = stats;
  w.env = env;
  CairnReplicaInfo info{};
  if (CairnStatus st = STODbReplicaInfoGet(to, &info)) return st;
  w.cutoff = info.cutoff;
  if (CairnStatus st = LoadFormula(to, &w)) return st;
  CairnStatus st = STODbScanNotes(
      to, CAIRN_NOTE_CLASS_ALL, 1, 0,
      [](const CairnScanNote* n, void* c) {
        // If a UNID turns up twice, emplace keeps the first.
        static_cast<KnownMap*>(c)->emplace(n->oid.unid,
                                           Known{n->oid.sequence, n->oid.sequence_time, n->deleted != 0});
        return 0;
      },
      &w.known);
  if (st) return st;
  st = STODbScanNotes(from, CAIRN_NOTE_CLASS_ALL, 1, 1, Apply, &w);
  if (w.status || st) return w.status ? w.status : st;
  // A failure ends the pass but keeps what was written. A later run finds those notes with equal
  // sequence and time and passes over them.
  for (const Deferred& d : w.deferred) {
    if (CairnStatus fst = StoreWithFiles(from, to, d.id, d.oid)) return fst;
    ++(d.update ? stats->updated : stats->added);
  }
  return CAIRN_NOERROR;
}

}  // namespace kvapi
