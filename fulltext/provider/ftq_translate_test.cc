// Platform query texts translated into the engine's query language: the
// engine and platform texts of each form, the failure statuses, and every
// engine text compiled and run by the engine over a database the provider
// indexed.
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fulltext/provider/ftq_provider.h"
#include "fulltext/provider/ftq_test_util.h"

namespace {

// Feeds query texts to FTQTranslateQuery and checks the status, the engine text and the platform
// text that come back. The fixture stores and indexes three notes, then opens the resulting
// collection, which serves twice: the translator gets it through the search record, and the engine
// reader runs the translated texts over it. Each note is known to the tests by its key, the note
// id as eight lower-case hex digits, which is what the reader's results are compared with.
// Returned texts arrive as memory handles that the caller has to free. The last test makes the
// same call through the provider's function table.
std::string Key(CairnNoteId id) {
  char k[16];
  std::snprintf(k, sizeof k, "%08lx", static_cast<unsigned long>(id));
  return k;
}

// An empty platform text and no platform text are different results, so has_platform records
// whether a handle came back. The empty query gives a handle to an empty text, while a query
// starting with a backslash gives no handle.
struct Translated {
  uint16_t status = 0;
  std::string engine;
  std::string platform;
  bool has_platform = false;
};

// Takes over the handle: the text is copied while the block is locked, then the block is unlocked
// and freed, so the handle must not be used again. The copy runs up to the terminating zero byte,
// and a lock that gives null yields an empty string.
std::string TakeText(CairnMemHandle h) {
  const auto* p = static_cast<const char*>(CairnMemLock(h));
  std::string text = p != nullptr ? p : "";
  CairnMemUnlock(h);
  CairnMemFree(h);
  return text;
}

// SetUp's order matters: the notes are stored, the index is made, one more note is added, and only
// then is the collection opened. The search records point into this object, so they must not
// outlive it.
class FtqTranslateTest : public FtqTest {
 protected:
  void SetUp() override {
    FtqTest::SetUp();
    db_ = NewDb("tr.sto");
    // The order of these three calls fixes the numbers used in Case::hits: 0 is the black cat, 1
    // the white dog, 2 the red bird. The values are chosen to tell the notes apart: with prices
    // 1.5, 10 and 3, "[Price] > 9" finds only note 1 and "[Price] >= (3)" finds notes 1 and 2.
    keys_.push_back(Key(AddItems(db_, "black cat", "mail from the computer room", 1.5, 1, 1)));
    keys_.push_back(Key(AddItems(db_, "white dog", "compass of the ship", 10, 3, 5)));
    keys_.push_back(Key(AddItems(db_, "red bird", "the cat and the dog", 3, 6, 10)));
    ASSERT_EQ(Index("tr.sto"), KV_OK) << Error() << LogText();
    // An item the index has never seen: in the database, not in the collection.
    CairnNoteHandle n = 0;
    ASSERT_EQ(STONoteCreate(db_, &n), 0);
    // Changing this to an indexed note would break the "[Late] > 0" case. The database knows the
    // item, so the status is 0x0F24 and not the 0x0F1F of a name that no note has.
    STOItemSetNumber(n, "Late", 1);
    ASSERT_EQ(STONoteUpdate(n, 0), 0);
    STONoteClose(n);
    // Can only be opened once the index has been made. The reader owns the collection, and
    // collections_ merely borrows the pointer for the search records.
    reader_ = std::make_unique<FtqEngineReader>(Home(), Path("tr.ft"));
    ASSERT_NE(reader_->collection(), nullptr);
    collections_[0] = reader_->collection();
  }
  void TearDown() override {
    // Closed by hand because the member's own destructor would run only after the base class has
    // torn its part down.
    reader_.reset();
    FtqTest::TearDown();
  }

  // Returns the id of the stored note. The checks are EXPECT and not ASSERT because ASSERT returns
  // without a value and so needs a void function.
  static CairnNoteId AddItems(CairnDbHandle db, const std::string& subject, const std::string& body,
                              double price, int month, int day) {
    CairnNoteHandle n = 0;
    EXPECT_EQ(STONoteCreate(db, &n), 0);
    STOItemSetText(n, "Subject", subject.data(), static_cast<uint32_t>(subject.size()));
    STOItemSetText(n, "Body", body.data(), static_cast<uint32_t>(body.size()));
    STOItemSetNumber(n, "Price", price);
    CairnTime t{};
    CairnTimeFromParts(1997, month, day, 10, 0, 0, 0, &t);
    STOItemSetTime(n, "Due", &t);
    // A number range: u16 count, u16 0, the doubles.
    uint8_t range[4 + 2 * sizeof(double)] = {2, 0, 0, 0};
    // Two values per note, the price and one more: a price of 1.5 gives 1.5 and 2.5. They match
    // the count of 2 in the first byte of the range.
    const double sizes[2] = {price, price + 1};
    // Copied bytewise since a byte array need not be aligned for doubles.
    std::memcpy(range + 4, sizes, sizeof sizes);
    STOItemAppend(n, 0, "Sizes", 5, CAIRN_TYPE_NUMBER_RANGE, range, sizeof range);
    EXPECT_EQ(STONoteUpdate(n, 0), 0);
    CairnNoteId id = 0;
    // The id is read after the update has stored the note and before the handle is closed.
    STONoteGetInfo(n, CAIRN_NOTE_ID, &id);
    STONoteClose(n);
    return id;
  }

  // A search record as the core hands it over after opening the index.
  FTQSearchHandle Record(uint32_t options = 0, uint16_t format = 5) {
    // Everything not set below stays zero, including item_defs, which Run and the failure test
    // look at after the call to see whether there is a table to free.
    FTQSearchHandle s{};
    s.db = db_;
    s.options = options;
    s.format = format;
    s.collections = collections_;
    s.collection_count = 1;
    return s;
  }
  // Translates once and turns both handles into strings. They start at zero and zero means no
  // text, so only real handles reach TakeText.
  static Translated Run(FTQSearchHandle* s, const std::string& query) {
    Translated out;
    CairnMemHandle engine = 0;
    CairnMemHandle platform = 0;
    out.status = FTQTranslateQuery(s, query.c_str(), &engine, &platform);
    if (engine != 0) out.engine = TakeText(engine);
    out.has_platform = platform != 0;
    if (platform != 0) out.platform = TakeText(platform);
    // A translation can leave an item table in the record, and the caller has to free it. Zeroing
    // the field afterwards keeps the record from carrying a freed handle into another call.
    if (s->item_defs != 0) CairnMemFree(s->item_defs);
    s->item_defs = 0;
    return out;
  }
  Translated Translate(const std::string& query, uint32_t options = 0, uint16_t format = 5) {
    FTQSearchHandle s = Record(options, format);
    return Run(&s, query);
  }
  // Looks the field up in the database's own item table, so the expected text follows whatever
  // position the database gave it. The table is locked for the lookup, then unlocked and freed.
  uint16_t ItemPosition(const char* name) {
    CairnMemHandle table = 0;
    EXPECT_EQ(STODbItemDefTable(db_, &table), 0);
    uint16_t type = 0, position = 0;
    EXPECT_EQ(CairnItemDefLookup(CairnMemLock(table), name, static_cast<uint16_t>(std::strlen(name)), &type,
                                 &position),
              1);
    CairnMemUnlock(table);
    CairnMemFree(table);
    return position;
  }

  CairnDbHandle db_ = 0;
  std::vector<std::string> keys_;
  std::unique_ptr<FtqEngineReader> reader_;
  void* collections_[1] = {};
};

// The numbers in hits index keys_. An empty list is a real expectation, that the engine finds
// nothing, unlike {-1}, which skips the comparison. The texts are bare pointers, so strings built
// at run time must outlive the table.
struct Case {
  const char* query;
  uint32_t options;
  const char* engine;
  const char* platform;
  std::vector<int> hits;  // notes the engine text finds; {-1}: not looked at
};

TEST_F(FtqTranslateTest, QueriesBecomeEngineAndPlatformTextsTheEngineRuns) {
  // A word of 70 bytes, 65 times "a" and 5 times "b". The engine text should hold it as a phrase
  // of two pieces, and the platform text should show them with a space between. The strings are
  // named locals because the table keeps only their c_str() pointers.
  const std::string a65(65, 'a');
  const std::string long_word = a65 + "bbbbb";
  const std::string long_engine = "<MANY><PHRASE>(`" + a65 + "`, `bbbbb`)";
  const std::string long_platform = a65 + " bbbbb";
  // Texts are compared character for character, so doubled spaces around <NOT> and <FILTER> count.
  // The hits follow from the stored words: "cat" is in notes 0 and 2 and "dog" in 1 and 2, so "cat
  // and not dog" leaves note 0, while "comp*" takes "computer" in 0 and "compass" in 1. Weights
  // appear in the engine text alone, and 150 is held at 1.00.
  const std::vector<Case> cases = {
      {"cat & dog", 0, "<MANY><WORD>`cat` <AND> <MANY><WORD>`dog`", "cat AND dog", {2}},
      {"black cat", 0, "<MANY><PHRASE>(`black`, `cat`)", "black cat", {0}},
      {"\"black cat\"", 0, "<MANY><PHRASE>(<WORD>`black`, <WORD>`cat`)", "black cat", {0}},
      {"\"bird\"", 0, "<WORD>`bird`", "bird", {2}},
      {"(cat | compass), bird",
       0,
       "(<MANY><WORD>`cat` <OR> <MANY><WORD>`compass`) <ACCRUE> <MANY><WORD>`bird`",
       "(cat OR compass) ACCRUE bird",
       {0, 1, 2}},
      {"cat and not dog", 0, "<MANY><WORD>`cat` <AND>  <NOT> <MANY><WORD>`dog`", "cat AND  NOT dog", {0}},
      {"cat NEAR dog", 0, "<MANY><WORD>`cat` <NEAR> <MANY><WORD>`dog`", "cat NEAR dog", {2}},
      {"cat paragraph dog Sentence bird",
       0,
       "<MANY><WORD>`cat` <PARAGRAPH> <MANY><WORD>`dog` <SENTENCE> <MANY><WORD>`bird`",
       "cat PARAGRAPH dog SENTENCE bird",
       {-1}},
      // Three hyphens split a word into a phrase; one or two make a wildcard.
      {"a-b-c-d", 0, "<MANY><PHRASE>(`a`, `b`, `c`, `d`)", "a-b-c-d", {-1}},
      {"e-mail", 0, "<MANY><WILDCARD>`e[-]mail`", "e-mail", {-1}},
      {"x-y-z", 0, "<MANY><WILDCARD>`x[-]y[-]z`", "x-y-z", {-1}},
      {"-x-y", 0, "<MANY><WILDCARD>`-x[-]y`", "-x-y", {-1}},
      {"x--y", 0, "<MANY><WILDCARD>`x[-]-y`", "x--y", {-1}},
      {"comp*", 0, "<MANY><WILDCARD>`comp*`", "comp*", {0, 1}},
      {"c?t", 0, "<MANY><WILDCARD>`c?t`", "c?t", {0, 2}},
      {"cat*  b-i-r-d", 0, "<MANY><PHRASE>(<WILDCARD>`cat*`, `b`, `i`, `r`, `d`)", "cat* b-i-r-d", {-1}},
      // Text fields of an index of format 5.
      {"[Subject] CONTAINS NOT cat",
       0,
       " <NOT> ((<MANY><WORD>`cat`) <IN> `Subject`)",
       " FIELD Subject CONTAINS NOT cat",
       {1, 2}},
      {"[Subject] cat", 0, "(<MANY><WORD>`cat`) <IN> `Subject`", " FIELD Subject CONTAINS cat", {0}},
      // A field test after "!" is negated whole.
      {"bird & ![Subject] cat",
       0,
       "<MANY><WORD>`bird` <AND>  <NOT> ((<MANY><WORD>`cat`) <IN> `Subject`)",
       "bird AND  NOT  FIELD Subject CONTAINS cat",
       {2}},
      {"bird | ![Price] > 9",
       0,
       "<MANY><WORD>`bird` <OR>  <NOT> ( <FILTER> (Price>9))",
       "bird OR  NOT  FIELD Price>9",
       {0, 2}},
      {"FIELD Subject = cat", 0, "(<MANY><WORD>`cat`) <IN> `Subject`", " FIELD Subject CONTAINS cat", {0}},
      // Numeric and date fields the collection declares.
      {"[Price] > 9", 0, " <FILTER> (Price>9)", " FIELD Price>9", {1}},
      {"[Price] >= (3)", 0, " <FILTER> (Price>=3)", " FIELD Price>=3", {1, 2}},
      {"[Price]=3 | bird", 0, " <FILTER> (Price=3) <OR> <MANY><WORD>`bird`", " FIELD Price=3 OR bird", {2}},
      {"[Sizes] > 3", 0, " <FILTER> (Sizes>3)", " FIELD Sizes>3", {-1}},
      {"[Due] < 03/06/1997", 0, " <FILTER> (Due<03/06/1997)", " FIELD Due<03/06/1997", {0, 1}},
      // Weights in hundredths.
      {"WEIGHT 5 cat", 0, "[0.05](<MANY><WORD>`cat`)", "cat", {0, 2}},
      {"weight 50 cat", 0, "[0.50](<MANY><WORD>`cat`)", "cat", {0, 2}},
      {"WEIGHT 150 cat", 0, "[1.00](<MANY><WORD>`cat`)", "cat", {0, 2}},
      // Stem and thesaurus by option or keyword; exact case.
      {"cats", FTQ_SEARCH_STEM, "<MANY><STEM>`cats`", "cats", {-1}},
      {"EXACTCASE Cat", FTQ_SEARCH_STEM, "<MANY><CASE><WORD>`Cat`", "Cat", {-1}},
      {"car", FTQ_SEARCH_THESAURUS, "<MANY><THESAURUS>`car`", "car", {-1}},
      {"THESAURUS \"car\"", 0, "<MANY><THESAURUS>`car`", "car", {-1}},
      {"\"car\"", FTQ_SEARCH_THESAURUS | FTQ_SEARCH_STEM, "<MANY><THESAURUS>`car`", "car", {-1}},
      // Word lists.
      // Topics (a query of an unknown topic alone finds nothing to run).
      {"{Sports} | cat", 0, "{Sports} <OR> <MANY><WORD>`cat`", "{Sports} OR cat", {0, 2}},
      {"TOPIC Sports, cat", 0, "{Sports} <ACCRUE> <MANY><WORD>`cat`", "{Sports} ACCRUE cat", {0, 2}},
      {"WORDLIST \"cat and dog \"", 0, "(`cat` `and` `dog` )", "WORDLIST \"cat and dog\"", {-1}},
      // Punctuation at the end of a word goes; within it stays.
      {"U.S. ship.", 0, "<MANY><PHRASE>(`U.S`, `ship`)", "U.S ship", {-1}},
      {"\"cat .\"", 0, "<WORD>`cat`", "cat", {0, 2}},
      // Over-long words are cut after 65 bytes.
      {long_word.c_str(), 0, long_engine.c_str(), long_platform.c_str(), {}},
      // Accents fold; words of multibyte characters keep their case.
      {"caf\x0F\xE9", 0, "<MANY><CASE><WORD>`cafe`", "caf\x0F\xE9", {-1}},
      {"\x14\x41`x",
       0,
       "<MANY><CASE><WORD>`\x14\x41"
       "0x`",
       "\x14\x41`x",
       {-1}},
      {"\x14`Ax", 0, "<MANY><CASE><WORD>`\x14``Ax`", "\x14`Ax", {-1}},
      {"\"\x14\x41`\"",
       0,
       "<CASE><WORD>`\x14\x41"
       "0`",
       "\x14\x41`",
       {-1}},
      // Characters led by 0x10..0x13 are words of their own; so are control
      // characters inside quotes.
      {"ab\x10"
       "CDef",
       0,
       "<MANY><PHRASE>(`ab`, <CASE>`\x10"
       "CD`, `ef`)",
       "ab \x10"
       "CD ef",
       {-1}},
      {"\"ab\x01Xcd\"", 0, "<MANY><PHRASE>(<WORD>`ab`, <WORD>`\x01X`, <WORD>`cd`)", "ab \x01X cd", {-1}},
      {"", 0, "", "", {-1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const Translated t = Translate(c.query, c.options);
    ASSERT_EQ(t.status, 0);
    EXPECT_EQ(t.engine, c.engine);
    EXPECT_TRUE(t.has_platform);
    EXPECT_EQ(t.platform, c.platform);
    // The empty query translates to an empty text, which leaves nothing for the engine to compile.
    if (t.engine.empty()) continue;
    // No value means that the engine refused the text; an empty set means that it ran and found
    // nothing. Running the text even for {-1} cases still proves that it compiles.
    const auto found = reader_->Find(t.engine);
    ASSERT_TRUE(found.has_value()) << "the engine does not take " << t.engine;
    if (c.hits.size() == 1 && c.hits[0] == -1) continue;
    // Compared as sets, so the order in which the engine reports notes does not matter.
    std::set<std::string> want;
    for (int i : c.hits) want.insert(keys_[i]);
    EXPECT_EQ(*found, want);
  }
}

// An index of format 4 gets the field as a number in brackets after the text, the item's position
// plus one, where format 5 gets <IN> and the name. The platform text is the same for both.
TEST_F(FtqTranslateTest, OldFormatTextTestsCountTheFieldPosition) {
  const Translated t = Translate("[Subject] CONTAINS cat", 0, 4);
  ASSERT_EQ(t.status, 0);
  EXPECT_EQ(t.engine, "(<MANY><WORD>`cat`)[" + std::to_string(ItemPosition("Subject") + 1) + "]");
  EXPECT_EQ(t.platform, " FIELD Subject CONTAINS cat");
  EXPECT_TRUE(reader_->Find(t.engine).has_value()) << t.engine;
}

TEST_F(FtqTranslateTest, AccentsStayWhenTheIndexKeepsThem) {
  ASSERT_EQ(CairnEnvSet("FT_INDEX_ACCENT_SENS", "1"), 0);
  const Translated t = Translate("caf\x0F\xE9");
  // Put back before the first ASSERT, so a failure there cannot leave the setting on for later
  // tests.
  CairnEnvSet("FT_INDEX_ACCENT_SENS", "0");
  ASSERT_EQ(t.status, 0);
  EXPECT_EQ(t.engine, "<MANY><CASE><WORD>`caf\x0F\xE9`");
  // The same query now folds its accent again, which shows that the setting is read anew and not
  // kept from the first translation.
  EXPECT_EQ(Translate("caf\x0F\xE9").engine, "<MANY><CASE><WORD>`cafe`");
}

// The blanks and the backslash go and the rest is taken unread: the open parenthesis at the end
// would otherwise give 0x0F09.
TEST_F(FtqTranslateTest, BackslashPassesTheRestThrough) {
  const Translated t = Translate(" \t\\<MANY><STEM>`run` & (");
  ASSERT_EQ(t.status, 0);
  EXPECT_EQ(t.engine, "<MANY><STEM>`run` & (");
  EXPECT_FALSE(t.has_platform);
}

TEST_F(FtqTranslateTest, DatesAreRewrittenIntoMonthDayYear) {
  ASSERT_EQ(CairnEnvSet("CAIRN_DATE_ORDER", "DMY"), 0);
  // 25 cannot be a month, so the expected 12/25/1996 can only come from exchanging day and month.
  // Both texts must carry the rewritten date.
  const Translated t = Translate("[Due] > 25/12/1996");
  ASSERT_EQ(t.status, 0);
  EXPECT_EQ(t.engine, " <FILTER> (Due>12/25/1996)");
  EXPECT_EQ(t.platform, " FIELD Due>12/25/1996");
  // A value that is not a date stays as it was.
  EXPECT_EQ(Translate("[Due] > soon").engine, " <FILTER> (Due>soon)");
  CairnEnvSet("CAIRN_DATE_ORDER", "");
}

TEST_F(FtqTranslateTest, BadQueriesGiveTheirStatusAndNoText) {
  // The nesting limit from both sides: 254 parentheses translate, 255 are refused.
  const std::string deep_ok = std::string(254, '(') + "cat" + std::string(254, ')');
  const std::string too_deep = std::string(255, '(') + "cat" + std::string(255, ')');
  // A long run of prefix operators, which has no parentheses to count but must end in a status as
  // well.
  const std::string nots = std::string(100000, '!') + "cat";
  std::string huge;
  // Length without depth: 60000 times "ab|" and a last "ab" make 60001 words in 180002 bytes.
  for (int i = 0; i < 60000; i++) huge += "ab|";
  huge += "ab";
  // The status depends on the field as well as on the form. In these cases a name the database
  // lacks gives 0x0F1F, a word test on the numeric Price 0x0F21, a comparison on the text field
  // Subject 0x0F23, and a field the collection does not declare 0x0F24. "[Price] >" names a good
  // field but lacks its value, so it counts as bad form, 0x0F09.
  const std::vector<std::pair<std::string, uint16_t>> cases = {
      {"& cat", 0x0F09},
      {"OR cat", 0x0F09},
      {"cat &", 0x0F09},
      {"cat & | dog", 0x0F09},
      {"(cat", 0x0F09},
      {"cat)", 0x0F09},
      {"()", 0x0F09},
      {"!", 0x0F09},
      {"cat > dog", 0x0F09},
      {"{", 0x0F09},
      {"WEIGHT", 0x0F09},
      {"WEIGHT 5", 0x0F09},
      {too_deep, 0x0F09},
      {nots, 0x0F09},
      {huge, 0x0F09},
      {"[Nosuch] CONTAINS cat", 0x0F1F},
      {"[(cat)]", 0x0F1F},
      {"FIELD", 0x0F1F},
      {"[Price] CONTAINS 5", 0x0F21},
      {"[Price] cat", 0x0F21},
      {"[Price] >", 0x0F09},
      {"[Subject] > cat", 0x0F23},
      {"[Subject] < cat", 0x0F23},
      {"[Late] > 0", 0x0F24},
      {"[_creationdate] > 01/01/1997", 0x0F24},
      {"WORDLIST cat", 0x0F2E},
      {"WORDLIST \"cat\" dog", 0x0F09},
  };
  for (const auto& [query, status] : cases) {
    SCOPED_TRACE(query.substr(0, 40));
    FTQSearchHandle s = Record();
    // Nonzero on purpose: the zeros expected below must then have been written by the translator,
    // so callers can go by the handles even after a failure.
    CairnMemHandle engine = 1234;
    CairnMemHandle platform = 5678;
    EXPECT_EQ(FTQTranslateQuery(&s, query.c_str(), &engine, &platform), status);
    EXPECT_EQ(engine, 0u);
    EXPECT_EQ(platform, 0u);
    // The item table may be in the record even though the translation failed, so it is freed on
    // this path too.
    if (s.item_defs != 0) CairnMemFree(s.item_defs);
  }
  const Translated ok = Translate(deep_ok);
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.engine, std::string(254, '(') + "<MANY><WORD>`cat`" + std::string(254, ')'));
  // Without an open collection no numeric field is declared.
  FTQSearchHandle bare{};
  // Differs from Record() in having no collections. A comparison on Price that translates with
  // them now gives the same status as the unindexed item Late.
  bare.db = db_;
  bare.format = 5;
  EXPECT_EQ(Run(&bare, "[Price] > 1").status, 0x0F24);
}

TEST_F(FtqTranslateTest, TheLoadedProviderTranslatesThroughItsSlot) {
  CairnStatus st = 0;
  FTQContext* ctx = CairnFtProvider(&st);
  ASSERT_NE(ctx, nullptr) << st;
  ASSERT_NE(ctx->translate_query, nullptr);
  // Only the database is set: plain words need neither a collection nor an index format.
  FTQSearchHandle s{};
  s.db = db_;
  CairnMemHandle engine = 0;
  CairnMemHandle platform = 0;
  ASSERT_EQ(ctx->translate_query(&s, "cat & dog", &engine, &platform), 0);
  EXPECT_EQ(TakeText(engine), "<MANY><WORD>`cat` <AND> <MANY><WORD>`dog`");
  EXPECT_EQ(TakeText(platform), "cat AND dog");
}

}  // namespace
