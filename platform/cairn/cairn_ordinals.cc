/*
 * Builds one table of numbered calls and finds functions in it by number. Two constant lists feed
 * it: kOrdinals, written out row by row, and kUnsupported, generated from cairn_unsupported.inc,
 * which is included twice, first to declare the functions and then to make their rows. AllOrdinals
 * merges the two on first use, and both exported functions read that one result: one hands it out
 * whole, the other searches it by halves. The search depends on the order, so a new row in either
 * list must go at its place by ordinal.
 */
#include "platform/cairn/cairn_ordinals.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "platform/cairn/kcairn.h"

// The calls that answer CAIRN_ERR_NOT_SUPPORTED (cairn_unsupported.cc). They
// take no arguments of their own, whatever their callers pass.
#define CAIRN_UNSUPPORTED(ordinal, name) extern "C" CAIRN_API CairnStatus name();
#include "platform/cairn/cairn_unsupported.inc"
#undef CAIRN_UNSUPPORTED

namespace {

// The calls this core carries out, sorted by ordinal.
const CairnOrdinal kOrdinals[] = {
    {114, "CairnLockTake", reinterpret_cast<void*>(&CairnLockTake)},
    {115, "CairnLockRelease", reinterpret_cast<void*>(&CairnLockRelease)},
    {118, "CairnLockCreate", reinterpret_cast<void*>(&CairnLockCreate)},
    {131, "CairnFileSeek", reinterpret_cast<void*>(&CairnFileSeek)},
    {132, "CairnFileTell", reinterpret_cast<void*>(&CairnFileTell)},
    {133, "CairnFileOpen", reinterpret_cast<void*>(&CairnFileOpen)},
    {135, "CairnFileClose", reinterpret_cast<void*>(&CairnFileClose)},
    {138, "CairnFileWrite", reinterpret_cast<void*>(&CairnFileWrite)},
    {139, "CairnFileRead", reinterpret_cast<void*>(&CairnFileRead)},
    {140, "CairnMemAlloc", reinterpret_cast<void*>(&CairnMemAlloc)},
    {142, "CairnMemRealloc", reinterpret_cast<void*>(&CairnMemRealloc)},
    {143, "CairnMemFree", reinterpret_cast<void*>(&CairnMemFree)},
    {155, "CairnPathNormalize", reinterpret_cast<void*>(&CairnPathNormalize)},
    {157, "CairnPathExists", reinterpret_cast<void*>(&CairnPathExists)},
    {169, "CairnPathExtension", reinterpret_cast<void*>(&CairnPathExtension)},
    {178, "CairnFileDelete", reinterpret_cast<void*>(&CairnFileDelete)},
    {182, "CairnMemLock", reinterpret_cast<void*>(&CairnMemLock)},
    {183, "CairnMemUnlock", reinterpret_cast<void*>(&CairnMemUnlock)},
    {185, "CairnPathJoin", reinterpret_cast<void*>(&CairnPathJoin)},
    {193, "CairnMemFill", reinterpret_cast<void*>(&CairnMemFill)},
    {194, "CairnMemCopy", reinterpret_cast<void*>(&CairnMemCopy)},
    {223, "CairnTextToTime", reinterpret_cast<void*>(&CairnTextToTime)},
    {224, "CairnTimeToText", reinterpret_cast<void*>(&CairnTimeToText)},
    {232, "CairnTimeCompare", reinterpret_cast<void*>(&CairnTimeCompare)},
    {235, "CairnLogPrintf", reinterpret_cast<void*>(&CairnLogPrintf)},
    {236, "CairnTextFormat", reinterpret_cast<void*>(&CairnTextFormat)},
    {275, "CairnTimerMilliseconds", reinterpret_cast<void*>(&CairnTimerMilliseconds)},
    {284, "CairnTimeIsConstant", reinterpret_cast<void*>(&CairnTimeIsConstant)},
    {320, "CairnIdTableCreate", reinterpret_cast<void*>(&CairnIdTableCreate)},
    {321, "CairnIdTableInsert", reinterpret_cast<void*>(&CairnIdTableInsert)},
    {323, "CairnIdTableNext", reinterpret_cast<void*>(&CairnIdTableNext)},
    {324, "CairnIdTableCount", reinterpret_cast<void*>(&CairnIdTableCount)},
    {325, "CairnIdTableIsMember", reinterpret_cast<void*>(&CairnIdTableIsMember)},
    {373, "CairnPathSearch", reinterpret_cast<void*>(&CairnPathSearch)},
    {376, "CairnLibraryLoad", reinterpret_cast<void*>(&CairnLibraryLoad)},
    {391, "CairnTextConvert", reinterpret_cast<void*>(&CairnTextConvert)},
    {392, "CairnTextCompareNoCase", reinterpret_cast<void*>(&CairnTextCompareNoCase)},
    {393, "CairnHookGet", reinterpret_cast<void*>(&CairnHookGet)},
    {408, "CairnEnvGetNumber", reinterpret_cast<void*>(&CairnEnvGetNumber)},
    {409, "CairnEnvGeneration", reinterpret_cast<void*>(&CairnEnvGeneration)},
    {416, "CairnEnvGetText", reinterpret_cast<void*>(&CairnEnvGetText)},
    {435, "CairnStructRead", reinterpret_cast<void*>(&CairnStructRead)},
    {436, "CairnStructConvert", reinterpret_cast<void*>(&CairnStructConvert)},
    {441, "CairnCharSetCurrent", reinterpret_cast<void*>(&CairnCharSetCurrent)},
    {448, "CairnTimeWord1", reinterpret_cast<void*>(&CairnTimeWord1)},
    {449, "CairnTimeWord0", reinterpret_cast<void*>(&CairnTimeWord0)},
    {450, "CairnTimeFromWords", reinterpret_cast<void*>(&CairnTimeFromWords)},
    {451, "CairnTimeConstant", reinterpret_cast<void*>(&CairnTimeConstant)},
    {453, "CairnFileCreate", reinterpret_cast<void*>(&CairnFileCreate)},
    {525, "CairnCharNext", reinterpret_cast<void*>(&CairnCharNext)},
    {533, "CairnCharIsPunct", reinterpret_cast<void*>(&CairnCharIsPunct)},
    {546, "CairnCharSize", reinterpret_cast<void*>(&CairnCharSize)},
    {549, "CairnCharPrev", reinterpret_cast<void*>(&CairnCharPrev)},
    {586, "CairnDataDirGet", reinterpret_cast<void*>(&CairnDataDirGet)},
    {627, "CairnPathRemoveTree", reinterpret_cast<void*>(&CairnPathRemoveTree)},
    {632, "CairnTextBufferCreate", reinterpret_cast<void*>(&CairnTextBufferCreate)},
    {633, "CairnTextBufferFinish", reinterpret_cast<void*>(&CairnTextBufferFinish)},
    {634, "CairnTextBufferAppend", reinterpret_cast<void*>(&CairnTextBufferAppend)},
    {689, "CairnInterruptCheck", reinterpret_cast<void*>(&CairnInterruptCheck)},
    {707, "CairnMessageLoad", reinterpret_cast<void*>(&CairnMessageLoad)},
    {708, "CairnIntlGet", reinterpret_cast<void*>(&CairnIntlGet)},
    {726, "CairnPlatformKind", reinterpret_cast<void*>(&CairnPlatformKind)},
    {758, "CairnBitmapDecodeRow", reinterpret_cast<void*>(&CairnBitmapDecodeRow)},
    {861, "CairnIdTableFree", reinterpret_cast<void*>(&CairnIdTableFree)},
    {940, "CairnPathFileName", reinterpret_cast<void*>(&CairnPathFileName)},
    {969, "CairnId8Word1", reinterpret_cast<void*>(&CairnId8Word1)},
    {2001, "STODbClose", reinterpret_cast<void*>(&STODbClose)},
    {2002, "STODbCreate", reinterpret_cast<void*>(&STODbCreate)},
    {2004, "STODbItemDefTable", reinterpret_cast<void*>(&STODbItemDefTable)},
    {2005, "STODbOpen", reinterpret_cast<void*>(&STODbOpen)},
    {2006, "STOItemAppend", reinterpret_cast<void*>(&STOItemAppend)},
    {2008, "STONoteClose", reinterpret_cast<void*>(&STONoteClose)},
    {2009, "STONoteCreate", reinterpret_cast<void*>(&STONoteCreate)},
    {2010, "STONoteDelete", reinterpret_cast<void*>(&STONoteDelete)},
    {2011, "STONoteOpen", reinterpret_cast<void*>(&STONoteOpen)},
    {2013, "STONoteUpdate", reinterpret_cast<void*>(&STONoteUpdate)},
    {2015, "STODbModifiedTime", reinterpret_cast<void*>(&STODbModifiedTime)},
    {2019, "STODbIDGet", reinterpret_cast<void*>(&STODbIDGet)},
    {2020, "STODbModeGet", reinterpret_cast<void*>(&STODbModeGet)},
    {2026, "STOItemDelete", reinterpret_cast<void*>(&STOItemDelete)},
    {2038, "STODbPathGet", reinterpret_cast<void*>(&STODbPathGet)},
    {2039, "STODbDelete", reinterpret_cast<void*>(&STODbDelete)},
    {2040, "STOFormulaCompile", reinterpret_cast<void*>(&STOFormulaCompile)},
    {2045, "STOFormulaDecompile", reinterpret_cast<void*>(&STOFormulaDecompile)},
    {2050, "STONoteGetInfo", reinterpret_cast<void*>(&STONoteGetInfo)},
    {2051, "STONoteSetInfo", reinterpret_cast<void*>(&STONoteSetInfo)},
    {2062, "STOItemInfo", reinterpret_cast<void*>(&STOItemInfo)},
    {2072, "STONoteAttachFile", reinterpret_cast<void*>(&STONoteAttachFile)},
    {2073, "STONoteExtractFile", reinterpret_cast<void*>(&STONoteExtractFile)},
    {2074, "STONoteDetachFile", reinterpret_cast<void*>(&STONoteDetachFile)},
    {2084, "CairnDbIsCatalog", reinterpret_cast<void*>(&CairnDbIsCatalog)},
    {2085, "STODbGetNoteInfo", reinterpret_cast<void*>(&STODbGetNoteInfo)},
    {2088, "STODbReplicaInfoGet", reinterpret_cast<void*>(&STODbReplicaInfoGet)},
    {2089, "STODbReplicaInfoSet", reinterpret_cast<void*>(&STODbReplicaInfoSet)},
    {2118, "STODbGetModifiedNoteTable", reinterpret_cast<void*>(&STODbGetModifiedNoteTable)},
    {2164, "STOItemInfoNext", reinterpret_cast<void*>(&STOItemInfoNext)},
    {2168, "CairnCompositeFileEnum", reinterpret_cast<void*>(&CairnCompositeFileEnum)},
    {2177, "STOItemGetText", reinterpret_cast<void*>(&STOItemGetText)},
    {2178, "STOItemGetTextListEntries", reinterpret_cast<void*>(&STOItemGetTextListEntries)},
    {2179, "STOItemGetTextListEntry", reinterpret_cast<void*>(&STOItemGetTextListEntry)},
    {2180, "STOItemGetTime", reinterpret_cast<void*>(&STOItemGetTime)},
    {2181, "STOItemGetNumber", reinterpret_cast<void*>(&STOItemGetNumber)},
    {2183, "STOItemSetText", reinterpret_cast<void*>(&STOItemSetText)},
    {2184, "STOItemSetTime", reinterpret_cast<void*>(&STOItemSetTime)},
    {2185, "STOItemSetNumber", reinterpret_cast<void*>(&STOItemSetNumber)},
    {2186, "STOItemCreateTextList", reinterpret_cast<void*>(&STOItemCreateTextList)},
    {2187, "STOItemAppendTextList", reinterpret_cast<void*>(&STOItemAppendTextList)},
    {2194, "STOItemQuery", reinterpret_cast<void*>(&STOItemQuery)},
    {2201, "CairnDbFullTextControl", reinterpret_cast<void*>(&CairnDbFullTextControl)},
    {2236, "CairnDbListWalk", reinterpret_cast<void*>(&CairnDbListWalk)},
    {2258, "EnumCompositeBuffer", reinterpret_cast<void*>(&EnumCompositeBuffer)},
    {2266, "STODbCompact", reinterpret_cast<void*>(&STODbCompact)},
    {2303, "STODbGetNoteInfoByUNID", reinterpret_cast<void*>(&STODbGetNoteInfoByUNID)},
    {2305, "STONoteOpenByUNID", reinterpret_cast<void*>(&STONoteOpenByUNID)},
    {2579, "CairnDbListCreate", reinterpret_cast<void*>(&CairnDbListCreate)},
    {2638, "STODbPathGet", reinterpret_cast<void*>(&STODbPathGet)},
    {2800, "CairnSearchRelease", reinterpret_cast<void*>(&CairnSearchRelease)},
    {2831, "CairnRefineIsMember", reinterpret_cast<void*>(&CairnRefineIsMember)},
    {2845, "CairnRefineTakeTable", reinterpret_cast<void*>(&CairnRefineTakeTable)},
    {3032, "CairnLogEvent", reinterpret_cast<void*>(&CairnLogEvent)},
    {3503, "CairnNoteReaderRun", reinterpret_cast<void*>(&CairnNoteReaderRun)},
    {3504, "CairnItemNameIsValid", reinterpret_cast<void*>(&CairnItemNameIsValid)},
    {3514, "CairnItemDefLookup", reinterpret_cast<void*>(&CairnItemDefLookup)},
    {3517, "CairnWordBreak", reinterpret_cast<void*>(&CairnWordBreak)},
    {3518, "CairnWordBreakerReset", reinterpret_cast<void*>(&CairnWordBreakerReset)},
    {5001, "CairnEnvSet", reinterpret_cast<void*>(&CairnEnvSet)},
    {5002, "CairnLogSetSink", reinterpret_cast<void*>(&CairnLogSetSink)},
    {5003, "CairnHookSet", reinterpret_cast<void*>(&CairnHookSet)},
    {5004, "CairnInterruptSet", reinterpret_cast<void*>(&CairnInterruptSet)},
    {5005, "CairnMemSize", reinterpret_cast<void*>(&CairnMemSize)},
    {5006, "CairnIdTableDelete", reinterpret_cast<void*>(&CairnIdTableDelete)},
    {5007, "CairnTextBufferDiscard", reinterpret_cast<void*>(&CairnTextBufferDiscard)},
    {5008, "CairnTimeNow", reinterpret_cast<void*>(&CairnTimeNow)},
    {5009, "CairnTimeFromParts", reinterpret_cast<void*>(&CairnTimeFromParts)},
    {5010, "CairnTimeToParts", reinterpret_cast<void*>(&CairnTimeToParts)},
    {5011, "CairnTimeAdjust", reinterpret_cast<void*>(&CairnTimeAdjust)},
    {5012, "CairnLibraryFileName", reinterpret_cast<void*>(&CairnLibraryFileName)},
    {5013, "CairnPathInDataDir", reinterpret_cast<void*>(&CairnPathInDataDir)},
    {5014, "CairnItemDefEntry", reinterpret_cast<void*>(&CairnItemDefEntry)},
    {5015, "CairnItemDefCount", reinterpret_cast<void*>(&CairnItemDefCount)},
    {5016, "CairnRecordHeadWrite", reinterpret_cast<void*>(&CairnRecordHeadWrite)},
    {5017, "CairnOrdinalTable", reinterpret_cast<void*>(&CairnOrdinalTable)},
    {5018, "CairnOrdinalLookup", reinterpret_cast<void*>(&CairnOrdinalLookup)},
    {5019, "CairnFileRename", reinterpret_cast<void*>(&CairnFileRename)},
    {5020, "STODbScanNotes", reinterpret_cast<void*>(&STODbScanNotes)},
    {5021, "STONoteLocateByUnid", reinterpret_cast<void*>(&STONoteLocateByUnid)},
    {5022, "STONoteStoreReplica", reinterpret_cast<void*>(&STONoteStoreReplica)},
    {5040, "CairnRefineCreate", reinterpret_cast<void*>(&CairnRefineCreate)},
    {5041, "CairnRefineFree", reinterpret_cast<void*>(&CairnRefineFree)},
    {5042, "CairnRefineCount", reinterpret_cast<void*>(&CairnRefineCount)},
    {5043, "CairnRefineEntry", reinterpret_cast<void*>(&CairnRefineEntry)},
    {5044, "CairnSearchStateNew", reinterpret_cast<void*>(&CairnSearchStateNew)},
};

// The calls this core names but does not carry out, sorted by ordinal.
const CairnOrdinal kUnsupported[] = {
#define CAIRN_UNSUPPORTED(ordinal, name) {ordinal, #name, reinterpret_cast<void*>(&name)},
#include "platform/cairn/cairn_unsupported.inc"
#undef CAIRN_UNSUPPORTED
};

using Table = std::array<CairnOrdinal, std::size(kOrdinals) + std::size(kUnsupported)>;

// Both lists in one, sorted by ordinal; made on first use.
const Table& AllOrdinals() {
  // The lambda runs once, when control first reaches this declaration. C++ makes other threads
  // that arrive meanwhile wait until it has finished, so callers need no lock and no set-up call,
  // and nobody sees a half-merged table. The array has static storage, which lets the functions
  // below give out pointers into it.
  static const Table table = [] {
    // std::merge writes through an iterator and does not make room, so the destination must have
    // its full length beforehand. Table takes that length from both lists at compile time, so a
    // row added to either one enlarges it and no count has to be kept in step by hand.
    Table merged{};
    // Only ordinals decide the order; names and function addresses play no part. The test must
    // stay strict: with <=, two rows of equal ordinal would each count as before the other, which
    // std::merge does not allow.
    auto by_ordinal = [](const CairnOrdinal& a, const CairnOrdinal& b) { return a.ordinal < b.ordinal; };
    // Both inputs must already ascend, because std::merge compares just the front rows of the two
    // lists and takes the smaller; it does not sort. With 114, 118, 115 in one list, 115 would
    // come out after 118 and the binary search could miss it. On a tie the row of the first list
    // goes first, so with kOrdinals as the first argument an ordinal present in both lists finds
    // the call that is carried out. Swapping the arguments would reverse that.
    std::merge(std::begin(kOrdinals), std::end(kOrdinals), std::begin(kUnsupported), std::end(kUnsupported),
               merged.begin(), by_ordinal);
    return merged;
  }();
  // A reference, so callers share the one array; returning Table by value would leave
  // CairnOrdinalTable with a pointer into a copy that dies when the call ends.
  return table;
}

}  // namespace

// Gives out the merged rows as a plain pointer and length, those of the unsupported calls
// included, so a row here does not mean that the call does its work. Rows can share a name: 2038
// and 2638 both lead to STODbPathGet, so a search by name may meet more than one ordinal. The
// array is static and must not be freed.
const CairnOrdinal* CairnOrdinalTable(uint32_t* count) {
  const Table& table = AllOrdinals();
  // A null count is accepted and gets nothing, but the caller then has no way to find the end, as
  // no marker follows the last row. The cast loses nothing: ordinals are 16 bits wide, so even a
  // row for each possible number would make just 65536.
  if (count) *count = static_cast<uint32_t>(table.size());
  return table.data();
}

// Halves the sorted table instead of walking it. The address comes back as void*, which carries no
// signature, so the caller must cast it to the exact type of the function before calling it. A
// non-null answer says only that the ordinal has a row; the function may be one from kUnsupported,
// so its returned status still matters.
void* CairnOrdinalLookup(uint16_t ordinal) {
  const Table& table = AllOrdinals();
  // lower_bound gives the first row whose ordinal is not less than the one asked for. Asked for
  // 115, it passes over the rows below 115 and stops at CairnLockRelease. The comparison takes a
  // row and a bare number, in that order, so no dummy CairnOrdinal has to be built. Of two rows
  // with one ordinal it stops at the first, which is what gives the order of the merge its effect.
  auto it = std::lower_bound(table.begin(), table.end(), ordinal,
                             [](const CairnOrdinal& o, uint16_t n) { return o.ordinal < n; });
  // The row found may be a larger one, so its ordinal has to be tested for equality. For a number
  // that falls in a gap, the search stops at the next row up, and without the test the caller
  // would get a function with other parameters. Above the last ordinal the search gives end(),
  // which must be tested first, since it cannot be dereferenced.
  return it != table.end() && it->ordinal == ordinal ? it->function : nullptr;
}
