/*
 * Calls the document page builders, the form submission and the attachment handler directly on the
 * service thread, with no browser or socket. A test turns a raw HTTP request into a DbUrl through
 * the fixture's Url, which also hangs the request on the thread handle, then reads what the
 * builder wrote to the reply file or reopens the stored document. Prompts and file dialogs take
 * their answers from scripts that must be filled before the request that raises them. Later tests
 * use the configuration database's Schedule form instead of the small fixture.
 */
#include "webtool/pagekeep/document_pages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/win/desktop_shell.h"
#include "webtool/pagekeep/attachments.h"
#include "webtool/pagekeep/doc_fields.h"
#include "webtool/pagekeep/form_submit.h"
#include "webtool/pagekeep/listen_server.h"
#include "addons/tiffexport/tiffx_testutil.h"
#include "platform/cairn/kv_composite.h"
#include "webtool/pagekeep/pagekeep_testutil.h"

namespace pagekeep {
namespace {

// Fields with flags 2 become inputs, while Fixed has none and is shown as text. A keyword such as
// High|1 is a label with the value stored for it. The second document names a form that does not
// exist, and the third has a response, for the tests of the default form and of parents.
constexpr char kFixture[] = R"json({
  "title": "Forms",
  "forms": [
    {"name": "Item", "fields": [
      {"name": "Title", "flags": 2},
      {"name": "Colour", "flags": 2, "input": 3, "separator": 2, "keywords": ["Red", "Blue", "Green"]},
      {"name": "Priority", "flags": 2, "input": 2, "keywords": ["High|1", "Low|2"]},
      {"name": "Tags", "flags": 2, "input": 1, "separator": 2, "keywords": ["One", "Two"]},
      {"name": "Password", "flags": 2},
      {"name": "Fixed"},
      {"name": "Many", "flags": 2, "input": 3, "columns": 3,
       "keywords": ["a","b","c","d","e","f","g","h","i","j","k"]}]},
    {"name": "Mailer", "flags": 2, "fields": [{"name": "Subject", "flags": 2}]},
    {"name": "Reply", "flags": 1, "responseType": 1, "fields": [{"name": "Title", "flags": 2}]},
    {"name": "Reply2", "flags": 1, "responseType": 2, "fields": [{"name": "Title", "flags": 2}]}],
  "views": [{"name": "All", "selection": "SELECT @All", "columns": [{"title": "T", "item": "Title", "width": 8}]}],
  "defaultForm": "Item",
  "documents": [{"form": "Item", "items": {"Title": "First", "Password": "s3cret", "Fixed": "<b>x</b>",
                 "Tags": "One, Other", "Colour": "Red"}},
                {"form": "Gone", "items": {"Title": "Orphan"}},
                {"form": "Item", "items": {"Title": "Main"},
                 "responses": [{"form": "Reply", "items": {"Title": "Resp"}}]}]
})json";

// Opens forms.sto through the cache and keeps the note id of the document titled First in note_.
// Item, Field and Attach work on that note, while Post and Get send a request and return the reply
// text.
class DocumentPagesTest : public ServiceThreadTest {
 protected:
  void SetUp() override {
    ServiceThreadTest::SetUp();
    // The dialog script is shared state outside the fixture. Answers or records left by an earlier
    // test would upset the checks on Shown.
    kro::win::file_dialog_script::Reset();
    Make("forms.sto", kFixture);
    db_ = database_open_cached("Local", "forms.sto", handle_);
    ASSERT_NE(db_, nullptr);
    note_ = NoteOf("First");
    ASSERT_NE(note_, 0u);
  }
  // The title goes into the selection formula unescaped, so it must hold no double quote. If
  // nothing matches, the expectations fail and the result is 0, which is why SetUp tests for it.
  uint32_t NoteOf(const std::string& title) {
    KVHANDLE index = 0;
    EXPECT_EQ(KVIndexOpen(db_->handle, &index), KV_OK);
    EXPECT_EQ(tr_KVIndexSearch(index, ("SELECT Title=\"" + title + "\"").c_str(), 0, 0), KV_OK);
    uint32_t note = 0, level = 0;
    EXPECT_EQ(KVIndexNavigate(index, KV_NAV_POSITION, KV_NAV_BACK, &note, &level), KV_OK);
    KVIndexClose(index);
    return note;
  }
  // The view "All" with its current row at `note`.
  ViewCacheEntry* SelectInView(uint32_t note) {
    ViewCacheEntry* view = view_get_cached(db_->handle, "all", handle_);
    EXPECT_NE(view, nullptr);
    if (view == nullptr) return nullptr;
    uint32_t at = 0, level = 0;
    // Walks the rows from the first until the note turns up. The index then stands on that row, so
    // the position read from it is the one to keep as the view's current row.
    for (KVSTATUS st = KVIndexNavigate(view->index, KV_NAV_POSITION, KV_NAV_BACK, &at, &level); st == KV_OK;
         st = KVIndexNavigate(view->index, KV_NAV_NEXT, 0, &at, &level)) {
      if (at != note) continue;
      char position[KV_MAX_POSITION] = {};
      tr_KVIndexGetViewPosition(view->index, sizeof position, position);
      view->current = position;
      return view;
    }
    // The view is returned even now, so a caller that reads its fields gets a failed test and not
    // a null pointer.
    ADD_FAILURE() << "note " << note << " is not in the view";
    return view;
  }
  // Gives the UNID in the same text form that the compose page puts into its hidden $$PARENTUNID
  // input.
  std::string Unid(uint32_t note) {
    KVUNID unid{};
    EXPECT_TRUE(unid_of_note(note, &unid, db_->handle));
    return unid_text(unid);
  }
  void TearDown() override {
    // The handle points at event_, a member of this fixture, so the pointer is cleared before the
    // base takes the rest down.
    handle_->event = nullptr;
    ServiceThreadTest::TearDown();
  }
  // Parses the request and also makes it the handle's current event. A later call replaces that
  // text, so each request should be built right before the builder that handles it. A request that
  // does not parse fails the test and yields an empty DbUrl.
  webtool::DbUrl Url(const std::string& request) {
    event_.text = request;
    handle_->event = &event_;
    auto url = webtool::parse_db_url(request);
    EXPECT_TRUE(url.has_value()) << request;
    return url.value_or(webtool::DbUrl{});
  }
  // Opens the document afresh, so the value is what was stored by the last save.
  std::string Item(const char* name) {
    KVHANDLE doc = 0;
    EXPECT_EQ(KVDocumentOpen(db_->handle, note_, 0, &doc), KV_OK);
    std::string value = item_text(doc, name);
    KVDocumentClose(doc, KV_DOC_DISCARD);
    return value;
  }
  std::string Field(const char* name) {
    KVHANDLE doc = 0;
    EXPECT_EQ(KVDocumentOpen(db_->handle, note_, 0, &doc), KV_OK);
    // The column count is set apart from the field_html call, so it is set again for each field.
    // Otherwise the three columns of Many could carry over to the next field.
    set_field_columns(name == std::string("Many") ? 3 : 1);
    std::string html = field_html(doc, name, state_);
    KVDocumentClose(doc, KV_DOC_DISCARD);
    return html;
  }
  // The id is a note id for kind E and a form name for kind C. The tail follows the view name:
  // Post("C", "Mailer", body, "{link}") asks for /C/Mailer/0/0/All/{link}.
  std::string Post(const char* kind, const std::string& id, const std::string& body,
                   const std::string& tail = "") {
    const webtool::DbUrl url = Url(std::string("POST http://[wx]/Local:/forms.sto:/") + kind + "/" + id +
                                   "/0/0/All/" + tail + " HTTP/1.1\r\nHost: x\r\n\r\n" + body);
    if (kind[0] == 'E') {
      edit_submit(reply_.c_str(), url, handle_);
    } else {
      compose_submit(reply_.c_str(), url, handle_);
    }
    return Reply();
  }
  // The file on disk is removed once attached, so bytes that a test reads back later can only come
  // from the document.
  std::string Attach(const std::string& name, const std::string& bytes) {
    const std::string path = work_ + "/" + name;
    Write(path, bytes);
    KVHANDLE doc = 0;
    EXPECT_EQ(KVDocumentOpen(db_->handle, note_, 0, &doc), KV_OK);
    EXPECT_EQ(KVAttachmentAttach(doc, path.c_str(), name.c_str(), 0, 0), KV_OK);
    EXPECT_EQ(KVDocumentClose(doc, KV_DOC_SAVE), KV_OK);
    std::filesystem::remove(path);
    return name;
  }
  std::string Get(const std::string& url) {
    const webtool::DbUrl parsed = Url("GET " + url + " HTTP/1.1\r\n\r\n");
    serve_attachment(reply_.c_str(), parsed, handle_);
    return Reply();
  }

  DbCacheEntry* db_ = nullptr;
  uint32_t note_ = 0;
  RequestEvent event_;
};

// The kind picks the separator: 1 splits at spaces, 2 at commas, 3 at semicolons, and 0 does not
// split, so Red is not found in "Red,Blue". With Red|R either side of the bar matches, but only as
// a whole token, so Reddish does not. An empty keyword or value matches nothing.
TEST_F(DocumentPagesTest, KeywordsMatchWholeTokens) {
  const struct {
    uint32_t kind;
    const char* keyword;
    const char* value;
    int match;
  } cases[] = {
      {2, "Red|R", "Blue,Red", 1}, {2, "Red|R", "Reddish", 0}, {2, "Red|R", "R", 1},
      {2, "Red", "Red,Blue", 1},   {1, "Red", "Red Blue", 1},  {3, "Red", "Red;Blue", 1},
      {2, "", "Red", 0},           {2, "Red", "", 0},          {0, "Red", "Red,Blue", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(value_in_list(c.kind, c.keyword, c.value), c.match) << c.keyword << " in " << c.value;
  }
}

// A UNID text is four numbers, each followed by g, while plain digits are a decimal note id.
TEST_F(DocumentPagesTest, IdTextsNameNotes) {
  KVUNID unid{};
  ASSERT_TRUE(unid_of_note(note_, &unid, db_->handle));
  const std::string text = unid_text(unid);
  EXPECT_EQ(note_id_of_text(db_->handle, text.c_str()), note_);
  EXPECT_EQ(note_id_of_text(db_->handle, "1234"), 1234u);
  // The id 1234 above comes back without being looked up, but a UNID has to be found in the
  // database to give a note id.
  EXPECT_EQ(note_id_of_text(db_->handle, "1g2g3g4g"), 0u);  // parses, found nowhere
  // These have no digits, too few parts, text after the last g, or a first part of nine digits.
  // The result is 0 here too, so a caller cannot tell a malformed text from an unknown UNID.
  for (const char* bad : {"g", "1g2g3g", "1g2g3g4gx", "123456789g1g1g1g", "zz"}) {
    EXPECT_EQ(note_id_of_text(db_->handle, bad), 0u) << bad;
  }
}

TEST_F(DocumentPagesTest, FieldsBecomeInputs) {
  // A short value gets the width 25; the next test covers the wide input.
  EXPECT_NE(Field("Title").find("VALUE=\"First\" size=25 "), std::string::npos) << Field("Title");
  // The stored password never reaches the page.
  const std::string password = Field("Password");
  EXPECT_NE(password.find("TYPE=\"password\""), std::string::npos);
  EXPECT_EQ(password.find("s3cret"), std::string::npos);
  // A value shown as text is escaped.
  EXPECT_EQ(Field("Fixed"), "&lt;b&gt;x&lt;/b&gt;");
  const std::string colour = Field("Colour");
  // The box name joins field and keyword with a colon, which is how a post can tell the boxes of
  // one field apart.
  EXPECT_NE(colour.find("NAME=\"wxField_WXCHECKBOX_Colour:Red\" CHECKED>"), std::string::npos) << colour;
  EXPECT_NE(colour.find("NAME=\"wxField_WXCHECKBOX_Colour:Blue\" >"), std::string::npos);
  // Eleven boxes in three columns: four rows.
  const std::string many = Field("Many");
  size_t rows = 0;
  for (size_t at = many.find("<TR>"); at != std::string::npos; at = many.find("<TR>", at + 1)) ++rows;
  EXPECT_EQ(rows, 4u) << many;
  // A value outside the keywords is an extra selected option.
  const std::string tags = Field("Tags");
  EXPECT_NE(tags.find("<OPTION SELECTED>One"), std::string::npos) << tags;
  // The item holds "One, Other", yet the option has no space before Other, so the blank after the
  // comma is dropped when the value is split.
  EXPECT_NE(tags.find("<OPTION SELECTED>Other"), std::string::npos) << tags;
  EXPECT_NE(tags.find("<OPTION >Two"), std::string::npos) << tags;
}

TEST_F(DocumentPagesTest, LongValuesGetSizeEighty) {
  KVHANDLE doc = 0;
  ASSERT_EQ(KVDocumentOpen(db_->handle, note_, 0, &doc), KV_OK);
  // The 200 characters are put only into the open document. Discarding it at the end leaves the
  // stored title as it was.
  ASSERT_EQ(tr_KVItemPut(doc, "Title", 0, 200, KV_TYPE_TEXT, std::string(200, 'x').c_str(), 0), KV_OK);
  EXPECT_NE(field_html(doc, "Title", state_).find("size=80 "), std::string::npos);
  KVDocumentClose(doc, KV_DOC_DISCARD);
}

TEST_F(DocumentPagesTest, EditPostStoresDecodedValues) {
  // The body covers the cases in one post: an escaped plus, two boxes of one field, a keyword
  // label, an empty password, a name that is no field, and an empty name.
  const std::string reply = Post("E", std::to_string(note_),
                                 "wxField_Title=a%2Bb+c&wxField_WXCHECKBOX_Colour:Red=on&"
                                 "wxField_WXCHECKBOX_Colour:Blue=on&wxField_Priority=High&wxField_Password=&"
                                 "wxField_Nowhere=x&=y&wxField_Fixed=z");
  EXPECT_EQ(StatusLine(reply), "HTTP/1.0 302 Moved");
  // The reply leads back to the view, whose name comes out in lower case although the request had
  // All.
  EXPECT_EQ(Location(reply), "http://db.pagekeep.invalid/Local:/forms.sto:/V/all/0/");
  // A bare plus becomes a space and %2B a plus, so a%2Bb+c is stored as "a+b c". Decoding must
  // treat the bare plus first or in the same pass, or the decoded one would turn into a space too.
  EXPECT_EQ(Item("Title"), "a+b c");
  EXPECT_EQ(Item("Colour"), "Blue,Red");
  // The label High was posted, and the part after the bar in High|1 is what is stored.
  EXPECT_EQ(Item("Priority"), "1");
  // The edit page shows the password input empty, so an empty post means unchanged. Storing it
  // would wipe the password on an ordinary save.
  EXPECT_EQ(Item("Password"), "s3cret");
  EXPECT_EQ(Item("Nowhere"), "");
  // In the request the value is a\%2B\+ with single backslashes. A backslash keeps the escape or
  // plus after it literal and stays in the stored value itself.
  Post("E", std::to_string(note_), "wxField_Title=a\\%2B\\+&wxField_Password=new");
  EXPECT_EQ(Item("Title"), "a\\%2B\\+");
  EXPECT_EQ(Item("Password"), "new");
}

// The 70000 characters are over the limit, so the submission asks first. Cancel answers 204, which
// leaves the browser on its page, and stores nothing. OK stores the value cut to kCutFormValue
// characters.
TEST_F(DocumentPagesTest, OverlongValueAsks) {
  const std::string body = "wxField_Title=" + std::string(70000, 'v');
  kro::win::prompt_script::Push(IDCANCEL);
  EXPECT_EQ(StatusLine(Post("E", std::to_string(note_), body)), "HTTP/1.1 204 No Content");
  EXPECT_EQ(Item("Title"), "First");
  kro::win::prompt_script::Push(IDOK);
  EXPECT_EQ(StatusLine(Post("E", std::to_string(note_), body)), "HTTP/1.0 302 Moved");
  EXPECT_EQ(Item("Title").size(), kCutFormValue);
}

TEST_F(DocumentPagesTest, ComposeSavesMailsAndRedirects) {
  // The answer is queued before the post, because the submission raises its prompt while it runs.
  kro::win::prompt_script::Push(IDYES);
  const std::string reply =
      Post("C", "Mailer", "wxField_Subject=Hello", "{http://[wx]/Local:/forms.sto:/V/all/}");
  EXPECT_EQ(StatusLine(reply), "HTTP/1.0 302 Moved");
  // The link in braces at the end of the request is where the reply leads, with [wx] replaced by
  // the host name.
  EXPECT_EQ(Location(reply), "http://db.pagekeep.invalid/Local:/forms.sto:/V/all/");
  EXPECT_TRUE(std::filesystem::exists(data_ + "/mail.box"));
  KVHANDLE index = 0;
  ASSERT_EQ(KVIndexOpen(db_->handle, &index), KV_OK);
  // The new document's id is not in the reply, so it is looked up by its form; the fixture has no
  // other Mailer document.
  ASSERT_EQ(tr_KVIndexSearch(index, "SELECT Form=\"Mailer\"", 0, 0), KV_OK);
  uint32_t saved = 0, level = 0;
  ASSERT_EQ(KVIndexNavigate(index, KV_NAV_POSITION, KV_NAV_BACK, &saved, &level), KV_OK);
  KVIndexClose(index);
  KVHANDLE doc = 0;
  ASSERT_EQ(KVDocumentOpen(db_->handle, saved, 0, &doc), KV_OK);
  EXPECT_EQ(item_text(doc, "Subject"), "Hello");
  uint32_t type = 0;
  // PostedDate was not in the posted body, so the submission adds it, and as a date rather than as
  // text.
  EXPECT_EQ(tr_KVItemGetInfo(doc, "PostedDate", &type, nullptr, nullptr), KV_OK);
  EXPECT_EQ(type, static_cast<uint32_t>(KV_TYPE_DATETIME));
  KVDocumentClose(doc, KV_DOC_DISCARD);
}

// The frame addresses repeat the request's id, position and view with the kind D changed to DA for
// the actions and DP for the data. A return link in braces must pass into the frames as well, or
// the way back is lost there.
TEST_F(DocumentPagesTest, FramesetCarriesContext) {
  document_frameset(reply_.c_str(), Url("GET http://[wx]/Local:/forms.sto:/D/7/0/0/All/ HTTP/1.1\r\n\r\n"),
                    handle_);
  EXPECT_NE(Reply().find("src=\"http://db.pagekeep.invalid/Local:/forms.sto:/DA/7/0/0/all/\""),
            std::string::npos)
      << Reply();
  document_frameset(reply_.c_str(),
                    Url("GET http://[wx]/Local:/forms.sto:/D/7/0/0/All/{http://[wx]/x} HTTP/1.1\r\n\r\n"),
                    handle_);
  EXPECT_NE(Reply().find("/DP/7/0/0/all/{http://db.pagekeep.invalid/x}\""), std::string::npos) << Reply();
}

TEST_F(DocumentPagesTest, DataPartsShowTheDocument) {
  // Attachment links are written only for a document that has some, so one is added before the
  // page is asked for.
  Attach("notes.txt", "hello");
  const std::string id = std::to_string(note_);
  display_data_part(reply_.c_str(),
                    Url("GET http://[wx]/Local:/forms.sto:/DP/" + id + "/0/0/All/ HTTP/1.1\r\n\r\n"),
                    handle_);
  std::string page = Reply();
  EXPECT_NE(page.find("&lt;b&gt;x&lt;/b&gt;"), std::string::npos) << page;
  // The link carries its own return address in braces, so a detach can lead back to the page it
  // started from.
  EXPECT_NE(page.find("/A/" + id + "/dp/0/notes.txt/{"), std::string::npos) << page;
  edit_data_part(reply_.c_str(),
                 Url("GET http://[wx]/Local:/forms.sto:/EP/" + id + "/0/0/All/ HTTP/1.1\r\n\r\n"), handle_);
  page = Reply();
  // The form posts to kind E with the same note id, which is the request edit_submit handles.
  EXPECT_NE(page.find("ACTION=\"http://db.pagekeep.invalid/Local:/forms.sto:/E/" + id), std::string::npos)
      << page;
  EXPECT_NE(page.find("wxField_Title"), std::string::npos);
  // A response form with nothing selected says so.
  compose_data_part(reply_.c_str(), Url("GET http://[wx]/Local:/forms.sto:/CP/Reply/0/0/ HTTP/1.1\r\n\r\n"),
                    handle_);
  EXPECT_NE(Reply().find("Select a document"), std::string::npos) << Reply();
  compose_data_part(reply_.c_str(),
                    Url("GET http://[wx]/Local:/forms.sto:/CP/Item/0/0/All/ HTTP/1.1\r\n\r\n"), handle_);
  EXPECT_NE(Reply().find("ACTION=\"http://db.pagekeep.invalid/Local:/forms.sto:/C/Item/0/0/all/\""),
            std::string::npos)
      << Reply();
}

// Gives the Item form a rich text body, so the pages follow the body's layout and fields instead
// of listing the form's fields.
TEST_F(DocumentPagesTest, FormsWithRichTextRenderItsFields) {
  using tiffx::test::U16s;
  const uint32_t form = tr_KVFormLocateByName(db_->handle, "Item");
  ASSERT_NE(form, 0u);
  tiffx::test::CdRecords body;
  body.Add(kvapi::kSigParagraphDef, U16s({1, 0, 0, 0, 0, 0, 0, 0, 0}));
  body.Add(kvapi::kSigParagraph, U16s({1}));
  std::vector<uint8_t> run = {10, 0, 0, 1};
  // Text in square brackets passes through as markup, while the rest is escaped. So [<b>] comes
  // out as a tag and <script> as visible text.
  const std::string label = "Label [<b>]here[</b>] <script>";
  run.insert(run.end(), label.begin(), label.end());
  body.Add(kvapi::kSigText, run);
  body.Add(kvapi::kSigField, {'F', 'i', 'x', 'e', 'd'});
  body.Add(kvapi::kSigField, {'T', 'i', 't', 'l', 'e'});
  KVHANDLE note = 0;
  // A form is a note itself, so it is opened, changed and saved like a document.
  ASSERT_EQ(KVDocumentOpen(db_->handle, form, 0, &note), KV_OK);
  ASSERT_EQ(KVItemPut(note, "$BODY", 0, static_cast<uint32_t>(body.bytes().size()), KV_TYPE_RICH_TEXT,
                      body.bytes().data(), 0),
            KV_OK);
  ASSERT_EQ(KVDocumentClose(note, KV_DOC_SAVE), KV_OK);
  const std::string id = std::to_string(note_);
  display_data_part(reply_.c_str(),
                    Url("GET http://[wx]/Local:/forms.sto:/DP/" + id + "/0/0/All/ HTTP/1.1\r\n\r\n"),
                    handle_);
  std::string page = Reply();
  EXPECT_NE(page.find("<b> here </b>  &lt;script&gt;"), std::string::npos) << page;
  EXPECT_NE(page.find("&lt;b&gt;x&lt;/b&gt;"), std::string::npos) << page;
  EXPECT_NE(page.find("First"), std::string::npos) << page;
  // Only the body's fields: the password is not in it.
  EXPECT_EQ(page.find("s3cret"), std::string::npos) << page;
  edit_data_part(reply_.c_str(),
                 Url("GET http://[wx]/Local:/forms.sto:/EP/" + id + "/0/0/All/ HTTP/1.1\r\n\r\n"), handle_);
  page = Reply();
  EXPECT_NE(page.find("wxField_Title"), std::string::npos) << page;
  // Password is still a field of the form, but the body does not place it, so the edit page has no
  // input for it.
  EXPECT_EQ(page.find("wxField_Password"), std::string::npos) << page;
}

// The shipped schedule form: its body sets each field beside the text that
// says what it holds, grouped under headings, and keeps the password off
// every page.
TEST_F(DocumentPagesTest, ShippedScheduleFormLaysOutItsFieldsInItsBody) {
  DbCacheEntry* config = database_open_cached("Local", webtool::kConfigDatabase, handle_);
  ASSERT_NE(config, nullptr);
  const uint32_t form = tr_KVFormLocateByName(config->handle, "Schedule");
  ASSERT_NE(form, 0u);
  KVHANDLE doc = 0;
  ASSERT_EQ(KVDocumentCreate(config->handle, form, &doc), KV_OK);
  for (const auto& [name, value] : {std::pair{"Title", "Daily news"},
                                    {"Password", "s3cret"},
                                    {"Fidelity", "N"},
                                    {"CutOffLevels", "2"},
                                    {"IsCairn", "N"}}) {
    // The values are the stored forms, such as the letter N for Fidelity, so the page has to map
    // them back to their labels.
    ASSERT_EQ(KVItemPut(doc, name, 0, 0, KV_TYPE_TEXT, value, 0), KV_OK);
  }
  ASSERT_EQ(KVDocumentClose(doc, KV_DOC_SAVE), KV_OK);
  KVHANDLE index = 0;
  ASSERT_EQ(KVIndexOpen(config->handle, &index), KV_OK);
  ASSERT_EQ(tr_KVIndexSearch(index, "SELECT Title=\"Daily news\"", 0, 0), KV_OK);
  uint32_t note = 0, level = 0;
  ASSERT_EQ(KVIndexNavigate(index, KV_NAV_POSITION, KV_NAV_BACK, &note, &level), KV_OK);
  KVIndexClose(index);
  const std::string base = "http://[wx]/Local:/wxconfig.sto:/";
  // The view name goes into the request line with its spaces, and the parser has to take it as one
  // part.
  const std::string tail = "/" + std::to_string(note) + "/0/0/Schedules by Name/ HTTP/1.1\r\n\r\n";

  edit_data_part(reply_.c_str(), Url("GET " + base + "EP" + tail), handle_);
  std::string page = Reply();
  // Headings and labels around the inputs, in a table.
  for (const char* text :
       {"<TABLE", "When it runs", "Site login", "Levels of links", "below the starting page",
        "NAME=\"wxField_Title\" VALUE=\"Daily news\"", "NAME=\"wxField_CutOffLevels\""}) {
    EXPECT_NE(page.find(text), std::string::npos) << text << "\n" << page;
  }
  // The label must come before its input, not merely appear somewhere on the page.
  EXPECT_LT(page.find("Levels of links"), page.find("wxField_CutOffLevels"));
  // Keywords: what is stored is a choice, the stored letter picks it.
  EXPECT_NE(page.find("NAME=\"wxField_Fidelity\" VALUE=\"All but Java classes\" CHECKED>"), std::string::npos)
      << page;
  // Two choices side by side where the body's layout gives two columns.
  EXPECT_NE(page.find(">Enabled<INPUT TYPE=\"radio\" NAME=\"wxField_Enabled\" VALUE=\"Disabled\""),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("TYPE=\"password\" NAME=\"wxField_Password\" VALUE=\"\""), std::string::npos) << page;
  EXPECT_EQ(page.find("s3cret"), std::string::npos);
  // Not a column of field names.
  EXPECT_EQ(page.find("<B>IsCairn</B>"), std::string::npos);

  display_data_part(reply_.c_str(), Url("GET " + base + "DP" + tail), handle_);
  page = Reply();
  EXPECT_NE(page.find("Daily news"), std::string::npos) << page;
  // The display page puts a fixed row of stars in place of a stored password.
  EXPECT_NE(page.find("********"), std::string::npos) << page;
  EXPECT_EQ(page.find("s3cret"), std::string::npos) << page;
}

// What the schedule form posts back is saved in the fields' own types: the
// scheduler compares its next run with the time, the job runner reads the
// cut-off as a number.
TEST_F(DocumentPagesTest, APostedScheduleKeepsItsDatesAndNumbersTyped) {
  DbCacheEntry* config = database_open_cached("Local", webtool::kConfigDatabase, handle_);
  ASSERT_NE(config, nullptr);
  KVHANDLE doc = 0;
  ASSERT_EQ(KVDocumentCreate(config->handle, tr_KVFormLocateByName(config->handle, "Schedule"), &doc), KV_OK);
  ASSERT_EQ(KVItemPut(doc, "Title", 0, 0, KV_TYPE_TEXT, "Tides", 0), KV_OK);
  KVDATETIME when{};
  KVDatetimeGetCurrent(&when);
  // The third part counts days, so NextActivation lies two days back and is already due when the
  // formula at the end runs.
  const KVDATETIMEPARTS two_days_ago{0, 0, -2, 0, 0, 0, 0};
  KVDatetimeAdjust(&when, &two_days_ago);
  ASSERT_EQ(KVItemPut(doc, "NextActivation", 0, sizeof when, KV_TYPE_DATETIME, &when, 0), KV_OK);
  // Saved without closing, because the note id is read from the document while it is still open.
  ASSERT_EQ(KVDocumentSave(doc, KV_DOC_SAVE), KV_OK);
  uint32_t note = 0;
  KVDocumentGetProperty(doc, KV_DOCPROP_NOTE_ID, &note);
  const std::string shown = item_text(doc, "NextActivation");
  KVDocumentClose(doc, KV_DOC_DISCARD);
  ASSERT_FALSE(shown.empty());

  std::string encoded;
  // Encodes as a browser's form would for the characters that matter here: "1/2 3" becomes
  // "1%2F2+3".
  for (char c : shown)
    encoded += c == ' ' ? std::string("+") : c == '/' ? std::string("%2F") : std::string(1, c);
  const std::string body = "wxField_Title=Tides+again&wxField_NextActivation=" + encoded +
                           "&wxField_CutOff=30&wxField_Enabled=Enabled&wxField_MaxRunTime=";
  edit_submit(reply_.c_str(),
              Url("POST http://[wx]/Local:/wxconfig.sto:/E/" + std::to_string(note) +
                  "/0/0/Schedules by Name/ HTTP/1.1\r\nHost: x\r\n\r\n" + body),
              handle_);
  // Nine characters, "HTTP/1.0 ", stand before the status code, so this checks the code without
  // the reason text.
  ASSERT_EQ(StatusLine(Reply()).substr(9, 3), "302") << Reply();

  ASSERT_EQ(KVDocumentOpen(config->handle, note, 0, &doc), KV_OK);
  uint32_t type = 0, length = 0, flags = 0;
  ASSERT_EQ(KVItemGetInfo(doc, "NextActivation", &type, &length, &flags), KV_OK);
  EXPECT_EQ(type, static_cast<uint32_t>(KV_TYPE_DATETIME));
  ASSERT_EQ(KVItemGetInfo(doc, "CutOff", &type, &length, &flags), KV_OK);
  EXPECT_EQ(type, static_cast<uint32_t>(KV_TYPE_NUMBER));
  EXPECT_EQ(item_text(doc, "Title"), "Tides again");
  KVDocumentClose(doc, KV_DOC_DISCARD);
  // The scheduler's question finds it due.
  KVHANDLE index = 0;
  ASSERT_EQ(KVIndexOpen(config->handle, &index), KV_OK);
  // The comparison with @Now relies on NextActivation being a date, so this tests the stored type
  // by its use as well.
  ASSERT_EQ(tr_KVIndexSearch(
                index, "Select (Form=\"Schedule\")  & Enabled=\"Enabled\" &(@Now > NextActivation)", 0, 0),
            KV_OK);
  uint32_t count = 0;
  KVIndexGetCount(index, &count);
  KVIndexClose(index);
  EXPECT_EQ(count, 1u);
}

TEST_F(DocumentPagesTest, ResponsesTakeTheirParent) {
  const uint32_t main = NoteOf("Main"), response = NoteOf("Resp");
  // The selected row is itself a response, so the two kinds of response form must come to
  // different parents.
  SelectInView(response);
  const struct {
    const char* form;
    uint32_t parent;
  } cases[] = {{"Reply2", response}, {"Reply", main}};
  for (const auto& c : cases) {
    compose_data_part(
        reply_.c_str(),
        Url(std::string("GET http://[wx]/Local:/forms.sto:/CP/") + c.form + "/0/0/All/ HTTP/1.1\r\n\r\n"),
        handle_);
    EXPECT_NE(Reply().find("NAME=\"$$PARENTUNID\" TYPE=hidden VALUE=\"" + Unid(c.parent) + "\""),
              std::string::npos)
        << c.form << Reply();
  }
  // The post makes a response of the posted parent.
  Post("C", "Reply", "$$PARENTUNID=" + Unid(main) + "&wxField_Title=Answer");
  KVHANDLE doc = 0;
  ASSERT_EQ(KVDocumentOpen(db_->handle, NoteOf("Answer"), 0, &doc), KV_OK);
  uint32_t is_response = 0;
  KVDocumentGetProperty(doc, KV_DOCPROP_IS_RESPONSE, &is_response);
  EXPECT_EQ(is_response, 1u);
  KVDocumentClose(doc, KV_DOC_DISCARD);
}

// With note id 0 in the request, the display page takes its document from the view's current row.
TEST_F(DocumentPagesTest, DisplayFollowsTheViewsCurrentRow) {
  ViewCacheEntry* view = SelectInView(NoteOf("Main"));
  const std::string main_row = view->current;
  const struct {
    const char* position;
    const char* shown;
    bool keeps;
  } cases[] = {{"0", "Main", true}, {"", "Main", true}, {"1", "Main", false}};  // the row shown, then moved
  for (const auto& c : cases) {
    // A case may move the row, so each starts again from Main. Otherwise a case would depend on
    // the one before it.
    view->current = main_row;
    display_data_part(
        reply_.c_str(),
        Url(std::string("GET http://[wx]/Local:/forms.sto:/DP/0/0/") + c.position + "/All/ HTTP/1.1\r\n\r\n"),
        handle_);
    EXPECT_NE(Reply().find(std::string("<B>Title</B>: ") + c.shown), std::string::npos)
        << c.position << Reply();
    EXPECT_EQ(view->current == main_row, c.keeps) << c.position;
  }
}

// The document's form, Gone, cannot be found, so the page is built with the database's default
// form, Item, and still shows the document's own title.
TEST_F(DocumentPagesTest, DeletedFormEditsWithTheDefault) {
  edit_data_part(reply_.c_str(),
                 Url("GET http://[wx]/Local:/forms.sto:/EP/" + std::to_string(NoteOf("Orphan")) +
                     "/0/0/ HTTP/1.1\r\n\r\n"),
                 handle_);
  EXPECT_NE(Reply().find("<TITLE>Local:Forms:Item</TITLE>"), std::string::npos) << Reply();
  EXPECT_NE(Reply().find("NAME=\"wxField_Title\" VALUE=\"Orphan\""), std::string::npos) << Reply();
}

TEST_F(DocumentPagesTest, AttachTakesOnlyThePickedFile) {
  // The name x in the address is only a placeholder for the part. What gets attached is the file
  // picked in the dialog, as the read back by name at the end shows.
  const std::string url =
      "http://[wx]/Local:/forms.sto:/A/" + std::to_string(note_) + "/ap/0/x/{http://[wx]/back}";
  // No answer is queued, which counts as a cancelled dialog. The reply still follows the return
  // link.
  EXPECT_EQ(StatusLine(Get(url)), "HTTP/1.0 302 Temporarily Moved");  // cancelled: nothing attached
  Write(work_ + "/picked.txt", "picked");
  kro::win::file_dialog_script::Push(work_ + "/picked.txt");
  EXPECT_EQ(Location(Get(url)), "http://db.pagekeep.invalid/back");
  EXPECT_EQ(kro::win::file_dialog_script::Shown().back().flags, 0x80Cu);
  EXPECT_NE(Get("http://[wx]/Local:/forms.sto:/A/" + std::to_string(note_) + "/ds/0/picked.txt/")
                .find("\r\n\r\npicked"),
            std::string::npos);
}

TEST_F(DocumentPagesTest, AttachmentsServedSandboxed) {
  Attach("REPORT.HTM", "<script>x()</script>");
  Attach("readme.txt", "plain");
  Attach("noext", "bytes");
  const std::string base = "http://[wx]/Local:/forms.sto:/A/" + std::to_string(note_) + "/ds/0/";
  std::string reply = Get(base + "REPORT.HTM/");
  // The type comes from the extension, whatever its case: HTM gives text/html.
  EXPECT_NE(reply.find("Content-type: text/html\r\n"), std::string::npos) << reply;
  EXPECT_NE(reply.find("Content-length: 20\r\n"), std::string::npos);
  // The bare sandbox directive makes a browser run no script in the attachment, even though it
  // comes from the same host as the tool's pages.
  EXPECT_NE(reply.find("Content-Security-Policy: sandbox\r\n"), std::string::npos);
  EXPECT_TRUE(reply.ends_with("\r\n\r\n<script>x()</script>"));
  EXPECT_NE(Get(base + "readme.txt/").find("Content-type: text/plain\r\n"), std::string::npos);
  // This file is attached but has no extension to give it a type, so its reply is empty, just like
  // that of a name which is not attached.
  EXPECT_EQ(Get(base + "noext/"), "");
  EXPECT_EQ(Get(base + "missing.txt/"), "");
  // No extracted copy may stay behind in wtemp; only the reply file may be there. The emptiness
  // test has to come first, since an empty directory has no entry to read.
  EXPECT_TRUE(std::filesystem::is_empty(work_ + "/wtemp") ||
              std::filesystem::directory_iterator(work_ + "/wtemp")->path().filename() == "reply");
}

TEST_F(DocumentPagesTest, DetachAsksOnlyOffDisplayPages) {
  Attach("readme.txt", "plain");
  const std::string base = "http://[wx]/Local:/forms.sto:/A/" + std::to_string(note_) + "/dp/0/readme.txt/";
  // The dialog is cancelled and there is no return link, so 204 leaves the browser where it is.
  // With a link the reply leads back instead.
  EXPECT_EQ(StatusLine(Get(base)), "HTTP/1.1 204 No Content");
  EXPECT_EQ(StatusLine(Get(base + "{http://[wx]/Local:/forms.sto:/D/1/}")), "HTTP/1.0 302 Temporarily Moved");
  EXPECT_TRUE(kro::win::prompt_script::Shown().empty());
  // A return link to an edit page, kind E, raises one prompt, while the link to a display page
  // above raised none.
  kro::win::prompt_script::Push(IDNO);
  Get(base + "{http://[wx]/Local:/forms.sto:/E/1/}");
  ASSERT_EQ(kro::win::prompt_script::Shown().size(), 1u);
  // Three requests gave three dialogs, so answering No to the prompt does not skip the file
  // dialog.
  EXPECT_EQ(kro::win::file_dialog_script::Shown().size(), 3u);
  // A save the user confirms writes the bytes where the user chose.
  kro::win::file_dialog_script::Push(work_ + "/saved.txt");
  Get(base);
  EXPECT_EQ(Read(work_ + "/saved.txt"), "plain");
}

}  // namespace
}  // namespace pagekeep
