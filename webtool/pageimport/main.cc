// pageimport: the bookmark importer, a console program.
#include <cstdio>

#include "webtool/pageimport/importer.h"

int main() { return pageimport::pageimport_main(stdin, stdout); }
