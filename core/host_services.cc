/*
 * Forwards the core's requests to two service functions that the program keeps in variables,
 * looking the function up again on each call so that a newly installed one takes effect at once.
 */
#include "core/host_services.h"

#include "core/variables.h"

namespace kro {

intptr_t HostCallC(void* target, int32_t operation, intptr_t a, intptr_t b, intptr_t c) {
  auto host = reinterpret_cast<HostServiceFunc>(KROGetVariable(KROV_HOSTSERVICE));
  return host ? host(target, operation, a, b, c) : 0;
}

intptr_t ViewCall(void* object, int32_t operation, intptr_t a, intptr_t b) {
  auto view = reinterpret_cast<ViewServiceFunc>(KROGetVariable(KROV_VIEWSERVICE));
  return view ? view(object, operation, a, b) : 0;
}

const char* CoreMessage(int32_t number) {
  const char* text = nullptr;
  // text stays null unless the host fills it in, and the empty text then replaces it.
  HostCallC(nullptr, kHostOpMessage, reinterpret_cast<intptr_t>(&text), KROGetVariable(KROV_CATALOG), number);
  return text ? text : "";
}

void SetCommandState(void* document, void* def, intptr_t state, const char* name) {
  HostCallC(document, kHostOpCommandState, reinterpret_cast<intptr_t>(def), state,
            reinterpret_cast<intptr_t>(name));
}

}  // namespace kro
