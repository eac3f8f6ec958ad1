// The generic attribute types the drawing objects use for their geometry and
// switches: 'MEAS' a length, 'ANGL' an angle, 'PERC' a percentage, 'NUMB' a
// number, 'FLAG' an on/off switch and 'REPL' the text-repel mode, with the
// attribute group 'GPOS' of the position attributes.
//
// Values: 'MEAS' signed 32-bit internal units (72000 when new); 'ANGL' 16.16
// degrees (0); 'PERC' 16.16 percent (100 %); 'NUMB' signed 32-bit (0); 'FLAG'
// and 'REPL' one byte (0). On file a four-byte value is 32-bit big-endian; the
// one-byte values are saved by the core's default handling.
#ifndef WORDPROC_OBJECTS_ATTRIBUTE_TYPES_H_
#define WORDPROC_OBJECTS_ATTRIBUTE_TYPES_H_

#include <cstdint>

#include "core/definitions.h"

inline constexpr uint32_t kAttrMeasure = KROFourCC("MEAS");
inline constexpr uint32_t kAttrAngle = KROFourCC("ANGL");
inline constexpr uint32_t kAttrPercent = KROFourCC("PERC");
inline constexpr uint32_t kAttrNumber = KROFourCC("NUMB");
inline constexpr uint32_t kAttrSwitch = KROFourCC("FLAG");
inline constexpr uint32_t kAttrRepel = KROFourCC("REPL");
inline constexpr uint32_t kGroupPosition = KROFourCC("GPOS");

inline constexpr int32_t kMeasureInitial = 72000;     // one inch
inline constexpr int32_t kPercentInitial = 0x640000;  // 100 %

// Registers 'COLR' first (PaletteCreate without a document), then the types
// above; when they fail 'COLR' is unregistered again. 0 or the error.
int32_t GroupTypesRegister();
// Unregisters the types above, then 'COLR'.
void GroupTypesUnregister();

// Message functions: 'MEAS'; 'ANGL' and 'NUMB'; 'PERC'; 'FLAG' and 'REPL'.
int32_t MeasureMsgFunc(void* self, int32_t message, void* pointer, intptr_t value);
int32_t NumberMsgFunc(void* self, int32_t message, void* pointer, intptr_t value);
int32_t PercentMsgFunc(void* self, int32_t message, void* pointer, intptr_t value);
int32_t SwitchMsgFunc(void* self, int32_t message, void* pointer, intptr_t value);

#endif  // WORDPROC_OBJECTS_ATTRIBUTE_TYPES_H_
