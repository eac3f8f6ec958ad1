/*
 * Control texts are written into a temporary folder, read back through CtlRead, and the resulting
 * tree is compared as one line of text, or the first specific error number when the read fails.
 * The second half applies a small definition table to such trees and checks conversion, defaults
 * and refusals. Both halves share the fixture's current tree and its captured messages, which
 * every new read replaces, so pointers into the tree must not be kept across reads. A definition
 * check therefore runs in a fixed order: read, clear the messages, apply the table, then look up
 * values.
 */
#include "fulltext/runtime/control_file.h"

#include "fulltext/runtime/engine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fulltext/runtime/cdb_check.h"
#include "fulltext/runtime/config_tree.h"
#include "fulltext/runtime/dates.h"
#include "fulltext/runtime/paths.h"
#include "fulltext/runtime/test_task.h"

namespace {

namespace fs = std::filesystem;

// The fixture owns one tree at a time: root stays valid until the next Read or the end of the
// test. Tests that call CtlRead or CDB_read directly keep a tree of their own and free it
// themselves.
class ControlFileTest : public TaskTest {
 protected:
  void SetUp() override {
    TaskTest::SetUp();
    // The process number and the test name keep tests that run at the same time out of each
    // other's folders.
    dir = fs::temp_directory_path() / ("ctl_test_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override {
    // CDB_free needs gsv, so the tree has to go before the base class takes the task down.
    if (root != nullptr) CDB_free(gsv, root);
    fs::remove_all(dir);
    TaskTest::TearDown();
  }
  std::string Write(const std::string& name, const std::string& text) {
    // Binary mode keeps line ends exactly as the test wrote them. The temporary stream closes at
    // the end of this statement, so the file is complete before its path is handed out.
    std::ofstream(dir / name, std::ios::binary) << text;
    return (dir / name).string();
  }
  // Reads a text; the tree as "name(values){children}" lines, or "ERR <number>".
  std::string Read(const std::string& text, int flags = 0) {
    if (root != nullptr) CDB_free(gsv, root);
    // Cleared straight after the free, so that a failing CDB_create cannot leave a stale pointer
    // for TearDown to free again.
    root = nullptr;
    msgs.clear();
    // The fixed name matters to the include tests: a file that includes test.ctl leads back to the
    // text being read.
    std::string path = Write("test.ctl", text);
    EXPECT_EQ(CDB_create(gsv, &root, path.c_str()), 0);
    int r = CtlRead(gsv, root, path.c_str(), 0, flags, nullptr);
    if (r != 0) {
      // A reader error posts its own message and then the general -31664 with file and line.
      // Skipping that number yields the cause; the plain return value appears only when nothing
      // more specific was posted.
      for (const CapturedMsg& m : msgs) {
        if (m.number != kMsgCtlSyntax) return "ERR " + std::to_string(m.number);
      }
      return "ERR " + std::to_string(r);
    }
    return Dump(root);
  }
  // Recursive print of the children of a node: siblings are joined by ";", values by "," in
  // parentheses, and children stand in braces. A null name prints as "~", while an empty one
  // prints nothing, which is why a list-mode line shows as "(w1,w 2,w3)".
  static std::string Dump(const CdbNode* node) {
    std::string out;
    for (const CdbNode* c = node->child; c != nullptr; c = c->next) {
      if (!out.empty()) out += ";";
      out += c->name != nullptr ? c->name : "~";
      if (c->count > 0) {
        out += "(";
        for (int i = 0; i < c->count; i++) out += (i > 0 ? "," : "") + std::string(c->values[i].text);
        out += ")";
      }
      if (c->child != nullptr) out += "{" + Dump(c) + "}";
    }
    return out;
  }
  fs::path dir;
  CdbNode* root = nullptr;
};

// Each row pairs a text and its flags with the expected dump or error. Some results are easy to
// misjudge: "$if 2 < 10" takes the else branch because operands compare as text and "2" sorts
// after "1"; "\t" becomes a tab inside double quotes but stays two characters outside them; and
// "$$" ends the file, so later keys are not read.
TEST_F(ControlFileTest, GrammarCases) {
  const struct {
    // A std::string rather than a literal pointer, since the row for an overlong name is built at
    // run time: 64 characters, one past kCtlNameMax.
    std::string text;
    int flags;
    const char* want;
  } cases[] = {
      {"$control: 1\n", 0, ""},
      {"$control: 1\na: 1", 0, "a(1)"},
      {"w1: \"w 2\"", kCtlListMode, "(w1:,w 2)"},
      {"$control: 1\n$for i \"a b\"", 0, "ERR -31627"},
      {"a: 1\n", 0, "ERR -31653"},
      {"a: 1\n", kCtlListMode, "(a:,1)"},
      {"$control: 2\n", 0, "ERR -31652"},
      {"$control: 1\na: x y\nb:\n", 0, "a(x,y);b"},
      {"$control: 1\na: 1\n*b: 2\n**c: 3\n*d: 4\ne: 5\n", 0, "a(1){b(2){c(3)};d(4)};e(5)"},
      {"$control: 1\na: 1\n**c: 3\n", 0, "ERR -31639"},
      {"$control: 1\na: 1\n{\nb: 2\n{\nc: 3\n}\n}\nd:\n", 0, "a(1){b(2){c(3)}};d"},
      {"$control: 1\na:\n{\nb:\n*c:\n}\nd:\n", 0, "a{b{c}};d"},
      {"$control: 1\na:\n{ x\n}\n", 0, "ERR -31650"},
      {"$control: 1\na:\n{\n} x\n", 0, "ERR -31649"},
      {"$control: 1\na:\n{\nb:\n", 0, "ERR -31646"},
      {"$control: 1\na:\n$begin\nb:\n$end\n", 0, "a{b}"},
      {"$control: 1\na: 1\n/x\n/y = \"two words\"\n", 0, "a(1){x;y(two words)}"},
      {"$control: 1\na: 1\n/x y\n", 0, "ERR -31647"},
      {"$control: 1\n/x\n", 0, "ERR -31645"},
      {"/top=1\nw1 'w 2' w3\n", kCtlListMode, "top(1);(w1,w 2,w3)"},
      {"$control: 1\na: \"t\\tb\" u\\tv # comment\n", 0, "a(t\tb,u\\tv)"},
      {"$control: 1\na: \"open\n", 0, "ERR -31661"},
      {"$control: 1\na: \"line\\\nnext\"\n", 0, "a(linenext)"},
      {"$control: 1\na b: 1\n", 0, "ERR -31659"},
      {"$control: 1\na: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n", 0, "ERR -31658"},
      {"$control: 1\n" + std::string(64, 'n') + ": 1\n", 0, "ERR -31662"},
      {"$control: 1\n%a: 1\n", 0, "ERR -31648"},
      {"$control: 1\n$bogus 1\n", 0, "ERR -31651"},
      {"$control: 1\na: 1\n$$\nb: 2\n", 0, "a(1)"},
      {"$control: 1\n$if 2 < 10\na:\n$else\nb:\n$endif\n", 0, "b"},
      {"$control: 1\n$if x = x\na:\n$elif 1 = 1\nb:\n$else\nc:\n$endif\n", 0, "a"},
      {"$control: 1\n$define X 1\n$ifdef X\na:\n$endif\n$ifndef Y\nb:\n$endif\n", 0, "a;b"},
      {"$control: 1\n$if 1 ~ 2\n$endif\n", 0, "ERR -31625"},
      {"$control: 1\n$if 1 =\n$endif\n", 0, "ERR -31626"},
      {"$control: 1\n$else\n", 0, "ERR -31642"},
      {"$control: 1\n$if 1 = 1\n$else\n$else\n$endif\n", 0, "ERR -31642"},
      {"$control: 1\n$if 1 = 1\na:\n", 0, "ERR -31641"},
      {"$control: 1\n$for i \"a b c\"\nk: $i\n$done\n", kCtlSubst, "k(a);k(b);k(c)"},
      {"$control: 1\n$subst yes\n$for i 'x y'\n$for j '1 2'\nk: ${i}${j}\n$done\n$done\nz:\n", 0,
       "k(x1);k(x2);k(y1);k(y2);z"},
      {"$control: 1\n$for i \"a b\"\nk: $i\n", 0, "ERR -31627"},
      {"$control: 1\n$if 0 = 1\n$for i \"a b\"\nk:\n$done\n$endif\nz:\n", 0, "z"},
      {"$control: 1\n$define V val\n$subst 1\na: $V '$V'\n$undef V\nb: $V\n", 0, "a(val,val);b()"},
      {"$control: 1\n$undef NOPE\n", 0, "ERR -31640"},
      {"$control: 1\n$system echo a: 1\n", 0, "ERR -31624"},
  };
  // The text is added to the failure output because the loop has no other way to show which row
  // failed.
  for (const auto& c : cases) EXPECT_EQ(Read(c.text, c.flags), c.want) << c.text;
}

// Input that multiplies work: deep nesting, many keys, loops in loops. Each
// is read in bounded time and stack, or refused with its error.
TEST_F(ControlFileTest, HostileSizesAreBoundedOrRefused) {
  // Nests the key b exactly `levels` deep below the top level, so 256 is the last value that fits
  // kCtlMaxNesting and 257 the first that is refused.
  auto braces = [](int levels) {
    std::string t = "$control: 1\n";
    for (int i = 0; i < levels; ++i) t += "a:\n{\n";
    t += "b: 1\n";
    for (int i = 0; i < levels; ++i) t += "}\n";
    return t;
  };
  // A prefix is enough here: a refused read would begin with "ERR".
  EXPECT_EQ(Read(braces(kCtlMaxNesting)).substr(0, 6), "a{a{a{");
  EXPECT_EQ(Read(braces(kCtlMaxNesting + 1)), "ERR -31639");
  EXPECT_EQ(Read(braces(50000)), "ERR -31639");
  std::string stars = "$control: 1\n";
  // Line i carries i stars, so each goes just one level below the line before it. No line skips a
  // level, which would post the same number; the error comes from total depth, at the line with
  // 257 stars.
  for (int i = 0; i < 2000; ++i) stars += std::string(static_cast<size_t>(i), '*') + "s: 1\n";
  EXPECT_EQ(Read(stars), "ERR -31639");

  std::string keys = "$control: 1\n";
  // All these keys are siblings, so this loads the width of the tree where the cases above load
  // its depth.
  for (int i = 0; i < 100000; ++i) keys += "k" + std::to_string(i) + ": " + std::to_string(i) + "\n";
  ASSERT_EQ(Read(keys).substr(0, 13), "k0(0);k1(1);k");
  int count = 0;
  const CdbNode* last = nullptr;
  // `last` trails the walk by one node and ends on the final sibling, which shows that the order
  // of the file survived along with the count.
  for (const CdbNode* c = root->child; c != nullptr; c = c->next, ++count) last = c;
  EXPECT_EQ(count, 100000);
  EXPECT_STREQ(last->name, "k99999");

  // Four loops of 32 words: a million passes of the body, past the input bound.
  std::string words = "\"";
  // Builds one quoted list, "w0 w1 ... w31", with as many words as kCtlForWords.
  for (int i = 0; i < 32; ++i) words += (i ? " w" : "w") + std::to_string(i);
  words += "\"";
  std::string loops = "$control: 1\n";
  for (const char* v : {"a", "b", "c", "d"}) loops += std::string("$for ") + v + " " + words + "\n";
  for (int i = 0; i < 8; ++i) loops += "# comment " + std::to_string(i) + ": $a $b $c $d\n";
  loops += "key: $a $b $c $d\n$done\n$done\n$done\n$done\n";
  const std::string refused = Read(loops, kCtlSubst);
  // Every pass also adds a key node, so the tree grows along with the input and either limit may
  // be reached first.
  EXPECT_TRUE(refused == "ERR -31622" || refused == "ERR -31680") << refused;  // input or tree memory bound
  // Loops whose bodies are empty still count their passes.
  std::string empty = "$control: 1\n";
  // Six loops of 32 words make 32^6 = 1,073,741,824 passes. With no key in the body the tree does
  // not grow, so here the input bound alone has to stop the read.
  for (const char* v : {"a", "b", "c", "d", "e", "f"}) empty += std::string("$for ") + v + " " + words + "\n";
  empty += "$done\n$done\n$done\n$done\n$done\n$done\n";
  EXPECT_EQ(Read(empty), "ERR -31622");
}

TEST_F(ControlFileTest, IncludesNestAndRefuseCycles) {
  // The "$$" ends just the included file: "lost" is dropped, yet the outer file goes on to read b
  // after the include.
  Write("inner.ctl", "$control: 1\nin: 1\n$$\nlost:\n");
  EXPECT_EQ(Read("$control: 1\na:\n$include inner.ctl\nb:\n"), "a;in(1);b");
  EXPECT_EQ(Read("$control: 1\n$include missing.ctl\n"), "ERR -31654");
  // Read stores its text as test.ctl, so the chain runs test.ctl, loop.ctl, test.ctl and closes
  // the cycle.
  Write("loop.ctl", "$control: 1\n$include test.ctl\n");
  EXPECT_EQ(Read("$control: 1\n$include loop.ctl\n"), "ERR -31655");
  // Not beside the file: along the search path.
  fs::create_directories(dir / "lib");
  // Placed one folder below test.ctl, so that looking beside the including file does not find it.
  std::ofstream(dir / "lib" / "far.ctl") << "$control: 1\nfar: 1\n";
  IO_setsearchpath(gsv, (dir / "lib").c_str(), nullptr);
  EXPECT_EQ(Read("$control: 1\n$include far.ctl\n"), "far(1)");
  // The node remembers where it came from.
  Read("$control: 1\n$include inner.ctl\n");
  // A failed read would leave no child, and the assertion stops the test before the pointer is
  // used.
  ASSERT_NE(root->child, nullptr);
  EXPECT_EQ(root->child->source, kCdbFromInclude);
  // The name is kept as the directive wrote it, without the folder in which the file was found.
  EXPECT_STREQ(root->child->source_name, "inner.ctl");
  EXPECT_EQ(root->child->line, 2);
}

TEST_F(ControlFileTest, CommandsRunOnlyWhenAllowedAndWithoutAShell) {
  // The command line is split into two arguments with their quotes removed, so echo prints the
  // single line "a: 1; b: 2". Read as a control line, that is key a with the values "1;", "b:" and
  // "2".
  EXPECT_EQ(Read("$control: 1\n$system echo 'a: 1;' \"b: 2\"\n", kCtlAllowCommands), "a(1;,b:,2)");
  ASSERT_NE(root->child, nullptr);
  EXPECT_EQ(root->child->source, kCdbFromCommand);
  // Off by default; the task's command switch turns it on for every reader.
  const std::string line = "$control: 1\n$system echo 'a: 1'\n";
  // Read passes no flags here, so neither the flag nor the task switch permits the command.
  EXPECT_EQ(Read(line), "ERR " + std::to_string(kMsgCtlCommandsOff));
  ENG_allowcommands(gsv, true);
  EXPECT_EQ(Read(line), "a(1)");
  ENG_allowcommands(gsv, false);
}

TEST_F(ControlFileTest, ListingsStayBesideTheFile) {
  // Without a file name the listing goes to cpp.ctl beside the file, and the key after the
  // directive is still read as usual.
  EXPECT_EQ(Read("$control: 1\n$cpp\na: 1\n"), "a(1)");
  EXPECT_TRUE(fs::exists(dir / "cpp.ctl"));
  // A directive on a last line without its newline is read once the file is
  // done with: its listing still goes beside the file, not the working folder.
  const fs::path work = fs::current_path();
  const std::string odd = "odd-listing.txt";
  // The result is left unchecked because only the place of the listing matters here.
  Read("$control: 1\n$cpp " + odd);
  EXPECT_FALSE(fs::exists(work / odd));
  // Removes a listing left by a failing run, which would otherwise make the next run fail as well.
  fs::remove(work / odd);
  // A step up to the parent folder and an absolute path are both refused with the same message.
  EXPECT_EQ(Read("$control: 1\n$cpp ../escape.txt\n"), "ERR -31623");
  EXPECT_EQ(Read("$control: 1\n$usage /tmp/escape.txt\n"), "ERR -31623");
}

TEST_F(ControlFileTest, MissingFileAndOptionalHeader) {
  CdbNode* r = nullptr;
  ASSERT_EQ(CDB_create(gsv, &r, "x"), 0);
  EXPECT_EQ(CtlRead(gsv, r, (dir / "none").c_str(), 0, 0, nullptr), -2);
  EXPECT_TRUE(Posted(kMsgCtlOpen));
  std::string path = Write("plain.txt", "just text\n");
  // A missing header is reported as 1 here instead of an error. The same tree is used for the next
  // read, whose dump shows that nothing from this one was added.
  EXPECT_EQ(CtlRead(gsv, r, path.c_str(), 0, kCtlHeaderOptional, nullptr), 1);
  // "B" has no "=", so it gets the value "-". The null ends the list.
  const char* defines[] = {"A=1", "B", nullptr};
  path = Write("d.ctl", "$control: 1\n$subst 1\na: $A $B\n");
  EXPECT_EQ(CtlRead(gsv, r, path.c_str(), 0, 0, defines), 0);
  EXPECT_EQ(Dump(r), "a(1,-)");
  CDB_free(gsv, r);
}

// Definitions.
const CdbEnum kColours[] = {{1, "red"}, {2, "green"}, {0, nullptr}};
// In these kinds the first field selects the handler: 0 text, 1 counted string, 2 number, 3 a name
// from a list. The second is the handler's argument, used by kind 3 for its list, and the third is
// the default text.
const CdbKind kNum{2, 0, "7"};
const CdbKind kTxt{0, 0, "dflt"};
const CdbKind kCol{3, reinterpret_cast<intptr_t>(kColours), "red"};
// A counted string keeps its length in one leading byte, so 255 characters fit and 256 are
// refused.
const CdbKind kCounted{1, 0, nullptr};
// The kind lists and the definition lists below all end at a null pointer, which has to stay last
// when entries are added.
const CdbKind* const kNumKinds[] = {&kNum, nullptr};
const CdbKind* const kTxtKinds[] = {&kTxt, nullptr};
const CdbKind* const kColKinds[] = {&kCol, nullptr};
const CdbKind* const kCountedKinds[] = {&kCounted, nullptr};
const CdbDef kChild{.name = "c",
                    .key = 31,
                    .min_values = 0,
                    .max_values = 1,
                    .kinds = kNumKinds,
                    .children = nullptr,
                    .flags = 0,
                    .letter = -1};
const CdbDef* const kChildren[] = {&kChild, nullptr};
// With no flags set, a later key replaces an earlier one: after "last: 1" and "last: x1f" a single
// node with 31 remains.
const CdbDef kLast{.name = "last",
                   .key = 1,
                   .min_values = 1,
                   .max_values = 1,
                   .kinds = kNumKinds,
                   .children = nullptr,
                   .flags = 0,
                   .letter = -1};
// The flag reverses that rule: of "first: 012" and "first: 5" the earlier one stays.
const CdbDef kFirst{.name = "first",
                    .key = 2,
                    .min_values = 1,
                    .max_values = 1,
                    .kinds = kNumKinds,
                    .children = nullptr,
                    .flags = kDefFirstWins,
                    .letter = -1};
const CdbDef kUniq{.name = "uniq",
                   .key = 3,
                   .min_values = 0,
                   .max_values = 1,
                   .kinds = kTxtKinds,
                   .children = nullptr,
                   .flags = kDefUnique,
                   .letter = -1};
// Repeated keys are all kept. Two values are allowed although one kind is listed, and "rep: b c"
// passes with it.
const CdbDef kRep{.name = "rep",
                  .key = 4,
                  .min_values = 0,
                  .max_values = 2,
                  .kinds = kTxtKinds,
                  .children = nullptr,
                  .flags = kDefRepeat,
                  .letter = -1};
// kDefCreate makes the node from the kind's default when the file does not have it, so an empty
// body still yields colour red.
const CdbDef kColour{.name = "colour",
                     .key = 5,
                     .min_values = 1,
                     .max_values = 1,
                     .kinds = kColKinds,
                     .children = nullptr,
                     .flags = kDefCreate,
                     .letter = -1};
// Without a flag for free children, a child must be in the list: "*c: 1" passes and "*d: 2" is
// refused.
const CdbDef kParent{.name = "parent",
                     .key = 6,
                     .min_values = 0,
                     .max_values = 0,
                     .kinds = nullptr,
                     .children = kChildren,
                     .flags = 0,
                     .letter = -1};
const CdbDef kAny{.name = "any",
                  .key = 7,
                  .min_values = 0,
                  .max_values = 0,
                  .kinds = nullptr,
                  .children = nullptr,
                  .flags = kDefAnyChild,
                  .letter = -1};
// Undeclared keys are accepted below the direct children too, as with x and the y under it.
const CdbDef kAll{.name = "all",
                  .key = 8,
                  .min_values = 0,
                  .max_values = 0,
                  .kinds = nullptr,
                  .children = nullptr,
                  .flags = kDefAllSet,
                  .letter = -1};
// Required at the top level, so every text meant to pass the table must contain this key.
const CdbDef kNeed{.name = "need",
                   .key = 9,
                   .min_values = 0,
                   .max_values = 1,
                   .kinds = kTxtKinds,
                   .children = nullptr,
                   .flags = kDefRequired,
                   .letter = -1};
const CdbDef kPstr{.name = "pstr",
                   .key = 10,
                   .min_values = 0,
                   .max_values = 1,
                   .kinds = kCountedKinds,
                   .children = nullptr,
                   .flags = 0,
                   .letter = -1};
const CdbDef* const kMore[] = {&kAny, &kAll, &kNeed, &kPstr, nullptr};
// An entry without a name continues the table: the definitions in its children list apply at the
// same level, so any, all, need and pstr count as top-level keys.
const CdbDef kCont{.name = nullptr,
                   .key = 0,
                   .min_values = 0,
                   .max_values = 0,
                   .kinds = nullptr,
                   .children = kMore,
                   .flags = 0,
                   .letter = -1};
const CdbDef* const kDefs[] = {&kLast, &kFirst, &kUniq, &kRep, &kColour, &kParent, &kCont, nullptr};

class DefinitionTest : public ControlFileTest {
 protected:
  // "ok" or the first error number, after reading and checking the text.
  std::string Check(const std::string& body) {
    // Supplies the header and the required key, so that a body needs to hold just the keys under
    // test.
    std::string r = Read("$control: 1\nneed:\n" + body);
    if (r.rfind("ERR", 0) == 0) return r;
    // Drops whatever the read posted, so the first message left after a failure is the one from
    // applying the definitions.
    msgs.clear();
    if (CDB_applydefs(gsv, root, kDefs) != 0) {
      return msgs.empty() ? "ERR" : "ERR " + std::to_string(msgs.front().number);
    }
    return "ok";
  }
  // `n` picks among nodes of the same name, counted from 0. `index` counts values from 1, because
  // 0 stands for the name. The result is a number or a pointer, depending on the kind.
  intptr_t Value(const char* name, int n = 0, int index = 1) {
    return CDB_value(gsv, CDB_find(gsv, root, name, n), index);
  }
};

TEST_F(DefinitionTest, ChecksAndConverts) {
  // Number forms differ by prefix: "x1f" is hexadecimal and gives 31, while "012" is decimal 12,
  // not octal. GREEN matches the list entry in any case and becomes its number, 2.
  ASSERT_EQ(Check("last: 1\nlast: x1f\nfirst: 012\nfirst: 5\nrep: a\nrep: b c\ncolour: GREEN\n"), "ok");
  EXPECT_EQ(Value("last"), 31);
  // CDB_count takes the key number of the definition, not the name; 1 is last, 2 first and 4 rep.
  EXPECT_EQ(CDB_count(gsv, root, 1), 1);
  EXPECT_EQ(Value("first"), 12);
  EXPECT_EQ(CDB_count(gsv, root, 2), 1);
  EXPECT_EQ(CDB_count(gsv, root, 4), 2);
  EXPECT_EQ(Value("colour"), 2);
  CdbNode* last = CDB_find(gsv, root, "LAST", 0);
  ASSERT_NE(last, nullptr);
  // Index -1 gives the key number and 0 the name, while an index past the values gives 0. The
  // count two lines on is 2 because it includes the name.
  EXPECT_EQ(CDB_value(gsv, last, -1), 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(CDB_value(gsv, last, 0)), "last");
  EXPECT_EQ(CDB_value(gsv, last, 5), 0);
  EXPECT_EQ(CDB_valcount(gsv, last), 2);
  EXPECT_FALSE(CDB_unused(gsv, root));
}

TEST_F(DefinitionTest, DefaultsAreCreatedAndGiveWay) {
  ASSERT_EQ(Check(""), "ok");
  CdbNode* c = CDB_find(gsv, root, "colour", 0);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c->flags & kCdbDefault, 0);
  EXPECT_EQ(CDB_value(gsv, c, 1), 1);
  // A real node read later replaces the default on the next application.
  CdbNode* real = CDB_append(gsv, root, root, CDB_strdup(gsv, root, "colour"));
  ASSERT_EQ(CDB_setcount(gsv, root, real, 2), 0);
  // values[0] is what CDB_value returns at index 1.
  real->values[0].text = CDB_strdup(gsv, root, "green");
  // The table is applied a second time to the same tree. The created default gives way to the real
  // node, so one colour remains instead of two.
  ASSERT_EQ(CDB_applydefs(gsv, root, kDefs), 0);
  EXPECT_EQ(Value("colour"), 2);
  EXPECT_EQ(CDB_count(gsv, root, 5), 1);
}

TEST_F(DefinitionTest, Failures) {
  // The rows marked "ok" fix the limits of the checks: an unknown top-level key is no error here.
  // By contrast "1x" fails, since a number kind takes no trailing text.
  const struct {
    std::string body;
    const char* want;
  } cases[] = {
      {"uniq: a\nuniq: b\n", "ERR -31668"},
      {"last:\n", "ERR -31671"},
      {"last: 1 2\n", "ERR -31672"},
      {"last: 1x\n", "ERR -31676"},
      {"colour: blue\n", "ERR -31675"},
      {"parent:\n*c: 1\n*d: 2\n", "ERR -31670"},
      {"unknown: 1\n", "ok"},
      {"any:\n*x: 1\n", "ok"},
      {"all:\n*x: 1\n**y: 2\n", "ok"},
      {"pstr: " + std::string(256, 'p') + "\n", "ERR -31673"},
      {"pstr: " + std::string(255, 'p') + "\n", "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(Check(c.body), c.want) << c.body;
  // Calls Read directly because Check would add the required key.
  Read("$control: 1\n");
  EXPECT_EQ(CDB_applydefs(gsv, root, kDefs), -2);
  EXPECT_TRUE(Posted(kMsgRequiredTop));
}

TEST_F(DefinitionTest, UnusedKeysWarn) {
  ASSERT_EQ(Check("stray: 1\n"), "ok");
  msgs.clear();
  EXPECT_TRUE(CDB_unused(gsv, root));
  EXPECT_TRUE(Posted(kMsgUnusedKey));
}

TEST_F(DefinitionTest, KindsPrintAndRegister) {
  std::string out;
  // Appends, because the printer may deliver its text in several pieces; hence the clearing of
  // `out` between calls. The lambda captures nothing, so it converts to a plain function pointer
  // and the string travels through the void pointer.
  auto collect = [](Gsv*, void* a, const char* t) {
    *static_cast<std::string*>(a) += t;
    return 0;
  };
  EXPECT_EQ(CDB_kindprint(gsv, 0, 0, reinterpret_cast<intptr_t>("a\"b\n"), collect, &out), 0);
  EXPECT_EQ(out, "\"a\\\"b\\n\"");
  out.clear();
  EXPECT_EQ(CDB_kindprint(gsv, 3, reinterpret_cast<intptr_t>(kColours), 2, collect, &out), 0);
  EXPECT_EQ(out, "green");
  out.clear();
  // The leading 2 is the length. No zero byte ends the data, so the printer has to rely on that
  // count.
  const uint8_t counted[] = {2, 0xAB, 0x01};
  EXPECT_EQ(CDB_kindprint(gsv, 1, 0, reinterpret_cast<intptr_t>(counted), collect, &out), 0);
  EXPECT_EQ(out, "\"\\xAB\\x01\"");
  // Three different refusals follow: 17 is outside the range of kinds, 2 already has a handler,
  // and 9 can be asked for but has none.
  EXPECT_EQ(CDB_kindregister(gsv, 17, nullptr, nullptr, nullptr, nullptr), -2);
  EXPECT_TRUE(Posted(kMsgKindRange));
  EXPECT_EQ(CDB_kindregister(gsv, 2, nullptr, nullptr, nullptr, nullptr), -2);
  EXPECT_TRUE(Posted(kMsgKindTaken));
  intptr_t v = 0;
  EXPECT_EQ(CDB_kindparse(gsv, 9, nullptr, nullptr, 0, "x", 1, &v), -2);
  EXPECT_TRUE(Posted(kMsgKindNoHandler));
}

TEST_F(DefinitionTest, ReadWithSection) {
  std::string path = Write("s.ctl", "$control: 1\nneed:\nparent:\n*c: 4\n");
  CdbNode* section = nullptr;
  CdbNode* r = nullptr;
  ASSERT_EQ(CDB_read(gsv, &r, path.c_str(), 0, kDefs, &section, "parent"), 0);
  ASSERT_NE(section, nullptr);
  // The section is a node inside the tree that r owns, so it is not freed on its own and must not
  // be used after r is freed.
  EXPECT_EQ(CDB_value(gsv, CDB_find(gsv, section, "c", 0), 1), 4);
  CDB_free(gsv, r);
  EXPECT_EQ(CDB_read(gsv, &r, path.c_str(), 0, kDefs, &section, "nosuch"), -2);
  // A failed read frees its tree and sets the pointer to null, so there is nothing left to
  // release.
  EXPECT_EQ(r, nullptr);
  EXPECT_TRUE(Posted(kMsgNoSection));
}

TEST_F(ControlFileTest, NumberFieldsAreNumbersOrDates) {
  struct Case {
    const char* text;
    int result;
    int64_t value;
  };
  // A digit in the first or second place makes the text a number, which covers "-7" and "x1F"; "7
  // apples" reads as 7 because the rest is ignored. "nonsense" has no digit there, is tried as a
  // date and fails.
  const Case cases[] = {
      {"42", 0, 42}, {"-7", 0, -7}, {"x1F", 0, 31}, {"7 apples", 0, 7}, {"nonsense", -2, 0}};
  for (const Case& c : cases) {
    // Starts at -1 so that the 0 expected after a failure proves the function wrote it.
    int64_t value = -1;
    EXPECT_EQ(CtlParseNumber(gsv, &value, c.text), c.result) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
  // Anything else is a date, in engine seconds.
  EngTime expected = 0;
  // The expected value comes from DATE_parse itself, so the test depends on agreement between the
  // two functions and not on a fixed number of seconds.
  ASSERT_EQ(DATE_parse(gsv, "Jan 2 1990", &expected), 0);
  int64_t value = 0;
  EXPECT_EQ(CtlParseNumber(gsv, &value, "Jan 2 1990"), 0);
  EXPECT_EQ(value, expected);
}

}  // namespace
