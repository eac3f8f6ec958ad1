// The engine interface's collection maintenance entries: rebuild the assist
// word list, purge a collection, back it up into another folder. Each runs
// its job at once or queues it for the service.
#ifndef FULLTEXT_PROVIDER_SRK_MAINT_H_
#define FULLTEXT_PROVIDER_SRK_MAINT_H_

#include <cstdint>

#include "fulltext/provider/srk_api.h"

inline constexpr int32_t kSrkMaintQueue = 11;     // mode: queue the job
inline constexpr int32_t kSrkMaintNow = 10;       // backup mode: run it now
inline constexpr int32_t kSrkAssistNothing = 10;  // selector: do nothing

struct SrkCollectionAssistRecord {
  SrkArgHeader header;
  Coll* collection;
  int32_t mode;      // 11 queue, other now
  int32_t selector;  // 10 nothing
};

struct SrkCollectionPurgeRecord {
  SrkArgHeader header;
  Coll* collection;
  uint32_t wait_ms;  // 0: derived from the policy
  int32_t mode;      // 11 queue, other now
};

struct SrkCollectionBackupRecord {
  SrkArgHeader header;
  Coll* collection;
  const char* target;
  int32_t create;   // 11 yes
  int32_t replace;  // 11 yes
  int32_t mode;     // 10 now, other queue
};

extern "C" {
int16_t SrkCollectionAssist(SrkSession* session, const SrkCollectionAssistRecord* record);
int16_t SrkCollectionPurge(SrkSession* session, const SrkCollectionPurgeRecord* record);
int16_t SrkCollectionBackup(SrkSession* session, const SrkCollectionBackupRecord* record);
}

int CollAssistWork(Gsv* gsv, const SrkCollectionAssistRecord* record);
int CollPurgeWork(Gsv* gsv, const SrkCollectionPurgeRecord* record);
int CollBackupWork(Gsv* gsv, SrkSession* session, const SrkCollectionBackupRecord* record);

#endif  // FULLTEXT_PROVIDER_SRK_MAINT_H_
