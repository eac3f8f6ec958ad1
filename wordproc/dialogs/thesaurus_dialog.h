// The "Thesaurus" dialog (template 202): the word box with the history of
// looked-up words, the meanings of the word, the synonyms of the chosen
// meaning and its information line; "Replace" puts the word in place of the
// selection.
#ifndef WORDPROC_DIALOGS_THESAURUS_DIALOG_H_
#define WORDPROC_DIALOGS_THESAURUS_DIALOG_H_

#include <string>

#include "wordproc/dialogs/help_dialog.h"
#include "wordproc/dialogs/thesaurus.h"

namespace scrivane {

inline constexpr UINT kThesaurusTemplate = 202;
inline constexpr int kThesWord = 1282, kThesLookUp = 1289, kThesMeanings = 1284, kThesSynonyms = 1286;
inline constexpr int kThesInfo = 1288;

class QmThesaurusDialog : public QmHelpDialog {
 public:
  QmThesaurusDialog(DocWorld* world, ThesaurusData* block);

  // Looks the block's word (take_word: the word box's text first) up at a meaning.
  void LookUp(int32_t meaning, bool take_word);

  std::string word;
  std::string info;
  int meaning_index = -1;
  int synonym_index = -1;
  int refresh = 0;  // 0 new look-up, 1 meaning chosen, 2 history entry chosen, 3 synonym chosen

 protected:
  void DoDataExchange(kro::ui::CDataExchange* pDX) override;
  BOOL OnInitDialog() override;
  void OnLookUp();
  void OnMeaning();
  void OnHistory();
  void OnSynonym();
  void OnSynonymDouble();

 private:
  void Load();
  DocWorld* world_;
  ThesaurusData* block_;

  DECLARE_MESSAGE_MAP()
};

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_THESAURUS_DIALOG_H_
