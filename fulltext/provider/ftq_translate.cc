// Platform query texts into the engine's query language.
#include "fulltext/provider/ftq_provider.h"
#include "platform/cairn/cairn_status.h"

uint16_t FTQTranslateQuery(FTQSearchHandle*, const char*, CairnMemHandle* engine_text, CairnMemHandle* platform_text) {
  if (engine_text) *engine_text = 0;
  if (platform_text) *platform_text = 0;
  return CAIRN_ERR_NOT_SUPPORTED;
}
