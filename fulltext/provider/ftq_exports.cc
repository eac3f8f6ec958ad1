// The exported entries of libkftq.so, kept in the library from the
// provider's archive.
#include "fulltext/provider/ftq_provider.h"

namespace {

[[maybe_unused]] __attribute__((used)) void* const kExports[] = {
    reinterpret_cast<void*>(&FTQInit), reinterpret_cast<void*>(&FTQTerm), reinterpret_cast<void*>(&FTQYield),
    reinterpret_cast<void*>(&FTQMkSyd), reinterpret_cast<void*>(&FTQDidump)};

}  // namespace
