/*
 * Runs the character filters over an in-memory source and checks what they select, trim, post and
 * read. Recording set-up functions stand in for the three replaceable filters, and a test driver
 * library serves the IOFILTER cases. The filter table outlives each test, so whatever a test
 * installs there has to be taken out again.
 */
#include "fulltext/storage/char_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fulltext/runtime/test_task.h"
#include "fulltext/storage/driver_manager.h"

namespace {

// A stream over a text in memory, the source of the filters under test.
struct TextSource {
  CharStream stream{};
  std::string text;
  size_t at = 0;
  // The stream keeps a pointer to this object, so a source must not be copied or moved once built.
  explicit TextSource(std::string t) : text(std::move(t)) {
    stream.data = this;
    // A lambda without captures converts to the plain function pointer the stream needs; it finds
    // its object through the data pointer.
    stream.next = [](Gsv*, CharStream* s) {
      auto* self = static_cast<TextSource*>(s->data);
      // The unsigned cast keeps a 0xFF byte from looking like the -1 that marks the end.
      return self->at < self->text.size() ? static_cast<unsigned char>(self->text[self->at++]) : -1;
    };
  }
};

std::string ReadAll(Gsv* gsv, CharStream* s) {
  std::string out;
  // The limit of 1000 characters stops the loop if a filter never reports its end.
  for (int c; out.size() < 1000 && (c = s->next(gsv, s)) >= 0;) out += static_cast<char>(c);
  return out;
}

// Set-up functions get no context argument, so they record through this pointer; it must be set
// before any of them runs.
std::vector<std::string>* g_selected;
int RecordAuto(Gsv*, CharStream*) { return g_selected->push_back("auto"), 0; }
int RecordAutoicf(Gsv*, CharStream*) { return g_selected->push_back("autoicf"), 0; }
int RecordZone(Gsv*, CharStream*) { return g_selected->push_back("zone"), 0; }

class CharFilterTest : public TaskTest {};

TEST_F(CharFilterTest, SelectTrimsTheTextAndFindsTheFilterByItsFirstWord) {
  std::vector<std::string> selected;
  g_selected = &selected;
  // Replaces entries in the shared table; the loop after the cases restores them.
  FilterSetSetup("auto", RecordAuto);
  FilterSetSetup("autoicf", RecordAutoicf);
  FilterSetSetup("zone", RecordZone);
  struct Case {
    const char* text;
    const char* trimmed;
    const char* filter;  // "" when none is set up
  } cases[] = {
      {"   zone    html   ", "zone html", "zone"},
      {"AUTOICF", "AUTOICF", "autoicf"},
      {"autox", "autox", ""},
      {"aut", "aut", ""},
      {"", "", "auto"},
      {"  \t  ", "", "auto"},
      {"Auto  -x\t\ty", "Auto -x\ty", "auto"},
      {"nop", "nop", "nop"},
  };
  for (const Case& c : cases) {
    selected.clear();
    // Each case gets its own writable copy, because the selection trims the text in place.
    std::string text = c.text;
    CharStream s{};
    s.filter = text.data();
    EXPECT_EQ(FilterSelect(gsv, &s), 0) << c.text;
    EXPECT_STREQ(s.filter, c.trimmed) << c.text;
    // The nop filter records nothing and is recognised by the next function it installs. With
    // neither a record nor a function, no filter was set up.
    std::string chosen = !selected.empty() ? selected[0] : (s.next != nullptr ? "nop" : "");
    EXPECT_EQ(chosen, c.filter) << c.text;
  }
  // A null set-up restores the entry that answers -2, which the last check here relies on.
  for (const char* name : {"auto", "autoicf", "zone"}) FilterSetSetup(name, nullptr);
  EXPECT_EQ(FilterSetSetup("other", RecordAuto), -2);
  // The filters of the collection layer answer -2 until it installs them.
  std::string zone = "zone html";
  CharStream s{};
  s.filter = zone.data();
  EXPECT_EQ(FilterSelect(gsv, &s), -2);
}

TEST_F(CharFilterTest, TrimKeepsTextBelowTheMinimumAndReturnsTheLastIndex) {
  struct Case {
    const char* text;
    int minimum;
    const char* out;
    int last;
  } cases[] = {
      {"  a  b  ", 0, "a b", 2},
      {"    ", 0, "", -1},
      {"ab", 5, "ab", 1},
      {"x", 0, "x", 0},
  };
  for (const Case& c : cases) {
    std::string t = c.text;
    // For "  a  b  " the last index goes from 7 to 5 without the trailing spaces, to 3 without the
    // leading ones, and to 2 once the inner pair is one space. For "ab" the last index 1 is below
    // the minimum of 5, so nothing changes.
    EXPECT_EQ(FilterTrim(gsv, t.data(), static_cast<int>(t.size()) - 1, c.minimum), c.last) << c.text;
    EXPECT_STREQ(t.c_str(), c.out) << c.text;
  }
}

TEST_F(CharFilterTest, ListPostsTheNamesInTableOrder) {
  FilterList(gsv);
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(msgs[0].number, kMsgFilterList);
  // The line keeps its seven leading spaces and the space added after the last name.
  EXPECT_EQ(msgs[1].text, "       auto autoicf zone nop ");
}

TEST_F(CharFilterTest, NopPassesTheSourceUnchanged) {
  TextSource src("Plain text,\r\n with CR LF & <tags>.");
  // Line ends and markup are included to show that nothing is converted or dropped.
  std::string text = " nop ";
  CharStream s{};
  s.source = &src.stream;
  s.filter = text.data();
  ASSERT_EQ(FilterSelect(gsv, &s), 0);
  EXPECT_EQ(ReadAll(gsv, &s), src.text);
  // This filter has no private block, and closing must still succeed.
  EXPECT_EQ(s.close(gsv, &s), 0);
}

// The three filter texts make the library's INIT report ready, nothing to read, and failure. The
// upper-case output proves that the characters went through the library and not straight from the
// source.
TEST_F(CharFilterTest, IofilterAsksTheLibraryForEachCharacter) {
  struct Case {
    const char* text;
    int start;   // the start function's status
    bool ended;  // the end flag after the start
    const char* read;
  } cases[] = {
      {"DLL:ftq_testdrv:TestFilter 0", 0, false, "HELLO, WORLD"},
      {"DLL:ftq_testdrv:TestFilter 1", 0, true, ""},
      {"DLL:ftq_testdrv:TestFilter 2", -2, false, ""},
  };
  for (const Case& c : cases) {
    TextSource src("Hello, world");
    std::string text = c.text;
    CharStream s{};
    s.source = &src.stream;
    s.filter = text.data();
    ASSERT_EQ(IofilterInit(gsv, &s), 0) << c.text;
    ASSERT_NE(s.start, nullptr);
    // The start function is called by hand, as IofilterInit only installs it.
    EXPECT_EQ(s.start(gsv, &s, nullptr), c.start) << c.text;
    EXPECT_EQ((s.flags & kCharStreamEnd) != 0, c.ended) << c.text;
    // Characters are read only when the library is ready; the other two cases stop after the
    // start.
    if (c.start == 0 && !c.ended) {
      EXPECT_EQ(ReadAll(gsv, &s), c.read);
    }
    // Closing is expected to succeed after a failed start too, because the driver was attached
    // before it.
    EXPECT_EQ(s.close(gsv, &s), 0);
    EXPECT_EQ(s.filter_block, nullptr);
  }
  // A library that cannot be attached: the stream keeps a close function
  // with nothing to detach.
  std::string text = "DLL:ftq_testdrv:NoSuchFilter";
  CharStream s{};
  s.filter = text.data();
  EXPECT_EQ(IofilterInit(gsv, &s), -2);
  EXPECT_EQ(s.close(gsv, &s), 0);
}

}  // namespace
