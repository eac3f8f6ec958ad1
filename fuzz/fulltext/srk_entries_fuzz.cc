// The engine interface's entries driven as a careless application would:
// each input is a run of calls, every call picking an entry, a handle (live,
// queued for release, foreign or null), the record's size word and its field
// values from the input. Texts and handle lists come from fixed tables, so a
// record never points outside the program's memory; every path among the
// texts lies in the target's own folder.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fulltext/collection/coll_open.h"
#include "fulltext/provider/srk_api.h"
#include "fulltext/storage/msg_db.h"
#include "fuzz/fulltext/fuzz_session.h"
#include "fuzz/fulltext/fuzz_task.h"

namespace {

// Hands out the input's bytes in order and yields zeros once they run out, so a call begun near
// the end still gets a value for each field. It only borrows the buffer. Done is asked between
// calls, not inside one.
struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  uint16_t Word() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
  int32_t Long() { return static_cast<int32_t>(Word() | static_cast<uint32_t>(Word()) << 16); }
  bool Done() const { return at >= size; }
};

// Lives across inputs, so what one input does to the session or the files under dir is still there
// for the next. Entries get pointers from c_str() into texts, so the table must not change after
// Make.
struct World {
  std::string dir;
  std::vector<std::string> texts;
  SrkSession* session = nullptr;  // never freed
  // May die during an input; the target opens it again before the next one uses it.
  Coll* coll = nullptr;
};

// Runs once, from a static in the target. A null result is kept too, and then every later input
// returns at once.
World* Make() {
  auto* w = new World;
  w->dir = FuzzFolder("/tmp/srk_entries_fuzz_XXXXXX");
  // Positions count: OpenColl takes 1 as path and 4 as title, and Make writes the document at 9.
  // New texts belong at the end. The 240 and 300 character names fall on either side of the 255
  // byte limit common to Linux file systems.
  w->texts = {"",
              w->dir + "/c",
              w->dir + "/d",
              w->dir + "/" + std::string(240, 'p'),
              w->dir + "/style",
              w->dir + "/DEFAULT",
              w->dir + "/no such thing",
              "@" + w->dir + "/virtual",
              w->dir + "/x.clm",
              w->dir + "/doc.txt",
              w->dir + "/" + std::string(300, 'k'),
              w->dir + "/datefmt",
              w->dir + "/kb:word"};
  WriteFuzzInput(w->texts[9], reinterpret_cast<const uint8_t*>("alpha beta"), 10);
  w->session = FuzzEngineSession(w->dir);
  if (w->session == nullptr) return nullptr;
  return w;
}

// One byte in eight gives null, the rest wrap round the table of 13: 7 gives null, 9 gives
// texts[9], and 20 gives texts[7], the one starting with "@".
const char* Text(World* w, Input& in) {
  const uint8_t b = in.Byte();
  if (b % 8 == 7) return nullptr;
  return w->texts[b % w->texts.size()].c_str();
}

// A style: the standard one by name, else a text of the table.
const char* Style(World* w, Input& in) {
  const uint8_t b = in.Byte();
  if (b % 8 == 7) return nullptr;
  // Reached only when the null test did not match: 8 gives this literal, while 71, which meets
  // both conditions, gives null.
  if (b % 9 == 8) return "DEFAULT";
  return w->texts[b % w->texts.size()].c_str();
}

// Three remainders of eight disturb the size word: 9 leaves 1 and claims one byte too many, 10
// leaves 2 and claims one too few, 11 leaves 3 and takes the size from the input. The other five
// keep it right, so most records get past a size check. The version is always right.
template <class Record>
void Header(Record& r, Input& in) {
  const uint8_t b = in.Byte();
  uint16_t size = sizeof(Record);
  if (b % 8 == 1) size++;
  if (b % 8 == 2) size--;
  if (b % 8 == 3) size = in.Word();
  r.header = {size, kSrkVersion};
}

Coll* OpenColl(World* w) {
  SrkCollectionOpenRecord r{};
  r.header = {sizeof r, kSrkVersion};
  r.path = w->texts[1].c_str();
  r.title = w->texts[4].c_str();
  r.create = kSrkYes;
  r.service_mode = 0x0022;
  Coll* c = nullptr;
  // Any status from 0 up counts as opened, not just 0; a negative one gives null.
  return SrkCollectionOpen(w->session, &c, &r) >= 0 ? c : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (FuzzTask() == nullptr) return 0;
  static World* w = Make();
  if (w == nullptr) return 0;
  Input in{data, size};
  TaskRoot* root = w->session->root;
  // If the open fails, coll is null and its slot among the handles is just a second null; the
  // input still runs.
  if (w->coll == nullptr || !ApiLive(w->coll, kSrkCollection)) w->coll = OpenColl(w);
  // This input's own sessions: one live, one queued for release.
  SrkSessionRecord base{};
  base.header = {sizeof base, kSrkVersion};
  SrkSession* child = nullptr;
  SrkSession* queued = nullptr;
  SrkSessionNewFrom(w->session, &child, &base);
  if (SrkSessionNewFrom(w->session, &queued, &base) == 0) ApiQueueRelease(root, queued);
  // Foreign objects: the input's bytes with a type word of its choice.
  alignas(16) uint8_t foreign[512] = {};
  // Copies at most 512 bytes; a shorter input leaves zeros behind it.
  std::memcpy(foreign, data, size < sizeof foreign ? size : sizeof foreign);

  // The cap bounds the time one input can take. A call reads at least seven bytes before its own
  // fields: the type, four items, the entry and the handle.
  for (int calls = 0; calls < 64 && !in.Done(); calls++) {
    // Any type word but those of the handles an entry would then follow.
    static const int32_t kForeignTypes[] = {0, 4, 5, 6, 7, 8, 9, 11, 28, -1};
    const int32_t type = kForeignTypes[in.Byte() % (sizeof kForeignTypes / sizeof kForeignTypes[0])];
    // The type word is the first four bytes and is set anew for each call; the rest of the buffer
    // carries over from call to call.
    std::memcpy(foreign, &type, sizeof type);
    // Built inside the loop so that a child or queued session set to null by an earlier call is no
    // longer offered as a handle.
    void* handles[] = {nullptr, w->session, child, queued, foreign, w->coll, root};
    auto pick = [&]() { return handles[in.Byte() % (sizeof handles / sizeof handles[0])]; };
    // A braced list is evaluated left to right, so the four picks use the input in a fixed order.
    // Cases 0 and 2 pass this array with counts of at most 4, which keeps reads inside it.
    void* items[4] = {pick(), pick(), pick(), pick()};
    const uint8_t op = in.Byte() % 16;
    void* h = pick();
    switch (op) {
      case 0: {
        SrkSessionRecord r{};
        Header(r, in);
        r.user_value = in.Long();
        r.server_name = Text(w, in);
        r.security_query = Text(w, in);
        r.session_value = static_cast<int16_t>(in.Word());
        // The signed remainder runs from -4 to 4: byte 0xFE is -2 and stays -2, byte 7 gives 2.
        // Negative counts are thus tried without a positive one passing the end of items.
        r.default_count = static_cast<int16_t>(static_cast<int8_t>(in.Byte()) % 5);
        r.default_collections = items;
        r.kb_count = static_cast<uint16_t>(in.Byte() % 5);
        if (in.Byte() & 1) r.kb_count = kSrkNoKbLinks;
        r.kb_links = items;
        r.charmap = in.Byte() & 1 ? "none" : nullptr;
        SrkSession* out = nullptr;
        if (SrkSessionNewFrom(static_cast<SrkSession*>(h), &out, &r) == 0 && out != nullptr)
          SrkSessionFree(out);
        break;
      }
      case 1: {
        SrkSessionInfoRequest q{};
        Header(q, in);
        // Fills ten 32-bit fields as an array, so banner and the nine fields after it must stay
        // adjacent and of this type.
        int32_t* words = &q.banner;
        for (int i = 0; i < 10; i++) words[i] = in.Byte() & 1 ? kSrkYes : in.Long();
        SrkSessionInfo* info = nullptr;
        // Half the calls pass no place for the result; info then stays null and nothing is freed.
        if (SrkSessionGetInfo(static_cast<SrkSession*>(h), &q, in.Byte() & 1 ? &info : nullptr) == 0 &&
            info) {
          SrkSessionInfoFree(info);
        }
        break;
      }
      case 2: {
        SrkSessionSettings s{};
        Header(s, in);
        s.log_level[0] = in.Word();
        s.date_format =
            in.Byte() & 1 ? reinterpret_cast<const char*>(static_cast<intptr_t>(-1)) : Text(w, in);
        s.date_export = Text(w, in);
        s.user_value = in.Long();
        s.default_parser = in.Long();
        s.session_value = in.Word();
        s.default_count = static_cast<int16_t>(static_cast<int8_t>(in.Byte()) % 5);
        s.default_collections = items;
        s.kb_count = static_cast<uint16_t>(in.Byte() % 5);
        s.kb_links = items;
        s.action = in.Byte() % 13;
        SrkSessionSet(static_cast<SrkSession*>(h), &s);
        break;
      }
      case 3:
        // The child is forgotten only when the free succeeds, so that neither a later call nor the
        // end of the input frees it twice. The world's session is left out because all later
        // inputs need it.
        if (h == child) {
          if (SrkSessionFree(child) == 0) child = nullptr;
        } else if (h != w->session) {
          SrkSessionFree(static_cast<SrkSession*>(h));
        }
        break;
      case 4:
        SrkService(static_cast<SrkSession*>(h));
        break;
      case 5: {
        SrkCollectionOpenRecord r{};
        Header(r, in);
        r.path = Text(w, in);
        r.title = in.Byte() & 1 ? w->texts[4].c_str() : Text(w, in);
        r.create = in.Byte() & 1 ? kSrkYes : kSrkNo;
        r.style = Style(w, in);
        r.service_mode = in.Word();
        r.state_action = in.Byte() % 5;
        r.add_to_defaults = in.Byte() & 1 ? kSrkNo : kSrkYes;
        r.notify_mask = in.Word();
        Coll* c = nullptr;
        const int16_t st = SrkCollectionOpen(static_cast<SrkSession*>(h), &c, &r);
        // The open may hand back the world's own collection, which has to stay open; any other one
        // is closed here so that collections do not pile up over many inputs.
        if (st >= 0 && c != nullptr && c != w->coll) SrkCollectionClose(c);
        break;
      }
      case 6: {
        SrkCollectionSettings s{};
        Header(s, in);
        s.user_value = in.Long();
        s.style = in.Byte() & 1 ? Style(w, in) : nullptr;
        s.service_mode = in.Word();
        s.state_action = in.Byte() % 5;
        s.notify_mask = in.Word();
        SrkCollectionInfo(static_cast<Coll*>(h), &s);
        break;
      }
      case 7: {
        SrkCollectionInfoRequest q{};
        Header(q, in);
        q.partitions = in.Byte() & 1 ? kSrkYes : kSrkNo;
        q.about = in.Byte() & 1 ? kSrkYes : kSrkNo;
        SrkCollectionInfoRecord* info = nullptr;
        if (SrkCollectionGetInfo(static_cast<Coll*>(h), &q, &info) == 0 && info) SrkCollectionInfoFree(info);
        break;
      }
      case 8: {
        Coll* c = nullptr;
        SrkCollectionFind(static_cast<SrkSession*>(h), Text(w, in), in.Byte() & 1 ? &c : nullptr);
        break;
      }
      case 9: {
        SrkOptimizeRecord r{};
        Header(r, in);
        r.collection = static_cast<Coll*>(pick());
        r.flags = static_cast<uint16_t>(in.Byte() & 0x1F);  // read-only would end the collection's use
        SrkCollectionOptimize(static_cast<SrkSession*>(h), &r);
        break;
      }
      case 10: {
        const char* keys[16];
        for (auto& k : keys) k = Text(w, in);
        SrkSubmitRecord r{};
        Header(r, in);
        r.kind = in.Byte() % 8;
        const uint8_t n = in.Byte();
        // Byte 255 asks for 8001 keys; the others give 0 to 16, as 20 gives 3. The large count
        // gets a vector of its own, all copies of the first key, since the array holds only 16.
        // The vector must outlive SrkSubmit.
        r.count = n == 255 ? 8001 : n % 17;
        std::vector<const char*> many;
        if (r.count > 16) {
          many.assign(static_cast<size_t>(r.count), keys[0]);
          r.keys = many.data();
        } else {
          // One time in eight the list is null while the count may still be above zero.
          r.keys = in.Byte() % 8 == 0 ? nullptr : keys;
        }
        r.queue_only = in.Byte() & 1 ? kSrkNo : kSrkYes;
        SrkSubmit(static_cast<Coll*>(h), &r);
        break;
      }
      case 11: {
        GatewayRecord g{};
        Header(g, in);
        g.name = Text(w, in);
        g.default_word = in.Byte() & 1 ? kSrkYes : kSrkNo;
        SrkGatewayNew(static_cast<SrkSession*>(h), &g);
        break;
      }
      case 12:
        if (h != w->coll) SrkCollectionClose(static_cast<Coll*>(h));
        break;
      case 13: {
        TaskRoot* r = in.Byte() & 1 ? root : reinterpret_cast<TaskRoot*>(foreign);
        SrkQgwContext ctx{&r, nullptr, in.Long()};
        char buffer[64];
        // The stated length is 0 to 64 and so never exceeds the buffer.
        SrkQgwFieldGet(in.Byte() & 1 ? &ctx : nullptr, Text(w, in), buffer,
                       static_cast<int32_t>(in.Byte() % 65));
        break;
      }
      case 14: {
        SrkKbAttachRecord r{};
        Header(r, in);
        r.path = Text(w, in);
        const uint8_t b = in.Byte();
        // For one byte in four the name is an all-ones pointer, a marker with no text behind it.
        r.name = b % 4 == 0 ? reinterpret_cast<const char*>(static_cast<intptr_t>(-1)) : Text(w, in);
        KbLink* link = nullptr;
        if (SrkKBAttach(static_cast<SrkSession*>(h), &link, &r) == 0 && link != nullptr) SrkKBDetach(link);
        break;
      }
      default: {
        // No handle in the table comes from SrkKBAttach, so link is null or some other kind of
        // object, and each of the four entries below has to cope with that.
        KbLink* link = static_cast<KbLink*>(h);
        SrkKbSetRecord s{};
        Header(s, in);
        s.name = Text(w, in);
        SrkKBSetInfo(link, &s);
        SrkKbInfoRequest q{};
        Header(q, in);
        KbInfo* info = nullptr;
        if (SrkKBGetInfo(link, &q, &info) == 0 && info != nullptr) SrkKBInfoFree(info);
        SrkKbExpansionRemoveRecord x{};
        Header(x, in);
        x.key = Text(w, in);
        SrkKBExpansionRemove(link, &x);
        SrkKBDetach(link);
        break;
      }
    }
    // A release or a service step may have drained the queue.
    if (ApiRootState(root)->release_head == kApiQueueEnd) queued = nullptr;
  }
  // Null if case 3 already freed it. The queued session is not freed by name, having been handed
  // to the root's release queue.
  if (child != nullptr) SrkSessionFree(child);
  API_freeall(root);
  return 0;
}
