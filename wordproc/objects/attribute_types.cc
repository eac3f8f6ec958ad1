/*
 * Registers the drawing objects' attribute types, their position group, the group object type and
 * its four commands, and supplies the message functions of the attribute types. The core reaches
 * those functions through the registered definitions: the four-byte types differ only in the
 * initial value they hand to LongMsgFunc, and the one-byte types share SwitchMsgFunc.
 * GroupTypesRegister writes the commands' claims into the shared tag table before handing the
 * table over, after the colour type is in place. GroupTypesUnregister takes the types down and
 * ends with the colour type.
 */
#include "wordproc/objects/attribute_types.h"

#include <cstring>
#include <iterator>

#include "core/byte_order.h"
#include "core/gattr.h"
#include "core/object_io.h"
#include "core/objects.h"
#include "core/registry.h"
#include "wordproc/objects/colours.h"
#include "wordproc/objects/group_commands.h"
#include "wordproc/objects/group_type.h"
#include "wordproc/objects/host_calls.h"

namespace {

using scrivane::objects::HostCall;
using scrivane::objects::kChunkRead;
using scrivane::objects::kChunkWrite;
using scrivane::objects::kHostOpChunkFile;

constexpr char kMeasureDescription[] = "Generic attribute types of the drawing objects";

constexpr uint32_t kEvSelc = KROFourCC("Selc");
constexpr uint32_t kEvActD = KROFourCC("ActD");
constexpr uint32_t kEvLock = KROFourCC("Lock");
constexpr uint32_t kKeepName = KROCommandKeepName;

// The group's six slots: From Left, From Top, Width, Height, Text Repel and
// Stand Off, all in the position group.
const uint32_t kGroupSlots[] = {kAttrMeasure,
                                kGroupPosition,
                                kAttrMeasure,
                                kGroupPosition,
                                kAttrMeasure,
                                kGroupPosition,
                                kAttrMeasure,
                                kGroupPosition,
                                kAttrRepel,
                                kGroupPosition,
                                kAttrMeasure,
                                kGroupPosition,
                                0};
constexpr KROEventClaim kClaimsGroup[] = {{kEvSelc, 0}, {kEvActD, 0}, {0, 0}};
constexpr KROEventClaim kClaimsLock[] = {{kEvLock, 0}, {kEvSelc, 0}, {kEvActD, 0}, {0, 0}};

// Version and description carry over to the following entries.
TagItem kTypeRegistration[] = {
    {KRORegAttribute, static_cast<TagData>(kAttrMeasure)},
    {KRORegMsgFunc, reinterpret_cast<TagData>(&MeasureMsgFunc)},
    {KRORegDataSize, 4},
    {KRORegName, reinterpret_cast<TagData>("Measurement")},
    {KRORegDescription, reinterpret_cast<TagData>(kMeasureDescription)},
    {KRORegVersion, 100},
    {KRORegAttribute, static_cast<TagData>(kAttrAngle)},
    {KRORegMsgFunc, reinterpret_cast<TagData>(&NumberMsgFunc)},
    {KRORegDataSize, 4},
    {KRORegName, reinterpret_cast<TagData>("Angle")},
    {KRORegAttribute, static_cast<TagData>(kAttrPercent)},
    {KRORegMsgFunc, reinterpret_cast<TagData>(&PercentMsgFunc)},
    {KRORegDataSize, 4},
    {KRORegName, reinterpret_cast<TagData>("Percentage")},
    {KRORegAttribute, static_cast<TagData>(kAttrNumber)},
    {KRORegMsgFunc, reinterpret_cast<TagData>(&NumberMsgFunc)},
    {KRORegDataSize, 4},
    {KRORegName, reinterpret_cast<TagData>("Number")},
    {KRORegAttribute, static_cast<TagData>(kAttrSwitch)},
    {KRORegMsgFunc, reinterpret_cast<TagData>(&SwitchMsgFunc)},
    {KRORegDataSize, 1},
    {KRORegName, reinterpret_cast<TagData>("Switch")},
    {KRORegAttribute, static_cast<TagData>(kAttrRepel)},
    {KRORegMsgFunc, reinterpret_cast<TagData>(&SwitchMsgFunc)},
    {KRORegDataSize, 1},
    {KRORegName, reinterpret_cast<TagData>("Text Repel")},
    {KRORegAttribGroup, static_cast<TagData>(kGroupPosition)},
    {KRORegMsgFunc, reinterpret_cast<TagData>(&AttribGroupMsgFunc)},
    {KRORegName, reinterpret_cast<TagData>("")},
    // The member list header is the group's private data (three pointer
    // words on this build).
    {KRORegObject, static_cast<TagData>(kGroupType)},
    {KRORegFlags, kGroupTypeFlags},
    {KRORegDepends, reinterpret_cast<TagData>(kGroupSlots)},
    {KRORegDataSize, sizeof(SList)},
    {KRORegMsgFunc, reinterpret_cast<TagData>(&GroupMsgFunc)},
    {KRORegName, reinterpret_cast<TagData>("Group")},
    {KRORegCommand, reinterpret_cast<TagData>("Group")},
    {KRORegFlags, kKeepName},
    {KRORegMsgFunc, reinterpret_cast<TagData>(&GroupCommandMsgFunc)},
    {KRORegClaims, 0},  // kClaimsGroup
    {KRORegCommand, reinterpret_cast<TagData>("Ungroup")},
    {KRORegFlags, kKeepName},
    {KRORegMsgFunc, reinterpret_cast<TagData>(&UngroupCommandMsgFunc)},
    {KRORegClaims, 0},  // kClaimsGroup
    {KRORegCommand, reinterpret_cast<TagData>("Lock")},
    {KRORegFlags, kKeepName},
    {KRORegMsgFunc, reinterpret_cast<TagData>(&LockCommandMsgFunc)},
    {KRORegClaims, 0},  // kClaimsLock
    {KRORegCommand, reinterpret_cast<TagData>("Unlock")},
    {KRORegFlags, kKeepName},
    {KRORegMsgFunc, reinterpret_cast<TagData>(&UnlockCommandMsgFunc)},
    {KRORegClaims, 0},  // kClaimsLock
    {TagEnd, 0},
};

// The commands and the group object type stand before the attribute types, because kGroupSlots
// makes the object type depend on 'MEAS', 'REPL' and the position group.
TagItem kTypeUnregistration[] = {
    {KRORegCommand, reinterpret_cast<TagData>("Group")},
    {KRORegCommand, reinterpret_cast<TagData>("Ungroup")},
    {KRORegCommand, reinterpret_cast<TagData>("Lock")},
    {KRORegCommand, reinterpret_cast<TagData>("Unlock")},
    {KRORegObject, static_cast<TagData>(kGroupType)},
    {KRORegAttribGroup, static_cast<TagData>(kGroupPosition)},
    {KRORegAttribute, static_cast<TagData>(kAttrMeasure)},
    {KRORegAttribute, static_cast<TagData>(kAttrAngle)},
    {KRORegAttribute, static_cast<TagData>(kAttrPercent)},
    {KRORegAttribute, static_cast<TagData>(kAttrNumber)},
    {KRORegAttribute, static_cast<TagData>(kAttrRepel)},
    {KRORegAttribute, static_cast<TagData>(kAttrSwitch)},
    {TagEnd, 0},
};

// Messages 17, 50 and 51 of the four-byte types; the rest goes to the core.
int32_t LongMsgFunc(void* self, int32_t message, void* pointer, intptr_t value, int32_t initial) {
  // For KROMsgInitSlot self is not looked at: the initial value goes straight to pointer, the new
  // slot's bytes. Saving and loading work on a->value instead.
  auto* a = static_cast<Attribute*>(self);
  switch (message) {
    case KROMsgInitSlot:
      std::memcpy(pointer, &initial, 4);
      return 0;
    case KROMsgSave: {
      auto* saver = static_cast<KROSaver*>(pointer);
      // The size pass only adds the data size to the running total, so a total of 10 becomes 14.
      // kSizeUnknown is a marker, not a number, and adding to it would turn it into a false size.
      if (value == kro::kSaveSizePass) {
        if (saver->size != kro::kSizeUnknown) saver->size += static_cast<int32_t>(a->def->datasize);
        return 0;
      }
      if (value != kro::kSaveDataPass) return 0;
      uint32_t v;
      std::memcpy(&v, a->value, 4);
      // Long converts between machine and big-endian order, so 1 goes out as the bytes 0, 0, 0, 1.
      // Only the address of big is passed, so it has to outlive the call.
      const uint32_t big = Long(v);
      return static_cast<int32_t>(
          HostCall(saver->file, kHostOpChunkFile, reinterpret_cast<intptr_t>(&big), kChunkWrite, 4));
    }
    case KROMsgLoad: {
      // Load messages other than the data one are answered with 0 here and do not reach
      // AttributeMsgFunc.
      if (value != kro::kLoadData) return 0;
      auto* loader = static_cast<KROLoader*>(pointer);
      // The bytes go into a local first, so a failed read returns the host's error and leaves the
      // attribute's old value as it was.
      uint32_t big = 0;
      if (auto err =
              HostCall(loader->file, kHostOpChunkFile, reinterpret_cast<intptr_t>(&big), kChunkRead, 4))
        return static_cast<int32_t>(err);
      const uint32_t v = Long(big);
      std::memcpy(a->value, &v, 4);
      return 0;
    }
    default:
      return AttributeMsgFunc(self, message, pointer, value);
  }
}

}  // namespace

int32_t MeasureMsgFunc(void* self, int32_t message, void* pointer, intptr_t value) {
  return LongMsgFunc(self, message, pointer, value, kMeasureInitial);
}

// Serves both 'ANGL' and 'NUMB': they start at 0 and have the same file form, so the 16.16 reading
// of an angle makes no difference here.
int32_t NumberMsgFunc(void* self, int32_t message, void* pointer, intptr_t value) {
  return LongMsgFunc(self, message, pointer, value, 0);
}

// The initial value is 16.16 fixed point: 0x640000 is 100 * 65536, a whole part of 100 and a
// fraction of 0.
int32_t PercentMsgFunc(void* self, int32_t message, void* pointer, intptr_t value) {
  return LongMsgFunc(self, message, pointer, value, kPercentInitial);
}

// One-byte values must not go through LongMsgFunc, whose four-byte copies would run past the slot.
// Only the initial value is set here; saving, loading and the rest are left to AttributeMsgFunc.
int32_t SwitchMsgFunc(void* self, int32_t message, void* pointer, intptr_t value) {
  if (message == KROMsgInitSlot) {
    *static_cast<uint8_t*>(pointer) = 0;
    return 0;
  }
  return AttributeMsgFunc(self, message, pointer, value);
}

int32_t GroupTypesRegister() {
  // The commands' claims (the entries left 0 above), in list order.
  const KROEventClaim* claims[] = {kClaimsGroup, kClaimsGroup, kClaimsLock, kClaimsLock};
  // The n-th KRORegClaims entry of the table takes claims[n]: Group and Ungroup the first two,
  // Lock and Unlock the last two. The match is by position only, so adding, removing or moving a
  // command with claims in the table means changing the array above as well.
  size_t next = 0;
  for (TagItem& item : kTypeRegistration)
    if (item.tag == KRORegClaims && next < std::size(claims))
      item.data = reinterpret_cast<TagData>(scrivane::objects::ClaimsIfRegistered(claims[next++]));
  if (int32_t err = PaletteCreate(nullptr, nullptr)) return err;
  // On failure only 'COLR' is taken back by hand. The entries of this list are left to
  // KRORegister, and the test checks that 'MEAS' does not stay behind.
  if (int32_t err = KRORegister(TagContinue, reinterpret_cast<TagData>(kTypeRegistration), TagEnd)) {
    PaletteFree(nullptr);
    return err;
  }
  return 0;
}

// Document palettes have to be freed before this, since their entries are attributes of the colour
// type that goes last.
void GroupTypesUnregister() {
  KROUnregister(TagContinue, reinterpret_cast<TagData>(kTypeUnregistration), TagEnd);
  PaletteFree(nullptr);
}
