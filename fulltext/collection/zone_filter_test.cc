/*
 * Runs the zone filter on short inputs and compares the complete token sequence, written as
 * readable strings, with the expected one. A test goes through Open, which places the filter over
 * an in-memory source, and Drain, which pulls tokens until the stream ends and turns each into
 * text at once. Mode options, specification files, the settings dump and a source that itself
 * delivers tokens are covered. Tests share the fixture's stream and source, so the old filter has
 * to be closed before either is replaced. The HTML mode also needs a character map installed
 * before set-up.
 */
#include "fulltext/collection/zone_filter.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fulltext/runtime/heap.h"
#include "fulltext/runtime/msg.h"
#include "fulltext/runtime/test_task.h"

namespace {

// The ISO 8859-1 to code page 850 table, made by the system's converter.
int Latin1ToCp850(Gsv*, const char* name, const uint8_t** table) {
  // Static because the caller gets a pointer to the table and no copy. The flag is set only after
  // the whole table is filled, so a failed iconv_open is tried again on the next call.
  static uint8_t map[256];
  static bool made = false;
  if (std::strcmp(name, "8859") != 0) return -2;
  if (!made) {
    iconv_t cd = iconv_open("CP850", "ISO-8859-1");
    if (cd == reinterpret_cast<iconv_t>(-1)) return -2;
    for (int i = 0; i < 256; i++) {
      // One byte is converted at a time with fresh pointers and counts, since iconv advances them.
      // A byte without a counterpart gives '?', so one failure doesn't shift the rest; 0xE9 (é)
      // gives 0x82.
      char in = static_cast<char>(i), out = '?';
      char* pin = &in;
      char* pout = &out;
      size_t nin = 1, nout = 1;
      map[i] =
          iconv(cd, &pin, &nin, &pout, &nout) == static_cast<size_t>(-1) ? '?' : static_cast<uint8_t>(out);
    }
    iconv_close(cd);
    made = true;
  }
  *table = map;
  return 0;
}

// The stream below the filter: a text in memory, or a list of tokens.
struct Source {
  // This stream's data points back at the Source, so a Source must stay at its address; a copy
  // would still read from the first object.
  CharStream stream{};
  std::string text;
  size_t at = 0;
  explicit Source(std::string t) : text(std::move(t)) {
    stream.data = this;
    stream.next = [](Gsv*, CharStream* s) {
      auto* self = static_cast<Source*>(s->data);
      // The cast to unsigned keeps byte 0xFF at 255; as a signed char it could read as -1, the end
      // of the input.
      return self->at < self->text.size() ? static_cast<unsigned char>(self->text[self->at++]) : -1;
    };
  }
};

// Tokens written as "258 text", "341+name", "341-name", "340 name=text",
// "309 tag", "304 entity".
std::string Show(int kind, const CharToken* t) {
  // Token texts are counted and need no terminator, hence the explicit length. A null token is
  // tolerated only by the default branch; zone and field kinds read further members of it.
  std::string text = t != nullptr ? std::string(t->text, static_cast<size_t>(t->length)) : "";
  switch (kind) {
    case kZoneTokZone:
      return "341" + std::string(t->flag == 0 ? "+" : "-") + text;
    case kZoneTokField:
      return "340 " + text + "=" + std::string(t->value, static_cast<size_t>(t->value_length));
    default:
      return std::to_string(kind) + " " + text;
  }
}

// Owns one filter stream and the source below it. Open may be called repeatedly within a test, as
// it closes the previous filter first.
class ZoneFilterTest : public TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    // Installed afresh for each test, because one test removes the map and would otherwise break
    // later HTML tests.
    ZoneCharmapInstall(Latin1ToCp850);
    ZoneFilterInstall();
  }
  void TearDown() override {
    // Closing comes before the base class tears down, since it still uses gsv and its heap.
    Close();
    TaskTest::TearDown();
  }
  // Sets up the filter over a new source; the set-up's status.
  int Open(const std::string& filter_text, const std::string& input) {
    Close();
    source = std::make_unique<Source>(input);
    // A blank stream leaves close null until set-up fills it in, so Close can cope with a set-up
    // that failed early.
    stream = CharStream{};
    // The text is copied to the task's heap because Close gives it back with HEAP_free.
    stream.filter = HEAP_strdup(gsv, gsv->heap, filter_text.c_str(), kColourDefault);
    stream.source = &source->stream;
    return FilterSelect(gsv, &stream);
  }
  std::vector<std::string> Tokens(const std::string& filter_text, const std::string& input) {
    EXPECT_EQ(Open(filter_text, input), 0) << filter_text;
    return Drain();
  }
  std::vector<std::string> Drain() {
    std::vector<std::string> out;
    // The size limit ends the loop if a faulty filter never reports -1. It is tested first, so k
    // is always assigned before the body uses it.
    for (int k; out.size() < 100000 && (k = stream.next(gsv, &stream)) != -1;) {
      out.push_back(Show(k, reinterpret_cast<const CharToken*>(stream.exchange)));
      // Other negative results are kept in the list, so an error shows up in the comparison
      // instead of passing for a normal end.
      if (k < 0) break;
    }
    return out;
  }
  void Close() {
    // The filter's close runs while its text still exists. Both pointers are then cleared, so a
    // second Close, as from Open and then TearDown, does nothing.
    if (stream.close != nullptr) stream.close(gsv, &stream);
    stream.close = nullptr;
    if (stream.filter != nullptr) HEAP_free(gsv, gsv->heap, stream.filter);
    stream.filter = nullptr;
  }
  CharStream stream{};
  std::unique_ptr<Source> source;
};

using Seq = std::vector<std::string>;

// The opening mark comes before the tag; at the end tag the closing mark and the field come first.
// Closing h1 also closes the open a inside it, and zones still open at the end of input close
// innermost first. A ">" inside quotes doesn't end a tag, and an unfinished tag or comment falls
// back to text.
TEST_F(ZoneFilterTest, HtmlElementsBecomeZonesTagsAndFields) {
  struct Case {
    const char* input;
    Seq tokens;
  };
  const Case cases[] = {
      {"<title>Hello</title>",
       {"341+title", "309 <title>", "258 Hello", "341-title", "340 title=Hello", "309 </title>"}},
      {"<p>One", {"309 <p>", "258 One"}},
      {"a<!-- x > y -->b", {"258 a", "309 <!-- x > y -->", "258 b"}},
      {"<!DOCTYPE html>", {"309 <!DOCTYPE html>"}},
      {"x</b>y", {"258 x", "309 </b>", "258 y"}},
      {"</h1>", {"309 </h1>"}},
      {"<html><body>Hi",
       {"341+html", "309 <html>", "341+body", "309 <body>", "258 Hi", "341-body", "341-html"}},
      {"<h1><a href=\"x>y\">L</h1>",
       {"341+h1", "309 <h1>", "341+a", "309 <a href=\"x>y\">", "258 L", "341-a", "341-h1", "309 </h1>"}},
      {"<TITLE>A\r\nB</Title>",
       {"341+title", "309 <TITLE>", "258 A\nB", "341-title", "340 title=A B", "309 </Title>"}},
      {"1 < 2 <", {"258 1 ", "258 < 2 ", "258 <"}},
      {"<a href='open", {"258 <a href='open"}},
      {"<!-- never closed", {"258 <!-- never closed"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Tokens("zone -html", c.input), c.tokens) << c.input;
}

// A replaced entity melts into the surrounding text chunk, while a kept one splits it. Numeric
// references work with or without "#", a leading zero or the final semicolon, so all three
// spellings of 65 give "A".
TEST_F(ZoneFilterTest, HtmlEntitiesAndNumericReferences) {
  struct Case {
    const char* input;
    Seq tokens;
  };
  const std::string e_acute(1, static_cast<char>(0x82));  // é in code page 850
  const Case cases[] = {
      {"caf&eacute;", {"258 caf" + e_acute}},
      {"a &amp; b", {"258 a ", "304 &amp;", "258  b"}},
      {"&#65;&065;&65", {"258 AAA"}},
      {"&#321;", {"258 A"}},  // the low 8 bits of 321
      {"&0; & &; &zz;", {"258 &0; & &; &zz;"}},
      {"&#99999999999999999999999;", {"258 \x98"}},  // its low 8 bits: 255, y umlaut
  };
  for (const Case& c : cases) EXPECT_EQ(Tokens("zone -html", c.input), c.tokens) << c.input;
  // A name too long to be an entity stays text, whole.
  const std::string long_name = "&" + std::string(200, 'x') + ";";
  EXPECT_EQ(Tokens("zone -html", long_name), Seq{"258 " + long_name});
}

TEST_F(ZoneFilterTest, FieldElementsGatherTheirTextAndEntities) {
  // Tags nested in the field element are left out of its value, but the kept entity goes in as
  // written.
  EXPECT_EQ(Tokens("zone -html", "<title>A &amp; <b>B</b></title>"),
            (Seq{"341+title", "309 <title>", "258 A ", "304 &amp;", "258  ", "309 <b>", "258 B", "309 </b>",
                 "341-title", "340 title=A &amp; B", "309 </title>"}));
  // The field stops gathering at 32,000 characters.
  const Seq big = Tokens("zone -html", "<title>" + std::string(40000, 'w') + "</title>");
  // Guards the index below. The long text may arrive in several chunks, so the field is found from
  // the end, just before the closing tag.
  ASSERT_GE(big.size(), 3u);
  EXPECT_EQ(big[big.size() - 2], "340 title=" + std::string(kZoneFieldMax, 'w'));
}

TEST_F(ZoneFilterTest, PlainMarkupModeMakesEveryElementAZone) {
  // Without options no entity is listed, so "&amp;" stays text, and p becomes a zone, which -html
  // doesn't make of it.
  EXPECT_EQ(Tokens("zone", "<doc><p>x</doc>&amp;"), (Seq{"341+doc", "309 <doc>", "341+p", "309 <p>", "258 x",
                                                         "341-p", "341-doc", "309 </doc>", "258 &amp;"}));
}

TEST_F(ZoneFilterTest, HeaderModes) {
  const std::string mail = "Subject: Hi there\nX-Mailer: tool 1\n\nBody text\n";
  // X-Mailer isn't listed for mail and stays plain text; -traffic makes it a zone too, but yields
  // no fields. Line ends become blanks in a field value, hence the trailing one.
  EXPECT_EQ(Tokens("zone -email", mail),
            (Seq{"258 Subject: ", "341+subject", "258 Hi there\n", "341-subject", "340 subject=Hi there ",
                 "258 X-Mailer: tool 1\n", "258 \nBody text\n"}));
  EXPECT_EQ(Tokens("zone -traffic", mail),
            (Seq{"258 Subject: ", "341+subject", "258 Hi there\n", "341-subject",
                 "258 X-Mailer: ", "341+x-mailer", "258 tool 1\n", "341-x-mailer", "258 \nBody text\n"}));
  // A continued header is one zone; CR LF reads as LF.
  EXPECT_EQ(Tokens("zone -news", "Subject: one\r\n  two\r\n\r\nb"),
            (Seq{"258 Subject: ", "341+subject", "258 one\n  two\n", "341-subject", "340 subject=one   two ",
                 "258 \nb"}));
  // Lines without a colon, continuation lines first, and a "<" line end the headers.
  EXPECT_EQ(Tokens("zone -email", " lead\nno colon here\nFrom: a\n<html>\n"),
            (Seq{"258  lead\n", "258 no colon here\n", "258 From: ", "341+from", "258 a\n", "341-from",
                 "340 from=a ", "258 <html>\n"}));
  EXPECT_EQ(Tokens("zone -email", ""), Seq{});
}

TEST_F(ZoneFilterTest, ResetStartsTheNextDocument) {
  ASSERT_EQ(Open("zone -email", "Subject: a\n\nx"), 0);
  EXPECT_EQ(Drain().size(), 6u);
  source->text = "Date: d\n";
  // The first document left this at 13, beyond the 8 characters of the new text, so without
  // rewinding the source would report its end at once.
  source->at = 0;
  // The first document ended in its body; only after the reset are header lines recognised again.
  ASSERT_EQ(ZoneFilterReset(gsv, &stream), 0);
  EXPECT_EQ(Drain(), (Seq{"258 Date: ", "341+date", "258 d\n", "341-date", "340 date=d "}));
}

TEST_F(ZoneFilterTest, ZoneSpecificationFiles) {
  const std::string dir = ::testing::TempDir();
  const std::string path = dir + "/zone_filter_test.zon";
  {
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // A line starting with "/" qualifies the entry above it. The unknown key must not make the
    // set-up fail, and x, which isn't listed, gets a tag token but no zone.
    std::fputs(
        "$control: 1\nzonespec:\n{\n\theader: Subject\n\t\t/field = yes\n\telement: note\n\t\t/field = yes\n"
        "\telement: skip\n\t\t/ignore = yes\n\tentity: copy \"(c)\"\n\tpasstags: yes\n\tunknown: 1\n}\n$$\n",
        f);
    std::fclose(f);
  }
  EXPECT_EQ(Tokens("zone -config " + path, "Subject: s\n\n<note>&copy;</note><skip>t</skip><x>"),
            (Seq{"258 Subject: ", "341+subject", "258 s\n", "341-subject", "340 subject=s ", "258 \n",
                 "341+note", "309 <note>", "258 (c)", "341-note", "340 note=(c)", "309 </note>", "309 <skip>",
                 "258 t", "309 </skip>", "309 <x>"}));
  // A mode option replaces the file's settings.
  EXPECT_EQ(Tokens("zone -config " + path + " -traffic", "A: b\n"),
            (Seq{"258 A: ", "341+a", "258 b\n", "341-a"}));
}

TEST_F(ZoneFilterTest, BadOptionsAndSpecificationsFailTheSetUp) {
  for (const char* text :
       {"zone -html extra", "zone -nosuch", "zone -config", "zone -config /no/such/file.zon"}) {
    // Cleared each round, so a message from an earlier option can't satisfy the check.
    msgs.clear();
    EXPECT_EQ(Open(text, ""), -2) << text;
    EXPECT_TRUE(Posted(kMsgZoneFilter)) << text;
  }
  ZoneCharmapInstall(nullptr);
  EXPECT_EQ(Open("zone -html", ""), -2);
  EXPECT_EQ(Open("zone -email", "A: b\n"), 0);  // no conversion, no character map needed
}

TEST_F(ZoneFilterTest, DumpWritesTheSettingsAndFails) {
  ::testing::internal::CaptureStdout();
  const int rc = Open("zone -dump -html", "");
  const std::string out = ::testing::internal::GetCapturedStdout();
  // A dump ends in -2 even when the options are valid, so no filter is started.
  EXPECT_EQ(rc, -2);
  // Searching backwards from position 0 can match only there, which makes this a prefix test.
  EXPECT_EQ(out.rfind("$control: 1\nzonespec:\n{\n\n\telement: li\n\t\t/ignore = yes\n", 0), 0u) << out;
  EXPECT_NE(out.find("\telement: title\n\t\t/field = yes\n"), std::string::npos);
  EXPECT_NE(out.find("\tentity: amp \"&\"\n"), std::string::npos);
  const std::string tail = "}\n$$\n# also, an internal conversion is done from ISO 8859 to code page 850\n";
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);

  // What the dump writes reads back as the same settings.
  ZoneSpec mail, back;
  ZoneSpecMail(&mail);
  std::string text;
  ZoneSpecWrite(mail, &text);
  const std::string path = ::testing::TempDir() + "/zone_filter_dump.zon";
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs(text.c_str(), f);
  std::fclose(f);
  ASSERT_EQ(ZoneSpecRead(gsv, path.c_str(), &back), 0);
  // Has to stop the test on a mismatch, since the entries are indexed below.
  ASSERT_EQ(back.headers.size(), mail.headers.size());
  // The default is false, so true must have come from the file. Entries 2 and 4 differ in their
  // field flag, which shows that it stays with its own header.
  EXPECT_TRUE(back.header_start);
  EXPECT_EQ(back.headers[2].name, "Subject");
  EXPECT_TRUE(back.headers[2].field);
  EXPECT_FALSE(back.headers[4].field);
}

TEST_F(ZoneFilterTest, TokensOfTheStreamBelow) {
  // Text tokens below are read as text, other tokens pass through.
  struct Below {
    CharStream stream{};
    CharToken token{};
    int at = 0;
  } below;
  // A captureless lambda fits the plain function pointer, so the state travels through data.
  below.stream.data = &below;
  below.stream.next = [](Gsv*, CharStream* s) {
    auto* b = static_cast<Below*>(s->data);
    switch (b->at++) {
      case 0:
        b->token = CharToken{258, "<title>T", 8, 0, nullptr, 0};
        s->exchange = reinterpret_cast<intptr_t>(&b->token);
        return 258;
      // The foreign token overtakes the pending "T", which is still being gathered; the single
      // character that follows joins it as "TU".
      case 1:
        b->token = CharToken{313, "mark", 4, 0, nullptr, 0};
        s->exchange = reinterpret_cast<intptr_t>(&b->token);
        return 313;
      case 2:
        return static_cast<int>('U');
      default:
        return -1;
    }
  };
  ASSERT_EQ(Open("zone -html", ""), 0);
  // The source is swapped after set-up but before the first read, so the filter has to look it up
  // through the stream when it reads.
  stream.source = &below.stream;
  EXPECT_EQ(Drain(), (Seq{"341+title", "309 <title>", "313 mark", "258 TU", "341-title", "340 title=TU"}));
}

}  // namespace
