// The writing tools' place in the program: the shell's services they call
// (error reporting, signals, status texts, questions, the program folder
// and preferences), the text engine's hooks for checking as one types and
// for hyphenation, and what a document opens and closes of them.
#ifndef WORDPROC_APP_WRITING_TOOLS_H_
#define WORDPROC_APP_WRITING_TOOLS_H_

#include "wordproc/doc/doc_record.h"

struct TextServices;

namespace scrivane {

// Installs the shell's calls and the line breaker's hyphenator; fills the
// text engine's writing-tool hooks in services.
void WritingToolsInstall(TextServices* services);
void WritingToolsRemove();
// A document's view was made: its hyphenation data, its lexicons (checking
// as one types) and its AutoCorrect reference, by its settings.
void WritingToolsDocumentOpened(DocRecord* doc);
// The document goes: everything it holds of the writing tools is closed.
void WritingToolsDocumentClosed(DocRecord* doc);

}  // namespace scrivane

#endif  // WORDPROC_APP_WRITING_TOOLS_H_
