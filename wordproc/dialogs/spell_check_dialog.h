// The "Spell Check" dialog (template 163): the unknown word, the
// replacement, the suggestions, and the buttons that go on through the
// text (Ignore, Ignore All, Replace, Replace All, Learn) until Done. It works
// on the SpellCheckData block of the check the command started.
#ifndef WORDPROC_DIALOGS_SPELL_CHECK_DIALOG_H_
#define WORDPROC_DIALOGS_SPELL_CHECK_DIALOG_H_

#include <string>

#include "wordproc/dialogs/help_dialog.h"
#include "wordproc/dialogs/spell_check.h"

namespace scrivane {

inline constexpr UINT kSpellCheckTemplate = 163;
inline constexpr int kSpellReplaceWith = 1053, kSpellUnknown = 1054, kSpellSuggestions = 1058;
inline constexpr int kSpellMakeSuggestions = 1055, kSpellIgnore = 1057, kSpellIgnoreAll = 3;
inline constexpr int kSpellReplace = 5, kSpellReplaceAll = 4, kSpellLearn = 6, kSpellDone = 2;

class QmSpellCheckDialog : public QmHelpDialog {
 public:
  QmSpellCheckDialog(DocWorld* world, SpellCheckData* block);

  std::string replacement;
  std::string unknown;
  int selected = -1;
  int make_suggestions = 0;

 protected:
  void DoDataExchange(kro::ui::CDataExchange* pDX) override;
  void OnIgnore();
  void OnIgnoreAll();
  void OnReplace();
  void OnReplaceAll();
  void OnLearn();
  void OnMakeSuggestions();
  void OnSuggestion();
  void OnReplaceEdited();

 private:
  // Shows the block after an operation moved on.
  void Refresh();
  void TakeFirstSuggestion();
  DocWorld* world_;
  SpellCheckData* block_;
  bool filled_ = false;

  DECLARE_MESSAGE_MAP()
};

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_SPELL_CHECK_DIALOG_H_
