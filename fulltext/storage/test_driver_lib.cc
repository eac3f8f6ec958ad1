// A driver library for the tests: entry tables of several classes, a
// creation entry that records what it was handed, and an IOFILTER filter
// whose "INIT" answers what its second driver text word says and whose
// "GETC" upper-cases the source's characters.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" {

struct TestDriverState {
  int creates;
  int destroys;
  int word_count;
  char words[4][64];
  const char* tag_names[8];
  void* tag_values[8];
  int tag_count;
};

__attribute__((visibility("default"))) TestDriverState* ftq_testdrv_state();

}  // extern "C"

namespace {

TestDriverState g_state;

struct FilterData {
  int init_answer;
  long (*source)(intptr_t stream);
  intptr_t stream;
};

long Create(intptr_t handle_address, intptr_t count, intptr_t words, intptr_t tags) {
  g_state.creates++;
  g_state.word_count = static_cast<int>(count);
  auto** w = reinterpret_cast<char**>(words);
  for (int i = 0; i < count && i < 4; i++) {
    std::strncpy(g_state.words[i], w[i], sizeof g_state.words[i] - 1);
  }
  struct Tag {
    const char* name;
    void* value;
  };
  g_state.tag_count = 0;
  for (auto* t = reinterpret_cast<Tag*>(tags); t->name != nullptr && g_state.tag_count < 8; t++) {
    g_state.tag_names[g_state.tag_count] = t->name;
    g_state.tag_values[g_state.tag_count] = t->value;
    g_state.tag_count++;
    if (std::strcmp(t->name, "DriverInfo") == 0) *static_cast<intptr_t*>(t->value) = 77;
  }
  auto* data = static_cast<FilterData*>(std::calloc(1, sizeof(FilterData)));
  data->init_answer = count > 1 ? std::atoi(w[1]) : 0;
  *reinterpret_cast<void**>(handle_address) = data;
  return 0;
}

long Destroy(intptr_t handle, intptr_t) {
  g_state.destroys++;
  std::free(reinterpret_cast<void*>(handle));
  return 0;
}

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
  return c < 0 ? -1 : std::toupper(static_cast<int>(c));
}

long Stem(intptr_t, intptr_t) { return 0; }

template <typename F>
void* Fn(F f) {
  return reinterpret_cast<void*>(f);
}

void* g_stemmer[] = {const_cast<char*>("STEMMER"), const_cast<char*>("DriverNew"), Fn(Create),
                     const_cast<char*>("DriverFree"), Fn(Destroy), const_cast<char*>("STEM"), Fn(Stem),
                     const_cast<char*>("Unasked"), Fn(Stem), nullptr, nullptr};
void* g_language[] = {const_cast<char*>("Lng"), const_cast<char*>("CREATE"), Fn(Create),
                      const_cast<char*>("DESTROY"), Fn(Destroy), nullptr, nullptr};
void* g_filter[] = {const_cast<char*>("IOFILTER"), const_cast<char*>("DriverNew"), Fn(Create),
                    const_cast<char*>("DriverFree"), Fn(Destroy), const_cast<char*>("INIT"), Fn(Init),
                    const_cast<char*>("GETC"), Fn(Getc), nullptr, nullptr};
void* g_failing[] = {const_cast<char*>("STEMMER"), const_cast<char*>("DriverNew"), Fn(FailingCreate),
                     const_cast<char*>("DriverFree"), Fn(Destroy), nullptr, nullptr};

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
__attribute__((visibility("default"))) int TestFailing(void*** out) {
  *out = g_failing;
  return 0;
}
__attribute__((visibility("default"))) int TestRefuses(void***) { return 1; }

}  // extern "C"
