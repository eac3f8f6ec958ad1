// The note reader's events over a stored note, and the word breaker over a
// character stream.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/cairn/cairn_composite.h"
#include "platform/cairn/cairn_db.h"
#include "platform/cairn/cairn_notereader.h"
#include "platform/cairn/cairn_status.h"
#include "platform/cairn/cairn_testutil.h"
#include "platform/cairn/cairn_time.h"

namespace cairn {
namespace {

// Drives the note reader over notes stored in a new database, and the word breaker over lists of
// character codes held in memory. A reader test builds a note, updates it, takes its id and closes
// it, then opens a reader by that id, asks for events up to the end and closes the reader. Events
// and Break each flatten a stream of events into strings, so one comparison checks content and
// order together. Record and TextRun build rich-text bytes, while Text turns a plain string into
// the codes that Next feeds to the breaker.
class NoteReaderTest : public DataDirTest {
 protected:
  void SetUp() override {
    DataDirTest::SetUp();
    ASSERT_EQ(STODbCreate("feed.nsf", 0, 0), 0);
    ASSERT_EQ(STODbOpen("feed.nsf", &db_), 0);
  }
  void TearDown() override {
    // The database is closed before the base class tears down, the reverse of the order in SetUp.
    STODbClose(db_);
    DataDirTest::TearDown();
  }
  CairnDbHandle db_ = 0;
};

// Reads a whole note into one line per event.
std::vector<std::string> Events(CairnNoteReader& r) {
  std::vector<std::string> out;
  r.request = CAIRN_READ_NEXT;
  // The bound keeps a reader that never reports its end from hanging the test; the list then lacks
  // "end" and the comparison fails.
  for (int guard = 0; guard < 1000; ++guard) {
    int32_t e = CairnNoteReaderRun(&r);
    switch (e) {
      case CAIRN_READ_ITEM:
        // Name and text are built from their lengths, so nothing here relies on a terminating NUL.
        // The suffix " f" means the item has a definition position, " -" that it has none.
        out.push_back("item " + std::string(r.name, r.name_length) + " " + std::to_string(r.item_type) + " " +
                      std::to_string(r.entry_count) + (r.field_number == CAIRN_NO_FIELD ? " -" : " f"));
        break;
      case CAIRN_READ_TEXT:
        out.push_back("text " + std::string(r.text, r.text_length));
        break;
      case CAIRN_READ_PARAGRAPH:
        out.push_back("para");
        break;
      case CAIRN_READ_NUMBER:
        out.push_back("number " + std::string(r.text, r.text_length));
        break;
      case CAIRN_READ_TIME:
        out.push_back("time " + std::string(r.text, r.text_length));
        break;
      case CAIRN_READ_END:
        out.push_back("end");
        return out;
      // A failure shows up as "event -1" and stops the reading. The two range events also land
      // here, since no note in these tests holds a range.
      default:
        out.push_back("event " + std::to_string(e));
        return out;
    }
  }
  return out;
}

// One item of each kind goes in and the whole event list is compared. The counts leave out the
// type word: "Hello world" gives 11, the number and the time give 8 each, and Tags gives 14, which
// is 8 bytes of text and 6 of list structure. $TITLE must leave no trace, and Empty must give its
// item event but no text event.
TEST_F(NoteReaderTest, ItemsBecomeEventsInOrder) {
  CairnNoteHandle note;
  ASSERT_EQ(STONoteCreate(db_, &note), 0);
  STOItemSetText(note, "Subject", "Hello world", 11);
  STOItemCreateTextList(note, "Tags", "red", 3);
  STOItemAppendTextList(note, "Tags", "green", 5);
  STOItemSetNumber(note, "Price", 12.5);
  CairnTime t;
  CairnTimeFromParts(1997, 3, 5, 14, 2, 9, 0, &t);
  STOItemSetTime(note, "Due", &t);
  STOItemSetText(note, "$TITLE", "hidden", 6);
  // These three bytes are no file-object header, yet the update must still accept the item and the
  // reader must still announce it.
  STOItemAppend(note, 0, "$FILE", 5, CAIRN_TYPE_OBJECT, "obj", 3);
  STOItemSetText(note, "Empty", "", 0);
  ASSERT_EQ(STONoteUpdate(note, 0), 0);
  CairnNoteId id;
  // The id and the originator id are taken after the update, so that the sequence time compared
  // below is that of the stored note.
  STONoteGetInfo(note, CAIRN_NOTE_ID, &id);
  CairnOriginatorId oid;
  STONoteGetInfo(note, CAIRN_NOTE_OID, &oid);
  STONoteClose(note);

  // Value initialisation zeroes `state`, which the reader requires before its first open.
  CairnNoteReader r{};
  r.db = db_;
  r.note_id = id;
  r.request = CAIRN_READ_OPEN;
  ASSERT_EQ(CairnNoteReaderRun(&r), 0);
  EXPECT_EQ(CairnTimeCompare(&r.sequence_time, &oid.sequence_time), 0);
  std::vector<std::string> expected = {"item Subject 1280 11 f",
                                       "text Hello world",
                                       "item Tags 1281 14 f",
                                       "text red",
                                       "para",
                                       "text green",
                                       "item Price 768 8 f",
                                       "number 12.5",
                                       "item Due 1024 8 f",
                                       "time 03/05/1997 14:02:09",
                                       "item $FILE 3 3 f",
                                       "item Empty 1280 0 f",
                                       "end"};
  EXPECT_EQ(Events(r), expected);
  r.request = CAIRN_READ_CLOSE;
  EXPECT_EQ(CairnNoteReaderRun(&r), 0);
  // Close must also clear the state pointer, which leaves the record as it was before the first
  // open.
  EXPECT_EQ(r.state, nullptr);
}

// Field numbers are item definition positions, also for a name that
// another handle defined after this handle's readers read the definitions.
TEST_F(NoteReaderTest, FieldNumbersFollowDefinitionsMadeLater) {
  auto store = [](CairnDbHandle db, const char* item) {
    CairnNoteHandle note;
    // EXPECT is used because the ASSERT macros return without a value, which a lambda returning an
    // id does not allow.
    EXPECT_EQ(STONoteCreate(db, &note), 0);
    STOItemSetText(note, item, "word", 4);
    EXPECT_EQ(STONoteUpdate(note, 0), 0);
    CairnNoteId id = 0;
    STONoteGetInfo(note, CAIRN_NOTE_ID, &id);
    STONoteClose(note);
    return id;
  };
  auto field = [&](CairnNoteId id) {
    CairnNoteReader r{};
    r.db = db_;
    r.note_id = id;
    r.request = CAIRN_READ_OPEN;
    EXPECT_EQ(CairnNoteReaderRun(&r), 0);
    r.request = CAIRN_READ_NEXT;
    const int32_t event = CairnNoteReaderRun(&r);
    // 0xEEEE marks a first event that was not an item. It differs from the expected positions 0
    // and 1 and from CAIRN_NO_FIELD, so the failures can be told apart.
    const uint16_t number = event == CAIRN_READ_ITEM ? r.field_number : 0xEEEE;
    r.request = CAIRN_READ_CLOSE;
    CairnNoteReaderRun(&r);
    return number;
  };
  const CairnNoteId first = store(db_, "Alpha");
  // This read comes before Beta exists, so whatever db_ remembers of the definitions holds Alpha
  // alone. Beta, defined next through the other handle, must still be found at position 1 through
  // db_, and Alpha must stay at 0.
  EXPECT_EQ(field(first), 0);
  CairnDbHandle other = 0;
  ASSERT_EQ(STODbOpen("feed.nsf", &other), 0);
  const CairnNoteId second = store(other, "Beta");
  STODbClose(other);
  EXPECT_EQ(field(second), 1);
  EXPECT_EQ(field(first), 0);
}

// Rich-text records as a store holds them: head, body, a pad after an odd length.
void Record(std::string& out, uint16_t sig, const std::string& body) {
  // The length covers the six head bytes and the body but not the pad. The run "odd" has a body of
  // 4 + 3 bytes, so its length is 13 and it takes up 14 bytes.
  const uint32_t len = static_cast<uint32_t>(6 + body.size());
  char head[6];
  CairnRecordHeadWrite(head, sig, len);
  out.append(head, 6);
  out += body;
  if (len & 1) out.push_back('\0');
}
// The explicit count of 4 keeps the zero bytes of the prefix; without it the string would end at
// the first of them.
std::string TextRun(const std::string& text) { return std::string("\x01\0\0\x0a", 4) + text; }

// Paragraph records separate texts and do not stand for themselves: the leading one gives no
// event, and the two in a row after "Press" give a single one. A line break comes out as a text of
// one blank, and button and section texts are read like runs.
TEST_F(NoteReaderTest, RichTextGivesItsTextsWithParagraphsBetween) {
  std::string rich;
  Record(rich, CAIRN_SIG_PARAGRAPH, "");
  Record(rich, CAIRN_SIG_TEXT, TextRun("First line"));
  Record(rich, CAIRN_SIG_LINE_BREAK, "");
  Record(rich, CAIRN_SIG_TEXT, TextRun("odd"));
  Record(rich, 0xFF00 | CAIRN_SIG_PARAGRAPH, "");  // the high byte does not name the record
  Record(rich, 0x86, std::string(20, 'x'));        // a link: no text of its own
  Record(rich, CAIRN_SIG_BUTTON, "Press");
  Record(rich, CAIRN_SIG_PARAGRAPH, "");
  Record(rich, CAIRN_SIG_PARAGRAPH, "");
  Record(rich, CAIRN_SIG_SECTION, "Part two");
  // Ten bytes over the limit, so the run must arrive as 16384 bytes and then 10.
  std::string long_run(CAIRN_READ_CHUNK + 10, 'w');
  Record(rich, CAIRN_SIG_TEXT, TextRun(long_run));
  std::string damaged = rich;
  // The broken record must only end this item's text: the reader goes on to "After" and reports no
  // failure. The count of 6 keeps the zero bytes.
  damaged.append("\x85\0\xff\0\0\0", 6);  // a record running past the value

  CairnNoteHandle note;
  ASSERT_EQ(STONoteCreate(db_, &note), 0);
  ASSERT_EQ(STOItemAppend(note, 0, "Body", 4, CAIRN_TYPE_COMPOSITE, damaged.data(),
                          static_cast<uint32_t>(damaged.size())),
            0);
  STOItemSetText(note, "After", "tail", 4);
  ASSERT_EQ(STONoteUpdate(note, 0), 0);
  CairnNoteId id;
  STONoteGetInfo(note, CAIRN_NOTE_ID, &id);
  STONoteClose(note);

  CairnNoteReader r{};
  r.db = db_;
  r.note_id = id;
  r.request = CAIRN_READ_OPEN;
  ASSERT_EQ(CairnNoteReaderRun(&r), 0);
  const std::vector<std::string> expected = {"item Body 1 " + std::to_string(damaged.size()) + " f",
                                             "text First line",
                                             "text  ",
                                             "text odd",
                                             "para",
                                             "text Press",
                                             "para",
                                             "text Part two",
                                             "text " + long_run.substr(0, CAIRN_READ_CHUNK),
                                             "text " + long_run.substr(CAIRN_READ_CHUNK),
                                             "item After 1280 4 f",
                                             "text tail",
                                             "end"};
  EXPECT_EQ(Events(r), expected);
  r.request = CAIRN_READ_CLOSE;
  CairnNoteReaderRun(&r);
}

TEST_F(NoteReaderTest, OpenFailuresCarryTheirStatus) {
  CairnNoteReader r{};
  r.db = db_;
  // The new database holds no notes yet, so this id cannot exist.
  r.note_id = 4000;
  r.request = CAIRN_READ_OPEN;
  EXPECT_EQ(CairnNoteReaderRun(&r), -1);
  EXPECT_EQ(r.status, CAIRN_ERR_NOTE_NOT_FOUND);
  CairnNoteHandle note;
  STONoteCreate(db_, &note);
  STONoteUpdate(note, 0);
  CairnNoteId id;
  STONoteGetInfo(note, CAIRN_NOTE_ID, &id);
  STONoteClose(note);
  STONoteDelete(db_, id, 0);
  r.note_id = id;
  // `request` is still CAIRN_READ_OPEN from the first attempt, so this is a second open on the
  // same record.
  EXPECT_EQ(CairnNoteReaderRun(&r), -1);
  EXPECT_EQ(r.status, CAIRN_ERR_NOTE_DELETED);
  r.request = CAIRN_READ_NEXT;
  EXPECT_EQ(CairnNoteReaderRun(&r), -1) << "nothing open";
  EXPECT_EQ(r.status, CAIRN_ERR_BAD_HANDLE);
}

// The character fills offsets 16383 to 16385, across the limit of 16384. The first chunk must
// therefore stop one byte early, at 16383, and the second carries the other 13 bytes.
TEST_F(NoteReaderTest, LongTextComesInChunksThatKeepCharactersWhole) {
  std::string text(CAIRN_READ_CHUNK - 1, 'a');
  text += "\x14\x04\x3B";  // a three-byte character across the chunk's end
  text += std::string(10, 'b');
  CairnNoteHandle note;
  STONoteCreate(db_, &note);
  STOItemSetText(note, "Body", text.data(), static_cast<uint32_t>(text.size()));
  STONoteUpdate(note, 0);
  CairnNoteId id;
  STONoteGetInfo(note, CAIRN_NOTE_ID, &id);
  STONoteClose(note);
  CairnNoteReader r{};
  r.db = db_;
  r.note_id = id;
  r.request = CAIRN_READ_OPEN;
  ASSERT_EQ(CairnNoteReaderRun(&r), 0);
  std::string joined;
  std::vector<size_t> sizes;
  r.request = CAIRN_READ_NEXT;
  for (int32_t e; (e = CairnNoteReaderRun(&r)) != CAIRN_READ_END;) {
    // Stops at a failure, since the loop ends only on CAIRN_READ_END and would otherwise spin on
    // -1.
    ASSERT_NE(e, -1);
    if (e == CAIRN_READ_TEXT) {
      joined.append(r.text, r.text_length);
      sizes.push_back(r.text_length);
    }
  }
  EXPECT_EQ(joined, text);
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_EQ(sizes[0], CAIRN_READ_CHUNK - 1u);
  r.request = CAIRN_READ_CLOSE;
  CairnNoteReaderRun(&r);
}

// A character source over a prepared list of codes.
struct Source {
  std::vector<int32_t> codes;
  size_t at = 0;
};

// Hands out one code per call and keeps returning -1 once the list is used up, so the breaker may
// ask again after the end.
int32_t Next(void* context) {
  auto* s = static_cast<Source*>(context);
  return s->at < s->codes.size() ? s->codes[s->at++] : -1;
}

// Bytes below 0x20, other than tab, newline and carriage return, lead a character of 3 bytes from
// 0x10 up and of 2 below that. The bytes 14 04 3B become 0x1003, 0x14, 0x04, 0x3B: the marker,
// then every byte with the lead included. Characters must be whole in the text.
std::vector<int32_t> Text(const std::string& text) {
  std::vector<int32_t> out;
  for (size_t i = 0; i < text.size(); ++i) {
    // The unsigned cast keeps 0xE9 at 233; as a signed char it would be negative and fall among
    // the lead bytes.
    auto b = static_cast<uint8_t>(text[i]);
    if (b < 0x20 && b != '\t' && b != '\n' && b != '\r') {
      int n = b >= 0x10 ? 3 : 2;
      out.push_back(CAIRN_CHAR_MULTIBYTE + n);
      for (int k = 0; k < n; ++k) out.push_back(static_cast<uint8_t>(text[i + static_cast<size_t>(k)]));
      i += static_cast<size_t>(n - 1);
    } else {
      out.push_back(b);
    }
  }
  return out;
}

std::vector<std::string> Break(std::vector<int32_t> codes) {
  Source source{std::move(codes)};
  CairnWordBreaker b;
  // The breaker is declared without initial values, so it must be reset before its first use.
  CairnWordBreakerReset(&b);
  std::vector<std::string> out;
  for (int guard = 0; guard < 200; ++guard) {
    int32_t e = CairnWordBreak(&b, &Next, &source);
    switch (e) {
      case CAIRN_BREAK_WORD:
        out.push_back(std::string(b.word, b.word_length));
        break;
      case CAIRN_BREAK_SENTENCE:
        out.push_back("<S>");
        break;
      case CAIRN_BREAK_PARAGRAPH:
        out.push_back("<P>");
        break;
      case CAIRN_BREAK_FIELD:
        out.push_back("<F>");
        break;
      case CAIRN_BREAK_NUMERIC:
        out.push_back("<N>");
        break;
      case CAIRN_BREAK_PUNCT:
        out.push_back("<,>");
        break;
      case -1:
        return out;
      // A source failure appears as "?-2" and ends the list.
      default:
        out.push_back("?" + std::to_string(e));
        return out;
    }
  }
  return out;
}

TEST(WordBreakerTest, WordsBreaksAndPunctuation) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Break(Text("Hello, big world. Next one")),
            (V{"Hello", "<,>", "big", "world", "<S>", "Next", "one"}));
  // The same '.' is punctuation between digits but ends a sentence before a blank.
  EXPECT_EQ(Break(Text("Version 3.5 ends!")), (V{"Version", "3", "<,>", "5", "ends", "<S>"}));
  EXPECT_EQ(Break(Text("Caf\xE9 na\xEFve")), (V{"Caf\xE9", "na\xEFve"}));
  // The literal is split so that the 'c' of "cd" is not read as a further digit of the hex escape.
  EXPECT_EQ(Break(Text("ab\x14\x04\x3B"
                       "cd")),
            (V{"ab\x14\x04\x3B"
               "cd"}))
      << "a multibyte letter joins the word";
  EXPECT_EQ(Break(Text("ab\x10\x41\x42\x10\x43\x44")), (V{"ab", "\x10\x41\x42", "\x10\x43\x44"}))
      << "double-byte script characters are words of their own";
  std::vector<int32_t> codes = {CAIRN_BREAK_FIELD};
  for (int32_t c : Text("one")) codes.push_back(c);
  codes.push_back(CAIRN_BREAK_PARAGRAPH);
  for (int32_t c : Text("two.")) codes.push_back(c);
  // An event right after "two." also closes the sentence, and <S> must come before the event
  // itself.
  codes.push_back(CAIRN_BREAK_NUMERIC);
  EXPECT_EQ(Break(codes), (V{"<F>", "one", "<P>", "two", "<S>", "<N>"}));
  // 300 letters make pieces of 255 and 45 bytes with no letter lost.
  std::string long_word(300, 'x');
  V pieces = Break(Text(long_word));
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].size(), size_t{CAIRN_MAX_WORD});
  EXPECT_EQ(pieces[1].size(), 300u - CAIRN_MAX_WORD);
  // The marker promises three bytes but only one comes before the end. That counts as a failure,
  // and the 'a' already read is not given as a word.
  EXPECT_EQ(Break({'a', CAIRN_CHAR_MULTIBYTE + 3, 0x14, -1}), (V{"?-2"}))
      << "a source that ends inside a character";
}

}  // namespace
}  // namespace cairn
