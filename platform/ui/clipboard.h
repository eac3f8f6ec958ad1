// The clipboard and the movable memory blocks it carries.
//
// A program opens the clipboard, empties it (becoming its owner), sets data
// by format and closes it; closing publishes the content to the desktop (the
// X clipboard on wx, a process-wide store headless). CF_TEXT is Windows-1252
// text ending in NUL, converted to UTF-8 at the desktop. A registered format
// set with a null handle is announced and never rendered: on the desktop it is
// a marker that names this process, so IsClipboardFormatAvailable finds it
// only while the clipboard still holds what this process put there. Text from
// other programs is cut at kMaxClipboardText bytes and is only ever data.
// Only on the GUI thread.
#ifndef PLATFORM_UI_CLIPBOARD_H_
#define PLATFORM_UI_CLIPBOARD_H_

#include <cstddef>

#include "platform/win/win32.h"

namespace kro::ui {

typedef HANDLE HGLOBAL;

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GMEM_DDESHARE = 0x2000;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

// A block of `dwBytes` bytes (zeroed with GMEM_ZEROINIT); null when it cannot
// be allocated. The caller frees it unless it hands it to SetClipboardData.
HGLOBAL GlobalAlloc(UINT uFlags, size_t dwBytes);
// The block's bytes; counted, so every lock needs its unlock. Null for a null handle.
LPVOID GlobalLock(HGLOBAL hMem);
BOOL GlobalUnlock(HGLOBAL hMem);  // TRUE while still locked
size_t GlobalSize(HGLOBAL hMem);
HGLOBAL GlobalFree(HGLOBAL hMem);  // null on success

constexpr UINT CF_TEXT = 1;
// The most bytes of text taken from the desktop clipboard (16 MB).
constexpr size_t kMaxClipboardText = 16u << 20;

// A format number for a name (the same name, without case, gives the same
// number for the process), from 0xC000 up; 0 for an empty name.
UINT RegisterClipboardFormatA(LPCSTR lpszFormat);
BOOL OpenClipboard(HWND hWndNewOwner);
BOOL CloseClipboard();
BOOL EmptyClipboard();
// Sets `uFormat` to the block (the clipboard takes it over) or, with a null
// handle, announces the format without data. Needs the clipboard open and
// emptied by this process. Returns the handle (non-null for an announcement), null on failure.
HANDLE SetClipboardData(UINT uFormat, HANDLE hMem);
BOOL IsClipboardFormatAvailable(UINT format);
// The data of `uFormat` with the clipboard open: a block the clipboard owns
// (valid until the clipboard is emptied or closed). Null when the format is
// not there or is only announced.
HANDLE GetClipboardData(UINT uFormat);

}  // namespace kro::ui

#endif  // PLATFORM_UI_CLIPBOARD_H_
