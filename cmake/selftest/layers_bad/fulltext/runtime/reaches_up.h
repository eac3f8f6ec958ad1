// A runtime file that reaches up into the query layer: the layer check refuses it.
#include "fulltext/query/parser.h"
