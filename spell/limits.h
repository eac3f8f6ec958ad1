// Numbers the spelling library fixes, in one place.
#ifndef SPELL_LIMITS_H_
#define SPELL_LIMITS_H_

namespace qmspell {

inline constexpr int kLanguageCount = 16;         // language codes 1-16
inline constexpr int kSearchPathSize = 32;        // entries of the search path
inline constexpr int kBlockSize = 1024;           // bytes of a dictionary block
inline constexpr int kCacheSlots = 100;           // slots of the block cache
inline constexpr int kMaxFoldedOutput = 64;       // largest output size of QMSPELL_doflags
inline constexpr int kMaxWord = 64;               // work buffers for one word
inline constexpr int kDisplayMax = 200;           // bytes QMSPELL_undoflags may write, its zero included
inline constexpr int kCoreMaxLength = 15;         // longest word of a core lexicon
inline constexpr int kUserWordMax = 63;           // longest word a user dictionary takes
inline constexpr int kLexiconHeaderOffset = 256;  // header within the lexicon's first block
inline constexpr int kLexiconVersion = 1536;
inline constexpr int kLexiconSections = 7;   // section offset bytes of a data block
inline constexpr int kPlacesPerBlock = 512;  // word numbers: block index * 512 + place
inline constexpr int kUserDictVersion = 6;
inline constexpr int kUserDictOldVersion = 5;
inline constexpr int kUserDictWork = 1096;    // work area of a leaf insertion
inline constexpr int kUserDictSplitAt = 512;  // ordinary split point
inline constexpr unsigned kUserDictNoLink = 65535;
inline constexpr int kPhonVersion = 1;
inline constexpr int kCoreVersion = 0;

// Search path source kinds.
inline constexpr int kSourceCache = 1;
inline constexpr int kSourceCore = 2;
inline constexpr int kSourceLexicon = 4;
inline constexpr int kSourceUserDict = 8;

// Usage bits of a search path entry.
inline constexpr int kUseSuggest = 1;
inline constexpr int kUseVerify = 2;
inline constexpr int kUseVeto = 8;

// Block cache request bits.
inline constexpr int kBlockRead = 32;    // read the block from the file
inline constexpr int kBlockChange = 16;  // the caller will change it (dirty)
inline constexpr int kBlockPriorityMask = 15;
inline constexpr int kPriorityUserDict = 0;
inline constexpr int kPriorityLexicon = 2;
inline constexpr int kPriorityEmpty = 127;

// Letter codes that every language data file gives the same meaning.
inline constexpr int kCodeTypedForm = 4;  // pair (8, 11): the raw typed form follows
inline constexpr int kCodeDouble = 5;     // pair (9, 11): the previous letter doubled

}  // namespace qmspell

#endif  // SPELL_LIMITS_H_
