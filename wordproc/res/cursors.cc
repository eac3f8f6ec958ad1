// The program's own cursor pictures (resources 104, 106, 107 and 196-198):
// 32 x 32, ' ' clear, 'X' black, 'O' white. Pictures of our own.
#include "wordproc/res/cursors.h"

namespace scrivane::res {
namespace {

// An arrow with its tip in the top-left pixel and a small empty box below its tail. The arrow ends
// in row 16 and the box fills columns 9 to 20 of rows 18 to 26, so a clear row keeps them apart.
// The bound of 32 rejects a surplus row at compile time, but not a missing one, which would become
// a null pointer, nor a row of the wrong width.
constexpr const char* k104[32] = {
    "X                               ", "XX                              ",
    "XOX                             ", "XOOX                            ",
    "XOOOX                           ", "XOOOOX                          ",
    "XOOOOOX                         ", "XOOOOOOX                        ",
    "XOOOOOOOX                       ", "XOOOOOOOOX                      ",
    "XOOOOOXXXXX                     ", "XOOXOOX                         ",
    "XOX XOOX                        ", "XX  XOOX                        ",
    "X    XOOX                       ", "     XOOX                       ",
    "      XX                        ", "                                ",
    "         XXXXXXXXXXXX           ", "         XOOOOOOOOOOX           ",
    "         XOOOOOOOOOOX           ", "         XOOOOOOOOOOX           ",
    "         XOOOOOOOOOOX           ", "         XOOOOOOOOOOX           ",
    "         XOOOOOOOOOOX           ", "         XOOOOOOOOOOX           ",
    "         XXXXXXXXXXXX           ", "                                ",
    "                                ", "                                ",
    "                                ", "                                ",
};

// A barred ring centred on column 15, row 15: it spans rows 3 to 27 and, in its widest row,
// columns 3 to 27. White pixels line both edges of the black ring so that it stands out on a dark
// ground, and the inside stays clear. The bar is three pixels wide and shifts one column right per
// row, for example columns 14 to 16 in row 15 and 15 to 17 in row 16.
constexpr const char* k106[32] = {
    "                                ", "                                ",
    "                                ", "               O                ",
    "           OOOOXOOOO            ", "         OOXXXXXXXXXOO          ",
    "        OXXXXXXXXXXXXXO         ", "       OXXXXOOOOOOOXXXXO        ",
    "      OXXXOO       OOXXXO       ", "     OXXXXX         OOXXXO      ",
    "     OXXOXXX         OOXXO      ", "    OXXXO XXX         OXXXO     ",
    "    OXXO   XXX         OXXO     ", "    OXXO    XXX        OXXO     ",
    "    OXXO     XXX       OXXO     ", "   OXXXO      XXX      OXXXO    ",
    "    OXXO       XXX     OXXO     ", "    OXXO        XXX    OXXO     ",
    "    OXXO         XXX   OXXO     ", "    OXXXO         XXX OXXXO     ",
    "     OXXOO         XXXOXXO      ", "     OXXXOO         XXXXXO      ",
    "      OXXXOO       OOXXXO       ", "       OXXXXOOOOOOOXXXXO        ",
    "        OXXXXXXXXXXXXXO         ", "         OOXXXXXXXXXOO          ",
    "           OOOOXOOOO            ", "               O                ",
    "                                ", "                                ",
    "                                ", "                                ",
};

// The arrow and box of k104 with a plus sign inside the box, so the two pictures differ in rows 20
// to 24 alone. The plus is centred on column 15, row 22. A change to the arrow or the box has to
// be made in both arrays, or the picture will jump when one cursor replaces the other.
constexpr const char* k107[32] = {
    "X                               ", "XX                              ",
    "XOX                             ", "XOOX                            ",
    "XOOOX                           ", "XOOOOX                          ",
    "XOOOOOX                         ", "XOOOOOOX                        ",
    "XOOOOOOOX                       ", "XOOOOOOOOX                      ",
    "XOOOOOXXXXX                     ", "XOOXOOX                         ",
    "XOX XOOX                        ", "XX  XOOX                        ",
    "X    XOOX                       ", "     XOOX                       ",
    "      XX                        ", "                                ",
    "         XXXXXXXXXXXX           ", "         XOOOOOOOOOOX           ",
    "         XOOOOOXOOOOX           ", "         XOOOOOXOOOOX           ",
    "         XOOOXXXXXOOX           ", "         XOOOOOXOOOOX           ",
    "         XOOOOOXOOOOX           ", "         XOOOOOOOOOOX           ",
    "         XXXXXXXXXXXX           ", "                                ",
    "                                ", "                                ",
    "                                ", "                                ",
};

// A white square in a black frame, with four arms that reach out from it. The figure covers
// columns and rows 8 to 22, so its centre is column 15, row 15, the same point that kPictures
// gives. The frame takes 12 to 18 each way and leaves a white field of 5 by 5 pixels.
constexpr const char* k196[32] = {
    "                                ", "                                ",
    "                                ", "                                ",
    "                                ", "                                ",
    "                                ", "                                ",
    "               X                ", "               X                ",
    "               X                ", "               X                ",
    "            XXXXXXX             ", "            XOOOOOX             ",
    "            XOOOOOX             ", "        XXXXXOOOOOXXXXX         ",
    "            XOOOOOX             ", "            XOOOOOX             ",
    "            XXXXXXX             ", "               X                ",
    "               X                ", "               X                ",
    "               X                ", "                                ",
    "                                ", "                                ",
    "                                ", "                                ",
    "                                ", "                                ",
    "                                ", "                                ",
};

// A text beam with an empty box at its right. The stem stands in column 4 from row 2 to row 19,
// and the box takes columns 9 to 20 of rows 4 to 10.
constexpr const char* k197[32] = {
    "                                ", "                                ",
    "  XXXXX                         ", "    X                           ",
    "    X    XXXXXXXXXXXX           ", "    X    XOOOOOOOOOOX           ",
    "    X    XOOOOOOOOOOX           ", "    X    XOOOOOOOOOOX           ",
    "    X    XOOOOOOOOOOX           ", "    X    XOOOOOOOOOOX           ",
    "    X    XXXXXXXXXXXX           ", "    X                           ",
    "    X                           ", "    X                           ",
    "    X                           ", "    X                           ",
    "    X                           ", "    X                           ",
    "    X                           ", "  XXXXX                         ",
    "                                ", "                                ",
    "                                ", "                                ",
    "                                ", "                                ",
    "                                ", "                                ",
    "                                ", "                                ",
    "                                ", "                                ",
};

// The same beam as k197, but the box is solid black: rows 5 to 9 are filled in, which is the whole
// difference between the two states.
constexpr const char* k198[32] = {
    "                                ", "                                ",
    "  XXXXX                         ", "    X                           ",
    "    X    XXXXXXXXXXXX           ", "    X    XXXXXXXXXXXX           ",
    "    X    XXXXXXXXXXXX           ", "    X    XXXXXXXXXXXX           ",
    "    X    XXXXXXXXXXXX           ", "    X    XXXXXXXXXXXX           ",
    "    X    XXXXXXXXXXXX           ", "    X                           ",
    "    X                           ", "    X                           ",
    "    X                           ", "    X                           ",
    "    X                           ", "    X                           ",
    "    X                           ", "  XXXXX                         ",
    "                                ", "                                ",
    "                                ", "                                ",
    "                                ", "                                ",
    "                                ", "                                ",
    "                                ", "                                ",
    "                                ", "                                ",
};

// Ties each resource number to its rows and to the column and row of the point it aims with. That
// point must follow the picture: the arrows use their tip at 0, 0, the ring and the square their
// centre at 15, 15, and the beams column 4, which is the stem, at row 10, about halfway down. The
// numbers have to agree with the kCursorResource constants in tool_commands.h.
constexpr kro::ui::CursorPicture kPictures[] = {
    {104, k104, 0, 0},   {106, k106, 15, 15}, {107, k107, 0, 0},
    {196, k196, 15, 15}, {197, k197, 4, 10},  {198, k198, 4, 10},
};

}  // namespace

// Writes through count without a check, so it must not be null. The number comes from the size of
// the table and follows when an entry is added.
const kro::ui::CursorPicture* CursorPictures(int* count) {
  *count = static_cast<int>(sizeof kPictures / sizeof kPictures[0]);
  // The table is constant and has static storage: the pointer stays valid for the whole run and
  // the caller must not free it.
  return kPictures;
}

}  // namespace scrivane::res
