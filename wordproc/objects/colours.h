// The 'COLR' colour attribute, the document palette of 24 named colours and
// the colour item lists that the colour combo boxes show.
//
// A colour value is 0x00BBGGRR; -2 (kColourNone) means no colour. An object
// colour is normally the very attribute of a palette entry, shared by every
// object that uses it, so that editing the entry recolours them all; a
// private colour is an attribute of its own.
//
// The palette belongs to its DocWorld (world->palette): PaletteCreate makes
// it, PaletteFree frees it with its attributes and lists. Functions with an
// int32_t result return 0 or the core's error code (2 when memory runs out)
// unless stated otherwise.
#ifndef WORDPROC_OBJECTS_COLOURS_H_
#define WORDPROC_OBJECTS_COLOURS_H_

#include <cstdint>

#include "core/definitions.h"
#include "core/objects.h"
#include "core/slist.h"
#include "wordproc/doc/doc_record.h"

inline constexpr uint32_t kAttrColour = KROFourCC("COLR");
inline constexpr int32_t kColourNone = -2;
// The value a 'COLR' attribute made with default values gets.
inline constexpr uint32_t kColourDefault = 0x4444EE;
// Longest palette entry name (characters, without the NUL).
inline constexpr int kColourNameMax = 12;

// Saved form of a value: a palette reference, or a private colour stored as
// 0x00RRGGBB.
inline constexpr uint32_t kColourSavedPalette = 0x80000000u;

// Core catalogue texts of the lists.
inline constexpr int32_t kMsgTransparent = 124;
inline constexpr int32_t kMsgNone = 125;
inline constexpr int32_t kMsgFirstColourName = 126;  // to 149, one per default entry
inline constexpr int32_t kMsgDefine = 150;

// Results of ObjectSetColourIndex besides 0.
inline constexpr int32_t kColourUnchanged = 350;
inline constexpr int32_t kColourDialogRan = 351;

// List kinds: 0 plain, 1 led by "Transparent", 2 led by "None".
inline constexpr int32_t kColourListPlain = 0;
inline constexpr int32_t kColourListTransparent = 1;
inline constexpr int32_t kColourListNone = 2;

typedef struct PaletteEntry {
  Attribute* attribute;  // owned by the palette; flagged persistent
  char name[kColourNameMax + 1];
} PaletteEntry;

typedef struct ColourItem {
  SListNode node;
  uint8_t special;   // 1: the leading "Transparent" or "None" item
  const char* text;  // a catalogue text or the entry's name; not owned
} ColourItem;

// A colour combo's items: an SList whose nodes all lie in one array (the
// first item is the array's base), and the palette it shows.
typedef struct ColourList {
  SList items;
  DocPalette* palette;
} ColourList;

typedef struct DocPalette {
  PaletteEntry* entries;  // growable array (core/array.h) of 24
  ColourList lists[3];    // kinds 0, 1, 2
} DocPalette;

// One run of the Colours dialog: its working copy of the palette, and the
// object and slot whose colour is being chosen (or none).
typedef struct ColourEditNode {
  SListNode node;
  char* name_ptr;  // points at name
  char name[kColourNameMax + 1];
  uint8_t red, green, blue;
} ColourEditNode;

typedef struct ColoursWork {
  SList edits;
  Object* object;
  int32_t slot;
} ColoursWork;

// Colour item lists.
ColourList* DocColourList(DocWorld* world, int32_t kind);
int32_t ColourListBuild(ColourList* list, DocPalette* palette, int32_t kind);
// The colour at a combo index: -2 for the leading special item and for the
// "Define..." item or any index beyond the entries.
int32_t ColourListValue(const ColourList* list, int32_t index);
// The combo index of a value: 0 for -2 and for a value no entry has.
int32_t ColourListIndexOf(const ColourList* list, int32_t value);
void ColourListFree(ColourList* list);

// Palette lifecycle. With a null world, PaletteCreate registers the 'COLR'
// type and the "Colours" command and PaletteFree unregisters them. With a
// world, PaletteCreate builds the palette from 24 source rows and hangs it on
// the world; on failure everything is freed again.
int32_t PaletteCreate(DocWorld* world, const PaletteSourceRow* table);
void PaletteFree(DocWorld* world);
int32_t PaletteCount(const DocWorld* world);
int32_t PaletteColourValue(const DocWorld* world, int32_t n);
int32_t ColourDistance(int32_t a, int32_t b);
int32_t PaletteNearestIndex(const DocWorld* world, int32_t value);
// Fills 24 source rows from the world's palette, or with a null world from
// the default colours and the names of core messages 126-149.
void PaletteToPrefs(const DocWorld* world, PaletteSourceRow* rows);

// The 'QKCO' chunk body: a 16-bit count (already in machine order), count
// colour triples, then count NUL-terminated names. Reads only the body's
// length bytes: entries whose triple or name lies beyond the body keep what
// they had. Answers 0.
int32_t PaletteReadChunk(DocWorld* world, const uint8_t* body, int32_t length);
// A new size-prefixed block (_MemAlloc) in *block holding the body, its count
// in machine order. 0 or 2 (no block).
int32_t PaletteWriteChunk(DocWorld* world, void** block);

// Objects and palette entries.
// -1 when the slot holds no colour, the entry index when it holds an entry's
// attribute, the palette's count when it holds a private colour.
int32_t ObjectColourIndex(Object* object, int32_t n);
// 0; 350 when nothing would change; 351 (or the command's answer) after
// "Define..."; or a core error.
int32_t ObjectSetColourIndex(Object* object, int32_t n, int32_t index);
int32_t ObjectAttachColour(Object* object, Attribute* attribute, int32_t n);
int32_t ObjectSnapColours(Object* object);
int32_t ColourDefineNew(DocWorld* world, int32_t index);

// The Colours dialog. The edit list is the working copy of the palette, one
// node per entry with its name and colour bytes.
int32_t ColourEditListBuild(DocWorld* world, ColoursWork* work);
void ColourEditListFree(ColoursWork* work);
// Runs the dialog for one Colours request (the running block, the entry to
// select) and applies it when confirmed; 0. The program's dialog layer
// installs it; without one a request answers 1 and changes nothing.
typedef int32_t (*ColoursDialogRunner)(DocWorld* world, ColoursWork* work, int32_t select);
void ColoursSetDialogRunner(ColoursDialogRunner runner);
// The block of the Colours dialog that runs, or null.
ColoursWork* ColoursRunning(void);

// Message functions.
int32_t ColourAttrMsgFunc(void* self, int32_t message, void* pointer, intptr_t value);
int32_t ColourCommandMsgFunc(void* self, int32_t message, void* pointer, intptr_t value);

#endif  // WORDPROC_OBJECTS_COLOURS_H_
