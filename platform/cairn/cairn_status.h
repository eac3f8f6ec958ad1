// Status codes of the platform core and their texts.
//
// Every call returns a CairnStatus: 0 for success, else one of the codes below.
// The core also owns the texts of the full-text provider's statuses
// (0x0F02..0x0F35) and of a few messages the provider shows (keywords,
// progress texts); CairnMessageLoad returns any of them.
#ifndef PLATFORM_CAIRN_CAIRN_STATUS_H_
#define PLATFORM_CAIRN_CAIRN_STATUS_H_

#include "platform/cairn/cairn_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CAIRN_NOERROR 0x0000
#define CAIRN_ERR_MEMORY 0x0001            // out of memory, or a block above the size limit
#define CAIRN_ERR_BAD_HANDLE 0x0002        // handle unknown, freed, or of another kind
#define CAIRN_ERR_BAD_ARGUMENT 0x0003      // null or out-of-range argument
#define CAIRN_ERR_BUFFER_TOO_SMALL 0x0004  // the caller's buffer cannot hold the result
#define CAIRN_ERR_NO_SUCH_FILE 0x0103      // file or folder does not exist
#define CAIRN_ERR_FILE_IO 0x0104           // read, write or seek failed
#define CAIRN_ERR_PATH_REFUSED 0x0105      // path leaves the folder it belongs to
#define CAIRN_ERR_FILE_EXISTS 0x0106       // create of a file that exists
#define CAIRN_ERR_LIBRARY_NOT_FOUND 0x0110
#define CAIRN_ERR_ENTRY_NOT_FOUND 0x0111
#define CAIRN_ERR_NOT_SUPPORTED 0x0112      // a call this core names but does not carry out
#define CAIRN_ERR_CANCELLED 0x019D          // stopped through the abort or progress hook
#define CAIRN_ERR_DB_DAMAGED 0x0207         // database file is not a database of ours
#define CAIRN_ERR_NOTE_DELETED 0x0225       // the note is a deletion stub
#define CAIRN_ERR_ITEM_NOT_FOUND 0x0226     // no (further) item of that name
#define CAIRN_ERR_WRONG_ITEM_TYPE 0x0227    // item value is not of the type asked for
#define CAIRN_ERR_NO_MODIFIED_NOTES 0x023C  // "since" lies after the last change
#define CAIRN_ERR_DB_EXISTS 0x0240          // create of a database that exists
#define CAIRN_ERR_DB_BUSY 0x0243            // another process holds the database
#define CAIRN_ERR_NOTE_NOT_FOUND 0x0246     // no note of that id
#define CAIRN_ERR_FORMULA_SYNTAX 0x0250     // formula text does not compile
#define CAIRN_ERR_BAD_FORMULA 0x0251        // compiled formula is damaged
#define CAIRN_ERR_BAD_COMPOSITE 0x0260      // composite record length or layout is wrong
#define CAIRN_ERR_BITMAP_DATA 0x0261        // bitmap row data short or damaged
#define CAIRN_ERR_BAD_INI 0x0262            // settings file line cannot be read
#define CAIRN_ERR_STORAGE 0x0273            // the storage engine failed

// Full-text provider statuses whose texts the core owns (returned by libkftq).
#define CAIRN_FT_FIRST 0x0F02
#define CAIRN_FT_LAST 0x0F35

// Messages of the core (texts through CairnMessageLoad).
#define CAIRN_MSG_FT_ERROR 0x0F14          // "%s": an engine message
#define CAIRN_MSG_FT_ENGINE_STATUS 0x0F16  // unmapped engine status
#define CAIRN_MSG_FT_INDEX_DAMAGED 0x0F18  // index directory damaged
#define CAIRN_MSG_FT_NOTE_SKIPPED 0x0F19   // note could not be indexed
#define CAIRN_MSG_FT_INDEXING 0x0F2A       // progress: documents to index
#define CAIRN_MSG_FT_FINISHING 0x0F2C      // progress: finishing
#define CAIRN_MSG_FT_KEYWORDS 0x0F2D       // the 14 query keywords, blank-separated

// CairnMessageLoad: copies the text of `code` into `out` (at most size - 1
// bytes and a NUL) and returns its length. `module` 0 means the core's own
// texts; a module from CairnLibraryLoad supplies its texts through an exported
// function `CairnModuleMessage` (uint16_t code) -> const char* or null. Returns
// 0 (and an empty text when size > 0) when there is no text for the code.
CAIRN_API uint16_t CairnMessageLoad(void* module, uint16_t code, char* out, uint16_t size);

// CairnTextFormat: printf-style formatting into `out` (size bytes, always
// NUL-terminated when size > 0); returns the length written, cut to fit.
// The format is the caller's own text, never outside input.
CAIRN_API uint16_t CairnTextFormat(char* out, uint16_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

#ifdef __cplusplus
}
#endif

#endif  // PLATFORM_CAIRN_CAIRN_STATUS_H_
