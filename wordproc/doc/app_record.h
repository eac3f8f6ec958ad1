// The application record: the open documents' records, the program folder,
// the preference block every new document copies, the two text scraps, the
// three folder texts of the settings, the record and layout the modeless
// find, replace and insert dialogs work on, and the private clipboard format.
// The program keeps one, zeroed at the start of its start-up
// (TheAppRecord, wordproc/app/app_record.h).
#ifndef WORDPROC_DOC_APP_RECORD_H_
#define WORDPROC_DOC_APP_RECORD_H_

#include <cstdint>

#include "core/slist.h"
#include "wordproc/doc/doc_record.h"
#include "wordproc/text/text_story.h"

// Room of the record's folder and file texts: 255 characters and a zero.
inline constexpr int kAppPathSize = 256;

// A node of the open-documents list.
typedef struct AppDocNode {
  SListNode node;
  DocRecord* record;
} AppDocNode;

typedef struct AppRecord {
  SList documents;  // AppDocNode, in creation order
  char program_folder[kAppPathSize];
  uint16_t prefs_state;  // cleared by PrefsTouch
  AppPrefs prefs;
  TextScrap scraps[2];
  char documents_folder[kAppPathSize];  // "Documents"
  char clipart_folder[kAppPathSize];    // "ClipArt"
  char organiser_file[kAppPathSize];    // "Organiser"
  DocRecord* dialog_record;             // what the modeless dialogs work on
  PageLayout* dialog_layout;
  uint32_t clip_format;           // "ScrivaneClip"
  int32_t name_above_address;     // "NameAboveAddress"
  uint8_t last_horizontal_ruler;  // the ruler toggle's last choice
  uint8_t last_vertical_ruler;
  DocRecord* active_document;  // the document of the last activated view
  PageLayout* active_layout;
  void* zoom_dialog;               // the open Zoom Custom window, or null
  PageLayout* zoom_dialog_layout;  // the layout whose focus flag it holds
  int32_t zoom_dialog_focus;       // that flag before it opened
  void* insert_dialog;             // the open Insert window, or null
  void* address_dialog;            // the open Insert Organiser Address window, or null
  void* merge_field_dialogs[4];    // the open merge-field lists, by kind
} AppRecord;

#endif  // WORDPROC_DOC_APP_RECORD_H_
