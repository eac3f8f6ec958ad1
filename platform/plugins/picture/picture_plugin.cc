// Registration of the picture type and the command that places pictures.
#include "core/builtin_types.h"
#include "core/registry.h"
#include "platform/plugins/common/plugin_io.h"
#include "platform/plugins/picture/picture.h"

namespace picture {
namespace {

constexpr uint32_t M = KROFourCC("MEAS");
constexpr uint32_t P = KROFourCC("GPOS");
constexpr uint32_t R = KROFourCC("REPL");
constexpr uint32_t C = KROFourCC("COLR");
constexpr uint32_t F = KROFourCC("FLAG");

// Slots 10 and 11 are unused and hold a measure each.
const uint32_t kPictureSlots[] = {M, P, M, P, M, P, M, P, R, P,         M, P,           kAttrBorder, P, C,
                                  P, M, P, F, P, M, P, M, P, kAttrLink, P, kAttrString, P,           0};

// Lets strings, the slot list and message functions share the one integer-like value field of a
// TagItem.
template <typename T>
constexpr TagData Data(T* p) {
  return reinterpret_cast<TagData>(p);
}

// The order matters: KRORegMsgFunc and KRORegFlags each occur twice, first for the object type and
// then, after KRORegCommand, for the command. TagEnd closes the list.
TagItem kRegistration[] = {
    {KRORegObject, static_cast<TagData>(kPicture)},
    {KRORegName, Data("Picture")},
    {KRORegDescription, Data("Pictures placed from files")},
    {KRORegVersion, 100},
    {KRORegMsgFunc, Data(&PictureMsgFunc)},
    {KRORegDepends, Data(kPictureSlots)},
    {KRORegDataSize, sizeof(PictureData)},
    {KRORegFlags, KROObjectBordered},
    {KRORegCommand, Data("PlacePicture")},
    {KRORegFlags, KROCommandKeepName},
    {KRORegMsgFunc, Data(&PlacePictureMsgFunc)},
    {TagEnd, 0},
};

// Runs in the reverse order of registration, the command before the type it places. TagEnd closes
// this list too.
TagItem kUnregistration[] = {
    {KRORegCommand, Data("PlacePicture")},
    {KRORegObject, static_cast<TagData>(kPicture)},
    {TagEnd, 0},
};

}  // namespace
}  // namespace picture

int32_t PictureRegister() { return plugins::RegisterList(picture::kRegistration); }

// Delete the pictures before this call: PictureMsgFunc frees the file bytes each one holds, and
// the type must still be registered for that.
void PictureUnregister() { plugins::UnregisterList(picture::kUnregistration); }
