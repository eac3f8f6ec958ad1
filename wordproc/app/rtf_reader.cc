#include "wordproc/app/rtf_reader.h"

namespace scrivane {

int32_t RtfRead(DocRecord*, int32_t, ByteFile*) { return kRtfNotRtf; }

}  // namespace scrivane
