// A fixture for tests of the document readers and writers: new documents set
// up as the shell sets them up (record, marker lists, an A4 world with one
// inch margins), a temporary folder, and the host service, marker and text
// services the readers need. Documents made with NewDoc are freed after the
// test.
#ifndef WORDPROC_APP_TESTING_DOCUMENT_FIXTURE_H_
#define WORDPROC_APP_TESTING_DOCUMENT_FIXTURE_H_

#include <filesystem>
#include <string>
#include <vector>

#include "wordproc/doc/doc_record.h"
#include "wordproc/app/testing/world_fixture.h"

namespace scrivane::testing {

class DocumentTest : public WorldTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  DocRecord* NewDoc(bool facing = false);
  static TextStory* Body(DocRecord* r);
  static Object* BodyFrame(DocRecord* r);
  // The texts of a story's paragraphs.
  static std::vector<std::string> Texts(TextStory* s);
  static std::string ReadFile(const std::filesystem::path& path);
  static void WriteFile(const std::filesystem::path& path, const std::string& bytes);

  std::filesystem::path dir_;

 private:
  std::vector<DocRecord*> docs_;
  intptr_t previous_ = 0;
};

}  // namespace scrivane::testing

#endif  // WORDPROC_APP_TESTING_DOCUMENT_FIXTURE_H_
