/*
 * Wraps calls of the KV API so that callers work in native text while the API works in platform
 * text. On the way in, Wrap and WrapBack hand the arguments to CallWithPlatformText, which swaps
 * texts for temporary copies made by InText and PlatformCopy. On the way back, WrapBack runs a
 * callback that translates results through tr_to_native, in place or in an interned copy. Some
 * wrappers, where a type, a length or an id decides how an argument goes in, do the steps
 * themselves. Shared state is the allocation hook, plus per-thread storage for interned texts and
 * for the last text record.
 */
#include "webtool/common/tr_kvapi.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <tuple>
#include <unordered_set>

#include "platform/cairn/cairn_text.h"

namespace {

constexpr uint32_t kTranslateToPlatform = 0;
constexpr uint32_t kTranslateToNative = 1;
constexpr size_t kCDRecordBufferSize = 65536;
// The largest text whose platform copy (3 × n + 1) a 32-bit length can hold.
constexpr size_t kMaxTranslatedText = (UINT32_MAX - 1) / 3;

// Alloc reads this on whatever thread is translating, hence the atomic. Relaxed order covers the
// pointer alone: data the hook uses must be made visible to other threads by other means.
std::atomic<webtool::TranslationAllocHook> g_alloc_hook{nullptr};

using Buffer = std::unique_ptr<char[]>;

// The hook hears of the size before the allocation is tried, so also of one that fails. nothrow
// turns lack of memory into an empty Buffer, which the caller must test.
Buffer Alloc(size_t bytes) {
  if (webtool::TranslationAllocHook hook = g_alloc_hook.load(std::memory_order_relaxed)) hook(bytes);
  return Buffer(new (std::nothrow) char[bytes]);
}

// The length of the whole platform characters among the first `len` bytes
// of `text`: a character cut off at the end is left out.
size_t WholeCharacters(const char* text, size_t len) {
  const CairnCharSet* cs = CairnCharSetCurrent();
  size_t at = 0;
  while (at < len) {
    size_t size = cs->lead_size[static_cast<unsigned char>(text[at])];
    // A table entry of 0 counts as one byte, or the loop would never move on.
    if (size == 0) size = 1;
    if (at + size > len) break;
    at += size;
  }
  return at;
}

// A fresh platform copy of `len` bytes of native text, in *copy; its
// platform length in *out_len.
KVSTATUS PlatformCopy(const char* text, size_t len, Buffer* copy, uint32_t* out_len) {
  // Keeps the casts to uint32_t below from losing bits: at the limit of 1431655764 bytes the
  // capacity is 4294967293, just inside 32 bits.
  if (len > kMaxTranslatedText) return KV_ERR_TEXT_TOO_LONG;
  // Room for three platform bytes per native byte and a terminator, so 5 bytes get 16. InText and
  // tr_to_platform use the copy as a terminated string.
  const size_t capacity = 3 * len + 1;
  *copy = Alloc(capacity);
  if (!*copy) return KV_ERR_MEMORY;
  return KVTranslate(kTranslateToPlatform, static_cast<uint32_t>(len), text, static_cast<uint32_t>(capacity),
                     copy->get(), out_len);
}

// Step 1 of the family rule for one argument: a non-empty text is replaced
// by its platform copy, kept in *copy until the wrapper returns.
KVSTATUS InText(const char*& arg, Buffer* copy) {
  // A null or empty text stays the caller's own pointer, so the API can still tell the two apart.
  if (!arg || !*arg) return KV_OK;
  uint32_t len = 0;
  if (KVSTATUS st = PlatformCopy(arg, std::strlen(arg), copy, &len)) return st;
  arg = copy->get();
  return KV_OK;
}

// The family rule. The arguments at the positions In... (counted from 1)
// that hold a non-empty text go to `api` as platform copies, every other
// argument as it stands; the copies are freed before this returns. The API's
// result goes to *result; the status is that of the translations (the API is
// not called when one fails).
template <size_t... In, typename R, typename... P, typename... A>
KVSTATUS CallWithPlatformText(R* result, R (*api)(P...), A... args) {
  // The tuple holds the arguments as the API's own parameter types. InText takes a const char*&,
  // so each position in In... must be a const char* parameter of the API, or the code does not
  // compile. The caller's variables are not repointed.
  std::tuple<P...> call{args...};
  // One more than needed, because an array of length 0 is not allowed when In... is empty.
  Buffer copies[sizeof...(In) + 1];
  KVSTATUS status = KV_OK;
  // The comma fold runs left to right, and the conditional skips InText once a status is set, so
  // the first failure is the one reported. Wrap<2, 3> translates tuple elements 1 and 2 into
  // copies[0] and copies[1].
  size_t k = 0;
  ((status = status ? status : InText(std::get<In - 1>(call), &copies[k++])), ...);
  (void)k;
  if (status) return status;
  *result = std::apply(api, call);
  return KV_OK;
}

// A wrapper whose results need no translation.
template <size_t... In, typename... P, typename... A>
KVSTATUS Wrap(KVSTATUS (*api)(P...), A... args) {
  KVSTATUS result = KV_OK;
  // A failed translation returns here with the API not called, so output arguments stay as the
  // caller set them.
  if (KVSTATUS st = CallWithPlatformText<In...>(&result, api, args...)) return st;
  return result;
}

// A wrapper whose results `back` translates (step 4), given the API's status.
template <size_t... In, typename... P, typename Back, typename... A>
KVSTATUS WrapBack(KVSTATUS (*api)(P...), Back back, A... args) {
  KVSTATUS result = KV_OK;
  if (KVSTATUS st = CallWithPlatformText<In...>(&result, api, args...)) return st;
  // Runs whatever status the API returned, so a callback whose results count only on success must
  // be wrapped in OnSuccess. The platform copies are already freed at this point.
  back(result);
  return result;
}

// Step 4 only when the call returned 0.
template <typename Fn>
auto OnSuccess(Fn fn) {
  return [fn](KVSTATUS status) {
    if (status == KV_OK) fn();
  };
}

// A fixed text field of a record.
template <size_t N>
void NativeField(char (&field)[N]) {
  tr_to_native(field, N);
}

// A text the API points to, in its own memory. That memory is the API's
// (a design element's formula or alias) and must not change, so a text that
// reads differently in native form is kept as an interned copy of the
// calling thread, valid for the thread's life.
const char* NativePointer(const char* text) {
  if (!text || !*text) return text;
  const size_t len = std::strlen(text);
  bool plain = true;
  for (size_t i = 0; i < len && plain; ++i)
    plain = static_cast<unsigned char>(text[i]) >= 0x20 && static_cast<unsigned char>(text[i]) < 0x80;
  // Text made of bytes 0x20 to 0x7F comes back as the API's own pointer, so the result may live no
  // longer than the API's memory. A tab or line break is below 0x20 and sends the text through
  // translation.
  if (plain) return text;
  std::string copy(text, len);
  // The + 1 counts in the string's terminator. Without it tr_to_native would find none within the
  // capacity and drop the last byte.
  tr_to_native(copy.data(), copy.size() + 1);
  copy.resize(std::strlen(copy.c_str()));
  thread_local std::unordered_set<std::string> interned;
  // Elements of the set keep their address when it grows, so pointers handed out earlier stay
  // valid. An equal text finds the existing entry and adds nothing.
  return interned.insert(std::move(copy)).first->c_str();
}

// A text argument the API filled: its own length + 1 is its capacity.
void NativeArg(char* text) {
  if (text) tr_to_native(text, std::strlen(text) + 1);
}

// Getting and setting share this test. It takes the whole range between the two constants, so an
// id added inside it is treated as a text pointer.
bool IsDatabaseTextProperty(uint32_t id) { return id >= KV_DBPROP_SERVER && id <= KV_DBPROP_INHERIT; }

void NativeColumn(KVCOLUMNREC* rec) {
  NativeField(rec->item_name);
  rec->formula = NativePointer(rec->formula);
  NativeField(rec->title);
}

// The view, folder and form list records.
template <typename ListRec>
void NativeListRecord(ListRec* rec) {
  NativeField(rec->name);
  NativeField(rec->text2);
  NativeField(rec->text3);
}

}  // namespace

namespace webtool {

void SetTranslationAllocHook(TranslationAllocHook hook) {
  g_alloc_hook.store(hook, std::memory_order_relaxed);
}

}  // namespace webtool

char* tr_to_native(char* text, size_t capacity) {
  if (!text || !*text || capacity == 0) return text;
  size_t n = strnlen(text, capacity);
  if (n == capacity) --n;  // no terminator inside the field: keep room for one
  // A field of 4 filled by two two-byte characters gives n = 3 above and 2 here, so only the first
  // is translated and no half character reaches KVTranslate.
  n = WholeCharacters(text, n);
  Buffer temp = Alloc(n + 1);
  if (!temp) return text;
  uint32_t out_len = 0;
  if (KVTranslate(kTranslateToNative, static_cast<uint32_t>(n), text, static_cast<uint32_t>(n + 1),
                  temp.get(), &out_len) != KV_OK) {
    return text;
  }
  // A native text is never longer than its platform form.
  std::memcpy(text, temp.get(), out_len);
  text[out_len] = '\0';
  return text;
}

char* tr_to_platform(char* text, size_t capacity) {
  if (!text || !*text || capacity == 0) return text;
  const size_t n = strnlen(text, capacity);
  Buffer temp;
  uint32_t out_len = 0;
  if (PlatformCopy(text, n, &temp, &out_len) != KV_OK) return nullptr;
  // Unlike tr_to_native, this refuses rather than shortens, and text is untouched when it fails. A
  // capacity of 32 takes at most 31 platform bytes.
  if (static_cast<size_t>(out_len) + 1 > capacity) return nullptr;
  std::memcpy(text, temp.get(), out_len + 1);
  return text;
}

// --- attachments ---

KVSTATUS tr_KVAttachmentAttach(KVHANDLE doc, const char* path, const char* name, uint32_t reserved,
                               uint32_t no_compression) {
  // Positions count doc as 1, so 2 and 3 are path and name. They follow the API's parameter order
  // and have to change with it.
  return Wrap<2, 3>(KVAttachmentAttach, doc, path, name, reserved, no_compression);
}

KVSTATUS tr_KVAttachmentDelete(KVHANDLE doc, const char* name) {
  return Wrap<2>(KVAttachmentDelete, doc, name);
}

KVSTATUS tr_KVAttachmentExtract(KVHANDLE doc, const char* name, const char* path) {
  return Wrap<2, 3>(KVAttachmentExtract, doc, name, path);
}

KVSTATUS tr_KVAttachmentList(KVHANDLE doc, uint32_t mode, KVATTACHREC* rec) {
  // Any status but KV_OK leaves the record alone, so a native name left in it by an earlier call
  // is not translated again.
  return WrapBack<>(KVAttachmentList, OnSuccess([rec] { NativeField(rec->name); }), doc, mode, rec);
}

// --- composites ---

KVSTATUS tr_KVCompositeConvertDocument(KVHANDLE doc, uint32_t flags, const char* name, KVHANDLE* composite) {
  return Wrap<3>(KVCompositeConvertDocument, doc, flags, name, composite);
}

KVSTATUS tr_KVCompositeCopy(KVHANDLE composite, KVHANDLE doc, const char* name, uint32_t flags) {
  return Wrap<3>(KVCompositeCopy, composite, doc, name, flags);
}

KVSTATUS tr_KVCompositeCopySubset(KVHANDLE composite, uint32_t first, uint32_t last, KVHANDLE doc,
                                  const char* name, uint32_t flags) {
  return Wrap<5>(KVCompositeCopySubset, composite, first, last, doc, name, flags);
}

KVSTATUS tr_KVCompositeCreate(KVHANDLE doc, const char* name, KVHANDLE* composite) {
  return Wrap<2>(KVCompositeCreate, doc, name, composite);
}

KVSTATUS tr_KVCompositeListText(KVHANDLE composite, uint32_t first, uint32_t last, uint32_t flags,
                                uint32_t size, char* buffer, uint32_t* length) {
  // The status is not looked at here: a non-zero *length decides that there is text. The length is
  // measured again because the native text may be shorter than what the API counted.
  auto back = [=](KVSTATUS) {
    if (!length || *length == 0 || !buffer) return;
    tr_to_native(buffer, size);
    *length = static_cast<uint32_t>(std::strlen(buffer));
  };
  return WrapBack<>(KVCompositeListText, back, composite, first, last, flags, size, buffer, length);
}

KVSTATUS tr_KVCDRecordGetInfo(KVHANDLE composite, uint32_t index, uint32_t* kind, uint32_t* length) {
  // Both results pass through as the API gives them. For a KV_CD_TEXT record this length need not
  // match the one from tr_KVCDRecordGetPointer, which counts native bytes.
  return KVCDRecordGetInfo(composite, index, kind, length);
}

// For a KV_CD_TEXT record, rec->data is turned from the API's memory to a buffer of the calling
// thread. The next such record on that thread overwrites it, so the text must be used or copied
// before then. Other records keep the API's pointer and length.
KVSTATUS tr_KVCDRecordGetPointer(KVHANDLE composite, uint32_t index, uint32_t* kind, KVCDREC* rec) {
  KVSTATUS status = KVCDRecordGetPointer(composite, index, kind, rec);
  if (!kind || *kind != KV_CD_TEXT || !rec || rec->length == 0 || !rec->data) return status;
  thread_local char buffer[kCDRecordBufferSize];
  // The text is not terminated; take what fits the buffer, in whole characters.
  const char* text = static_cast<const char*>(rec->data);
  // A record of 70000 bytes is cut to 65535, and further back if that would split a character. The
  // byte kept free is for the terminator.
  size_t take = WholeCharacters(text, std::min<size_t>(rec->length, kCDRecordBufferSize - 1));
  uint32_t out_len = 0;
  KVTranslate(kTranslateToNative, static_cast<uint32_t>(take), text, kCDRecordBufferSize, buffer, &out_len);
  buffer[out_len] = '\0';
  rec->data = buffer;
  rec->length = out_len;
  return status;
}

// --- items ---

KVSTATUS tr_KVItemAppendTextList(KVHANDLE doc, const char* name, const char* text, uint32_t length,
                                 uint32_t flags) {
  Buffer name_copy, text_copy;
  if (KVSTATUS st = InText(name, &name_copy)) return st;
  // A length of 0 means that text is terminated: it is measured for the copy, but the API still
  // receives 0. A given length is replaced by the platform length, since the text may grow in
  // translation and the old count would cut it.
  if (text && *text) {
    uint32_t translated = 0;
    if (KVSTATUS st = PlatformCopy(text, length ? length : std::strlen(text), &text_copy, &translated))
      return st;
    text = text_copy.get();
    if (length) length = translated;
  }
  return KVItemAppendTextList(doc, name, text, length, flags);
}

KVSTATUS tr_KVItemCopy(KVHANDLE doc, const char* name, KVHANDLE from_doc) {
  return Wrap<2>(KVItemCopy, doc, name, from_doc);
}

KVSTATUS tr_KVItemDelete(KVHANDLE doc, const char* name) { return Wrap<2>(KVItemDelete, doc, name); }

KVSTATUS tr_KVItemFetch(KVHANDLE doc, const char* name, uint32_t size, uint32_t* length, uint32_t* type,
                        void* buffer) {
  auto back = OnSuccess([=] {
    // Only a text value is translated; the bytes of another type would be damaged by it. With a
    // null type the kind of value is unknown, and the buffer stays as the API filled it.
    if (!type || *type != KV_TYPE_TEXT || !buffer || size == 0) return;
    char* text = static_cast<char*>(buffer);
    tr_to_native(text, size);
    if (length) *length = static_cast<uint32_t>(std::strlen(text));
  });
  return WrapBack<2>(KVItemFetch, back, doc, name, size, length, type, buffer);
}

KVSTATUS tr_KVItemGetInfo(KVHANDLE doc, const char* name, uint32_t* type, uint32_t* length, uint32_t* flags) {
  return Wrap<2>(KVItemGetInfo, doc, name, type, length, flags);
}

KVSTATUS tr_KVItemGetLength(KVHANDLE doc, const char* name, uint32_t type, uint32_t* length,
                            uint32_t* count) {
  return Wrap<2>(KVItemGetLength, doc, name, type, length, count);
}

KVSTATUS tr_KVItemGetPointer(KVHANDLE doc, const char* name, uint32_t reserved, uint32_t* length,
                             uint32_t* type, void* value) {
  auto back = OnSuccess([=] {
    // value is the address of a text pointer, not a buffer. The text behind it is rewritten in
    // place and the pointer does not change.
    if (!value || !type || *type != KV_TYPE_TEXT) return;
    // The API's text is the document's copy for this call; it may change.
    char* text = *static_cast<char**>(value);
    if (!text) return;
    NativeArg(text);
    if (length) *length = static_cast<uint32_t>(std::strlen(text));
  });
  return WrapBack<2>(KVItemGetPointer, back, doc, name, reserved, length, type, value);
}

KVSTATUS tr_KVItemList(KVHANDLE doc, uint32_t mode, uint32_t reserved, KVITEMREC* rec) {
  return WrapBack<>(KVItemList, OnSuccess([rec] { NativeField(rec->name); }), doc, mode, reserved, rec);
}

KVSTATUS tr_KVItemPut(KVHANDLE doc, const char* name, uint32_t flags, uint32_t length, uint32_t type,
                      const void* value, uint32_t reserved) {
  // Both copies must live until KVItemPut has returned. Values of other types go through with
  // pointer and length unchanged, and a length of 0 is handled as in tr_KVItemAppendTextList.
  Buffer name_copy, value_copy;
  if (KVSTATUS st = InText(name, &name_copy)) return st;
  const char* text = static_cast<const char*>(value);
  if (type == KV_TYPE_TEXT && text && *text) {
    uint32_t translated = 0;
    if (KVSTATUS st = PlatformCopy(text, length ? length : std::strlen(text), &value_copy, &translated))
      return st;
    value = value_copy.get();
    if (length) length = translated;
  }
  return KVItemPut(doc, name, flags, length, type, value, reserved);
}

// --- view indexes ---

KVSTATUS tr_KVIndexFTSearch(KVHANDLE index, const char* query, uint32_t flags, uint32_t sort,
                            uint32_t max_hits) {
  return Wrap<2>(KVIndexFTSearch, index, query, flags, sort, max_hits);
}

KVSTATUS tr_KVIndexGetProperty(KVHANDLE index, uint32_t id, void* out) {
  auto back = OnSuccess([=] {
    // For other ids out may not hold text, and the strlen in NativeArg could run past its end.
    if (id == KV_IXPROP_VIEW_NAME || id == KV_IXPROP_QUERY) NativeArg(static_cast<char*>(out));
  });
  return WrapBack<>(KVIndexGetProperty, back, index, id, out);
}

KVSTATUS tr_KVIndexGetViewPosition(KVHANDLE index, uint32_t size, char* position) {
  return WrapBack<>(KVIndexGetViewPosition, OnSuccess([=] { tr_to_native(position, size); }), index, size,
                    position);
}

KVSTATUS tr_KVIndexKeySearch(KVHANDLE index, uint32_t flags, KVKEY* key, uint32_t* note_id, uint32_t* count) {
  if (!key || key->type != KV_TYPE_TEXT) return KVIndexKeySearch(index, flags, key, note_id, count);
  const void* own = key->value;
  const char* text = static_cast<const char*>(own);
  Buffer copy;
  if (KVSTATUS st = InText(text, &copy)) return st;
  // The API takes the text through the key, so the caller's own key points at the copy during the
  // call. A failed translation has returned before this, with the key unchanged.
  key->value = text;
  KVSTATUS status = KVIndexKeySearch(index, flags, key, note_id, count);
  // Has to be undone before copy is freed on return, or the key would keep a dangling pointer.
  key->value = own;
  return status;
}

KVSTATUS tr_KVIndexListKey(KVHANDLE index, uint32_t mode, KVKEY* key) {
  auto back = OnSuccess([key] {
    if (!key || key->type != KV_TYPE_TEXT) return;
    // The text lies either in the key's own array, which can be translated in place, or in memory
    // the key merely points to, which NativePointer leaves unchanged.
    if (key->value == key->text) {
      NativeField(key->text);
    } else {
      key->value = NativePointer(static_cast<const char*>(key->value));
    }
  });
  return WrapBack<>(KVIndexListKey, back, index, mode, key);
}

KVSTATUS tr_KVIndexSearch(KVHANDLE index, const char* formula, uint32_t max_hits, uint32_t flags) {
  return Wrap<2>(KVIndexSearch, index, formula, max_hits, flags);
}

KVSTATUS tr_KVIndexSetProperty(KVHANDLE index, uint32_t id, intptr_t value) {
  // Only for this id is value taken as a pointer; following a plain number would read a wild
  // address. A null or empty query still reaches the API.
  if (id != KV_IXPROP_QUERY) return KVIndexSetProperty(index, id, value);
  const char* text = reinterpret_cast<const char*>(value);
  Buffer copy;
  if (KVSTATUS st = InText(text, &copy)) return st;
  return KVIndexSetProperty(index, id, reinterpret_cast<intptr_t>(text));
}

KVSTATUS tr_KVIndexSetViewPosition(KVHANDLE index, const char* position) {
  return Wrap<2>(KVIndexSetViewPosition, index, position);
}

KVSTATUS tr_KVColumnFetch(KVHANDLE index, uint32_t column, uint32_t reserved, KVCOLUMNREC* rec) {
  return WrapBack<>(KVColumnFetch, OnSuccess([rec] { NativeColumn(rec); }), index, column, reserved, rec);
}

KVSTATUS tr_KVColumnList(KVHANDLE index, uint32_t mode, uint32_t* column, uint32_t reserved,
                         KVCOLUMNREC* rec) {
  return WrapBack<>(KVColumnList, OnSuccess([rec] { NativeColumn(rec); }), index, mode, column, reserved,
                    rec);
}

KVSTATUS tr_KVViewcellFetch(KVHANDLE index, uint32_t column, uint32_t* type, uint32_t* length, char* buffer) {
  auto back = OnSuccess([=] {
    // A type of 0 is translated as text too. No buffer size is given, so NativeArg takes the
    // text's own length as the limit.
    if (!type || (*type != 0 && *type != KV_TYPE_TEXT) || !buffer) return;
    NativeArg(buffer);
    if (length) *length = static_cast<uint32_t>(std::strlen(buffer));
  });
  return WrapBack<>(KVViewcellFetch, back, index, column, type, length, buffer);
}

// --- design ---

KVSTATUS tr_KVSubformCopy(KVHANDLE from_db, uint32_t subform, KVHANDLE to_db, const char* name,
                          uint32_t* note_id) {
  return Wrap<4>(KVSubformCopy, from_db, subform, to_db, name, note_id);
}

KVSTATUS tr_KVSubformCreate(KVHANDLE db, KVSUBFORMREC* rec, uint32_t flags, uint32_t* note_id) {
  if (rec) {
    // Both names are tried on copies first, so a name that does not fit
    // leaves the record as it was.
    KVSUBFORMREC platform = *rec;
    if (!tr_to_platform(platform.name, sizeof platform.name) ||
        !tr_to_platform(platform.alias, sizeof platform.alias))
      return KV_ERR_TEXT_TOO_LONG;
    // The platform names go into the caller's own record and stay there after the return. A caller
    // that reuses the record has to set both names in native form again.
    std::memcpy(rec->name, platform.name, sizeof rec->name);
    std::memcpy(rec->alias, platform.alias, sizeof rec->alias);
  }
  return KVSubformCreate(db, rec, flags, note_id);
}

KVSTATUS tr_KVViewFetch(KVHANDLE db, uint32_t view, KVVIEWREC* rec) {
  auto back = OnSuccess([rec] {
    // These two may become pointers to interned copies, valid only while this thread lives; the
    // fixed fields below are overwritten in the record itself.
    rec->selection = NativePointer(rec->selection);
    rec->alias = NativePointer(rec->alias);
    NativeField(rec->name);
    NativeField(rec->text2);
    NativeField(rec->text3);
  });
  return WrapBack<>(KVViewFetch, back, db, view, rec);
}

KVSTATUS tr_KVViewList(KVHANDLE db, uint32_t mode, KVVIEWLISTREC* rec) {
  return WrapBack<>(KVViewList, OnSuccess([rec] { NativeListRecord(rec); }), db, mode, rec);
}

KVSTATUS tr_KVFolderList(KVHANDLE db, uint32_t mode, KVVIEWLISTREC* rec) {
  return WrapBack<>(KVFolderList, OnSuccess([rec] { NativeListRecord(rec); }), db, mode, rec);
}

KVSTATUS tr_KVFormList(KVHANDLE db, uint32_t mode, KVFORMLISTREC* rec) {
  return WrapBack<>(KVFormList, OnSuccess([rec] { NativeListRecord(rec); }), db, mode, rec);
}

KVSTATUS tr_KVFormFetch(KVHANDLE db, uint32_t form, KVFORMREC* rec) {
  auto back = OnSuccess([rec] {
    rec->alias = NativePointer(rec->alias);
    NativeField(rec->name);
    NativeField(rec->text2);
    NativeField(rec->text3);
  });
  return WrapBack<>(KVFormFetch, back, db, form, rec);
}

KVSTATUS tr_KVFieldFetch(KVHANDLE db, uint32_t form, const char* name, KVFIELDREC* rec) {
  return WrapBack<3>(KVFieldFetch, OnSuccess([rec] { NativeField(rec->name); }), db, form, name, rec);
}

KVSTATUS tr_KVFieldList(KVHANDLE db, uint32_t form, uint32_t mode, KVFIELDREC* rec) {
  return WrapBack<>(KVFieldList, OnSuccess([rec] { NativeField(rec->name); }), db, form, mode, rec);
}

uint32_t tr_KVViewLocateByName(KVHANDLE db, const char* name) {
  uint32_t note_id = 0;
  // Goes past Wrap, because the API returns a note id and Wrap would hand back a failed
  // translation's status as if it were one. Such a failure gives 0 here.
  if (CallWithPlatformText<2>(&note_id, KVViewLocateByName, db, name) != KV_OK) return 0;
  return note_id;
}

uint32_t tr_KVFormLocateByName(KVHANDLE db, const char* name) {
  uint32_t note_id = 0;
  if (CallWithPlatformText<2>(&note_id, KVFormLocateByName, db, name) != KV_OK) return 0;
  return note_id;
}

uint32_t tr_KVTextListFetch(const void* list, uint32_t index, uint32_t size, char* buffer) {
  uint32_t length = KVTextListFetch(list, index, size, buffer);
  if (length == 0 || !buffer || size == 0 || !*buffer) return length;
  tr_to_native(buffer, size);
  return static_cast<uint32_t>(std::strlen(buffer));
}

uint32_t tr_KVTextListGetLength(const void* list, uint32_t index) {
  if (index == 0) return KVTextListGetLength(list, 0);
  const uint32_t length = KVTextListGetLength(list, index);
  if (length == 0) return 0;
  // The native length is known only after translating, so the entry is fetched whole: a length of
  // 10 asks for 11 bytes. Without memory for that, the platform length is returned, which is never
  // less than the native one.
  Buffer entry = Alloc(static_cast<size_t>(length) + 1);
  if (!entry) return length;
  return tr_KVTextListFetch(list, index, length + 1, entry.get());
}

// --- servers, databases and documents ---

KVSTATUS tr_KVErrorFetch(KVSTATUS status, uint32_t size, char* buffer) {
  // The message comes back as the API wrote it, with no translation.
  return KVErrorFetch(status, size, buffer);
}

KVSTATUS tr_KVServerReplicate(const char* server, uint32_t options, uint32_t reserved, uint32_t flags,
                              const char* path, KVREPLSTATS* stats) {
  return Wrap<1, 5>(KVServerReplicate, server, options, reserved, flags, path, stats);
}

KVSTATUS tr_KVServerList(uint32_t mode, char* name) {
  return WrapBack<>(KVServerList, OnSuccess([name] { NativeArg(name); }), mode, name);
}

KVSTATUS tr_KVDatabaseGetProperty(KVHANDLE db, uint32_t id, void* out) {
  auto back = OnSuccess([=] {
    if (IsDatabaseTextProperty(id)) NativeArg(static_cast<char*>(out));
  });
  return WrapBack<>(KVDatabaseGetProperty, back, db, id, out);
}

KVSTATUS tr_KVDatabaseSetProperty(KVHANDLE db, uint32_t id, intptr_t value) {
  if (!IsDatabaseTextProperty(id)) return KVDatabaseSetProperty(db, id, value);
  const char* text = reinterpret_cast<const char*>(value);
  // Unlike tr_KVIndexSetProperty, which lets an empty query through, this reports success without
  // calling the API, so the property keeps its value.
  if (!text || !*text) return KV_OK;  // nothing to set
  Buffer copy;
  if (KVSTATUS st = InText(text, &copy)) return st;
  return KVDatabaseSetProperty(db, id, reinterpret_cast<intptr_t>(text));
}

KVSTATUS tr_KVDatabaseLocateByReplicaid(const char* server, const char* directory, const KVREPLICAID* id,
                                        uint32_t flags, char* title, char* path) {
  auto back = OnSuccess([=] {
    // Neither text comes with a size, so each is translated within the length the API wrote; a
    // null pointer is skipped.
    NativeArg(title);
    NativeArg(path);
  });
  return WrapBack<1, 2>(KVDatabaseLocateByReplicaid, back, server, directory, id, flags, title, path);
}

KVSTATUS tr_KVDatabaseCreate(const char* server, const char* path, const char* title, const char* reserved,
                             const char* template_server, const char* template_name, uint32_t flags,
                             uint32_t encryption) {
  // The texts are translated in this order, and the first failure ends the call before the API is
  // asked to create anything.
  return Wrap<1, 2, 3, 4, 5, 6>(KVDatabaseCreate, server, path, title, reserved, template_server,
                                template_name, flags, encryption);
}

KVSTATUS tr_KVDatabaseDelete(const char* server, const char* path) {
  return Wrap<1, 2>(KVDatabaseDelete, server, path);
}

KVSTATUS tr_KVDatabaseCopy(const char* server, const char* path, const char* to_server, const char* to_path,
                           const char* title, uint32_t flags, uint32_t class_mask, uint32_t reserved) {
  return Wrap<1, 2, 3, 4, 5>(KVDatabaseCopy, server, path, to_server, to_path, title, flags, class_mask,
                             reserved);
}

KVSTATUS tr_KVDatabaseCompact(const char* server, const char* path, uint32_t reserved1, uint32_t reserved2) {
  return Wrap<1, 2>(KVDatabaseCompact, server, path, reserved1, reserved2);
}

KVSTATUS tr_KVDatabaseOpen(const char* server, const char* path, uint32_t flags, KVHANDLE* db) {
  return Wrap<1, 2>(KVDatabaseOpen, server, path, flags, db);
}

KVSTATUS tr_KVDatabaseList(const char* server, const char* directory, uint32_t reserved, uint32_t flags,
                           uint32_t mode, uint32_t* is_directory, char* title, char* name) {
  auto back = OnSuccess([=] {
    NativeArg(title);
    NativeArg(name);
  });
  return WrapBack<2>(KVDatabaseList, back, server, directory, reserved, flags, mode, is_directory, title,
                     name);
}

KVSTATUS tr_KVDocumentGetProperty(KVHANDLE doc, uint32_t id, void* out) {
  // Property 13 is read as a text like the form name, though no program asks for it.
  constexpr uint32_t kDocPropText13 = 13;
  auto back = OnSuccess([=] {
    if (id == kDocPropText13 || id == KV_DOCPROP_FORM_NAME) NativeArg(static_cast<char*>(out));
  });
  return WrapBack<>(KVDocumentGetProperty, back, doc, id, out);
}

KVSTATUS tr_KVGetEnvironmentString(const char* name, uint32_t size, char* buffer) {
  // The buffer size is known here, so it bounds the translation instead of the text's own length.
  return WrapBack<1>(KVGetEnvironmentString, OnSuccess([=] { tr_to_native(buffer, size); }), name, size,
                     buffer);
}

KVSTATUS tr_KVSetEnvironmentString(const char* name, const char* value, uint32_t flags) {
  // A null or empty value goes to the API as it stands, since InText makes no copy of it.
  return Wrap<1, 2>(KVSetEnvironmentString, name, value, flags);
}
