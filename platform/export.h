// The one export macro of the system's shared libraries.
//
// Libraries build with hidden visibility and a version script made from their
// export list; KRO_EXPORT marks a C function that the list names. Programs that
// export names (the word processor) use the same macro.
#ifndef PLATFORM_EXPORT_H_
#define PLATFORM_EXPORT_H_

#ifdef __cplusplus
#define KRO_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define KRO_EXPORT __attribute__((visibility("default")))
#endif

#endif  // PLATFORM_EXPORT_H_
