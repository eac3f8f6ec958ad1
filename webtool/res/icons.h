// The programs' icons as XPM images (16 x 16).
#ifndef WEBTOOL_RES_ICONS_H_
#define WEBTOOL_RES_ICONS_H_

namespace webtool::res {

// The first string gives width, height, number of colours and characters per pixel: 16, 16, 3 and
// 1. Three colour lines and sixteen rows of sixteen characters must follow, 20 strings in all. No
// end mark closes the array, so a reader relies on these numbers.
inline const char* const kServerIcon[] = {
    "16 16 3 1",        ". c None",         "# c #1f4e8c",      "o c #8fc3f0",      "................",
    ".....######.....", "...##oooooo##...", "..#oo#oooo#oo#..", ".#ooo#oooo#ooo#.", ".#oo#oooooo#oo#.",
    "#############oo#", "#oo#oooooooo#oo#", "#oo#oooooooo#oo#", "#############oo#", ".#oo#oooooo#oo#.",
    ".#ooo#oooo#ooo#.", "..#oo#oooo#oo#..", "...##oooooo##...", ".....######.....", "................",
};

// A fourth colour, '*', makes this 21 strings: the header, four colours and sixteen rows. Adding a
// colour means raising the third header number too, or its line would be read as pixels.
inline const char* const kJobsIcon[] = {
    "16 16 4 1",        ". c None",         "# c #404040",      "o c #ffffff",      "* c #2e8b3a",
    "................", "..#########.....", "..#ooooooo##....", "..#ooooooo#o#...", "..#ooooooo####..",
    "..#oooooooooo#..", "..#oo######oo#..", "..#oooooooooo#..", "..#oo######o*#..", "..#ooooooooo**..",
    "..#oo#####*****.", "..#ooooooooo**..", "..#oooooooooo*..", "..############..", "................",
    "................",
};

}  // namespace webtool::res

#endif  // WEBTOOL_RES_ICONS_H_
