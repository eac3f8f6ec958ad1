// Test helper: documents with sort fields in real partition tables, read
// through the session's "SrvSesKey" list, whose keys are document numbers
// (the partition's base plus the row).
#ifndef FULLTEXT_COLLECTION_TESTING_SORT_DOCS_H_
#define FULLTEXT_COLLECTION_TESTING_SORT_DOCS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "fulltext/collection/key_drivers.h"
#include "fulltext/collection/part_test_util.h"
#include "fulltext/storage/dlst.h"
#include "fulltext/storage/generic_sdb.h"
#include "fulltext/storage/result_list.h"

struct SortDoc {
  std::string title;  // at most 12 characters are stored
  int32_t size;
  int32_t keep;  // the score of score lists
};

class SortDocsTask : public PartTask {
 protected:
  void TearDown() override {
    DlstKindsFree(gsv);
    PartTask::TearDown();
  }
  // Registers one partition per group of documents and the list kinds;
  // numbers[i] is the document number of docs[i].
  void MakeParts(const std::vector<std::vector<SortDoc>>& groups) {
    for (size_t g = 0; g < groups.size(); g++) {
      std::string name = "p" + std::to_string(g);
      SdbTable* t = nullptr;
      ASSERT_EQ(SdbCreate(gsv, &t, Path(name + ".ddd").c_str(), 0, kSdbUpdate, "ddd"), 0);
      const int id = SdbFieldFind(gsv, t, "_DOCID");
      const int title = SdbFieldFind(gsv, t, "title");
      const int size = SdbFieldFind(gsv, t, "size");
      const int keep = SdbFieldFind(gsv, t, "keep");
      const int security = SdbFieldFind(gsv, t, "_SECURITY");
      for (size_t row = 0; row < groups[g].size(); row++) {
        const SortDoc& d = groups[g][row];
        const int32_t r = static_cast<int32_t>(row);
        ASSERT_EQ(SdbFieldWriteInt(gsv, t, id, r, static_cast<int32_t>(1000 * (g + 1) + row)), 0);
        ASSERT_EQ(SdbFieldWriteStr(gsv, t, title, r, d.title.c_str()), 0);
        ASSERT_EQ(SdbFieldWriteInt(gsv, t, size, r, d.size), 0);
        ASSERT_EQ(SdbFieldWriteInt(gsv, t, keep, r, d.keep), 0);
        ASSERT_EQ(SdbFieldWriteInt(gsv, t, security, r, 0), 0);
      }
      std::string index(12, '\0');
      ASSERT_EQ(SdbFieldWrite(gsv, t, SdbFieldFind(gsv, t, "_DOCIDX"), 0, index.data(), 12), 0);
      ASSERT_EQ(SdbFieldWriteInt(gsv, t, SdbFieldFind(gsv, t, "_DDDSTAMP"), 0, 77), 0);
      ASSERT_EQ(SdbClose(gsv, t), 0);
    }
    InitSet();
    for (size_t g = 0; g < groups.size(); g++) {
      Part* part = Register("p" + std::to_string(g));
      ASSERT_NE(part, nullptr);
      for (size_t row = 0; row < groups[g].size(); row++) {
        numbers.push_back(static_cast<int32_t>(part->base + row));
        docs.push_back(groups[g][row]);
      }
    }
    static const DlstOps* const kKinds[] = {&kResultKeyOps,  &kGenericSdbOps,   &kFlatListOps, &kSrvSesKeyOps,
                                            &kPrimaryKeyOps, &kPartitionKeyOps, nullptr};
    ASSERT_EQ(DlstKindsInit(gsv, kKinds), 0);
    list = DlstKindEntry(gsv, kDlstSrvSesKey);
  }
  // The document of a number.
  const SortDoc& Doc(int32_t number) const {
    for (size_t i = 0; i < numbers.size(); i++) {
      if (numbers[i] == number) return docs[i];
    }
    static const SortDoc none{};
    return none;
  }
  std::vector<int32_t> numbers;
  std::vector<SortDoc> docs;
  Dlst* list = nullptr;
};

#endif  // FULLTEXT_COLLECTION_TESTING_SORT_DOCS_H_
