#include "wordproc/dialogs/bullet_format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

#include "core/commands.h"
#include "core/events.h"
#include "core/memory.h"
#include "platform/gdi/font_catalog.h"
#include "wordproc/dialogs/dialog_blocks.h"
#include "wordproc/dialogs/dialog_services.h"
#include "wordproc/dialogs/insert_symbol.h"
#include "wordproc/text/text_story.h"

namespace scrivane {
namespace {

// The document record's BulletData slot.
std::map<const DocRecord*, BulletData*>& Slots() {
  static std::map<const DocRecord*, BulletData*> slots;
  return slots;
}

void DropWorking(DocRecord* doc) { GFontDelete(&doc->working_bullet_font); }

// A font entry of the document for spec, or null.
GFont* FontFor(DocRecord* doc, const GFontSpec& spec) {
  GFont* font = nullptr;
  return doc->world && GFontNew(&font, &spec, doc->world) == 0 ? font : nullptr;
}

}  // namespace

std::vector<std::string>& BulletFontNames() {
  static std::vector<std::string> names;
  if (names.empty()) names = gdi::FontCatalog::Get().Families();
  return names;
}

int32_t BulletDataGet(DocWorld* world, BulletData** out) {
  if (out) *out = nullptr;
  DocRecord* doc = world ? world->owner : nullptr;
  if (!doc || !out || Slots().count(doc)) return 1;
  void* raw = nullptr;
  if (_MemNew(&raw, sizeof(BulletData)) != 0) return 1;
  auto* block = static_cast<BulletData*>(raw);
  std::memset(block, 0, sizeof *block);
  std::snprintf(block->font_name, sizeof block->font_name, "%s", DialogProgramText(kMsgBulletNoFont));
  block->text[0] = static_cast<char>(doc->bullet_char);
  DropWorking(doc);
  if (GFont* font = doc->bullet_font) {
    block->own_font = 1;
    std::snprintf(block->font_name, sizeof block->font_name, "%.31s", font->spec.face);
    doc->working_bullet_font = FontFor(doc, font->spec);
  }
  Slots()[doc] = block;
  *out = block;
  return 0;
}

int32_t BulletDataSet(DocWorld* world, const BulletData* block) {
  DocRecord* doc = world ? world->owner : nullptr;
  if (!doc || !block || !Slots().count(doc)) return 0;
  BulletData* live = Slots()[doc];
  if (live == block) return 0;
  live->own_font = block->own_font;
  std::memcpy(live->font_name, block->font_name, sizeof live->font_name);
  std::memcpy(live->text, block->text, sizeof live->text);
  return 0;
}

int32_t BulletDataApply(DocWorld* world, BulletData* block) {
  DocRecord* doc = world ? world->owner : nullptr;
  if (!doc || !block) return 0;
  if (doc->working_bullet_font) {
    GFontDelete(&doc->bullet_font);
    doc->bullet_font = doc->working_bullet_font;
  } else {
    GFontDelete(&doc->bullet_font);
  }
  doc->working_bullet_font = nullptr;
  doc->bullet_char = static_cast<uint8_t>(block->text[0]);
  return 0;
}

int32_t BulletDataFree(DocWorld* world, BulletData* block) {
  DocRecord* doc = world ? world->owner : nullptr;
  if (!doc) return 0;
  auto it = Slots().find(doc);
  if (it == Slots().end() || it->second != block) return 0;
  void* raw = block;
  _MemDelete(&raw, sizeof(BulletData));
  Slots().erase(it);
  return 0;
}

int32_t BulletFontPrepare(DocWorld* world, BulletData* block, int32_t own) {
  (void)block;
  DocRecord* doc = world ? world->owner : nullptr;
  if (!doc) return 1;
  TextStory* story = DialogTextStory(world, nullptr);
  if (!story) {
    DropWorking(doc);
    return 1;
  }
  if (own == 0) {
    DropWorking(doc);
    return 0;
  }
  if (!doc->working_bullet_font) {
    TextRun* run = TextRunAtCaret(0, story);
    GFont* font = run ? StoryFontOf(story, run->font) : nullptr;
    if (font) {
      doc->working_bullet_font = FontFor(doc, font->spec);
    }
  }
  return doc->working_bullet_font ? 0 : 1;
}

void BulletFontRename(DocRecord* doc, const char* name) {
  if (!doc || !doc->working_bullet_font || !name) return;
  GFontSpec spec = doc->working_bullet_font->spec;
  std::snprintf(spec.face, sizeof spec.face, "%.31s", name);
  GFont* renamed = FontFor(doc, spec);
  if (!renamed) return;
  GFontDelete(&doc->working_bullet_font);
  doc->working_bullet_font = renamed;
}

BEGIN_MESSAGE_MAP(QmBulletDialog, QmHelpDialog)
ON_COMMAND(kBulletSelect, OnSelect)
ON_CBN_SELCHANGE(kBulletFont, OnFontChange)
END_MESSAGE_MAP()

QmBulletDialog::QmBulletDialog(DocWorld* world, BulletData* block, kro::ui::CWnd* parent)
    : QmHelpDialog(kBulletTemplate, parent), world_(world), block_(block) {}

void QmBulletDialog::DoDataExchange(kro::ui::CDataExchange* pDX) {
  QmHelpDialog::DoDataExchange(pDX);
  using namespace kro::ui;
  if (!pDX->m_bSaveAndValidate && !loaded) {
    if (CDialogItem* list = GetDlgItem(kBulletFont)) {
      list->ResetContent();
      for (const std::string& name : BulletFontNames()) list->AddString(name.c_str());
    }
    loaded = 1;
  }
  DDX_Radio(pDX, kBulletSame, choice);
  DDX_CBIndex(pDX, kBulletFont, font_index);
  DDX_Text(pDX, kBulletChar, character);
  DDV_MaxChars(pDX, character, 1);
}

void QmBulletDialog::OnSelect() {
  UpdateData(TRUE);
  QmInsertSymbolDialog symbols(nullptr, world_, this);
  if (symbols.DoModal() == IDOK) {
    character = symbols.text.substr(0, 1);
    UpdateData(FALSE);
  }
}

void QmBulletDialog::OnFontChange() {
  UpdateData(TRUE);
  choice = 1;
  const std::vector<std::string>& names = BulletFontNames();
  if (font_index >= 0 && static_cast<size_t>(font_index) < names.size()) {
    BulletFontPrepare(world_, block_, 1);
    BulletFontRename(world_ ? world_->owner : nullptr, names[static_cast<size_t>(font_index)].c_str());
  }
  UpdateData(FALSE);
}

int32_t BulletFormatDialog(DocWorld* world) {
  DocRecord* doc = world ? world->owner : nullptr;
  if (!doc) return 1;
  TimerHold hold(doc);
  BulletData* block = nullptr;
  if (const int32_t got = BulletDataGet(world, &block)) return got;
  {
    QmBulletDialog dialog(world, block);
    dialog.choice = block->own_font;
    dialog.character = std::string(block->text, strnlen(block->text, 1));
    dialog.font_index = 0;
    const std::vector<std::string>& names = BulletFontNames();
    if (block->own_font == 1) {
      auto it = std::find(names.begin(), names.end(), std::string(block->font_name));
      dialog.font_index = it == names.end() ? 0 : static_cast<int>(it - names.begin());
    }
    if (dialog.DoModal() == IDOK) {
      block->own_font = dialog.choice;
      std::memset(block->text, 0, sizeof block->text);
      if (!dialog.character.empty()) block->text[0] = dialog.character[0];
      const bool entry = dialog.font_index >= 0 && static_cast<size_t>(dialog.font_index) < names.size();
      if (!entry) {
        block->own_font = 0;
        block->font_name[0] = '\0';
        BulletFontPrepare(world, block, 0);
      } else if (block->own_font == 1) {
        const std::string& name = names[static_cast<size_t>(dialog.font_index)];
        std::snprintf(block->font_name, sizeof block->font_name, "%.31s", name.c_str());
        BulletFontPrepare(world, block, 1);
        BulletFontRename(doc, name.c_str());
      } else {
        BulletFontPrepare(world, block, 0);
        block->font_name[0] = '\0';
      }
      BulletDataSet(world, block);
      BulletDataApply(world, block);
    } else {
      BulletFontPrepare(world, block, 0);
      DropWorking(doc);
    }
  }
  BulletDataFree(world, block);
  return 0;
}

int32_t BulletFormatCommandMsgFunc(void* self, int32_t message, void* pointer, intptr_t value) {
  auto* world = static_cast<DocWorld*>(self);
  if (message == KROMsgEvent) return TextCommandState(world, pointer, value);
  if (message != KROMsgCommandExecute) return 0;
  return BulletFormatDialog(world);
}

}  // namespace scrivane
