// The two callbacks every attached driver is handed: the error callback,
// through which a driver posts its texts as engine messages, and the yield
// callback, through which it asks whether to go on.
#ifndef FULLTEXT_QUERY_DRIVER_CALLBACKS_H_
#define FULLTEXT_QUERY_DRIVER_CALLBACKS_H_

#include <cstdint>

// (driver, message kind, text) -> 0. Posts the text with the driver's name
// and entry name; the kind chooses the level and the number.
long DriverErrorCallback(intptr_t driver, intptr_t kind, intptr_t text);
// (driver) -> the task's wait hook's answer (0: go on).
long DriverYieldCallback(intptr_t driver);
// Hands the two callbacks to the driver manager.
void DriverCallbacksInit();

#endif  // FULLTEXT_QUERY_DRIVER_CALLBACKS_H_
