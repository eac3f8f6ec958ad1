// Preferences: the task-wide settings of the engine.
//
// One configuration tree per task (gsv->prefs, made on first use, freed by
// an exit function with the task), checked against up to 8 definition lists:
// the task options, which change how the runtime works, the session
// preferences, and lists that other modules add. Values come from the
// preference file ("defaults"), the command line and the program.
//
// Every node read or set is "changed" until PREF_changed is asked for it, so
// PREF_apply applies each task option once after every change.
#ifndef FULLTEXT_RUNTIME_PREFS_H_
#define FULLTEXT_RUNTIME_PREFS_H_

#include <cstdint>

#include "fulltext/runtime/config_tree.h"

inline constexpr int kPrefMaxLists = 8;
inline constexpr int kPrefFileMax = 256;
inline constexpr char kPrefDefaultFile[] = "defaults";
inline constexpr char kPrefModule[] = "cdb_pref";
inline constexpr int kMsgPrefKind = -31634;
inline constexpr int kMsgPrefLists = -31632;
inline constexpr int kMsgPrefArgs = -32759;

struct PrefState {
  CdbNode* root;
  const CdbDef* const* lists[kPrefMaxLists];
  char filename[kPrefFileMax + 1];
  uint32_t filetime;
};

// The task options and the session preferences.
extern const CdbDef* const kPrefTaskOptions[];
extern const CdbDef* const kPrefSessionPrefs[];

int PREF_create(Gsv* gsv);
void PREF_free(Gsv* gsv);
CdbNode* PREF_root(Gsv* gsv);
char* PREF_filename(Gsv* gsv);
int PREF_adddefs(Gsv* gsv, const CdbDef* const* defs);
CdbNode* PREF_node(Gsv* gsv, const char* name);
CdbNode* PREF_nodebykey(Gsv* gsv, int32_t key);
CdbNode* PREF_explicit(Gsv* gsv, const char* name);
// The converted first value, or 0 when the key is absent or has no value.
intptr_t PREF_getstr(Gsv* gsv, const char* name);
// The first value as written, or null.
const char* PREF_gettext(Gsv* gsv, const char* name);
// The node's changed flag (kCdbChanged, 2), cleared by the call; 0 when the
// node is absent or unchanged.
int PREF_changed(Gsv* gsv, const char* name);
int PREF_settext(Gsv* gsv, const char* name, char* text);
int PREF_setstr(Gsv* gsv, const char* name, const char* text);
int PREF_loaddefaults(Gsv* gsv, const char* file, int reader_flags);
int PREF_reset(Gsv* gsv);
int PREF_apply(Gsv* gsv);
int PREF_fromargs(Gsv* gsv, int* argc, char*** argv);

// Query-parser options, built from a "qparser" section (or the
// "_bplus_parser_cfg" preference) over the defaults of a mode.
inline constexpr int kMsgQpNoMemory = -30627;
inline constexpr int kMsgQpOperator = -30610;  // (name)
inline constexpr uint32_t kOpMany = 0x400;
inline constexpr uint32_t kOpStem = 0x13;
inline constexpr uint32_t kOpPhrase = 0x0E;
inline constexpr uint32_t kOpAccrue = 5;
inline constexpr uint32_t kOpTopic = 16;
inline constexpr int kQpSimple = 1;
inline constexpr int kQpBplus = 2;

struct QpOptions {
  uint32_t def_leaf;
  uint32_t def_phrase;
  uint32_t unused1;
  uint32_t def_combiner;
  uint32_t unused2;
  uint32_t automatch;
  uint32_t autocreate;
  uint32_t autowild;
  uint32_t autohyphen;
  uint32_t autoop;
  uint32_t unused3[3];
  uint32_t force_case;
  uint32_t force_many;
  uint32_t unused4;
  uint32_t force_oparg;
  uint32_t unused5;
  char* deffield;  // task heap copy, or null
  uint32_t unused6[2];
};

// The operator table of the query layer, which installs it: the code of a
// name (0 for none) and whether an operator takes the Many modifier.
struct PrefOpTable {
  uint32_t (*lookup)(Gsv* gsv, const char* name);
  bool (*allows_many)(Gsv* gsv, uint32_t code);
};
void PREF_setoptable(const PrefOpTable* table);
// The operator code of a name, or 0 after Error -30610 (name).
uint32_t PREF_oplookup(Gsv* gsv, const char* name);
// 0 (a section was read), 1 (defaults only) or -2 with *out null.
int PREF_qparser(Gsv* gsv, int mode, CdbNode* node, int is_section, QpOptions** out);
void PREF_qparserfree(Gsv* gsv, QpOptions* block);

#endif  // FULLTEXT_RUNTIME_PREFS_H_
