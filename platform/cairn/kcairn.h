// Everything libkcairn.so offers, for callers that use many of its families.
// Each family's header says who owns what and what a failure returns.
#ifndef PLATFORM_CAIRN_KCAIRN_H_
#define PLATFORM_CAIRN_KCAIRN_H_

#include "platform/cairn/cairn_composite.h"
#include "platform/cairn/cairn_db.h"
#include "platform/cairn/cairn_dblist.h"
#include "platform/cairn/cairn_env.h"
#include "platform/cairn/cairn_file.h"
#include "platform/cairn/cairn_file_rename.h"
#include "platform/cairn/cairn_formula.h"
#include "platform/cairn/cairn_ftq.h"
#include "platform/cairn/cairn_fulltext.h"
#include "platform/cairn/cairn_hooks.h"
#include "platform/cairn/cairn_idtable.h"
#include "platform/cairn/cairn_loader.h"
#include "platform/cairn/cairn_lock.h"
#include "platform/cairn/cairn_log.h"
#include "platform/cairn/cairn_mem.h"
#include "platform/cairn/cairn_notereader.h"
#include "platform/cairn/cairn_ordinals.h"
#include "platform/cairn/cairn_path.h"
#include "platform/cairn/cairn_refine.h"
#include "platform/cairn/cairn_replica_notes.h"
#include "platform/cairn/cairn_status.h"
#include "platform/cairn/cairn_text.h"
#include "platform/cairn/cairn_time.h"
#include "platform/cairn/cairn_types.h"

#endif  // PLATFORM_CAIRN_KCAIRN_H_
