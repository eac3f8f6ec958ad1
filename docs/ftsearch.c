/* Indexes a small database with the full-text provider and searches it,
   through the platform's high-level API.
     gcc -I. docs/ftsearch.c -Lbuild/bin -lkvapi45 -Wl,-rpath,$PWD/build/bin -o build/ftsearch
     CAIRN_DATA_DIR=$(mktemp -d) build/ftsearch 'cedar & !fjord'  */
#include <stdio.h>

#include "platform/cairn/kvapi45.h"

int main(int argc, char** argv) {
  const char* texts[] = {"amber birch cedar", "birch delta", "cedar ember fjord", "delta heron"};
  const char* query = argc > 1 ? argv[1] : "cedar";
  KVHANDLE db = 0, doc = 0, ix = 0;
  uint32_t note = 0;
  int32_t score = 0;
  char subject[100] = "", error[256] = "";

  KVInit(KV_VERSION, 0, 0, 0);
  KVDatabaseCreate("Local", "notes.sto", "Notes", NULL, NULL, NULL, 0, 0);
  KVDatabaseOpen("Local", "notes.sto", 0, &db);
  for (int i = 0; i < 4; i++) {  /* one document per text, its item "Subject" */
    KVDocumentCreate(db, 0, &doc);
    KVItemPut(doc, "Subject", 0, 0, KV_TYPE_TEXT, texts[i], 0);
    KVDocumentSave(doc, 0);
    KVDocumentClose(doc, 0);
  }
  /* The platform loads libkftq.so and indexes the database with it. */
  if (KVDatabaseCreateFTIndex(db, 0, 0, 0) != KV_OK || KVIndexOpen(db, &ix) != KV_OK ||
      KVIndexSearch(ix, "SELECT @All", 0, 0) != KV_OK ||  /* a view of every document */
      KVIndexFTSearch(ix, query, 0, KV_FT_SORT_RELEVANCE, 0) != KV_OK) {
    KVErrorFetch(0, sizeof error, error);
    fprintf(stderr, "ftsearch: %s\n", error);
    return 1;
  }
  /* The view now lists the hits, best first, each with its score. */
  KVIndexSetViewPosition(ix, "0");
  while (KVIndexNavigate(ix, KV_NAV_NEXT, 0, &note, NULL) == KV_OK) {
    KVIndexGetProperty(ix, KV_IXPROP_SCORE, &score);
    KVDocumentOpen(db, note, 0, &doc);
    KVItemFetch(doc, "Subject", sizeof subject, NULL, NULL, subject);
    printf("%3d  %s\n", score, subject);
    KVDocumentClose(doc, 0);
  }
  KVTerm(1);
  return 0;
}
