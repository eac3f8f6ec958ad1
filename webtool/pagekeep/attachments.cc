/*
 * Answers requests for a document's attachments: "ds" sends the bytes to the browser, while "ap"
 * and "dp" open dialogs on the desktop to attach a file or to save or delete one. serve_attachment
 * opens the database and the document, acts on the adverb and leaves the answer in the file named
 * by reply. The formula setting of the database is switched off for the work and has to be
 * switched on again on every way out. Attachment names are looked up without case, because the URL
 * does not keep it.
 */
#include "webtool/pagekeep/attachments.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win/desktop_shell.h"
#include "platform/win/prompts.h"
#include "webtool/common/server_text.h"
#include "webtool/common/text_util.h"
#include "webtool/common/tr_kvapi.h"
#include "webtool/pagekeep/db_service.h"
#include "webtool/pagekeep/listen_server.h"
#include "webtool/pagekeep/page_conventions.h"
#include "webtool/pagekeep/reply.h"

namespace pagekeep {

namespace {

namespace text = webtool::ServerText;

constexpr unsigned kOpenFlags = 0x80C;
constexpr unsigned kSaveFlags = 0x10080C;

std::string Seg(const std::optional<std::string>& segment) { return segment.value_or(std::string()); }

// The attachment's stored name: the URL gives it in lower case.
std::optional<std::string> StoredName(KVHANDLE document, const std::string& name) {
  KVATTACHREC rec{};
  for (uint32_t mode = KV_LIST_FIRST; tr_KVAttachmentList(document, mode, &rec) == KV_OK;
       mode = KV_LIST_NEXT) {
    // The name may fill its whole field without a terminating zero, so its length is bounded by
    // the field. When two names differ only in case, the first one listed is taken.
    const std::string stored(rec.name, strnlen(rec.name, sizeof rec.name));
    if (webtool::EqualsIgnoreCase(stored, name)) return stored;
  }
  return std::nullopt;
}

// The reply of "ds": the attachment's bytes, or nothing.
void ServeBytes(const char* reply, KVHANDLE document, const std::string& name) {
  // The API extracts to a file, so the bytes go through a temporary copy, and reading that in full
  // first gives the length the header needs. A name without a dot, an unknown attachment or a
  // failed extraction leaves the reply empty.
  FILE* out = std::fopen(reply, "wb");
  if (out == nullptr) return;
  const size_t dot = name.rfind('.');
  const std::optional<std::string> stored = StoredName(document, name);
  const std::optional<std::string> copy =
      dot == std::string::npos || !stored ? std::nullopt : temp_file_name(nullptr, "att");
  if (copy) {
    if (tr_KVAttachmentExtract(document, stored->c_str(), copy->c_str()) == KV_OK) {
      std::vector<char> bytes;
      if (FILE* in = std::fopen(copy->c_str(), "rb")) {
        char block[65536];
        for (size_t got; (got = std::fread(block, 1, sizeof block, in)) > 0;)
          bytes.insert(bytes.end(), block, block + got);
        std::fclose(in);
        // The bytes come from a database or a crawl: they get a sandbox of
        // their own, never the tool's origin.
        const std::string head =
            std::string("HTTP/1.0 200 OK\r\n") +
            attachment_content_type(std::string_view(name).substr(dot + 1)) +
            "\r\nContent-length: " + std::to_string(bytes.size()) +
            "\r\nContent-Security-Policy: sandbox\r\nX-Content-Type-Options: nosniff\r\n\r\n";
        std::fwrite(head.data(), 1, head.size(), out);
        std::fwrite(bytes.data(), 1, bytes.size(), out);
      }
    } else {
      (void)api_error_text();
    }
    // Removed whether or not the extraction worked, as the name was already reserved for this
    // request.
    std::remove(copy->c_str());
  }
  std::fclose(out);
}

std::optional<std::string> AskForFile(ServerState* state, bool save, const std::string& suggestion) {
  kro::win::FileDialogSpec spec;
  spec.save = save;
  spec.filter = server_format(text::kFileFilter);
  spec.initial_name = suggestion;
  spec.flags = save ? kSaveFlags : kOpenFlags;
  // Held until the dialog is closed, so two requests cannot show a file dialog at the same time;
  // whatever else needs this lock waits as long. No value comes back when the user cancels.
  std::lock_guard lock(state->state_lock);
  return kro::win::Shell().ChooseFile(state->main_window, spec);
}

void Tell(const ServerState* state, const std::string& message, const std::string& caption, UINT icon) {
  // Returns only when the user has dismissed the box, so the browser gets its reply after that.
  MessageBoxA(state->main_window, message.c_str(), caption.c_str(), MB_OK | icon | MB_SETFOREGROUND);
}

}  // namespace

// Takes the extension without its dot, in any case, and returns a whole header line without a line
// end: "JPG" gives the image/jpeg line. An extension not in the table, such as "jpeg", is sent as
// plain text.
const char* attachment_content_type(std::string_view extension) {
  static constexpr struct {
    const char* extension;
    const char* header;
  } kTypes[] = {
      {"htm", "Content-type: text/html"},
      {"html", "Content-type: text/html"},
      {"wav", "Content-type: audio/wav"},
      {"au", "Content-type: audio/au"},
      {"gif", "Content-type: image/gif"},
      {"jpg", "Content-type: image/jpeg"},
      {"class", "Content-type: application/x-java-class"},
  };
  for (const auto& type : kTypes) {
    if (webtool::EqualsIgnoreCase(extension, type.extension)) return type.header;
  }
  return "Content-type: text/plain";
}

intptr_t serve_attachment(const char* reply, const webtool::DbUrl& url, ThreadHandle* handle) {
  ServerState* state = handle->state;
  DbCacheEntry* db = database_open_cached(Seg(url.server).c_str(), Seg(url.database).c_str(), handle);
  if (db == nullptr) {
    send_error_page(reply, handle);
    return 1;
  }
  const KVHANDLE database = db->handle;
  // Empties the reply first, so the early return below leaves an empty answer and not the content
  // of an earlier one.
  if (FILE* empty = std::fopen(reply, "w+")) std::fclose(empty);
  const uint32_t note = note_id_of_text(database, Seg(url.id).c_str());
  // The database handle comes from a cache and can serve later requests, so a setting left off
  // would stay with it. Both returns below switch it on again.
  tr_KVDatabaseSetProperty(database, KV_DBPROP_RUN_FORMULAS, 0);
  KVHANDLE document = 0;
  if (note == 0 || KVDocumentOpen(database, note, 0, &document) != KV_OK || !url.adverb) {
    // The document can be open here when only the adverb is missing, so it still has to be closed.
    if (document != 0) KVDocumentClose(document, KV_DOC_SAVE);
    tr_KVDatabaseSetProperty(database, KV_DBPROP_RUN_FORMULAS, 1);
    return 1;
  }
  const std::string& adverb = *url.adverb;
  const std::string name = Seg(url.view);
  const std::string& title = state->title;
  if (adverb == "ds") {
    ServeBytes(reply, document, name);
  } else {
    if (adverb == "ap") {
      if (const std::optional<std::string> path = AskForFile(state, false, "")) {
        if (tr_KVAttachmentAttach(document, path->c_str(), nullptr, 0, 0) != KV_OK) {
          Tell(state, api_error_text(), server_format(text::kAttachFailedCaption), MB_ICONEXCLAMATION);
        } else {
          Tell(state, server_format(text::kAttached), title, MB_ICONINFORMATION);
        }
      }
    } else if (adverb == "dp") {
      // If no stored name matches, the one from the URL is used, so the extraction fails and its
      // error text is shown to the user.
      const std::string stored = StoredName(document, name).value_or(name);
      // Cancelling the save dialog leads on to the question whether to delete the attachment. It
      // is asked only when the request carries a context without "/D/" in it, and only a yes
      // deletes.
      if (const std::optional<std::string> path = AskForFile(state, true, stored)) {
        if (tr_KVAttachmentExtract(document, stored.c_str(), path->c_str()) != KV_OK) {
          Tell(state, api_error_text(), server_format(text::kSaveAttachmentFailedCaption),
               MB_ICONEXCLAMATION);
        } else {
          Tell(state, server_format(text::kAttachmentSaved), title, MB_ICONINFORMATION);
        }
      } else if (url.context && !url.context->empty() && url.context->find("/D/") == std::string::npos &&
                 MessageBoxA(state->main_window, server_format(text::kDeleteAttachmentAsk).c_str(),
                             title.c_str(), MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND) == IDYES) {
        if (tr_KVAttachmentDelete(document, stored.c_str()) != KV_OK) {
          Tell(state, api_error_text(), server_format(text::kDeleteAttachmentFailedCaption),
               MB_ICONEXCLAMATION);
        } else {
          Tell(state, server_format(text::kAttachmentDeleted), title, MB_ICONINFORMATION);
        }
      }
    }
    if (url.context && !url.context->empty()) {
      std::string location = *url.context;
      // A line break inside the value would end the Location header early and turn the rest into
      // further header lines, so each such character becomes a space.
      for (char& c : location) c = (c == '\r' || c == '\n') ? ' ' : c;
      write_reply(reply, state, kReplyRedirect, true, "", "Location: " + location + "\n");
    } else {
      write_reply(reply, state, kReplyNoContent, true, "");
    }
  }
  // Saving makes an attached or deleted file permanent. It comes before the setting is restored,
  // so the document is saved with formulas still off.
  KVDocumentClose(document, KV_DOC_SAVE);
  tr_KVDatabaseSetProperty(database, KV_DBPROP_RUN_FORMULAS, 1);
  return 1;
}

}  // namespace pagekeep
