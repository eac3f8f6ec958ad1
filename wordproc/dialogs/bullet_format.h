// The bullet point format: the document's bullet character and whether the
// bullet is drawn in the text's own font or in a font of its own, the block
// the Format Bullet Point dialog (template 2021) edits, the dialog, and the
// message function of the "BulletFormat" command.
//
// The bullet font record is one of the document's font entries (GFont); the
// working record exists only while the dialog runs and is adopted or
// dropped when it ends.
#ifndef WORDPROC_DIALOGS_BULLET_FORMAT_H_
#define WORDPROC_DIALOGS_BULLET_FORMAT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "wordproc/doc/doc_record.h"
#include "wordproc/dialogs/help_dialog.h"

namespace scrivane {

inline constexpr UINT kBulletTemplate = 2021;
inline constexpr int kBulletSame = 1422, kBulletOther = 1423, kBulletFont = 1421, kBulletChar = 1425;
inline constexpr int kBulletSelect = 3;
inline constexpr uint8_t kBulletDefault = 0xB7;
inline constexpr uint32_t kMsgBulletNoFont = 414;

typedef struct BulletData {
  int32_t own_font;  // 0 the text's font, 1 a font of its own
  char font_name[60];
  char text[2];  // the bullet character and a NUL
} BulletData;

int32_t BulletDataGet(DocWorld* world, BulletData** out);
int32_t BulletDataSet(DocWorld* world, const BulletData* block);
int32_t BulletDataApply(DocWorld* world, BulletData* block);
int32_t BulletDataFree(DocWorld* world, BulletData* block);
// own 1: makes the working record from the text at the caret (when there is
// none); own 0: drops it. 0, or 1 when no working record could be made.
int32_t BulletFontPrepare(DocWorld* world, BulletData* block, int32_t own);
// Gives the working record the face `name` (at most 31 characters).
void BulletFontRename(DocRecord* doc, const char* name);

// The program-wide font-name list the dialog offers: every family the font
// catalogue lets the user choose, sorted without case.
std::vector<std::string>& BulletFontNames();

class QmBulletDialog : public QmHelpDialog {
 public:
  QmBulletDialog(DocWorld* world, BulletData* block, kro::ui::CWnd* parent = nullptr);

  int choice = -1;
  int font_index = -1;
  std::string character;
  int loaded = 0;

 protected:
  void DoDataExchange(kro::ui::CDataExchange* pDX) override;
  void OnSelect();
  void OnFontChange();

 private:
  DocWorld* world_;
  BulletData* block_;

  DECLARE_MESSAGE_MAP()
};

// Runs the dialog on the document's bullet. 0, or Get's failure.
int32_t BulletFormatDialog(DocWorld* world);
// "BulletFormat": message 34 follows the text object, 37 runs the dialog.
int32_t BulletFormatCommandMsgFunc(void* self, int32_t message, void* pointer, intptr_t value);

}  // namespace scrivane

#endif  // WORDPROC_DIALOGS_BULLET_FORMAT_H_
