// Registration of the shape types and the border styles.
#include "core/builtin_types.h"
#include "core/registry.h"
#include "platform/plugins/common/plugin_io.h"
#include "platform/plugins/drawing_tools/shape.h"
#include "platform/plugins/drawing_tools/text_effect.h"

namespace drawing_tools {
namespace {

// Single letters keep the slot tables below readable. In each table a slot is a pair, an attribute
// code followed by P, and a 0 ends the table.
constexpr uint32_t M = KROFourCC("MEAS");
constexpr uint32_t P = KROFourCC("GPOS");
constexpr uint32_t R = KROFourCC("REPL");
constexpr uint32_t C = KROFourCC("COLR");
constexpr uint32_t F = KROFourCC("FLAG");
constexpr uint32_t A = KROFourCC("ANGL");
constexpr uint32_t N = KROFourCC("NUMB");
constexpr uint32_t B = kAttrBorder;
constexpr uint32_t S = kAttrString;
constexpr uint32_t Q = KROFourCC("PERC");

// Six pairs, so these are slots 0 to 5 of every type here, and a type's own slots start at 6.
// Adding a pair would shift the slot numbers that other code uses, such as the border's 6, 7 and
// 8.
#define KRO_COMMON_SLOTS M, P, M, P, M, P, M, P, R, P, M, P
// Nine pairs of its own, slots 6 to 14.
const uint32_t kLineSlots[] = {KRO_COMMON_SLOTS, F, P, C, P, M, P, F, P, F, P, M, P, M, P, M, P, M, P, 0};
// Slots 6, 7 and 8 are the border style, colour and width that the border code reads by number, so
// their order is fixed. Slot 9 holds a second colour.
const uint32_t kRectangleSlots[] = {KRO_COMMON_SLOTS, B, P, C, P, M, P, C, P, 0};
// Same as the rectangle except that slot 6 is a measure instead of a border, which goes with the
// flags being 0 in its registration.
const uint32_t kRoundRectSlots[] = {KRO_COMMON_SLOTS, M, P, C, P, M, P, C, P, 0};
// Shared by circle, ellipse and polygon, so a change here alters all three.
const uint32_t kFilledSlots[] = {KRO_COMMON_SLOTS, C, P, C, P, M, P, 0};
// Begins with the three slots of the filled shapes and adds an angle in slot 9 and a number in
// slot 10.
const uint32_t kRegularSlots[] = {KRO_COMMON_SLOTS, C, P, C, P, M, P, A, P, N, P, 0};
// One colour in slot 6, then seven measures in slots 7 to 13.
const uint32_t kCurveSlots[] = {KRO_COMMON_SLOTS, C, P, M, P, M, P, M, P, M, P, M, P, M, P, M, P, 0};
const uint32_t kFreehandSlots[] = {KRO_COMMON_SLOTS, C, P, M, P, 0};
// Slots 6-27 of a text effect, as text_effect.h lists them.
const uint32_t kTextEffectSlots[] = {KRO_COMMON_SLOTS,
                                     A,
                                     P,
                                     F,
                                     P,
                                     Q,
                                     P,
                                     S,
                                     P,
                                     C,
                                     P,
                                     C,
                                     P,
                                     C,
                                     P,
                                     C,
                                     P,
                                     N,
                                     P,
                                     M,
                                     P,
                                     M,
                                     P,
                                     Q,
                                     P,
                                     A,
                                     P,
                                     S,
                                     P,
                                     M,
                                     P,
                                     Q,
                                     P,
                                     F,
                                     P,
                                     F,
                                     P,
                                     A,
                                     P,
                                     A,
                                     P,
                                     A,
                                     P,
                                     N,
                                     P,
                                     0};
#undef KRO_COMMON_SLOTS

constexpr char kDescription[] = "Shapes of the drawing tools";

// Tag values are integers, so pointers have to be converted. The template takes strings, slot
// tables and message functions alike.
template <typename T>
constexpr TagData Data(T* p) {
  return reinterpret_cast<TagData>(p);
}

// Each KRORegObject tag opens a new type, and the tags up to the next one describe it. The order
// needs care: ShapeMsgFunc is given only with Line, and the eight types after it name no message
// function until Text Effects brings its own. Likewise KRORegFlags is set for Rectangle and put to
// 0 for Rounded Rectangle, and appears nowhere else. The table only points at the names and slot
// lists, which are static and so outlive the call.
TagItem kTypeRegistration[] = {
    {KRORegObject, static_cast<TagData>(kLine)},
    {KRORegName, Data("Line")},
    {KRORegDescription, Data(kDescription)},
    {KRORegVersion, 100},
    {KRORegMsgFunc, Data(&ShapeMsgFunc)},
    {KRORegDepends, Data(kLineSlots)},
    {KRORegDataSize, sizeof(ShapeData)},
    {KRORegObject, static_cast<TagData>(kRectangle)},
    {KRORegName, Data("Rectangle")},
    {KRORegDepends, Data(kRectangleSlots)},
    {KRORegDataSize, sizeof(ShapeData)},
    {KRORegFlags, KROObjectBordered},
    {KRORegObject, static_cast<TagData>(kRoundRect)},
    {KRORegName, Data("Rounded Rectangle")},
    {KRORegDepends, Data(kRoundRectSlots)},
    {KRORegDataSize, sizeof(ShapeData)},
    {KRORegFlags, 0},
    {KRORegObject, static_cast<TagData>(kCircle)},
    {KRORegName, Data("Circle")},
    {KRORegDepends, Data(kFilledSlots)},
    {KRORegDataSize, sizeof(ShapeData)},
    {KRORegObject, static_cast<TagData>(kEllipse)},
    {KRORegName, Data("Ellipse")},
    {KRORegDepends, Data(kFilledSlots)},
    {KRORegDataSize, sizeof(ShapeData)},
    {KRORegObject, static_cast<TagData>(kPolygon)},
    {KRORegName, Data("Polygon")},
    {KRORegDepends, Data(kFilledSlots)},
    {KRORegDataSize, sizeof(ShapeData)},
    {KRORegObject, static_cast<TagData>(kRegularPolygon)},
    {KRORegName, Data("Regular Polygon")},
    {KRORegDepends, Data(kRegularSlots)},
    {KRORegDataSize, sizeof(ShapeData)},
    {KRORegObject, static_cast<TagData>(kCurve)},
    {KRORegName, Data("Curve")},
    {KRORegDepends, Data(kCurveSlots)},
    {KRORegDataSize, sizeof(ShapeData)},
    {KRORegObject, static_cast<TagData>(kFreehand)},
    {KRORegName, Data("Freehand")},
    {KRORegDepends, Data(kFreehandSlots)},
    {KRORegDataSize, sizeof(ShapeData)},
    {KRORegObject, static_cast<TagData>(kTextEffect)},
    {KRORegName, Data("Text Effects")},
    {KRORegDescription, Data("Text effects of the drawing tools")},
    {KRORegMsgFunc, Data(&TextEffectMsgFunc)},
    {KRORegDepends, Data(kTextEffectSlots)},
    {KRORegDataSize, 8},
    {TagEnd, 0},
};

// Lists the same ten types as the registration and needs only their codes. A type added above has
// to be added here as well, or it stays registered after DrawingToolsUnregister.
TagItem kTypeUnregistration[] = {
    {KRORegObject, static_cast<TagData>(kLine)},
    {KRORegObject, static_cast<TagData>(kRectangle)},
    {KRORegObject, static_cast<TagData>(kRoundRect)},
    {KRORegObject, static_cast<TagData>(kCircle)},
    {KRORegObject, static_cast<TagData>(kEllipse)},
    {KRORegObject, static_cast<TagData>(kPolygon)},
    {KRORegObject, static_cast<TagData>(kRegularPolygon)},
    {KRORegObject, static_cast<TagData>(kCurve)},
    {KRORegObject, static_cast<TagData>(kFreehand)},
    {KRORegObject, static_cast<TagData>(kTextEffect)},
    {TagEnd, 0},
};

}  // namespace
}  // namespace drawing_tools

// Registers all or nothing. Border styles come first; if the types then fail, the styles are taken
// back before the error is returned, so a caller that gets an error has nothing to undo.
// RegisterList already leaves nothing behind from the list that failed.
int32_t DrawingToolsRegister() {
  if (int32_t err = drawing_tools::BordersRegister()) return err;
  if (int32_t err = plugins::RegisterList(drawing_tools::kTypeRegistration)) {
    drawing_tools::BordersUnregister();
    return err;
  }
  return 0;
}

// Goes in the reverse order, so the bordered Rectangle type is withdrawn before the border styles
// are.
void DrawingToolsUnregister() {
  plugins::UnregisterList(drawing_tools::kTypeUnregistration);
  drawing_tools::BordersUnregister();
}
