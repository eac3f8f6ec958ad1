// The word processor's services as the text benchmarks start them: the core,
// the group types, a world host that opens the program's catalogue, the text
// services (answering with the program catalogue, plus what a benchmark adds)
// and the text frame type. A benchmark's fixture holds one as its first
// member, so that its own steps come after these and go before them.
#ifndef BENCH_WORDPROC_BENCH_PROGRAM_H_
#define BENCH_WORDPROC_BENCH_PROGRAM_H_

#include <cstdint>
#include <memory>

#include "core/core_startup.h"
#include "wordproc/app/catalogue.h"
#include "wordproc/objects/attribute_types.h"
#include "wordproc/objects/testing/world_host.h"
#include "wordproc/text/text_frame.h"
#include "wordproc/text/text_services.h"

namespace wordproc_bench {

inline intptr_t OpenCatalogue(intptr_t handle, intptr_t count, intptr_t name) {
  return scrivane::HostOpenCatalogue(reinterpret_cast<uintptr_t*>(handle), static_cast<uint32_t>(count),
                                     reinterpret_cast<const char*>(name));
}

struct ProgramServices {
  explicit ProgramServices(void (*add_services)(TextServices*) = nullptr) {
    kro::CoreStartup();
    host = std::make_unique<scrivane::testing::WorldHost>();
    GroupTypesRegister();
    host->catalogue = &OpenCatalogue;
    TextServices services{};
    services.catalogue_handle = &scrivane::ProgramCatalogueHandle();
    if (add_services) add_services(&services);
    TextSetServices(&services);
    TextFrameRegister();
  }
  ~ProgramServices() {
    TextFrameUnregister();
    TextSetServices(nullptr);
    GroupTypesUnregister();
    host.reset();
    kro::CoreShutdown();
  }
  ProgramServices(const ProgramServices&) = delete;
  ProgramServices& operator=(const ProgramServices&) = delete;

  std::unique_ptr<scrivane::testing::WorldHost> host;
};

}  // namespace wordproc_bench

#endif  // BENCH_WORDPROC_BENCH_PROGRAM_H_
