// The program's own cursors (resources 104 drag content, 106 not allowed,
// 107 drag copy, 196 special spot of an edited object, 197 fast format, 198
// fast format with a picked-up format) as pictures for the GUI layer.
#ifndef WORDPROC_RES_CURSORS_H_
#define WORDPROC_RES_CURSORS_H_

#include "platform/ui/input.h"

namespace scrivane::res {

// The pictures; *count receives their number.
const kro::ui::CursorPicture* CursorPictures(int* count);

}  // namespace scrivane::res

#endif  // WORDPROC_RES_CURSORS_H_
