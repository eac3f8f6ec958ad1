// Start-up and shut-down of the core library.
//
// CoreStartup makes the registries empty, gives the variables their start
// values and registers the core's built-in definitions, in stages; a failing
// stage undoes the stages before it. CoreShutdown unregisters the built-ins,
// frees every definition the host left registered and the variable tables.
// The shared library runs both when it is loaded and unloaded; tests that link
// the core statically call them around each test.
#ifndef CORE_CORE_STARTUP_H_
#define CORE_CORE_STARTUP_H_

#include <cstdint>

namespace kro {

// 0, or the error of the stage that failed (the error state holds its text).
int32_t CoreStartup();
void CoreShutdown();

}  // namespace kro

#endif  // CORE_CORE_STARTUP_H_
