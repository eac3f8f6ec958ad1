// The document store the storage benchmarks read: one million documents in
// 50 partitions, each document with a 16-byte title, the partitions opened
// as the engine's partition set with the given list kinds; beside it the
// same titles in one SQLite table docs(id INTEGER PRIMARY KEY, title TEXT).
// All of it lives in a temporary folder removed with the store.
#ifndef BENCH_STORAGE_TITLE_PARTITIONS_H_
#define BENCH_STORAGE_TITLE_PARTITIONS_H_

#include <sqlite3.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/fulltext/bench_task.h"
#include "fulltext/collection/part_set.h"
#include "fulltext/storage/dlst.h"
#include "fulltext/storage/sdb.h"
#include "fulltext/storage/sdb_field.h"

namespace storage_bench {

// Builds the same documents twice, as a set of record-table partitions and as one SQLite table, so
// that benchmarks can compare the two. The caller supplies the titles, for which TitlesBy makes a
// vector of the right shape. The constructor then writes and closes each partition, opens them
// together, sets up the list kinds, and fills SQLite from the same strings. Document numbers run
// without gaps across the partitions.
inline constexpr int kPartitions = 50;
inline constexpr int kPerPartition = 20000;
inline constexpr int kDocuments = kPartitions * kPerPartition;
inline constexpr int kTitleWidth = 16;

inline constexpr char kDesc[] =
    "$control: 1\ndescriptor:\n{\n data-table: rec\n {\n"
    "  fixwidth: _DOCID 4 UNSIGNED-INTEGER\n  fixwidth: title 16 TEXT\n"
    "  fixwidth: _SECURITY 4 UNSIGNED-INTEGER\n }\n"
    " data-table: hdr\n {\n  varwidth: _DOCIDX idx\n }\n}\n$$\n";

struct TitledPartitions {
  Gsv* gsv = nullptr;
  std::string dir;
  sqlite3* db = nullptr;
  std::vector<std::string> titles;  // by document number, 1 to kDocuments

  // name names the temporary folder; kinds ends with nullptr.
  TitledPartitions(const char* name, std::vector<std::string> by_number, const DlstOps* const* kinds)
      : titles(std::move(by_number)) {
    gsv = StartQuietTask();
    SdbInstall();
    std::string pattern = std::string("/tmp/") + name + "_XXXXXX";
    // mkdtemp replaces the six X in place, so it needs the string's own writable buffer.
    dir = mkdtemp(pattern.data());
    std::ofstream(dir + "/srk10.ddd") << kDesc;
    std::string paths;
    // Both buffers hold one partition and are refilled for the next: 80,000 bytes of numbers and
    // 320,000 bytes of titles.
    std::vector<uint8_t> ids(4 * kPerPartition);
    std::vector<char> cells(static_cast<size_t>(kTitleWidth) * kPerPartition);
    for (int p = 0; p < kPartitions; p++) {
      std::string base = dir + "/p" + std::to_string(p);
      SdbTable* t = nullptr;
      SdbCreate(gsv, &t, (base + ".ddd").c_str(), 0, kSdbUpdate, "ddd");
      for (int row = 0; row < kPerPartition; row++) {
        // Partition 0 holds 1 to 20,000 and partition 2 starts at 40,001; the last number is 49 *
        // 20,000 + 19,999 + 1 = 1,000,000.
        int id = p * kPerPartition + row + 1;
        SdbPutInt(&ids[4 * static_cast<size_t>(row)], id, 4, 1);
        // Clearing pads a short title with zeros and wipes the previous partition's title. A title
        // may have at most 16 bytes: memcpy copies its full length, and a longer one would run
        // into the next cell.
        std::memset(&cells[static_cast<size_t>(kTitleWidth) * row], 0, kTitleWidth);
        std::memcpy(&cells[static_cast<size_t>(kTitleWidth) * row], titles[static_cast<size_t>(id)].data(),
                    titles[static_cast<size_t>(id)].size());
      }
      SdbFieldWriteRows(gsv, t, SdbFieldFind(gsv, t, "_DOCID"), 0, kPerPartition, ids.data(),
                        static_cast<int32_t>(ids.size()));
      SdbFieldWriteRows(gsv, t, SdbFieldFind(gsv, t, "title"), 0, kPerPartition, cells.data(),
                        static_cast<int32_t>(cells.size()));
      // The numbers are consecutive, so one entry describes the partition: first number, count,
      // then twelve zero bytes. Partition 1 gets 20,001 and 20,000.
      uint8_t index[20] = {};
      SdbPutInt(index, p * kPerPartition + 1, 4, 1);
      SdbPutInt(index + 4, kPerPartition, 4, 1);
      SdbFieldWrite(gsv, t, SdbFieldFind(gsv, t, "_DOCIDX"), 0, index, sizeof index);
      SdbClose(gsv, t);
      paths += base;
      paths.push_back('\0');
    }
    // Each path ends with a zero byte, and this extra one ends the list. record.paths points into
    // this string, so it must not change before PartSetInit returns.
    paths.push_back('\0');
    PartSetInitRecord record{};
    record.paths = paths.c_str();
    PartSetInit(gsv, &record);
    DlstKindsInit(gsv, kinds);

    sqlite3_open((dir + "/docs.db").c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE docs(id INTEGER PRIMARY KEY, title TEXT)", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO docs VALUES(?, ?)", -1, &insert, nullptr);
    for (int id = 1; id <= kDocuments; id++) {
      sqlite3_bind_int(insert, 1, id);
      sqlite3_bind_text(insert, 2, titles[static_cast<size_t>(id)].c_str(), -1, SQLITE_STATIC);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  ~TitledPartitions() {
    sqlite3_close(db);
    std::filesystem::remove_all(dir);
  }
  // A copy would close the same database twice and remove the folder while the other object still
  // uses it.
  TitledPartitions(const TitledPartitions&) = delete;
  TitledPartitions& operator=(const TitledPartitions&) = delete;
};

// titles[id] = title(id) for every document, titles[0] empty.
template <typename TitleOf>
std::vector<std::string> TitlesBy(TitleOf title) {
  // The extra entry lets a document number serve as the index.
  std::vector<std::string> titles(kDocuments + 1);
  for (int id = 1; id <= kDocuments; id++) titles[static_cast<size_t>(id)] = title(id);
  return titles;
}

}  // namespace storage_bench

#endif  // BENCH_STORAGE_TITLE_PARTITIONS_H_
