#include "fulltext/collection/zone_format.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "fulltext/collection/zone_filter.h"
#include "fulltext/runtime/engine.h"
#include "fulltext/runtime/fio_stream.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/storage/sdb_field.h"
#include "fulltext/storage/sdb_test_table.h"
#include "fulltext/runtime/test_task.h"

namespace {

// A document's fields; "file:" values are fields of type 4 read as a stream.
struct Doc {
  std::map<std::string, std::string> fields;
};

// "gw:" values stand for the document's gateway stream: their location is
// the gateway stream's name and their stream hands the text out in 258
// chunks of three bytes.
bool Gateway(const std::string& value) { return value.rfind("gw:", 0) == 0; }

int Type(Gsv*, void* list, int32_t, const char* name) {
  auto* d = static_cast<Doc*>(list);
  auto it = d->fields.find(name);
  if (it == d->fields.end()) return 0;
  return it->second.rfind("file:", 0) == 0 || Gateway(it->second) ? 4 : 2;
}
int Text(Gsv*, void* list, int32_t, const char* name, char* out, int size) {
  auto* d = static_cast<Doc*>(list);
  auto it = d->fields.find(name);
  if (it == d->fields.end() || size <= 0) return -2;
  const int n = static_cast<int>(std::min(it->second.size(), static_cast<size_t>(size - 1)));
  std::memcpy(out, it->second.data(), static_cast<size_t>(n));
  out[n] = 0;
  return n;
}
int FileName(Gsv* gsv, void* list, int32_t row, const char* name, char* out, int size) {
  if (Gateway(static_cast<Doc*>(list)->fields[name])) {
    std::snprintf(out, static_cast<size_t>(size), "%s", kZoneGatewayStream);
    return static_cast<int>(std::strlen(out));
  }
  const int n = Text(gsv, list, row, name, out, size);
  if (n < 5) return n;
  std::memmove(out, out + 5, static_cast<size_t>(n - 4));
  return n - 5;
}
struct FieldStream {
  CharStream cs{};
  std::string text;
  size_t at = 0;
  std::string chunk;
  CharToken token{};
};
int Stream(Gsv*, void* list, int32_t, const char* name, CharStream** out) {
  auto* d = static_cast<Doc*>(list);
  auto it = d->fields.find(name);
  if (it == d->fields.end()) return -2;
  const std::string& value = it->second;
  auto* s = new FieldStream;
  s->cs.data = s;
  if (Gateway(value)) {
    s->text = value.substr(3);
    s->cs.next = [](Gsv*, CharStream* c) {
      auto* f = static_cast<FieldStream*>(c->data);
      if (f->at >= f->text.size()) return -1;
      f->chunk = f->text.substr(f->at, 3);
      f->at += f->chunk.size();
      f->token = CharToken{258, f->chunk.data(), static_cast<int32_t>(f->chunk.size()), 0, nullptr, 0};
      c->exchange = reinterpret_cast<intptr_t>(&f->token);
      return 258;
    };
  } else {
    s->text = value.substr(5);
    s->cs.next = [](Gsv*, CharStream* c) {
      auto* f = static_cast<FieldStream*>(c->data);
      return f->at < f->text.size() ? static_cast<unsigned char>(f->text[f->at++]) : -1;
    };
  }
  s->cs.close = [](Gsv*, CharStream* c) {
    delete static_cast<FieldStream*>(c->data);
    return 0;
  };
  *out = &s->cs;
  return 0;
}

class ZoneSpecTest : public TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    dir = std::filesystem::path(::testing::TempDir()) / ("zone_format_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ENG_allowcommands(gsv, false);
  }
  void TearDown() override {
    if (HasFailure()) {
      for (const CapturedMsg& m : msgs)
        std::printf("msg %d %s\n", static_cast<int>(m.number), m.text.c_str());
    }
    ENG_allowcommands(gsv, false);
    std::filesystem::remove_all(dir);
    TaskTest::TearDown();
  }
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = (dir / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::string Spec(const std::string& body) {
    return Write("doc.dft", "$control: 1\ndft:\n{\n" + body + "}\n");
  }
  // The stream's tokens as "341+name", "341-name", "258 text", "c" for a run
  // of characters, and "end" or "fail".
  std::vector<std::string> Run(const std::string& body, Doc doc) {
    ZoneSpecEntry* list = nullptr;
    EXPECT_EQ(ZoneSpecParse(gsv, Spec(body).c_str(), &list), 0);
    ZoneSource source{&doc, 7, Type, FileName, Text, Stream};
    ZoneStream* stream = nullptr;
    EXPECT_EQ(ZoneStreamNew(gsv, &stream, list, 1, &source), 0);
    std::vector<std::string> out;
    for (int i = 0; i < 100000; i++) {
      const int k = ZoneStreamNext(gsv, stream);
      if (k < 0) {
        out.push_back(k == -1 ? "end" : "fail");
        break;
      }
      const CharToken* t = ZoneStreamToken(stream);
      if (k < 256) {
        if (out.empty() || out.back().rfind("c ", 0) != 0) out.push_back("c ");
        out.back().push_back(static_cast<char>(k));
      } else if (k == 341) {
        out.push_back(std::string("341") + (t->flag == 0 ? "+" : "-") + std::string(t->text, t->length));
      } else {
        out.push_back(std::to_string(k) + " " + std::string(t->text, t->length));
      }
    }
    ZoneStreamClose(gsv, stream);
    return out;
  }
  std::filesystem::path dir;
};

using Seq = std::vector<std::string>;

TEST_F(ZoneSpecTest, EntriesAndZones) {
  const Doc doc{{{"Title", "Hello"}, {"Body", "Some text\fhere"}, {"Raw", "file:a\fb"}}};
  struct Case {
    const char* body;
    Seq tokens;
  };
  const Case cases[] = {
      {"field: Title\n\t/zone = title\nfield: Body\n\t/zone = body\n",
       {"341+title", "258 Hello", "341-title", "341+body", "258 Some text here", "341-body", "end"}},
      {"field: Title\n\t/zone = t\nconstant: and\n\t/zone = T\nfield: Body\n",
       {"341+t", "258 Hello", "258 and", "341-t", "258 Some text here", "end"}},
      {"zone-begin: all\nconstant: x\nzone-end: all\n", {"341+all", "258 x", "341-all", "end"}},
      {"field: Raw\n", {"c a b", "end"}},
      {"field: Raw\n\t/filter = nop\n", {"c a\fb", "end"}},
      {"field: Missing\n", {"fail"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.body, doc), c.tokens) << c.body;
  EXPECT_TRUE(Posted(kMsgDftField));
}

TEST_F(ZoneSpecTest, ConstantsAreCutAndLayoutAndFormatAreHandedOn) {
  const Seq big = Run("constant: " + std::string(20000, 'k') + "\n", Doc{});
  ASSERT_EQ(big.size(), 2u);
  EXPECT_EQ(big[0], "258 " + std::string(16383, 'k'));

  ZoneSpecEntry* list = nullptr;
  ASSERT_EQ(ZoneSpecParse(gsv,
                          Spec("tabsize: 4\nconstant: a\n\t/row = 3\n\t/col = 2\n\t/align = CENTER\n"
                               "\t/wrap = no\n")
                              .c_str(),
                          &list),
            0);
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->has_layout);
  EXPECT_EQ(list->layout.row, 2);
  EXPECT_EQ(list->layout.col, 1);
  EXPECT_TRUE(list->has_format);
  EXPECT_EQ(list->format.tabsize, 4);
  EXPECT_EQ(list->format.align, 2);
  EXPECT_EQ(list->format.no_wrap, 1);
  ZoneSpecFree(list);
  EXPECT_EQ(Run("constant: a\n\t/row = 3\n", Doc{}), (Seq{"301 ", "320 ", "258 a", "end"}));
}

TEST_F(ZoneSpecTest, BadSpecificationsFail) {
  ZoneSpecEntry* list = nullptr;
  EXPECT_EQ(ZoneSpecParse(gsv, Spec("constant: a\n\t/row = 0\n").c_str(), &list), -2);
  EXPECT_TRUE(Posted(kMsgDftRow));
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(ZoneSpecParse(gsv, Write("bad.dft", "no header\n").c_str(), &list), -2);
  EXPECT_TRUE(Posted(kMsgDftRead));
  // Unknown keys are skipped.
  ASSERT_EQ(ZoneSpecParse(gsv, Spec("colour: red\nconstant: a\n").c_str(), &list), 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->next, nullptr);
  ZoneSpecFree(list);
}

TEST_F(ZoneSpecTest, ZoneFilterTextsNameTheCollectionsZoneFile) {
  EXPECT_EQ(ZoneFilterExpand(gsv, dir.c_str(), "zone -html"), "zone -html");  // no style.zon yet
  const std::string zon = Write("style.zon", "$control: 1\nzonespec:\n{\n}\n");
  EXPECT_EQ(ZoneFilterExpand(gsv, dir.c_str(), "zone -html"), "zone -config " + zon + " -html");
  EXPECT_EQ(ZoneFilterExpand(gsv, dir.c_str(), "nop"), "nop");
  ZoneSpecEntry* list = nullptr;
  ASSERT_EQ(ZoneSpecParse(gsv, Spec("field: Body\n\t/filter = \"zone -html\"\n").c_str(), &list), 0);
  EXPECT_EQ(list->filter, "zone -config " + zon + " -html");
  ZoneSpecFree(list);
}

TEST_F(ZoneSpecTest, CommandsRunOnlyWhenAllowedAndTakeEachValueAsOneArgument) {
  const Doc doc{{{"Title", "a b \"c\" 'd'; rm -rf x"}}};
  const std::string body =
      "system: python3 -c \"import sys;open(sys.argv[2],'w').write(sys.argv[1]+'|'+str(len(sys.argv)))\" "
      "<$Title> $$\n";
  EXPECT_EQ(Run(body, doc), Seq{"fail"});
  EXPECT_TRUE(Posted(kMsgDftCommand));
  // Refused means not run: the command would have left its mark.
  const std::string mark = (dir / "ran").string();
  EXPECT_EQ(Run("system: touch " + mark + "\n", doc), Seq{"fail"});
  EXPECT_FALSE(std::filesystem::exists(mark));
  // With the task's switch on it runs.
  ENG_allowcommands(gsv, true);
  EXPECT_EQ(Run("system: touch " + mark + "\n", doc), Seq{"end"});
  EXPECT_TRUE(std::filesystem::exists(mark));
  ENG_allowcommands(gsv, false);
  const std::filesystem::path tmp = dir / "tmp";
  std::filesystem::create_directories(tmp);
  ASSERT_EQ(IO_settmpdir(gsv, tmp.c_str()), 0);
  ENG_allowcommands(gsv, true);
  EXPECT_EQ(Run(body, doc), (Seq{"c <a b \"c\" 'd'; rm -rf x>|3", "end"}));
  // The output file is gone once the stream is closed.
  EXPECT_TRUE(std::filesystem::is_empty(tmp));
  // A failing command is refused.
  msgs.clear();
  EXPECT_EQ(Run("system: false $$\n", doc), Seq{"fail"});
  EXPECT_TRUE(Posted(kMsgDftCommand));
}

TEST_F(ZoneSpecTest, AGatewayStreamFieldIsReadThroughATemporaryFileThatItsCloseRemoves) {
  const std::filesystem::path tmp = dir / "tmp";
  std::filesystem::create_directories(tmp);
  ASSERT_EQ(IO_settmpdir(gsv, tmp.c_str()), 0);
  const Doc doc{{{"Body", "gw:hello gateway"}}};
  EXPECT_EQ(Run("field: Body\n{\n zone: body\n}\n", doc),
            (Seq{"341+body", "c hello gateway", "341-body", "end"}));
  EXPECT_TRUE(std::filesystem::is_empty(tmp));
  // Directly: the file holds the chunks' text until the stream closes.
  Doc direct{{{"Body", "gw:abcdefg"}}};
  const ZoneSource source{&direct, 0, Type, FileName, Text, Stream};
  CharStream* s = nullptr;
  ASSERT_EQ(ZoneFieldTempStream(gsv, &s, &source, "Body"), 0);
  EXPECT_FALSE(std::filesystem::is_empty(tmp));
  std::string text;
  for (int c; (c = s->next(gsv, s)) >= 0;) text += static_cast<char>(c);
  EXPECT_EQ(text, "abcdefg");
  s->close(gsv, s);
  EXPECT_TRUE(std::filesystem::is_empty(tmp));
  EXPECT_EQ(ZoneFieldTempStream(gsv, &s, &source, "Missing"), -2);
}

// A "_compound" field of a record table: its section's entries over the
// row's own fields, streamed as their text in order.
class CompoundFieldTest : public SdbTableTest {
 protected:
  void SetUp() override {
    SdbTableTest::SetUp();
    ZoneCompoundInstall();
  }
  void TearDown() override {
    SdbCompoundInstall(nullptr);
    SdbTableTest::TearDown();
  }
  std::string Stream(int32_t row) {
    void* opened = nullptr;
    if (SdbFieldStream(gsv, &opened, t, F("whole"), row, 0) != 0) return "fail";
    auto* in = static_cast<InStream*>(opened);
    std::string text;
    for (int c; (c = InStreamGetc(in)) >= 0;) text += static_cast<char>(c);
    InStreamFree(gsv, in);
    return text;
  }
};

TEST_F(CompoundFieldTest, StreamsItsSectionsOverTheRowsFields) {
  Create(
      "$control: 1\ndescriptor:\n{\n data-table: doc\n {\n  varwidth: title ttl\n  varwidth: body bdy\n"
      "  _compound: whole\n  {\n   field: title\n   {\n    zone: t\n   }\n   constant: \" / \"\n"
      "   field: body\n   {\n    zone: b\n   }\n  }\n  _compound: broken\n  {\n   field: nowhere\n  }\n"
      "  _compound: loop\n  {\n   field: loop\n  }\n"
      " }\n}\n$$\n");
  ASSERT_EQ(SdbFieldWriteStr(gsv, t, F("title"), 0, "First"), 0);
  ASSERT_EQ(SdbFieldWriteStr(gsv, t, F("body"), 0, "one\ftwo"), 0);
  ASSERT_EQ(SdbFieldWriteStr(gsv, t, F("title"), 1, "Second"), 0);
  ASSERT_EQ(SdbFieldWriteStr(gsv, t, F("body"), 1, "three"), 0);
  EXPECT_EQ(Stream(0), "First / one two");
  EXPECT_EQ(Stream(1), "Second / three");
  // A section naming a field the table lacks fails the stream.
  void* opened = nullptr;
  EXPECT_EQ(SdbFieldStream(gsv, &opened, t, F("broken"), 0, 0), -2);
  EXPECT_EQ(opened, nullptr);
  EXPECT_TRUE(Posted(kMsgDftField));
  // A section that names its own field fails instead of recursing.
  EXPECT_EQ(SdbFieldStream(gsv, &opened, t, F("loop"), 0, 0), -2);
  // Without the section reader the kind has no stream.
  SdbCompoundInstall(nullptr);
  EXPECT_EQ(Stream(0), "fail");
}

}  // namespace
