// The tool entries. Building and dumping synonym databases and listing a
// partition's words run in the command-line tools of the engine for now;
// these entries answer that the provider does not carry them out.
#include "fulltext/provider/ftq_provider.h"
#include "platform/cairn/cairn_status.h"

int FTQMkSyd(int, char**) { return CAIRN_ERR_NOT_SUPPORTED; }

int FTQDidump(int, char**) { return CAIRN_ERR_NOT_SUPPORTED; }
