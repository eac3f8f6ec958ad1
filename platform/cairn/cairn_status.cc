/*
 * Turns status codes into readable text and formats messages into buffers the caller supplies. A
 * constant table pairs codes with texts; cairn::MessageText searches it, and CairnMessageLoad
 * copies the text found, or asks a loaded module for its own text when one is passed. Texts
 * holding printf directives leave CairnMessageLoad unexpanded, so a caller can use them as the
 * format of CairnTextFormat. Both exported functions cut a long result to the buffer, end it with
 * a NUL and return the length kept.
 */
#include "platform/cairn/cairn_status.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

struct Message {
  uint16_t code;
  const char* text;
};

// The core's texts. The full-text events take printf arguments as
// cairn_log.h lists them.
constexpr Message kMessages[] = {
    {CAIRN_ERR_MEMORY, "Insufficient memory"},
    {CAIRN_ERR_BAD_HANDLE, "Invalid handle"},
    {CAIRN_ERR_BAD_ARGUMENT, "Invalid argument"},
    {CAIRN_ERR_BUFFER_TOO_SMALL, "Buffer too small"},
    {CAIRN_ERR_NO_SUCH_FILE, "File does not exist"},
    {CAIRN_ERR_FILE_IO, "File read or write failed"},
    {CAIRN_ERR_PATH_REFUSED, "Path lies outside the data folder"},
    {CAIRN_ERR_FILE_EXISTS, "File already exists"},
    {CAIRN_ERR_LIBRARY_NOT_FOUND, "Library cannot be loaded"},
    {CAIRN_ERR_ENTRY_NOT_FOUND, "Library entry point not found"},
    {CAIRN_ERR_NOT_SUPPORTED, "Function is not supported by this platform core"},
    {CAIRN_ERR_CANCELLED, "Operation stopped at your request"},
    {CAIRN_ERR_DB_DAMAGED, "Database is damaged or not a database"},
    {CAIRN_ERR_NOTE_DELETED, "Document has been deleted"},
    {CAIRN_ERR_ITEM_NOT_FOUND, "Item not found"},
    {CAIRN_ERR_WRONG_ITEM_TYPE, "Item is of the wrong type"},
    {CAIRN_ERR_NO_MODIFIED_NOTES, "No documents have been modified since the given time"},
    {CAIRN_ERR_DB_EXISTS, "Database already exists"},
    {CAIRN_ERR_DB_BUSY, "Database is in use by another process"},
    {CAIRN_ERR_NOTE_NOT_FOUND, "Document not found"},
    {CAIRN_ERR_FORMULA_SYNTAX, "Formula error"},
    {CAIRN_ERR_BAD_FORMULA, "Compiled formula is damaged"},
    {CAIRN_ERR_BAD_COMPOSITE, "Rich text record is damaged"},
    {CAIRN_ERR_BITMAP_DATA, "Bitmap data is damaged"},
    {CAIRN_ERR_BAD_INI, "Settings file line cannot be read"},
    {CAIRN_ERR_STORAGE, "Database storage failure"},
    {0x0F02, "Database is not full-text indexed"},
    {0x0F04, "Full-text index directory name must end in .ft"},
    {0x0F09, "Query is not understandable"},
    {0x0F0C, "Full-text index is in use"},
    {0x0F0D, "Full-text index is damaged or of an old format"},
    {0x0F0F, "Full-text provider is not compatible with this platform"},
    {0x0F11, "Full-text engine did not complete the work"},
    {0x0F12, "Full-text index link file is invalid"},
    {0x0F13, "Database is being indexed by another process"},
    {0x0F1E, "Query matches too many documents"},
    {0x0F1F, "Field name is not valid in this database"},
    {0x0F21, "Numeric or date field test needs >, < or ="},
    {0x0F22, "No documents remain after refining the search"},
    {0x0F23, "Text fields cannot be compared with > or <"},
    {0x0F24, "Field is not declared in the full-text index"},
    {0x0F25, "Full-text index stamp missing"},
    {0x0F27, "Full-text directory holds no index"},
    {0x0F2E, "Word list must hold quoted words only"},
    {0x0F2F, "Full-text engine: invalid argument"},
    {0x0F30, "Full-text engine: invalid handle"},
    {0x0F31, "Full-text engine failed to start"},
    {0x0F32, "No documents to search"},
    {0x0F34, "Full-text engine is busy"},
    {0x0F35, "Full-text index needs recovery"},
    {CAIRN_MSG_FT_ERROR, "Full-text: %s"},
    {CAIRN_MSG_FT_ENGINE_STATUS, "Full-text engine status %d"},
    {CAIRN_MSG_FT_INDEX_DAMAGED, "Full-text index %s is damaged"},
    {CAIRN_MSG_FT_NOTE_SKIPPED, "Full-text: status 0x%X: note 0x%X of index %s indexed as empty"},
    {CAIRN_MSG_FT_INDEXING, "Indexing %d documents"},
    {CAIRN_MSG_FT_FINISHING, "Finishing the full-text index"},
    {CAIRN_MSG_FT_KEYWORDS,
     "ACCRUE AND CONTAINS FIELD NEAR NOT OR PARAGRAPH SENTENCE TOPIC WEIGHT EXACTCASE WORDLIST THESAURUS"},
};

}  // namespace

namespace cairn {

// The core's text of `code`, or null.
const char* MessageText(uint16_t code) {
  // The first match wins, so a second row with the same code would never be reached.
  for (const Message& m : kMessages) {
    if (m.code == code) return m.text;
  }
  return nullptr;
}

}  // namespace cairn

uint16_t CairnMessageLoad(void* module, uint16_t code, char* out, uint16_t size) {
  const char* text = nullptr;
  if (module) {
    using ModuleMessage = const char* (*)(uint16_t);
    // The entry point is looked up by name on each call. A module that lacks it, or has no text
    // for the code, yields an empty result; the core's table is not tried as a fallback.
    auto fn = reinterpret_cast<ModuleMessage>(dlsym(module, "CairnModuleMessage"));
    if (fn) text = fn(code);
  } else {
    text = cairn::MessageText(code);
  }
  // This test must come before the length arithmetic below: with size 0, size - 1u would wrap to a
  // huge limit.
  if (!out || size == 0) return 0;
  out[0] = '\0';
  if (!text) return 0;
  size_t len = std::strlen(text);
  // One byte is kept for the NUL. With size 5, "Invalid handle" (14 bytes) is cut to "Inva" and 4
  // is returned.
  if (len > size - 1u) len = size - 1u;
  std::memcpy(out, text, len);
  out[len] = '\0';
  return static_cast<uint16_t>(len);
}

uint16_t CairnTextFormat(char* out, uint16_t size, const char* format, ...) {
  if (!out || size == 0 || !format) return 0;
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(out, size, format, args);
  va_end(args);
  // A negative result is a formatting error. The buffer's content can't be relied on then, so it
  // is made an empty text.
  if (n < 0) {
    out[0] = '\0';
    return 0;
  }
  // vsnprintf returns the length the whole text would have had, not what it wrote. With size 8 and
  // a 20-byte text, n is 20 and the 7 bytes actually stored are reported.
  return static_cast<uint16_t>(n < size ? n : size - 1);
}
