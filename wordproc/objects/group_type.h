// The group object 'GROU': an object that owns other objects, its members,
// and stands for them on a page. It is drawn, hit, moved, resized, saved and
// loaded as one object; deleting it deletes its members.
//
// Members are ordinary objects on no page list (linked through their
// page-list node into the group's member list, front member first); they
// carry the group's page number, and the group's document while the group is
// placed. A member may itself be a group. On file a group's members follow
// its record in its object data form ('OBJF'); a record without that form
// loads as an empty group.
#ifndef WORDPROC_OBJECTS_GROUP_TYPE_H_
#define WORDPROC_OBJECTS_GROUP_TYPE_H_

#include <cstdint>

#include "core/grect.h"
#include "core/objects.h"

inline constexpr uint32_t kGroupType = KROFourCC("GROU");
// Type flags: container, flows text, host bit 4.
inline constexpr uint32_t kGroupTypeFlags = 0x124;
// Object flag: the object is being positioned by its group (its changes are
// not recorded for undo).
inline constexpr uint8_t kObjectGroupPositioned = 0x40;

// The type's message function; what it does not handle goes to the core's
// default.
int32_t GroupMsgFunc(void* self, int32_t message, void* pointer, intptr_t value);
// Whether the object is a group.
bool ObjectIsGroup(const Object* object);
// The group's member list.
SList* GroupMembers(Object* group);
// Maps every member from the old to the new rectangle; an old width or
// height of 0 moves the members along that axis by the offset only.
void GroupScaleMembers(Object* group, const GRect* new_rect, const GRect* old_rect);
// Sets or clears the lock bits of attributes 0 to 3 of every member at every
// depth.
void GroupLockMembers(Object* group, int32_t lock);
// Sets or clears the lock bits of From Left and From Top of the object and,
// for a group, of every member at every depth.
void ObjectSetOriginLock(Object* object, int32_t lock);

#endif  // WORDPROC_OBJECTS_GROUP_TYPE_H_
