// A driver library for the tests: entry tables of several classes, a
// creation entry that records what it was handed, an IOFILTER filter whose
// "INIT" answers what its second driver text word says and whose "GETC"
// upper-cases the source's characters (also under the conversion library's
// entry names), and an SDBFIELD field library that
// keeps values by their expanded argument text.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

extern "C" {

// Entry points hand back null-ended tables that start with a class name followed by name and
// function pairs, and the loader calls the driver through those functions. Creation and
// destruction record into one shared state block, the field functions into a second one, and field
// values live in a map shared by all field drivers. Tests reach both blocks through exported
// accessors, so they can compare what a call handed over with what was expected. A filter needs
// its creation first, then "INIT" to store the source, then "GETC" to pull characters through it.
struct TestDriverState {
  int creates;
  int destroys;
  // The full count handed over, which can exceed the four words kept below.
  int word_count;
  char words[4][64];
  // Names and values are kept as the caller's pointers, not copies, so they are good only as long
  // as the caller's tag list data lives.
  const char* tag_names[8];
  void* tag_values[8];
  int tag_count;
};

__attribute__((visibility("default"))) TestDriverState* ftq_testdrv_state();

// What the field library was last handed.
struct TestFieldState {
  char size_args[256];
  char read_args[256];
  char write_args[256];
  char write_text[256];
  // The length exactly as passed, before any cut at a terminator; zero or less means the text was
  // measured by its terminator.
  long write_length;
  char filter_args[256];
  char filter_op[32];
  char filter_operand[64];
  long filter_rows;
  long filter_first;
  // The raw answer of the last callback; a filter call that makes no callback leaves the earlier
  // value here.
  long callback_result;
};

__attribute__((visibility("default"))) TestFieldState* ftq_testdrv_field_state();
// Sets the value kept under an argument text.
__attribute__((visibility("default"))) void ftq_testdrv_field_put(const char* args, const char* value);

}  // extern "C"

namespace {

TestDriverState g_state;

struct FilterData {
  int init_answer;
  // Null from creation until "INIT" stores the caller's reader, so "GETC" may run only after that.
  long (*source)(intptr_t stream);
  intptr_t stream;
};

// Arguments arrive as integers wide enough for pointers and are cast back here. Three of the
// driver classes share this function, and so do their counters and recorded words.
long Create(intptr_t handle_address, intptr_t count, intptr_t words, intptr_t tags) {
  g_state.creates++;
  g_state.word_count = static_cast<int>(count);
  auto** w = reinterpret_cast<char**>(words);
  for (int i = 0; i < count && i < 4; i++) {
    // Copies at most 63 characters; the last byte of each slot is never written and stays zero
    // from static storage, which keeps the word terminated.
    std::strncpy(g_state.words[i], w[i], sizeof g_state.words[i] - 1);
  }
  struct Tag {
    const char* name;
    void* value;
  };
  g_state.tag_count = 0;
  // The list ends at a null name; tags past the eighth are neither recorded nor answered.
  for (auto* t = reinterpret_cast<Tag*>(tags); t->name != nullptr && g_state.tag_count < 8; t++) {
    g_state.tag_names[g_state.tag_count] = t->name;
    g_state.tag_values[g_state.tag_count] = t->value;
    g_state.tag_count++;
    // Writes through the tag's value pointer, so the caller can tell that its address arrived
    // intact.
    if (std::strcmp(t->name, "DriverInfo") == 0) *static_cast<intptr_t*>(t->value) = 77;
  }
  auto* data = static_cast<FilterData*>(std::calloc(1, sizeof(FilterData)));
  // The second word is read as a number, so the words "x" and "5" make "INIT" return 5; with a
  // single word it returns 0.
  data->init_answer = count > 1 ? std::atoi(w[1]) : 0;
  *reinterpret_cast<void**>(handle_address) = data;
  return 0;
}

long Destroy(intptr_t handle, intptr_t) {
  g_state.destroys++;
  // Pairs with the calloc in Create, whose block is the handle itself.
  std::free(reinterpret_cast<void*>(handle));
  return 0;
}

// Counts the attempt but leaves the handle address unwritten, so the caller has only the nonzero
// result to go by.
long FailingCreate(intptr_t, intptr_t, intptr_t, intptr_t) {
  g_state.creates++;
  return 1;
}

long Init(intptr_t handle, intptr_t source, intptr_t stream) {
  auto* data = reinterpret_cast<FilterData*>(handle);
  data->source = reinterpret_cast<long (*)(intptr_t)>(source);
  data->stream = stream;
  return data->init_answer;
}

long Getc(intptr_t handle, intptr_t) {
  auto* data = reinterpret_cast<FilterData*>(handle);
  long c = data->source(data->stream);
  // Any negative character from the source becomes -1, the end mark, and never reaches toupper,
  // which accepts only EOF and unsigned char values.
  return c < 0 ? -1 : std::toupper(static_cast<int>(c));
}

long Stem(intptr_t, intptr_t) { return 0; }

TestFieldState g_field;
std::map<std::string, std::string> g_values;  // by expanded argument text

// Cuts to `room` - 1 characters and terminates explicitly, since strncpy adds no terminator to a
// text that fills the room. Null is kept as an empty text.
void Keep(char* out, size_t room, const char* text) {
  std::strncpy(out, text != nullptr ? text : "", room - 1);
  out[room - 1] = 0;
}

// "SIZE" (data, args, out size): the kept value's length; "size=N" answers N
// and "fail" fails.
long FieldSize(intptr_t, intptr_t args, intptr_t out) {
  const char* a = reinterpret_cast<const char*>(args);
  // Recorded before the "fail" check, so a failing call can be inspected too.
  Keep(g_field.size_args, sizeof g_field.size_args, a);
  if (std::strcmp(a, "fail") == 0) return 1;
  // Looking up an unknown argument text adds an empty value for it, giving size 0 rather than an
  // error.
  long size = static_cast<long>(g_values[a].size());
  if (std::strncmp(a, "size=", 5) == 0) size = std::atol(a + 5);
  *reinterpret_cast<long*>(out) = size;
  return 0;
}

// "READ" (data, call, buffer, length): the call's first 256 bytes are the
// argument text.
long FieldRead(intptr_t, intptr_t call, intptr_t buffer, intptr_t length) {
  const char* a = reinterpret_cast<const char*>(call);
  Keep(g_field.read_args, sizeof g_field.read_args, a);
  if (std::strcmp(a, "fail") == 0) return 1;
  std::string value = g_values[a];
  // Makes a value of the size that FieldSize announces: "size=300" reads as 300 times 'x',
  // whatever the map holds.
  if (std::strncmp(a, "size=", 5) == 0) value.assign(static_cast<size_t>(std::atol(a + 5)), 'x');
  if (length <= 0) return 0;
  // `length` includes the terminator: a ten-character value with length 4 gives three characters
  // and a zero.
  const size_t n = std::min(value.size(), static_cast<size_t>(length - 1));
  std::memcpy(reinterpret_cast<char*>(buffer), value.data(), n);
  reinterpret_cast<char*>(buffer)[n] = 0;
  return 0;
}

// "WRITE" (data, call, text, length): 0 for a converted value.
long FieldWrite(intptr_t, intptr_t call, intptr_t text, intptr_t length) {
  const char* a = reinterpret_cast<const char*>(call);
  const char* t = reinterpret_cast<const char*>(text);
  Keep(g_field.write_args, sizeof g_field.write_args, a);
  g_field.write_length = length;
  // A positive length is an upper limit, and an earlier terminator still ends the text.
  const size_t n = length > 0 ? strnlen(t, static_cast<size_t>(length)) : std::strlen(t);
  std::string value(t, n);
  Keep(g_field.write_text, sizeof g_field.write_text, value.c_str());
  // A failing write is recorded above but leaves the kept value unchanged.
  if (std::strcmp(a, "fail") == 0) return 1;
  g_values[a] = value;
  return 0;
}

using ValuesCallback = long (*)(intptr_t context, intptr_t name, intptr_t values, intptr_t count);

// "FILTER" (data, call, operator, operand, bits, rows, first, callback,
// context): an operand "field=a,b" reports the rows of those values of
// another field through the callback; "all" sets every bit.
long FieldFilter(intptr_t, intptr_t call, intptr_t op, intptr_t operand, intptr_t bits, intptr_t rows,
                 intptr_t first, intptr_t callback, intptr_t context) {
  Keep(g_field.filter_args, sizeof g_field.filter_args, reinterpret_cast<const char*>(call));
  Keep(g_field.filter_op, sizeof g_field.filter_op, reinterpret_cast<const char*>(op));
  const std::string text = reinterpret_cast<const char*>(operand);
  Keep(g_field.filter_operand, sizeof g_field.filter_operand, text.c_str());
  g_field.filter_rows = rows;
  g_field.filter_first = first;
  if (text == "all") {
    // Whole bytes are set: 10 rows fill 2 bytes, so the 6 bits past the last row are set as well.
    std::memset(reinterpret_cast<void*>(bits), 0xFF, static_cast<size_t>((rows + 7) / 8));
    return 0;
  }
  const size_t eq = text.find('=');
  // An operand without '=' succeeds and leaves the bits as they came.
  if (eq == std::string::npos) return 0;
  const std::string name = text.substr(0, eq);
  std::string list[8];
  const void* values[8];
  long count = 0;
  // For "kind=a,b" `at` goes 5, 7, 9 and stops past size 8, giving "a" and "b". Because `at` may
  // equal the size, "kind=" gives one empty value. Values past the eighth are dropped.
  for (size_t at = eq + 1; at <= text.size() && count < 8;) {
    size_t comma = text.find(',', at);
    if (comma == std::string::npos) comma = text.size();
    list[count] = text.substr(at, comma - at);
    // The pointer stays good because `list` is a fixed array whose strings are not moved or
    // changed before the callback returns.
    values[count] = list[count].c_str();
    count++;
    at = comma + 1;
  }
  g_field.callback_result = reinterpret_cast<ValuesCallback>(callback)(
      context, reinterpret_cast<intptr_t>(name.c_str()), reinterpret_cast<intptr_t>(values), count);
  return g_field.callback_result == 0 ? 0 : 1;
}

// Lets functions of different signatures sit in one table of untyped pointers; the caller must
// cast each back to its own signature.
template <typename F>
void* Fn(F f) {
  return reinterpret_cast<void*>(f);
}

void* g_stemmer[] = {const_cast<char*>("STEMMER"),
                     const_cast<char*>("DriverNew"),
                     Fn(Create),
                     const_cast<char*>("DriverFree"),
                     Fn(Destroy),
                     const_cast<char*>("STEM"),
                     Fn(Stem),
                     const_cast<char*>("Unasked"),
                     Fn(Stem),
                     nullptr,
                     nullptr};
// The same functions under the other pair of creation and destruction names, "CREATE" and
// "DESTROY".
void* g_language[] = {const_cast<char*>("Lng"),
                      const_cast<char*>("CREATE"),
                      Fn(Create),
                      const_cast<char*>("DESTROY"),
                      Fn(Destroy),
                      nullptr,
                      nullptr};
void* g_filter[] = {const_cast<char*>("IOFILTER"),
                    const_cast<char*>("DriverNew"),
                    Fn(Create),
                    const_cast<char*>("DriverFree"),
                    Fn(Destroy),
                    const_cast<char*>("INIT"),
                    Fn(Init),
                    const_cast<char*>("GETC"),
                    Fn(Getc),
                    nullptr,
                    nullptr};
void* g_fields[] = {const_cast<char*>("SDBFIELD"),
                    const_cast<char*>("DriverNew"),
                    Fn(Create),
                    const_cast<char*>("DriverFree"),
                    Fn(Destroy),
                    const_cast<char*>("SIZE"),
                    Fn(FieldSize),
                    const_cast<char*>("READ"),
                    Fn(FieldRead),
                    const_cast<char*>("WRITE"),
                    Fn(FieldWrite),
                    const_cast<char*>("FILTER"),
                    Fn(FieldFilter),
                    nullptr,
                    nullptr};
void* g_failing[] = {const_cast<char*>("STEMMER"),
                     const_cast<char*>("DriverNew"),
                     Fn(FailingCreate),
                     const_cast<char*>("DriverFree"),
                     Fn(Destroy),
                     nullptr,
                     nullptr};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) TestDriverState* ftq_testdrv_state() { return &g_state; }
__attribute__((visibility("default"))) int TestStemmer(void*** out) {
  *out = g_stemmer;
  return 0;
}
__attribute__((visibility("default"))) int TestLanguage(void*** out) {
  *out = g_language;
  return 0;
}
__attribute__((visibility("default"))) int TestFilter(void*** out) {
  *out = g_filter;
  return 0;
}
// The conversion library's two entries, as the "auto" and "autoicf" filters
// ask for them: the same upper-casing filter.
__attribute__((visibility("default"))) int cvtauto(void*** out) {
  *out = g_filter;
  return 0;
}
__attribute__((visibility("default"))) int icf(void*** out) {
  *out = g_filter;
  return 0;
}
__attribute__((visibility("default"))) int TestFailing(void*** out) {
  *out = g_failing;
  return 0;
}
// Fails without touching the out pointer, so no table is available after it.
__attribute__((visibility("default"))) int TestRefuses(void***) { return 1; }
__attribute__((visibility("default"))) int TestFields(void*** out) {
  *out = g_fields;
  return 0;
}
__attribute__((visibility("default"))) TestFieldState* ftq_testdrv_field_state() { return &g_field; }
__attribute__((visibility("default"))) void ftq_testdrv_field_put(const char* args, const char* value) {
  // Copies both texts and replaces an earlier value, so the caller's buffers need not outlive the
  // call.
  g_values[args] = value;
}

}  // extern "C"
