// Field values of record tables: one method table per storage kind, the
// per-field state word, and access to a value by (table, field number, row).
//
// Every operation returns 0 or -2 after a posted message unless it says
// otherwise. A field's kind is the low nibble of its type byte; a slot that a
// kind leaves empty takes the default kind's operation (size 0, every other
// slot -32192).
#ifndef FULLTEXT_STORAGE_SDB_FIELD_H_
#define FULLTEXT_STORAGE_SDB_FIELD_H_

#include <cstdint>
#include <string>
#include <vector>

#include "fulltext/storage/sdb.h"

struct TableOps;
struct InStream;
struct CdbNode;

// Messages of the field kinds and of field access.
inline constexpr int kMsgSdbKindSlot = -32192;  // the kind has no such operation
inline constexpr int kMsgSdbSize = -32191;      // (table, field, row, 0)
inline constexpr int kMsgSdbRead = -32190;
inline constexpr int kMsgSdbWrite = -32189;
inline constexpr int kMsgSdbReadLarge = -32188;
inline constexpr int kMsgSdbWriteLarge = -32187;
inline constexpr int kMsgSdbReadRows = -32186;  // (table, field, first, end)
inline constexpr int kMsgSdbWriteRows = -32185;
inline constexpr int kMsgSdbRowRange = -32182;    // (table, field, first, end)
inline constexpr int kMsgSdbNotInteger = -32181;  // (table, field, row, value)
inline constexpr int kMsgSdbIntWidth = -32180;    // (table, field, row, value)
inline constexpr int kMsgSdbReadRow = -32179;     // (row, rows)
inline constexpr int kMsgSdbWriteRow = -32178;    // (row, rows)
inline constexpr int kMsgSdbMaxRow = -32177;      // (row, maximum)
inline constexpr int kMsgSdbExtend = -32176;
inline constexpr int kMsgSdbDateText = -32166;    // (text, field)
inline constexpr int kMsgSdbNumberText = -32167;  // (text, field)
inline constexpr int kMsgSdbMoveField = -32230;
inline constexpr int kMsgSdbSearch = -32240;     // (no arguments)   // (no arguments)
inline constexpr int kMsgSdbMoveKind = -32229;   // (table, field)
inline constexpr int kMsgSdbVarOffset = -32175;  // (row)
inline constexpr int kMsgSdbVarSize = -32174;    // (row)
inline constexpr int kMsgSdbVarRow = -32173;     // (row, rows)
inline constexpr int kMsgSdbVarFull = -32172;    // (field)

// State bits of a field.
inline constexpr int kSdbStateStale = 0x01;
inline constexpr int kSdbStateGrouped = 0x02;
inline constexpr int kSdbStateScattered = 0x04;

using SdbSlot = const SdbFieldSlot;

struct SdbKindOps {
  int (*size)(Gsv* gsv, SdbTable* table, SdbSlot* slot, int32_t row, int32_t* size);
  int (*read)(Gsv* gsv, SdbTable* table, SdbSlot* slot, int32_t row, void* buffer, int32_t length);
  int (*write)(Gsv* gsv, SdbTable* table, SdbSlot* slot, int32_t row, const void* value, int32_t length);
  int (*read_rows)(Gsv* gsv, SdbTable* table, SdbSlot* slot, int32_t first, int32_t end, void* buffer,
                   int32_t length);
  int (*write_rows)(Gsv* gsv, SdbTable* table, SdbSlot* slot, int32_t first, int32_t end, const void* values,
                    int32_t length);
  int (*stream)(Gsv* gsv, void** out, SdbTable* table, SdbSlot* slot, int32_t row, int argument);
  int (*copy)(Gsv* gsv, SdbTable* table, SdbSlot* slot, const void* value, int32_t row);
  int (*read_large)(Gsv* gsv, SdbTable* table, SdbSlot* slot, int32_t row, void* buffer, int32_t length);
  int (*write_large)(Gsv* gsv, SdbTable* table, SdbSlot* slot, int32_t row, const void* value,
                     int32_t length);
  int (*match)(Gsv* gsv, SdbTable* table, SdbSlot* slot, int32_t first, int32_t end, int op,
               const void* operand, uint8_t* bits, uint8_t* scratch, int32_t scratch_length);
};

// The method table of a kind nibble (0 to 15), empty slots filled from the
// default kind.
const SdbKindOps* SdbKind(int kind);

// The state word of a field: 5 when the table has no automatic fields.
int SdbFieldState(Gsv* gsv, SdbTable* table, int field);
// Sets or clears state bits; a no-op on tables without the automatic fields.
int SdbFieldSetState(Gsv* gsv, SdbTable* table, int field, int bits, int set);

// Access by field number and row.
int32_t SdbFieldSize(Gsv* gsv, SdbTable* table, int field, int32_t row);  // the size, or -2
int SdbFieldRead(Gsv* gsv, SdbTable* table, int field, int32_t row, void* buffer, int32_t length);
int SdbFieldWrite(Gsv* gsv, SdbTable* table, int field, int32_t row, const void* bytes, int32_t length);
int SdbFieldReadLarge(Gsv* gsv, SdbTable* table, int field, int32_t row, void* buffer, int32_t length);
int SdbFieldWriteLarge(Gsv* gsv, SdbTable* table, int field, int32_t row, const void* bytes, int32_t length);
int SdbFieldReadRows(Gsv* gsv, SdbTable* table, int field, int32_t first, int32_t end, void* buffer,
                     int32_t length);
// Every row's value of a variable field in row order, read at once: the
// bytes SdbFieldRead gives for each row. 0; 1, with nothing posted, when
// they are not read so (another kind of field, places that are not plain or
// not sound, values scattered over the file): the rows are then to be read
// one by one, which reports what is wrong; -2.
int SdbFieldReadAllValues(Gsv* gsv, SdbTable* table, int field, std::vector<std::string>* values);
int SdbFieldWriteRows(Gsv* gsv, SdbTable* table, int field, int32_t first, int32_t end, const void* bytes,
                      int32_t length);
// Posts `number` with the table's name, the field's name (or "(FID: n)") and
// two integers; returns -2.
int SdbFieldErr(Gsv* gsv, SdbTable* table, int field, int number, int32_t a, int32_t b);

// Opens a stream (an InStream of fio_stream.h, freed with InStreamFree) over
// the value at a row through slot 5: -32184 when that fails.
inline constexpr int kMsgSdbStream = -32184;  // (table, field, row, 0)
int SdbFieldStream(Gsv* gsv, void** out, SdbTable* table, int field, int32_t row, int mode);
// The value stream of "_compound" fields (kind 5): the collection layer,
// which reads document format sections, installs it. `section` is the
// field's section in the descriptor's tree; the stream is an InStream as
// above. Without it the kind keeps the default slot (-32192).
using SdbCompoundOpenFn = int (*)(Gsv* gsv, InStream** out, SdbTable* table, const CdbNode* section,
                                  int32_t row);
void SdbCompoundInstall(SdbCompoundOpenFn open);
// The path of a dispatch row's outside file (empty when the row names none).
int SdbFieldLocation(Gsv* gsv, SdbTable* table, int field, int32_t row, char* out, int32_t length);
// The name, offset and size fields of a dispatch field.
int SdbDispatchFields(Gsv* gsv, SdbTable* table, int field, int* name, int* offset, int* size);

// Asks the processor, without waiting, for the places of `row` that the
// table keeps in memory for its variable fields, so that a read of the row
// soon after finds them in the cache. Changes nothing.
void SdbRowPrefetch(Gsv* gsv, SdbTable* table, int32_t row);
// The stored bytes of the value of variable field `field` at `row` as the
// mapping of its file shows them, and their count in *size: null where the
// table does not keep the field's places in memory, or its file is not read
// through a mapping. For prefetching (and checking that it points at the
// value): the bytes are not to be read, as the mapping can go at any close.
const uint8_t* SdbValueView(Gsv* gsv, SdbTable* table, int field, int32_t row, int32_t* size);
// Asks the processor, without waiting, for the first `most` bytes of each
// value of `row` whose place the table keeps in memory (SdbRowPrefetch
// having asked for the places), where a mapping shows them.
void SdbRowValuesPrefetch(Gsv* gsv, SdbTable* table, int32_t row, int32_t most);

// Typed accessors.
int SdbFieldWriteStr(Gsv* gsv, SdbTable* table, int field, int32_t row, const char* text);
int SdbFieldReadInt(Gsv* gsv, SdbTable* table, int field, int32_t row, int32_t* out);
int SdbFieldWriteInt(Gsv* gsv, SdbTable* table, int field, int32_t row, int32_t value);
// Writes values[0..count) into rows [first, first + count): a plain
// fixed-width integer field without index or range takes them in one write
// of the rows, any other integer field row by row. 0 or -2.
int SdbFieldWriteInts(Gsv* gsv, SdbTable* table, int field, int32_t first, const int32_t* values,
                      int32_t count);

// Reads the whole value into a new heap block (null for an empty value),
// freed with HEAP_free.
int SdbFieldReadAlloc(Gsv* gsv, SdbTable* table, int field, int32_t row, void** out, int32_t* length);
// The same through slot 7 into a new huge block (freed with HEAP_free_huge);
// -32256 when memory runs out.
int SdbFieldReadLargeAlloc(Gsv* gsv, SdbTable* table, int field, int32_t row, void** out, int32_t* length);
// Formats the value by its data type (flag 2 turns tabs and line ends of a
// text into spaces); on failure the empty text and -2.
int SdbFieldToText(Gsv* gsv, SdbTable* table, int field, int32_t row, char* out, int32_t length, int flags);
// Converts text into the field's data type and writes it: 0, 1 when the text
// was unreadable and zero was stored, -2 when the write failed.
int SdbFieldWriteText(Gsv* gsv, SdbTable* table, int field, int32_t row, const char* text);

// By-name forms of the field calls: the name is resolved with
// `SdbFieldIndex` (-32246 posted and returned when the table lacks it), then
// the call of the same meaning runs on the field.
int SdbTextByName(Gsv* gsv, SdbTable* table, const char* name, int32_t row, char* out, int32_t length,
                  int flags);
int SdbWriteTextByName(Gsv* gsv, SdbTable* table, const char* name, int32_t row, const char* text);
int32_t SdbRowCountByName(Gsv* gsv, SdbTable* table, const char* name);
int32_t SdbSizeByName(Gsv* gsv, SdbTable* table, const char* name, int32_t row);
int SdbGetTextByName(Gsv* gsv, SdbTable* table, const char* name, int32_t row, void* buffer, int32_t length);
int SdbPutTextByName(Gsv* gsv, SdbTable* table, const char* name, int32_t row, const void* bytes,
                     int32_t length);
int SdbPutStrByName(Gsv* gsv, SdbTable* table, const char* name, int32_t row, const char* text);
int SdbGetLongByName(Gsv* gsv, SdbTable* table, const char* name, int32_t row, int32_t* out);
int SdbPutLongByName(Gsv* gsv, SdbTable* table, const char* name, int32_t row, int32_t value);

// Keyed search. A comparison gives -1 when the key sorts below the value, 1
// above, 0 equal; the default compares by data type (the key a zero-ended
// text, an int32_t or an 8-byte number). Positions map to rows through an
// order field (its integer with bit 23 cleared) when `order` is not negative.
// Equal rows whose "_SECURITY" is negative are hidden. Returns 0 when found,
// 1 when not, -2 after -32240; *position and *row are the last examined.
using SdbKeyCompare = int (*)(Gsv* gsv, const SdbField* field, const void* key, const uint8_t* value,
                              int32_t length);
int TabFieldValues(Gsv* gsv, SdbTable* table, int field, int order, int32_t first, int32_t count,
                   SdbKeyCompare compare, const void* key, int binary, int32_t* position, int32_t* row);
// The same through the field's index when it has a current one, else linearly.
int TabFieldValuesAt(Gsv* gsv, SdbTable* table, int field, const void* key, int32_t* position, int32_t* row);

// Row ranges. Extend writes empty values from the row count up to count - 1
// (zeros for a fixed-width field); Fill does the same but gives a
// variable-width text a single zero byte per row.
int SdbFieldExtend(Gsv* gsv, SdbTable* table, int field, int32_t count);
int SdbFieldFill(Gsv* gsv, SdbTable* table, int field, int32_t count);
// The number of rows up to and including the last one whose integer is not
// negative; -2 on a failed read.
int32_t SdbFieldLastUsed(Gsv* gsv, SdbTable* table, int field);
// Moves `count` rows of a fixed-width field from row `from` to row `to`, in
// chunks of 3072 bytes, overlapping runs safely.
int SdbFieldMoveRows(Gsv* gsv, SdbTable* table, int field, int32_t from, int32_t to, int32_t count);

// Applies a comparison operator by data type: integers and dates are the
// stored bytes (up to 4) widened, signed for signed integers; floats 8-byte
// numbers; anything else texts over their whole lengths.
int SdbValueCompare(Gsv* gsv, int type, int op, const void* value, int32_t value_length, const void* other,
                    int32_t other_length);
// Sets the bit of every row of [first, end) whose value holds under `op`
// against an already converted operand: a zero-terminated text for texts, an
// int32_t for integers and dates, an 8-byte number for floats. The vector is
// cleared first. -2 on failure, without a message of its own.
int SdbFieldMatchRows(Gsv* gsv, SdbTable* table, int field, int32_t first, int32_t end, int op,
                      const void* value, uint8_t* bits, uint8_t* scratch, int32_t scratch_length);

// Field facts.
const char* SdbFieldName(Gsv* gsv, SdbTable* table, int field);
int SdbFieldType(Gsv* gsv, SdbTable* table, int field);
int SdbFieldWidth(Gsv* gsv, SdbTable* table, int field);
int32_t SdbNumRecords(Gsv* gsv, SdbTable* table, int field);
int32_t SdbFieldMaxRecords(Gsv* gsv, SdbTable* table, int field);
int SdbFieldNoCache(Gsv* gsv, SdbTable* table, int field);
// out = the field's number, -1 when there is none, -2 for a constant.
int SdbFieldLookup(Gsv* gsv, SdbTable* table, const char* name, int* out);

// Fills the field-access slots of the runtime's table operations.
void SdbFieldInstallOps(TableOps* ops);

#endif  // FULLTEXT_STORAGE_SDB_FIELD_H_
