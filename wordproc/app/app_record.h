// The program's one application record (wordproc/doc/app_record.h holds the
// record itself).
#ifndef WORDPROC_APP_APP_RECORD_H_
#define WORDPROC_APP_APP_RECORD_H_

#include "wordproc/doc/app_record.h"

// The program's record (the program sets it up; tests make their own).
AppRecord* TheAppRecord();

#endif  // WORDPROC_APP_APP_RECORD_H_
