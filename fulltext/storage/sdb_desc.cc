// Descriptor files: the grammar, reading into `SdbDesc`, the auxiliary
// fields, completion and numbering, the instance writer and the "$$$" header.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "fulltext/runtime/config_tree.h"
#include "fulltext/runtime/dates.h"
#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/num.h"
#include "fulltext/runtime/out_writer.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/runtime/str_util.h"
#include "fulltext/storage/driver_manager.h"
#include "fulltext/storage/sdb.h"

namespace {

// Keys of the descriptor grammar.
enum Key : int32_t {
  // Values run on from 1 without gaps. ReadField and IsFieldKey do arithmetic on the run from
  // kKeyConstant (17) to kKeyWorm (25), so a key that is not a field kind must stay outside it.
  kKeyDescriptor = 1,
  kKeyInstanceOf,
  kKeyCollection,
  kKeyEncrypt,
  kKeyPacked,
  kKeyPriority,
  kKeyDriverSpec,
  kKeyDriverArgs,
  kKeyReadAccess,
  kKeyWriteAccess,
  kKeyName,
  kKeyDataTable,
  kKeyNumRecords,
  kKeyMaxRecords,
  kKeyMaxFileSize,
  kKeyOffset,
  kKeyConstant,  // field kinds in storage-kind order: kKeyConstant + kind - 1
  kKeyFixwidth,
  kKeyVarwidth,
  kKeyDispatch,
  kKeyCompound,
  kKeyIndirect,
  kKeyExternal,
  kKeyAutoval,
  kKeyWorm,
  kKeyHexdata,
  kKeyNocache,
  kKeyIndexed,
  kKeyCaseSensitive,
  kKeyMinmax,
  kKeyNofast,
  kKeyParaSize,
};

constexpr CdbKind kText{0, 0, nullptr};
constexpr CdbKind kNumber{2, 0, nullptr};
const CdbKind kYesNo{3, reinterpret_cast<intptr_t>(kCdbYesNo), nullptr};
// The words map to the numbers CDB_value returns, so NumberOr can read a priority like a plain
// number: HIGH gives 3. The list ends at the null name, not at the value 0, which NONE uses too.
constexpr CdbEnum kPriorities[] = {{0, "NONE"}, {1, "LOW"}, {2, "MEDIUM"}, {3, "HIGH"}, {0, nullptr}};
const CdbKind kPriority{3, reinterpret_cast<intptr_t>(kPriorities), nullptr};
// These values already sit in the high nibble of SdbField::type, so they are combined with the
// kind without conversion: a fixwidth field of UNSIGNED-INTEGER becomes 2 | 0x20 = 0x22.
constexpr CdbEnum kTypes[] = {
    {kSdbText, "TEXT"}, {kSdbSigned, "SIGNED-INTEGER"}, {kSdbUnsigned, "UNSIGNED-INTEGER"},
    {kSdbDate, "DATE"}, {kSdbFloat, "FLOAT"},           {kSdbXdate, "XDATE"},
    {0, nullptr}};
const CdbKind kType{3, reinterpret_cast<intptr_t>(kTypes), nullptr};
constexpr CdbEnum kPathKinds[] = {{0, "DBNAME"}, {1, "DBPATH"},   {2, "KELPNAME"}, {3, "KELPPATH"},
                                  {4, "DBROOT"}, {5, "KELPROOT"}, {0, nullptr}};
const CdbKind kPathKind{3, reinterpret_cast<intptr_t>(kPathKinds), nullptr};

const CdbKind* const kTexts[] = {&kText, nullptr};
const CdbKind* const kNumbers[] = {&kNumber, nullptr};
const CdbKind* const kYesNos[] = {&kYesNo, nullptr};
const CdbKind* const kPriorityKinds[] = {&kPriority, nullptr};
// One entry for each value of the key, in the order ReadField fetches them, counting from 1: a
// constant has its type as value 2, while a fixwidth field has its width there and its type as
// value 3.
const CdbKind* const kConstantKinds[] = {&kText, &kType, &kText, nullptr};
const CdbKind* const kFixwidthKinds[] = {&kText, &kNumber, &kType, nullptr};
const CdbKind* const kNameType[] = {&kText, &kType, nullptr};
const CdbKind* const kNameText[] = {&kText, &kText, nullptr};
const CdbKind* const kAutovalKinds[] = {&kText, &kPathKind, nullptr};

// Shorthand for a key with exactly def_n values, no children and no repeat flag; `def_kinds` must
// list as many kinds.
#define KEY(var, def_name, def_key, def_n, def_kinds)                                               \
  const CdbDef var {                                                                                \
    .name = def_name, .key = def_key, .min_values = def_n, .max_values = def_n, .kinds = def_kinds, \
    .children = nullptr, .flags = 0, .letter = -1                                                   \
  }
KEY(kDefInstanceOf, "instance-of", kKeyInstanceOf, 1, kTexts);
KEY(kDefCollection, "collection", kKeyCollection, 1, kYesNos);
KEY(kDefEncrypt, "_encrypt", kKeyEncrypt, 1, kYesNos);
KEY(kDefPacked, "packed", kKeyPacked, 1, kYesNos);
KEY(kDefPriority, "priority", kKeyPriority, 1, kPriorityKinds);
KEY(kDefDriverSpec, "driver-spec", kKeyDriverSpec, 1, kTexts);
KEY(kDefDriverArgs, "driver-args", kKeyDriverArgs, 1, kTexts);
KEY(kDefReadAccess, "READ-ACCESS", kKeyReadAccess, 1, kTexts);
KEY(kDefWriteAccess, "WRITE-ACCESS", kKeyWriteAccess, 1, kTexts);
KEY(kDefName, "NAME", kKeyName, 1, kTexts);
KEY(kDefNumRecords, "num-records", kKeyNumRecords, 1, kNumbers);
KEY(kDefMaxRecords, "max-records", kKeyMaxRecords, 1, kNumbers);
KEY(kDefMaxFileSize, "max-file-size", kKeyMaxFileSize, 1, kNumbers);
KEY(kDefOffset, "offset", kKeyOffset, 1, kNumbers);
KEY(kDefHexdata, "_hexdata", kKeyHexdata, 1, kYesNos);
KEY(kDefNocache, "_nocache", kKeyNocache, 1, kYesNos);
KEY(kDefIndexed, "indexed", kKeyIndexed, 1, kYesNos);
KEY(kDefCaseSensitive, "case-sensitive", kKeyCaseSensitive, 1, kYesNos);
KEY(kDefMinmax, "minmax", kKeyMinmax, 1, kYesNos);
KEY(kDefNofast, "_nofast", kKeyNofast, 1, kYesNos);
KEY(kDefParaSize, "PARA-SIZE", kKeyParaSize, 1, kNumbers);
#undef KEY

// Which keys a field accepts depends on its kind. Constant, autoval and worm fields use this short
// list, which has neither `indexed` nor `minmax`; fixwidth, varwidth and indirect fields are
// offered both.
const CdbDef* const kPlainKeys[] = {&kDefHexdata, &kDefNocache, nullptr};
const CdbDef* const kIndexKeys[] = {&kDefHexdata,       &kDefNocache, &kDefIndexed,
                                    &kDefCaseSensitive, &kDefMinmax,  nullptr};
const CdbDef* const kVarwidthKeys[] = {&kDefHexdata,  &kDefNocache,  &kDefIndexed, &kDefCaseSensitive,
                                       &kDefMinmax,   &kDefNofast,   &kDefOffset,  &kDefMaxFileSize,
                                       &kDefParaSize, &kDefPriority, &kDefPacked,  nullptr};
const CdbDef* const kDispatchKeys[] = {&kDefHexdata,  &kDefNocache,  &kDefOffset,
                                       &kDefParaSize, &kDefPriority, nullptr};
const CdbDef* const kExternalKeys[] = {&kDefHexdata, &kDefNocache, &kDefDriverSpec, &kDefDriverArgs, nullptr};

constexpr uint16_t kField = kDefRepeat;
const CdbDef kDefConstant{.name = "constant",
                          .key = kKeyConstant,
                          .min_values = 3,
                          .max_values = 3,
                          .kinds = kConstantKinds,
                          .children = kPlainKeys,
                          .flags = kField,
                          .letter = -1};
const CdbDef kDefFixwidth{.name = "fixwidth",
                          .key = kKeyFixwidth,
                          .min_values = 3,
                          .max_values = 3,
                          .kinds = kFixwidthKinds,
                          .children = kIndexKeys,
                          .flags = kField,
                          .letter = -1};
const CdbDef kDefVarwidth{.name = "varwidth",
                          .key = kKeyVarwidth,
                          .min_values = 2,
                          .max_values = 2,
                          .kinds = kNameText,
                          .children = kVarwidthKeys,
                          .flags = kField,
                          .letter = -1};
const CdbDef kDefDispatch{.name = "dispatch",
                          .key = kKeyDispatch,
                          .min_values = 1,
                          .max_values = 1,
                          .kinds = kTexts,
                          .children = kDispatchKeys,
                          .flags = kField,
                          .letter = -1};
// Has no child list but flags that let in arbitrary children. ReadField keeps a pointer to the
// node, so the contents stay in the tree.
const CdbDef kDefCompound{.name = "_compound",
                          .key = kKeyCompound,
                          .min_values = 1,
                          .max_values = 1,
                          .kinds = kTexts,
                          .children = nullptr,
                          .flags = kField | kDefAnyChild | kDefAllSet,
                          .letter = -1};
const CdbDef kDefIndirect{.name = "indirect",
                          .key = kKeyIndirect,
                          .min_values = 2,
                          .max_values = 2,
                          .kinds = kNameText,
                          .children = kIndexKeys,
                          .flags = kField,
                          .letter = -1};
const CdbDef kDefAutoval{.name = "autoval",
                         .key = kKeyAutoval,
                         .min_values = 2,
                         .max_values = 2,
                         .kinds = kAutovalKinds,
                         .children = kPlainKeys,
                         .flags = kField,
                         .letter = -1};
const CdbDef kDefWorm{.name = "worm",
                      .key = kKeyWorm,
                      .min_values = 2,
                      .max_values = 2,
                      .kinds = kNameType,
                      .children = kPlainKeys,
                      .flags = kField,
                      .letter = -1};
const CdbDef kDefExternal{.name = "external",
                          .key = kKeyExternal,
                          .min_values = 2,
                          .max_values = 2,
                          .kinds = kNameType,
                          .children = kExternalKeys,
                          .flags = kField,
                          .letter = -1};

const CdbDef* const kDataTableKeys[] = {&kDefNumRecords, &kDefMaxRecords,  &kDefMaxFileSize, &kDefOffset,
                                        &kDefPacked,     &kDefPriority,    &kDefDriverSpec,  &kDefDriverArgs,
                                        &kDefReadAccess, &kDefWriteAccess, &kDefConstant,    &kDefFixwidth,
                                        &kDefVarwidth,   &kDefDispatch,    &kDefCompound,    &kDefIndirect,
                                        &kDefAutoval,    &kDefWorm,        &kDefExternal,    nullptr};
const CdbDef kDefDataTable{.name = "data-table",
                           .key = kKeyDataTable,
                           .min_values = 1,
                           .max_values = 1,
                           .kinds = kTexts,
                           .children = kDataTableKeys,
                           .flags = kDefRepeat,
                           .letter = -1};
const CdbDef* const kDescriptorKeys[] = {&kDefInstanceOf,  &kDefCollection, &kDefEncrypt,    &kDefPacked,
                                         &kDefPriority,    &kDefDriverSpec, &kDefDriverArgs, &kDefReadAccess,
                                         &kDefWriteAccess, &kDefName,       &kDefDataTable,  nullptr};
const CdbDef kDefDescriptor{.name = "descriptor",
                            .key = kKeyDescriptor,
                            .min_values = 0,
                            .max_values = 0,
                            .kinds = kTexts,
                            .children = kDescriptorKeys,
                            .flags = 0,
                            .letter = -1};
const CdbDef* const kDescriptorFile[] = {&kDefDescriptor, nullptr};

const char* const kFieldEntries[] = {"SIZE", "READ", "WRITE", "FILTER", nullptr};
// Indexed by the suffix kind of SdbAuxField: 0 to 2 serve dispatch fields, 3 and 4 varwidth
// fields, 5 indexed fields, 6 indirect fields, 7 and 8 minmax. OF and SZ appear twice because a
// made SZ is 4 bytes wide for dispatch but 2 for varwidth.
const char* const kAuxSuffix[] = {"OF", "SZ", "FN", "OF", "SZ", "IX", "RN", "MI", "MX"};
constexpr int kAuxMax = 8;
constexpr char kBanner[] =
    "# Instance descriptor: the table takes its layout from the descriptor named below.";
constexpr char kInstanceDate[] = "$Dy $Mon $dd $hh24:$mi:$ss $yyyy";

template <class T>
T* NewRecord(Gsv* gsv) {
  // Zeroing gives null pointers and empty lists from the start, which lets SdbDescFree take apart
  // a descriptor whose reading stopped halfway. It also starts record_length at 0, which
  // SdbDescComplete relies on.
  auto* r = static_cast<T*>(HEAP_alloc(gsv, gsv->heap, sizeof(T), kColourDescriptor));
  if (r != nullptr) std::memset(static_cast<void*>(r), 0, sizeof(T));
  return r;
}

char* CopyText(Gsv* gsv, const char* text) {
  if (text == nullptr) return nullptr;
  size_t n = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(HEAP_alloc(gsv, gsv->heap, n, kColourDescriptor));
  if (copy != nullptr) std::memcpy(copy, text, n);
  return copy;
}

void FreeIf(Gsv* gsv, void* block) {
  if (block != nullptr) HEAP_free(gsv, gsv->heap, block);
}

const char* TextOf(Gsv* gsv, CdbNode* node, int index) {
  return reinterpret_cast<const char*>(CDB_value(gsv, node, index));
}

CdbNode* Child(Gsv* gsv, CdbNode* section, int32_t key) { return CDB_nth(gsv, section, key, 0); }

bool Has(Gsv* gsv, CdbNode* section, int32_t key) { return Child(gsv, section, key) != nullptr; }

// The yes/no value of a key, or `otherwise` when absent.
bool YesNo(Gsv* gsv, CdbNode* section, int32_t key, bool otherwise) {
  CdbNode* n = Child(gsv, section, key);
  return n != nullptr ? CDB_value(gsv, n, 1) != 0 : otherwise;
}

int64_t NumberOr(Gsv* gsv, CdbNode* section, int32_t key, int64_t otherwise) {
  CdbNode* n = Child(gsv, section, key);
  return n != nullptr ? static_cast<int64_t>(CDB_value(gsv, n, 1)) : otherwise;
}

const char* TextOr(Gsv* gsv, CdbNode* section, int32_t key, const char* otherwise) {
  CdbNode* n = Child(gsv, section, key);
  return n != nullptr ? TextOf(gsv, n, 1) : otherwise;
}

bool IsInteger(uint8_t type) { return (type & 0xF0) == kSdbSigned || (type & 0xF0) == kSdbUnsigned; }
uint8_t KindOf(const SdbField* f) { return f->type & 0x0F; }
uint8_t DataType(const SdbField* f) { return f->type & 0xF0; }

// Width of worm and external values by data type.
int16_t ValueWidth(uint8_t type) {
  // Text has no fixed width and gives 0; the other types get the one width, or the largest, that
  // SdbDescComplete accepts for them.
  switch (type) {
    case kSdbSigned:
    case kSdbUnsigned:
    case kSdbDate:
    case kSdbXdate:
      return 4;
    case kSdbFloat:
      return 8;
    default:
      return 0;
  }
}

// The new field goes to the end of the table's list, and that order later settles its record
// position and number. Once linked it belongs to the descriptor, so a caller that fails afterwards
// just returns and leaves it to SdbDescFree.
SdbField* NewField(Gsv* gsv, SdbDataTable* table, const char* name, uint8_t kind, uint8_t type, int width) {
  auto* f = NewRecord<SdbField>(gsv);
  if (f == nullptr) return nullptr;
  f->name = CopyText(gsv, name);
  if (f->name == nullptr) {
    FreeIf(gsv, f);
    return nullptr;
  }
  f->type = static_cast<uint8_t>(kind | type);
  f->width = static_cast<int16_t>(width);
  f->table = table;
  // -1 means none, since 0 is a valid field number and a valid file number.
  f->number = f->of = f->sz = f->fn = f->rn = f->ix = f->mi = f->mx = f->target = f->var_file = -1;
  SdbField** at = &table->fields;
  while (*at != nullptr) at = &(*at)->next;
  *at = f;
  return f;
}

// Looks through every data table linked so far, not just one, and takes the first match under
// fold_compare. ReadField uses it to keep names unique across the descriptor, and the auxiliary
// lookup uses it to find partners declared in another table.
SdbField* FindField(Gsv* gsv, SdbDesc* desc, const char* name) {
  for (SdbDataTable* t = desc->tables; t != nullptr; t = t->next) {
    for (SdbField* f = t->fields; f != nullptr; f = f->next) {
      if (gsv->lng.fold_compare(gsv, f->name, name) == 0) return f;
    }
  }
  return nullptr;
}

int NoMemory(Gsv* gsv) { return MSG_push(gsv, kMsgError, kMsgSdbNoMemory), kMsgSdbNoMemory; }

// Binds a driver text for the descriptor, a data table or a field.
int Bind(Gsv* gsv, const char* text, Driver** out) {
  // A missing or empty driver text is not an error: `out` keeps the null it was created with.
  if (text == nullptr || *text == 0) return 0;
  return SdbfieldAttach(gsv, text, out);
}

int ReadField(Gsv* gsv, SdbTable* table, SdbDesc* desc, SdbDataTable* dt, CdbNode* section, CdbNode* node) {
  // Turns the key back into a storage kind: kKeyFixwidth is 18, and 18 - 17 + 1 gives 2,
  // kSdbFixwidth.
  const uint8_t kind = static_cast<uint8_t>(node->key - kKeyConstant + 1);
  const char* name = TextOf(gsv, node, 1);
  if (name == nullptr) name = "";
  if (FindField(gsv, desc, name) != nullptr) return MSG_push(gsv, kMsgError, kMsgSdbFieldTwice, name), -2;
  uint8_t flags = 0;
  if (YesNo(gsv, node, kKeyIndexed, false)) flags |= kSdbIndexed;
  if (YesNo(gsv, node, kKeyCaseSensitive, false)) flags |= kSdbCaseSensitive;
  if (YesNo(gsv, node, kKeyHexdata, false)) flags |= kSdbHexdata;
  if (YesNo(gsv, node, kKeyNocache, false)) flags |= kSdbNocache;
  if (YesNo(gsv, node, kKeyMinmax, false)) {
    // The _MI and _MX partners that SdbAuxField makes are worm fields, and worm fields need a
    // packed descriptor, so minmax needs one too.
    if (!(desc->flags & kSdbDescPacked)) return MSG_push(gsv, kMsgError, kMsgSdbMinmaxPlain, name), -2;
    flags |= kSdbMinmax;
  }
  const bool packed = (desc->flags & kSdbDescPacked) != 0;
  SdbField* f = nullptr;
  switch (kind) {
    case kSdbConstant: {
      const uint8_t type = static_cast<uint8_t>(CDB_value(gsv, node, 2));
      const char* text = TextOf(gsv, node, 3);
      if (text == nullptr) text = "";
      // Text counts its closing zero byte, so "abc" is 4 bytes wide; float takes 8, dates and
      // integers take 4.
      int width = type == kSdbText ? static_cast<int>(std::strlen(text)) + 1 : type == kSdbFloat ? 8 : 4;
      f = NewField(gsv, dt, name, kind, type, width);
      if (f == nullptr) return NoMemory(gsv);
      f->value =
          static_cast<uint8_t*>(HEAP_alloc(gsv, gsv->heap, static_cast<size_t>(width), kColourDescriptor));
      if (f->value == nullptr) return NoMemory(gsv);
      if (type == kSdbText) {
        std::memcpy(f->value, text, static_cast<size_t>(width));
      } else if (type == kSdbDate || type == kSdbXdate) {
        EngTime t = 0;
        LongTime lt = 0;
        // The two date types have their own parsers, but both results are stored as 4-byte
        // integers, like the integer constants.
        int r = type == kSdbDate ? DATE_parse(gsv, text, &t) : DATE_parseabs(gsv, text, &lt);
        if (r != 0) return MSG_push(gsv, kMsgError, kMsgSdbConstDate, text), -2;
        SdbPutInt(f->value, type == kSdbDate ? static_cast<int32_t>(t) : lt, 4, 1);
      } else if (type == kSdbFloat) {
        NumValue v{};
        NUM_parse(gsv, text, &v);
        std::memcpy(f->value, v.b, 8);
      } else {
        SdbPutInt(f->value, STR_atol(text), 4, type == kSdbUnsigned);
      }
      break;
    }
    case kSdbFixwidth:
      f = NewField(gsv, dt, name, kind, static_cast<uint8_t>(CDB_value(gsv, node, 3)),
                   static_cast<int>(CDB_value(gsv, node, 2)));
      break;
    case kSdbVarwidth: {
      const char* file = TextOf(gsv, node, 2);
      // Three characters and the zero byte just fill `file[4]`; without this check the strcpy
      // below would run past it.
      if (file == nullptr || std::strlen(file) > kSdbNameMax) {
        return MSG_push(gsv, kMsgError, kMsgSdbNameLong, file != nullptr ? file : ""), kMsgSdbNameLong;
      }
      f = NewField(gsv, dt, name, kind, kSdbText, 0);
      if (f == nullptr) return NoMemory(gsv);
      std::strcpy(f->file, file);
      f->offset = static_cast<uint32_t>(NumberOr(gsv, node, kKeyOffset, 0));
      f->max_file_size = static_cast<uint32_t>(NumberOr(gsv, node, kKeyMaxFileSize, 0));
      // Priority falls through three levels: the field's own, its data table's, the descriptor's.
      // With MEDIUM on the descriptor and HIGH on the table, a varwidth field without a priority
      // gets 3.
      f->priority = static_cast<uint8_t>(NumberOr(gsv, node, kKeyPriority, dt->priority));
      // In a packed descriptor the file is a container member unless the field's own `packed` key
      // turns that off; in an unpacked one the key has no effect.
      if (packed && YesNo(gsv, node, kKeyPacked, true)) f->member = kSdbMember;
      if (YesNo(gsv, node, kKeyNofast, false)) flags |= kSdbNofast;
      break;
    }
    case kSdbDispatch:
      f = NewField(gsv, dt, name, kind, kSdbText, 0);
      if (f == nullptr) return NoMemory(gsv);
      f->offset = static_cast<uint32_t>(NumberOr(gsv, node, kKeyOffset, 0));
      f->priority = static_cast<uint8_t>(NumberOr(gsv, node, kKeyPriority, dt->priority));
      break;
    case kSdbCompound:
      f = NewField(gsv, dt, name, kind, kSdbText, 0);
      // Not copied: the pointer is good only as long as desc->tree, which is why SdbDescRead keeps
      // the tree with the descriptor.
      if (f != nullptr) f->compound = node;
      break;
    case kSdbIndirect:
      f = NewField(gsv, dt, name, kind, kSdbText, 0);
      if (f == nullptr) return NoMemory(gsv);
      // The target may be declared further down or in a later table, so only its name is kept
      // here; SdbDescNumber turns it into a number and takes over its data type and width.
      f->target_name = CopyText(gsv, TextOf(gsv, node, 2));
      if (f->target_name == nullptr) return NoMemory(gsv);
      break;
    case kSdbAutoval:
      f = NewField(gsv, dt, name, kind, kSdbText, 0);
      if (f != nullptr) f->path_kind = static_cast<int32_t>(CDB_value(gsv, node, 2));
      break;
    case kSdbWorm: {
      if (!packed) return MSG_push(gsv, kMsgError, kMsgSdbWormPlain, name), -2;
      const uint8_t type = static_cast<uint8_t>(CDB_value(gsv, node, 2));
      f = NewField(gsv, dt, name, kind, type, ValueWidth(type));
      break;
    }
    case kSdbExternal: {
      const uint8_t type = static_cast<uint8_t>(CDB_value(gsv, node, 2));
      f = NewField(gsv, dt, name, kind, type, ValueWidth(type));
      if (f == nullptr) return NoMemory(gsv);
      // The field's own driver, else its data table's, else the descriptor's.
      const char* text = TextOr(gsv, node, kKeyDriverSpec, TextOr(gsv, section, kKeyDriverSpec, nullptr));
      // Arguments are looked up separately from the driver text, so a field may name its own
      // driver and still inherit the arguments of its table or of the descriptor. Both must be
      // found at some level.
      const char* args = TextOr(gsv, node, kKeyDriverArgs, TextOr(gsv, section, kKeyDriverArgs, nullptr));
      CdbNode* top = CDB_root(section);
      CdbNode* descriptor = top != nullptr ? CDB_find(gsv, top, "descriptor", 0) : nullptr;
      if (text == nullptr && descriptor != nullptr) text = TextOr(gsv, descriptor, kKeyDriverSpec, nullptr);
      if (args == nullptr && descriptor != nullptr) args = TextOr(gsv, descriptor, kKeyDriverArgs, nullptr);
      if (text == nullptr) return MSG_push(gsv, kMsgError, kMsgSdbNoDriver, "driver-spec", name), -2;
      if (args == nullptr) return MSG_push(gsv, kMsgError, kMsgSdbNoDriver, "driver-args", name), -2;
      if (SdbfieldAttach(gsv, text, &f->driver) != 0) return -2;
      f->driver_args = CopyText(gsv, args);
      if (f->driver_args == nullptr) return NoMemory(gsv);
      break;
    }
    default:
      return 0;
  }
  (void)table;
  if (f == nullptr) return NoMemory(gsv);
  f->flags = flags;
  return 0;
}

bool IsFieldKey(int32_t key) { return key >= kKeyConstant && key <= kKeyWorm; }

}  // namespace

int SdbfieldAttach(Gsv* gsv, const char* driver_text, Driver** out) {
  return DRV_attach(gsv, driver_text, "SDBFIELD", kFieldEntries, out);
}

// Takes the entries in list order, and only those that are marked kCdbSet and have a field key;
// other keys of the section, such as `offset`, are read by SdbDescRead. The first failure stops
// the table and leaves the earlier fields linked.
int SdbDataTableRead(Gsv* gsv, SdbTable* table, SdbDesc* desc, SdbDataTable* dt, CdbNode* section) {
  for (CdbNode* c = section->child; c != nullptr; c = c->next) {
    if (!(c->flags & kCdbSet) || !IsFieldKey(c->key)) continue;
    int r = ReadField(gsv, table, desc, dt, section, c);
    if (r != 0) return r;
  }
  return 0;
}

// Copes with null and with a half-built descriptor. Each `next` is saved before its record is
// freed. The compound pointers of the fields are not freed one by one: they point into the tree,
// which goes in one piece near the end.
void SdbDescFree(Gsv* gsv, SdbDesc* desc) {
  if (desc == nullptr) return;
  for (SdbDataTable* t = desc->tables; t != nullptr;) {
    for (SdbField* f = t->fields; f != nullptr;) {
      SdbField* next = f->next;
      if (f->driver != nullptr) DRV_detach(gsv, f->driver);
      FreeIf(gsv, f->name);
      FreeIf(gsv, f->target_name);
      FreeIf(gsv, f->driver_args);
      FreeIf(gsv, f->value);
      FreeIf(gsv, f);
      f = next;
    }
    SdbDataTable* next = t->next;
    if (t->driver != nullptr) DRV_detach(gsv, t->driver);
    FreeIf(gsv, t->driver_args);
    FreeIf(gsv, t);
    t = next;
  }
  if (desc->driver != nullptr) DRV_detach(gsv, desc->driver);
  FreeIf(gsv, desc->driver_args);
  FreeIf(gsv, desc->slots);
  if (desc->tree != nullptr) CDB_free(gsv, desc->tree);
  FreeIf(gsv, desc);
}

// Has two good outcomes. A file with `instance-of` gives 1 and the name of the descriptor it
// refers to, with table->desc left alone. A full layout gives 0 with table->desc filled, still
// without the partners that SdbDescComplete adds and the numbers that SdbDescNumber hands out.
// Failures are negative.
int SdbDescRead(Gsv* gsv, SdbTable* table, char* instance_name, size_t size) {
  CdbNode* root = nullptr;
  CdbNode* section = nullptr;
  if (CDB_read(gsv, &root, table->path, kMsgSdbDescRead, kDescriptorFile, &section, "descriptor") != 0) {
    return MSG_push(gsv, kMsgError, kMsgSdbDescRead), -2;
  }
  if (CdbNode* inst = Child(gsv, section, kKeyInstanceOf); inst != nullptr) {
    // An instance takes its layout from the descriptor it names, so these keys, which would shape
    // a layout of its own, are refused beside `instance-of`.
    const int32_t mixed[] = {kKeyDataTable, kKeyPriority, kKeyPacked, kKeyCollection, kKeyEncrypt};
    for (int32_t key : mixed) {
      if (Has(gsv, section, key)) {
        CDB_free(gsv, root);
        return MSG_push(gsv, kMsgError, kMsgSdbInstanceMix), kMsgSdbInstanceMix;
      }
    }
    const char* name = TextOf(gsv, inst, 1);
    // Copied out before the tree is freed, because `name` was read from it.
    STR_copy(gsv, instance_name, name != nullptr ? name : "", size);
    CDB_free(gsv, root);
    return 1;
  }
  auto* desc = NewRecord<SdbDesc>(gsv);
  if (desc == nullptr) {
    CDB_free(gsv, root);
    return NoMemory(gsv);
  }
  // The descriptor is hooked to the tree and the table before its keys are read. Later error
  // returns therefore free nothing here: the partial descriptor stays reachable through
  // table->desc for SdbDescFree.
  desc->tree = root;
  desc->owner = table;
  table->desc = desc;
  desc->priority = static_cast<int16_t>(NumberOr(gsv, section, kKeyPriority, 0));
  // Packed is the default. It decides much of what follows: whether files can be container
  // members, whether worm and minmax are allowed, and whether the `$$f` table is added.
  if (YesNo(gsv, section, kKeyPacked, true)) desc->flags |= kSdbDescPacked;
  if (YesNo(gsv, section, kKeyCollection, false)) desc->flags |= kSdbDescCollection;
  if (YesNo(gsv, section, kKeyEncrypt, false)) desc->flags |= kSdbDescScrambled;
  if (Bind(gsv, TextOr(gsv, section, kKeyDriverSpec, nullptr), &desc->driver) != 0) return -2;
  if (const char* args = TextOr(gsv, section, kKeyDriverArgs, nullptr); args != nullptr) {
    desc->driver_args = CopyText(gsv, args);
    if (desc->driver_args == nullptr) return NoMemory(gsv);
  }
  const bool packed = (desc->flags & kSdbDescPacked) != 0;
  SdbDataTable** tail = &desc->tables;
  for (CdbNode* s = CDB_findnext(gsv, section, nullptr, kKeyDataTable); s != nullptr;
       s = CDB_findnext(gsv, section, s, kKeyDataTable)) {
    const char* name = TextOf(gsv, s, 1);
    if (name == nullptr) name = "";
    if (std::strlen(name) > kSdbNameMax)
      return MSG_push(gsv, kMsgError, kMsgSdbNameLong, name), kMsgSdbNameLong;
    auto* dt = NewRecord<SdbDataTable>(gsv);
    if (dt == nullptr) return NoMemory(gsv);
    *tail = dt;
    // Tables keep the order of the file, which becomes their numbering. Each is linked before its
    // keys are read, so a failure below cannot lose it.
    tail = &dt->next;
    std::strcpy(dt->name, name);
    dt->offset = static_cast<uint32_t>(NumberOr(gsv, s, kKeyOffset, 0));
    dt->max_file_size = static_cast<uint32_t>(NumberOr(gsv, s, kKeyMaxFileSize, 0));
    dt->priority = static_cast<uint8_t>(NumberOr(gsv, s, kKeyPriority, desc->priority));
    if (packed && YesNo(gsv, s, kKeyPacked, true)) dt->flags |= kSdbMember;
    if (Bind(gsv, TextOr(gsv, s, kKeyDriverSpec, nullptr), &dt->driver) != 0) return -2;
    if (const char* args = TextOr(gsv, s, kKeyDriverArgs, nullptr); args != nullptr) {
      dt->driver_args = CopyText(gsv, args);
      if (dt->driver_args == nullptr) return NoMemory(gsv);
    }
    dt->num_records = static_cast<int32_t>(NumberOr(gsv, s, kKeyNumRecords, -1));
    dt->max_records = static_cast<int32_t>(NumberOr(gsv, s, kKeyMaxRecords, -1));
    // Of several data tables with the same name, at most one may leave out num-records. Two tables
    // `a` pass when either of them declares a count, in any order, and fail when neither does.
    if (dt->num_records < 0) {
      for (SdbDataTable* t = desc->tables; t != dt; t = t->next) {
        if (t->num_records < 0 && std::strcmp(t->name, dt->name) == 0) {
          return MSG_push(gsv, kMsgError, kMsgSdbNumRecords, name, "num-records"), kMsgSdbNumRecords;
        }
      }
    }
    int r = SdbDataTableRead(gsv, table, desc, dt, s);
    if (r != 0) return r == kMsgSdbNameLong || r == kMsgSdbNoMemory ? r : -2;
  }
  // Comes after the declared tables so that a declared _DDFLAG or _DDVALUE is seen.
  // SdbDescDataTable posts no message itself, so the memory message is added here.
  if (packed && SdbDescDataTable(gsv, table) != 0) return NoMemory(gsv);
  return 0;
}

int SdbDescDataTable(Gsv* gsv, SdbTable* table) {
  SdbDesc* desc = table->desc;
  auto* dt = NewRecord<SdbDataTable>(gsv);
  if (dt == nullptr) return -2;
  std::strcpy(dt->name, "$$f");
  dt->flags = kSdbMember;
  dt->priority = static_cast<uint8_t>(desc->priority);
  dt->num_records = dt->max_records = -1;
  // Placed in front of the declared tables so that SdbDescNumber gives it number 0 and its two
  // fields 0 and 1. SdbDescComplete then appends _DDVALUE_OF and _DDVALUE_SZ, unless they are
  // declared elsewhere, which makes a record of 1 + 4 + 2 = 7 bytes.
  dt->next = desc->tables;
  desc->tables = dt;
  desc->flags |= kSdbDescData;
  // A declared field of either name stays where it is; numbering then
  // finds the pair out of place.
  if (FindField(gsv, desc, "_DDFLAG") == nullptr) {
    SdbField* flag = NewField(gsv, dt, "_DDFLAG", kSdbFixwidth, kSdbUnsigned, 1);
    if (flag == nullptr) return -2;
    flag->flags = kSdbHexdata;
  }
  if (FindField(gsv, desc, "_DDVALUE") == nullptr) {
    SdbField* value = NewField(gsv, dt, "_DDVALUE", kSdbVarwidth, kSdbText, 0);
    if (value == nullptr) return -2;
    std::strcpy(value->file, "$$v");
    value->member = kSdbMember;
    value->priority = dt->priority;
  }
  return 0;
}

// Picks the default file limit by the width of the offset field, always below what that width can
// count: 2 bytes reach 65535, the limit is 0x5FFF = 24575. With 4 bytes, a table opened with
// kSdbSeparate gets a much higher limit. A descriptor-only table at width 4, and widths outside 1
// to 4, give 0.
uint32_t SdbMaxFileSize(Gsv*, SdbTable* table, int offset_width) {
  switch (offset_width) {
    case 1:
      return 111;
    case 2:
      return 0x5FFF;
    case 3:
      return 0x7FDFFF;
    case 4:
      if (table->flags & kSdbDescOnly) return 0;
      return (table->flags & kSdbSeparate) ? 0x7FFFDFFF : 0x03FFDFFF;
    default:
      return 0;
  }
}

// Finds or makes the partner field named after `field` and a suffix. A declared field wins, in
// whatever table it stands and with its own width, as long as its data type suits the use;
// otherwise a new one is appended to `data`. For `body`, kind 3 gives `body_OF`, unsigned and 4
// bytes wide.
int SdbAuxField(Gsv* gsv, SdbTable* table, SdbDataTable* data, SdbField* field, int suffix_kind,
                SdbField** out) {
  *out = nullptr;
  if (suffix_kind < 0 || suffix_kind > kAuxMax) return -2;
  SdbDesc* desc = table->desc;
  char name[kSdbAuxNameMax + 1];
  std::snprintf(name, sizeof name, "%s_%s", field->name, kAuxSuffix[suffix_kind]);
  SdbField* found = nullptr;
  // In a collection the field SrkQgwKey, if there is one, stands in for the _FN partner of each
  // dispatch field. AuxNumber repeats this order of lookup; the two must stay alike, or the stored
  // number would belong to another field than the one checked here.
  if (suffix_kind == 2 && (desc->flags & kSdbDescCollection)) found = FindField(gsv, desc, "SrkQgwKey");
  if (found == nullptr) found = FindField(gsv, desc, name);
  if (found != nullptr) {
    bool ok;
    switch (suffix_kind) {
      case 2: {
        const uint8_t k = KindOf(found);
        ok = DataType(found) == kSdbText && (k == kSdbConstant || k == kSdbFixwidth || k == kSdbVarwidth ||
                                             k == kSdbAutoval || k == kSdbWorm);
        break;
      }
      case 7:
      case 8:
        // A declared _MI or _MX partner must share the field's data type; its width is not
        // compared.
        ok = DataType(found) == DataType(field);
        break;
      default:
        ok = IsInteger(found->type);
    }
    if (!ok) return MSG_push(gsv, kMsgError, kMsgSdbAuxType, table->name, found->name), -2;
    *out = found;
    return 0;
  }
  SdbField* made;
  switch (suffix_kind) {
    case 2:
      made = NewField(gsv, data, name, kSdbFixwidth, kSdbText, 16);
      break;
    case 4:
      made = NewField(gsv, data, name, kSdbFixwidth, kSdbUnsigned, 2);
      break;
    case 5:
    case 6:
      made = NewField(gsv, data, name, kSdbFixwidth, kSdbUnsigned, 3);
      break;
    case 7:
    case 8:
      // Has the type and width of the field but is a worm field, so it adds no bytes to the
      // record.
      made = NewField(gsv, data, name, kSdbWorm, DataType(field), field->width);
      break;
    default:
      made = NewField(gsv, data, name, kSdbFixwidth, kSdbUnsigned, 4);
  }
  if (made == nullptr) return NoMemory(gsv), -2;
  *out = made;
  return 0;
}

// Run it once on a freshly read descriptor: it adds field widths to record_length, so a second run
// would add them again. Partners appended to the table land behind the current field, so this same
// loop reaches them and gives them positions. A 4-byte fixwidth field followed by varwidth `body`
// ends with body_OF at 4, body_SZ at 8 and a record of 10 bytes.
int SdbDescComplete(Gsv* gsv, SdbTable* table) {
  SdbDesc* desc = table->desc;
  for (SdbDataTable* dt = desc->tables; dt != nullptr; dt = dt->next) {
    for (SdbField* f = dt->fields; f != nullptr; f = f->next) {
      const uint8_t kind = KindOf(f);
      SdbField* aux;
      if (f->flags & kSdbIndexed) {
        bool first = dt->fields == f;
        bool second = dt->fields->next == f && KindOf(dt->fields) == kSdbIndirect;
        // An indexed field must be the last of its table, and either the only field or the second
        // one behind an indirect field. The test has to come before the partners are appended,
        // since they would make f->next non-null.
        if (f->next != nullptr || !(first || second))
          return MSG_push(gsv, kMsgError, kMsgSdbIndexed, f->name), -2;
        if (kind != kSdbIndirect && SdbAuxField(gsv, table, dt, f, 5, &aux) != 0) return -2;
      }
      if ((f->flags & kSdbMinmax) && kind != kSdbIndirect) {
        if (SdbAuxField(gsv, table, dt, f, 7, &aux) != 0 || SdbAuxField(gsv, table, dt, f, 8, &aux) != 0)
          return -2;
      }
      if (kind == kSdbFixwidth) {
        if (f->width <= 0) return MSG_push(gsv, kMsgError, kMsgSdbWidth, table->name, f->name, f->width), -2;
        f->position = static_cast<int16_t>(dt->record_length);
        dt->record_length = static_cast<uint16_t>(dt->record_length + f->width);
      } else if (kind == kSdbVarwidth) {
        SdbField* of;
        if (SdbAuxField(gsv, table, dt, f, 3, &of) != 0 || SdbAuxField(gsv, table, dt, f, 4, &aux) != 0)
          return -2;
        // A declared limit other than 0 is kept. Otherwise the offset partner decides: one
        // declared with 2 bytes caps the file at 24575, while one made above has 4 bytes.
        if (f->max_file_size == 0) f->max_file_size = SdbMaxFileSize(gsv, table, of->width);
      } else if (kind == kSdbDispatch) {
        for (int k : {0, 1, 2}) {
          if (SdbAuxField(gsv, table, dt, f, k, &aux) != 0) return -2;
        }
      } else if (kind == kSdbIndirect) {
        if (SdbAuxField(gsv, table, dt, f, 6, &aux) != 0) return -2;
        // The index and minmax marks move to the _RN partner. If that was just appended, the loop
        // meets it next; as second field behind an indirect one it passes the indexed test and
        // gets an _IX partner of its own.
        aux->flags |= f->flags & (kSdbIndexed | kSdbMinmax);
        f->flags &= static_cast<uint8_t>(~(kSdbIndexed | kSdbMinmax));
      }
      const uint8_t type = DataType(f);
      bool width_ok = true;
      // The other kinds are left out: ReadField creates them as text of width 0, and an indirect
      // field gets its real type and width only in SdbDescNumber.
      if (kind == kSdbFixwidth || kind == kSdbConstant || kind == kSdbWorm || kind == kSdbExternal) {
        if (type == kSdbDate || type == kSdbXdate) width_ok = f->width == 4;
        if (type == kSdbFloat) width_ok = f->width == 8;
        if (IsInteger(type)) width_ok = f->width >= 1 && f->width <= 4;
      }
      if (!width_ok) return MSG_push(gsv, kMsgError, kMsgSdbWidth, table->name, f->name, f->width), -2;
    }
    if (dt->fields == nullptr) return MSG_push(gsv, kMsgError, kMsgSdbNoFields, table->name, dt->name), -2;
    // Only fixwidth fields add to the record, so a table of nothing but constants, for instance,
    // arrives here with length 0 and is refused.
    if (dt->record_length == 0)
      return MSG_push(gsv, kMsgError, kMsgSdbEmptyRecord, table->name, dt->name), -2;
  }
  return 0;
}

namespace {

int32_t AuxNumber(Gsv* gsv, SdbDesc* desc, const SdbField* f, const char* suffix) {
  char name[kSdbAuxNameMax + 1];
  std::snprintf(name, sizeof name, "%s_%s", f->name, suffix);
  SdbField* aux = nullptr;
  if (std::strcmp(suffix, "FN") == 0 && (desc->flags & kSdbDescCollection))
    aux = FindField(gsv, desc, "SrkQgwKey");
  if (aux == nullptr) aux = FindField(gsv, desc, name);
  return aux != nullptr ? aux->number : -1;
}

}  // namespace

// Works in three passes: hand out numbers, fill the slots, then resolve names to numbers. A
// partner or target can stand later than the field that refers to it, so all numbers must exist
// before the last pass. Run it after SdbDescComplete, or partners that still have to be made come
// out as -1.
int SdbDescNumber(Gsv* gsv, SdbTable* table) {
  SdbDesc* desc = table->desc;
  int32_t tables = 0, fields = 0, vars = 0;
  for (SdbDataTable* dt = desc->tables; dt != nullptr; dt = dt->next) {
    dt->number = tables++;
    for (SdbField* f = dt->fields; f != nullptr; f = f->next) {
      f->number = fields++;
      // Counts varwidth fields across all tables; the number is the index into the open table's
      // var_handles.
      if (KindOf(f) == kSdbVarwidth) f->var_file = vars++;
    }
  }
  desc->table_count = tables;
  desc->field_count = fields;
  desc->var_count = vars;
  // An array from an earlier run is dropped first, so numbering the same descriptor again does not
  // leak it.
  FreeIf(gsv, desc->slots);
  desc->slots = static_cast<SdbFieldSlot*>(
      HEAP_alloc(gsv, gsv->heap, sizeof(SdbFieldSlot) * static_cast<size_t>(fields > 0 ? fields : 1),
                 kColourDescriptor));
  if (desc->slots == nullptr) return NoMemory(gsv), -2;
  for (SdbDataTable* dt = desc->tables; dt != nullptr; dt = dt->next) {
    for (SdbField* f = dt->fields; f != nullptr; f = f->next) desc->slots[f->number] = SdbFieldSlot{dt, f};
  }
  if (desc->flags & kSdbDescData) {
    // The `$$f` table is given one row per field of the descriptor, its own included: with its
    // usual four fields and one declared fixwidth field, both counts become 5.
    desc->tables->num_records = desc->tables->max_records = fields;
    if (fields < 2 || std::strcmp(desc->slots[0].field->name, "_DDFLAG") != 0 ||
        std::strcmp(desc->slots[1].field->name, "_DDVALUE") != 0) {
      return MSG_push(gsv, kMsgError, kMsgSdbDataFields), -2;
    }
  }
  for (int32_t i = 0; i < fields; i++) {
    SdbField* f = desc->slots[i].field;
    switch (KindOf(f)) {
      case kSdbVarwidth:
        f->of = AuxNumber(gsv, desc, f, "OF");
        f->sz = AuxNumber(gsv, desc, f, "SZ");
        break;
      case kSdbDispatch:
        f->of = AuxNumber(gsv, desc, f, "OF");
        f->sz = AuxNumber(gsv, desc, f, "SZ");
        f->fn = AuxNumber(gsv, desc, f, "FN");
        break;
      case kSdbIndirect: {
        f->rn = AuxNumber(gsv, desc, f, "RN");
        SdbField* target = FindField(gsv, desc, f->target_name);
        if (target == nullptr) {
          MSG_push(gsv, kMsgError, kMsgSdbNoField, table->name, f->target_name);
          return MSG_push(gsv, kMsgError, kMsgSdbTarget, f->name), -2;
        }
        f->target = target->number;
        // The kind stays indirect and only the data type comes from the target: a target of type
        // 0x22, fixwidth unsigned, makes this field 0x26, with the target's width.
        f->type = static_cast<uint8_t>(kSdbIndirect | DataType(target));
        f->width = target->width;
        break;
      }
      default:
        break;
    }
    if ((f->flags & kSdbIndexed) && KindOf(f) != kSdbIndirect) f->ix = AuxNumber(gsv, desc, f, "IX");
    if ((f->flags & kSdbMinmax) && KindOf(f) != kSdbIndirect) {
      f->mi = AuxNumber(gsv, desc, f, "MI");
      f->mx = AuxNumber(gsv, desc, f, "MX");
    }
  }
  return 0;
}

int SdbWriteInstance(Gsv* gsv, const char* path, const char* desc_name, int standard) {
  char name[kPathMax];
  // The standard prefix `srk10.` takes 6 of the 15 characters, which leaves 9 for desc_name.
  if (standard) {
    // At most 15 characters; a longer name is refused, not cut.
    if (std::snprintf(name, sizeof name, "%s.%s", kSdbStandardStem, desc_name) > 15) {
      return MSG_push(gsv, kMsgError, kMsgSdbInstanceOpen, path), -2;
    }
  } else if (std::strlen(desc_name) < sizeof name) {
    std::strcpy(name, desc_name);
  } else {
    return MSG_push(gsv, kMsgError, kMsgSdbInstanceOpen, path), -2;
  }
  // Written beside the target and renamed over it, so a reader never sees
  // half a descriptor.
  std::string temp = std::string(path) + "." + std::to_string(getpid()) + ".tmp";
  OutWriter* w = nullptr;
  if (temp.size() >= kPathMax || IO_openout(gsv, &w, temp.c_str(), 0) != 0) {
    return MSG_push(gsv, kMsgError, kMsgSdbInstanceOpen, path), -2;
  }
  char when[64] = "";
  DATE_tostr(gsv, kInstanceDate, TIME_now(gsv), when, sizeof when);
  // Results are gathered instead of tested one at a time, so the writer is closed whatever fails.
  // The close has to come before the rename, and its own failure counts too, since buffered text
  // may only be written out then.
  int bad = OUT_printf(gsv, w, "# %s - created by %s - %s\n", IO_basename(path), ENG_progname(gsv), when);
  bad |= OUT_puts(gsv, w, kBanner);
  bad |= OUT_puts(gsv, w, "$control: 1");
  bad |= OUT_puts(gsv, w, "descriptor:");
  bad |= OUT_puts(gsv, w, "{");
  bad |= OUT_printf(gsv, w, "  instance-of: %s\n", name);
  bad |= OUT_puts(gsv, w, "}");
  bad |= OUT_puts(gsv, w, "$$");
  bad |= OUT_close(gsv, w);
  // The rename is tried only when all the text was written. After either failure the temporary
  // file is removed and the target stays as it was.
  if (bad != 0 || ::rename(temp.c_str(), path) != 0) {
    ::unlink(temp.c_str());
    return MSG_push(gsv, kMsgError, kMsgSdbInstanceOpen, path), -2;
  }
  ::chmod(path, 0644);
  return 0;
}

// A descriptor whose name begins with the table's directory is stored relative to it: table
// `/a/b/t` with descriptor `/a/b/d` has dir = 5 and stores `./d` behind the magic. Other names are
// stored as given. The subtraction needs IO_basename to return a pointer into table_path.
int SdbHeaderEncode(const char* table_path, const char* desc_name, uint8_t* header) {
  std::memset(header, 0, kSdbHeaderSize);
  const char* base = IO_basename(table_path);
  size_t dir = static_cast<size_t>(base - table_path);
  char text[kSdbHeaderSize + 8];
  if (dir > 0 && std::strncmp(desc_name, table_path, dir) == 0) {
    std::snprintf(text, sizeof text, "%s./%s", kSdbHeaderMagic, desc_name + dir);
  } else {
    std::snprintf(text, sizeof text, "%s%s", kSdbHeaderMagic, desc_name);
  }
  size_t n = std::strlen(text);
  // The text is at most 255 bytes, so a zero byte from the memset closes it, which SdbHeaderDecode
  // insists on. `text` is 8 bytes larger than the header, so a name that snprintf had to cut still
  // measures too long here.
  if (n >= kSdbHeaderSize) return -2;  // never cut
  std::memcpy(header, text, n);
  return 0;
}

// The name must end within the 251 bytes behind the magic and fit `size` with its zero byte;
// otherwise the result is -2 and `name` is not touched. A leading `./` is handed back as stored,
// so joining it to the table's directory is up to the caller.
int SdbHeaderDecode(const uint8_t* header, char* name, size_t size) {
  const size_t magic = sizeof kSdbHeaderMagic - 1;
  if (std::memcmp(header, kSdbHeaderMagic, magic) != 0) return -2;
  const auto* text = reinterpret_cast<const char*>(header + magic);
  size_t n = strnlen(text, kSdbHeaderSize - magic);
  if (n == kSdbHeaderSize - magic || n >= size) return -2;
  std::memcpy(name, text, n);
  name[n] = 0;
  return 0;
}
