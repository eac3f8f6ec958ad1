// Objects and attributes.
//
// An object is an instance of an ObjectDef: a bounding rectangle, one slot per
// attribute of its definition and private data, driven through its
// definition's message function (object messages below). An attribute is a
// separately allocated value of an AttributeDef; several objects may share one
// (each slot that holds it is a user), and every change of attribute values
// goes through AttributeChange, which swaps the values in, tells each object
// what changed, records an undo step through the "DataChange" command and asks
// the view to redraw.
//
// Ownership: an object is owned by whoever made it (ObjectNew, ObjectNewType,
// ObjectClone) until ObjectDelete. An attribute is owned by its users and is
// freed when the last one lets go, unless it is persistent; a persistent or
// unused attribute is freed with AttributeDelete. Wherever an attribute is
// handed to an object (slots, messages 17 and 21, change items) the pointer
// points at its value, not at its header; KROAttrFromValue goes back.
//
// Failures return the core's codes with the text in the error state; an
// allocation failure is 2 "Out of memory" and undoes what the call made.
#ifndef CORE_OBJECTS_H_
#define CORE_OBJECTS_H_

#include <cstddef>
#include <cstdint>

#include "core/definitions.h"
#include "core/grect.h"
#include "core/slist.h"
#include "platform/export.h"

struct GInfo;

// Attribute flag bits.
inline constexpr uint8_t kAttrLocked = 1;      // AttributeChange refuses it
inline constexpr uint8_t kAttrPersistent = 2;  // kept when its last user lets go

typedef struct Attribute {
  AttributeDef* def;
  SList users;  // AttributeUser records, one per object slot holding it
  uint8_t flags;
  alignas(8) unsigned char value[];  // def->datasize bytes
} Attribute;

// One object slot that holds an attribute.
typedef struct AttributeUser {
  SListNode node;
  struct Object* object;
  int32_t slot;
} AttributeUser;

// Object flag bits. Bits 2, 4 and 5 belong to the host (the word processor:
// 4 master copy, 16 watermark); bit 0 (1, marked active) too.
inline constexpr uint8_t kObjectActive = 0x01;
inline constexpr uint8_t kObjectShown = 0x02;  // the view hears of every visible change
inline constexpr uint8_t kObjectMasterCopy = 0x04;
inline constexpr uint8_t kObjectWatermark = 0x10;
inline constexpr uint8_t kObjectNoUndo = 0x40;      // changes are not recorded for undo
inline constexpr uint8_t kObjectCloneFlags = 0x74;  // bits ObjectClone copies

typedef struct Object {
  SListNode node;      // in the host's page list
  SListNode hostnode;  // the host's: its page's list of selected objects
  void* owner;         // 0 at creation; the host's document world
  ObjectDef* def;
  GRect bounds;    // 0 at creation
  void* data;      // the private data, behind the slots
  void* document;  // the target of commands and host calls; 0 while in no document
  uint8_t flags;
  uint16_t page;  // 65535 and 65534 are the master pages
  void* slots[];  // def->attribcount attribute values (or null); then the private data
} Object;

// Fixed slots of every object type; 6-8 only for bordered definitions.
inline constexpr int32_t kSlotFromLeft = 0;
inline constexpr int32_t kSlotFromTop = 1;
inline constexpr int32_t kSlotWidth = 2;
inline constexpr int32_t kSlotHeight = 3;
inline constexpr int32_t kSlotTextRepel = 4;  // 0 off; 1 text on the left, 2 on the right
inline constexpr int32_t kSlotStandOff = 5;
inline constexpr int32_t kSlotBorderStyle = 6;
inline constexpr int32_t kSlotBorderColour = 7;
inline constexpr int32_t kSlotBorderWidth = 8;

// Object messages (self = the object) and attribute messages (self = the
// attribute's header).
inline constexpr int32_t KROMsgDraw = 0;
inline constexpr int32_t KROMsgNew = 3;  // pointer: source or null; value: 1 new, 2 clone, 3 shared clone
inline constexpr int32_t KROMsgFree = 4;
inline constexpr int32_t KROMsgChanged = 5;      // pointer: the change list
inline constexpr int32_t KROMsgSetPosition = 8;  // pointer: rectangle
inline constexpr int32_t KROMsgIdentify = 9;
inline constexpr int32_t KROMsgAttribValue = 10;  // attribute: set (0) or get (3) a value by index
inline constexpr int32_t KROMsgBounds = 14;       // pointer: rectangle; value: 1 extend, 2 position, 4 border
inline constexpr int32_t KROMsgInitSlot = 17;     // pointer: the slot's value; value: the slot
inline constexpr int32_t KROMsgSlotName = 18;     // pointer: a buffer of kSlotNameBytes
inline constexpr int32_t KROMsgHitTest = 20;
inline constexpr int32_t KROMsgChanging = 21;  // pointer: the new value; value: the slot
inline constexpr int32_t KROMsgState = 22;
inline constexpr int32_t KROMsgText = 25;
inline constexpr int32_t KROMsgLinked = 26;
inline constexpr int32_t KROMsgTextCommand = 27;
inline constexpr int32_t KROMsgBlink = 28;
inline constexpr int32_t KROMsgColours = 30;
inline constexpr int32_t KROMsgAdopt = 31;
inline constexpr int32_t KROMsgBorderMoves = 36;  // to a border style: does it draw outside the position?
inline constexpr int32_t KROMsgRepelSpan = 41;    // pointer: span; value: repel side flags
inline constexpr int32_t KROMsgRelayout = 49;     // pointer: the area to re-lay out text in
inline constexpr int32_t KROMsgSave = 50;
inline constexpr int32_t KROMsgLoad = 51;
inline constexpr int32_t KROMsgMoved = 52;  // pointer: the old bounds; value: mode
inline constexpr int32_t KROMsgGetText = 53;
inline constexpr int32_t KROMsgSetText = 54;

// Answer of message 20 for a point inside; detail code of a point handle.
inline constexpr int32_t kHitObject = 12;
inline constexpr int32_t kHitDetailHandle = 20;
// Size of the buffer of message 18.
inline constexpr int kSlotNameBytes = 40;

// Error codes of this family.
inline constexpr int32_t kErrNoText = 603;
inline constexpr int32_t kErrAttributeLocked = 606;

// Limits the default message 21 applies (internal units).
inline constexpr int32_t kMinObjectSize = 1000;       // 1 point
inline constexpr int32_t kMaxObjectSize = 55296000;   // 768 inches
inline constexpr int32_t kMaxStandOff = 10368000;     // 144 inches
inline constexpr int32_t kDefaultStandOff = 18000;    // 0.25 inch
inline constexpr int32_t kDefaultBorderWidth = 1000;  // 1 point

// One changed slot of one object, in an object's change list.
typedef struct KROChangeItem {
  SListNode node;
  void* old;    // the caller's buffer, holding the old value after the swap
  void* value;  // the attribute's value (the new one)
  int32_t slot;
} KROChangeItem;

// Everything one AttributeChange changed in one object: the argument of the
// "DataChange" command; its list is the pointer of message 5.
typedef struct KROChangeRecord {
  SListNode node;
  Object* object;
  SList changes;  // KROChangeItem
} KROChangeRecord;

// A page record as the host keeps it (host operation 10, query 2).
typedef struct KROPage {
  SListNode node;
  SList objects;   // drawn first to last
  SList selected;  // through each object's hostnode
} KROPage;

// The pointer of object message 0.
typedef struct KRODrawRecord {
  GInfo* g;
  GRect rect;  // the update rectangle, page coordinates
  int32_t mode;
} KRODrawRecord;
inline constexpr int32_t kDrawModeNoHandles = 3;

// The pointer of object message 20 with value 2.
typedef struct KROHitRecord {
  int32_t x, y;          // the point tested
  int32_t upp_x, upp_y;  // document units per pixel
  int32_t detail;        // written by the object
  int32_t spare;
  int32_t anchor_x, anchor_y;  // written by the object: the handle point hit
  uint16_t modifiers;
} KROHitRecord;

// The pointer of object messages 22 (which state do you accept) and 23
// (take this state).
typedef struct SelectRecord {
  int32_t state;   // the current state (filled by the caller)
  int32_t reason;  // 1 button press, 2 button release, 0 otherwise
  int32_t x, y;
  uint16_t modifiers;
  uint16_t word;  // set to 1 by the mouse layer
} SelectRecord;

// The pointer of object message 1: a press (1), a drag step (4) or a release
// (2) at a point.
typedef struct MouseRecord {
  int32_t x, y;
  uint16_t modifiers;  // 1 Shift, 4 Ctrl
  uint16_t clicks;     // 1 or 2
} MouseRecord;

// The pointer of object message 2; the key code is the message's integer.
typedef struct KeyRecord {
  const char* text;
  int32_t length;
  uint16_t modifiers;  // 1 Shift, 2 Alt, 4 Ctrl
} KeyRecord;

// The end points of a line or curve: message 14 with 2 fills it, message 8
// with 2 moves them. 16 bytes of 32-bit words whatever the pointer size.
typedef struct KROPointRecord {
  int32_t start_x, start_y;
  int32_t end_x, end_y;
} KROPointRecord;

// Message 8 with 3 from the curve's control page: the control point, two
// spare words and a code (25). 20 bytes.
typedef struct KROControlRecord {
  int32_t x, y;
  int32_t spare[2];
  int32_t code;
} KROControlRecord;

// View operation 8: the handle square around a point. The extents are pixels
// on the way in and the square's document-unit rectangle on the way out.
typedef struct KROHandleRecord {
  int32_t upp_x, upp_y;
  int32_t extent[4];  // left, top, right, bottom
  int32_t x, y;
} KROHandleRecord;

// View operation 7: the test point, a handle square relative to a corner, and
// the object's first (top left) and second (bottom right) corners.
typedef struct KROHandleProbe {
  int32_t x, y;
  GRect square;
  int32_t x1, y1, x2, y2;
} KROHandleProbe;

// The pointer of message 30: a colour array, a count (in: room; out: colours
// counted or written), a reserved word, the position of the next free entry.
typedef struct KROPaletteQuery {
  uint32_t* colours;
  int32_t count;
  int32_t reserved;
  int32_t position;
} KROPaletteQuery;

// The header of an attribute value.
inline Attribute* KROAttrFromValue(void* value) {
  return value ? reinterpret_cast<Attribute*>(static_cast<char*>(value) - offsetof(Attribute, value))
               : nullptr;
}

// Attributes.
// A new attribute of that definition in *out: message 3 (value init) and, for
// init 1, message 17 to fill the value. 0 or the failing answer (*out null).
KRO_EXPORT int32_t AttributeNewType(Attribute** out, AttributeDef* def, int32_t init);
// The same by id; 600 "Attribute not found" when the id is not registered.
KRO_EXPORT int32_t AttributeNew(Attribute** out, uint32_t id, int32_t init);
// A copy of source without users (message 3, value 2); the lock bit is copied.
KRO_EXPORT int32_t AttributeClone(Attribute** out, Attribute* source);
// Frees an attribute without users (message 4) and sets *attribute to null;
// 607 "Attribute %s is in use - cannot delete" otherwise.
KRO_EXPORT int32_t AttributeDelete(Attribute** attribute);
// The default attribute message function: copies the value for message 3
// value 2; saves and loads it raw (50, 51); answers 0 to the rest.
KRO_EXPORT int32_t AttributeMsgFunc(void* self, int32_t message, void* pointer, intptr_t value);
// Changes attribute values: (attribute, new value, attribute, new value, ...,
// null), or (-1 cast to a pointer, pointer to such a pair array ended by a null
// attribute). Each new value is a buffer of the attribute's size that receives
// the old value. Nothing changes when any attribute is locked (606). Identical
// values change nothing and send nothing. Returns 0, 606, 2, or the first
// failure of an object's undo step or message 5.
KRO_EXPORT int32_t AttributeChange(void* attribute, ...);

// Questions a message function asks while handling message 5.
KRO_EXPORT KROChangeItem* ObjectIsAttribChanging(SList* changes, int32_t slot);
// 1 when any of the slots (a list ended by -1) changed.
KRO_EXPORT int32_t ObjectAreAttribsChanging(SList* changes, ...);
KRO_EXPORT int32_t ObjectIsAttribGroupChanging(Object* object, SList* changes, uint32_t group);
// The old (old != 0) or new value of a changing slot, else the slot's value.
KRO_EXPORT void* ObjectGetChangingPtr(Object* object, int32_t slot, SList* changes, int32_t old);

// Objects.
// A new object of that definition in *out; init 0 leaves the slots empty and
// sends nothing, init 1 fills every slot with a new attribute (message 17)
// and sends message 3. 0 or the failure (*out null).
KRO_EXPORT int32_t ObjectNewType(Object** out, ObjectDef* def, int32_t init);
// The same by type id; 602 "Cannot create an object %s - definition not
// found".
KRO_EXPORT int32_t ObjectNew(Object** out, uint32_t id, int32_t init);
// A copy of source; mode 0 clones the attributes only source uses (and that
// are not persistent) and shares the rest, 1 shares all, 2 clones all.
KRO_EXPORT int32_t ObjectClone(Object** out, Object* source, int32_t mode);
// Message 4, lets go of every attribute, frees the object, sets *object null.
KRO_EXPORT void ObjectDelete(Object** object);
// Puts attribute in the slot (replacing, and with free_old freeing, the one
// there); an object in a document hears of the replacement (messages 21, 5).
KRO_EXPORT int32_t ObjectConnectAttrib(Object* object, Attribute* attribute, int32_t slot, int32_t free_old);
// Empties the slot; with free set an attribute left without users that is not
// persistent is deleted. Returns the header (not to be used after a delete),
// or null for an empty slot.
KRO_EXPORT Attribute* ObjectDisconnectAttrib(Object* object, int32_t slot, int32_t free);
// Private copies of the shared or persistent attributes of slots first..last,
// all or none. 0 or the error.
KRO_EXPORT int32_t ObjectBreakLinks(Object* object, int32_t first, int32_t last);
KRO_EXPORT void ObjectGetPosition(Object* object, GRect* out);
// The lock bits of slots 0-3 (slot 0 in bit 3); the position into out when
// given.
KRO_EXPORT int32_t ObjectGetDefAttrs(Object* object, GRect* out);
KRO_EXPORT int32_t ObjectIsAttribLocked(Object* object, int32_t slot);
KRO_EXPORT int32_t ObjectIsLocked(Object* object);
KRO_EXPORT void ObjectLockAttributes(Object* object, int32_t first, int32_t last, int32_t lock);
// The child joins (adopt 1) or leaves the parent's document; message 31.
KRO_EXPORT int32_t ObjectAdopt(Object* parent, Object* child, int32_t adopt);
// Forwards an object message to the border style of slot 6 (self = the
// object); 0 when there is none.
KRO_EXPORT int32_t ObjectBorderMessage(Object* object, int32_t message, void* pointer, intptr_t value);
KRO_EXPORT int32_t ObjectWhichHandle(Object* object, KROHitRecord* hit, const GPoint* points, int32_t count,
                                     int32_t first);
KRO_EXPORT void ObjectRedrawDifferences(Object* object, const GRect* old_rect, const GRect* new_rect,
                                        int32_t whole, int32_t mode);
KRO_EXPORT void ObjectSetBounding(Object* object, const GRect* rect, int32_t redraw_whole, int32_t mode);
// Tells the text-flowing objects of the object's page that meet the area
// (grown by the stand-off when grow is set) to re-lay out (message 49).
KRO_EXPORT int32_t ObjectRepelRect(Object* object, const GRect* area, int32_t grow);
// What an outside object type may ask of the host beyond its services: the
// host (it owns the selection lists and knows its documents' files) installs
// its calls at start-up; without them each call answers 1 and does nothing.
typedef struct KROObjectHostCalls {
  // Makes an object just placed on a page the one selected object of its
  // document (a picture placed from a file); 0 or the error.
  int32_t (*select_placed)(Object* object);
  // The folder of the file a document was read from, into buffer (size
  // bytes); 0, or 1 when the document has no file or the folder does not fit.
  int32_t (*document_folder)(void* document, char* buffer, int32_t size);
} KROObjectHostCalls;
// Installs the calls (copied); null removes them.
KRO_EXPORT void ObjectSetHostCalls(const KROObjectHostCalls* calls);
KRO_EXPORT int32_t ObjectSelectPlaced(Object* object);
KRO_EXPORT int32_t ObjectDocumentFolder(void* document, char* buffer, int32_t size);
// The default object message function.
KRO_EXPORT int32_t ObjectMsgFunc(void* self, int32_t message, void* pointer, intptr_t value);

namespace kro {
// The value of a slot as a number (by its size: one byte unsigned, two and
// four bytes signed), 0 for an empty slot.
int32_t SlotInt(const Object* object, int32_t slot);
// Frees an object that never got message 3 (no message 4), with its slots.
void ObjectDiscard(Object* object);
// Sends an object its definition's message.
int32_t SendObject(Object* object, int32_t message, void* pointer, intptr_t value);
// Sends an attribute its definition's message.
int32_t SendAttribute(Attribute* attribute, int32_t message, void* pointer, intptr_t value);
}  // namespace kro

#endif  // CORE_OBJECTS_H_
