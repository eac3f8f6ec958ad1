// Windows of their own: registered window classes whose window procedure
// handles every message (a custom control), and plain CWnd objects given a
// toolkit window of their own (a pop-up such as a splash picture, or a child
// control). Each such window paints into a surface of its client size:
// WM_PAINT draws there through BeginPaint, and the toolkit shows the
// surface. Headless, nothing paints by itself: UpdateWindow paints what is
// invalid, and tests read the surface.
//
// Every call but InvalidateRect belongs on the GUI thread. InvalidateRect
// from another thread is carried over to the GUI thread (a window that is
// gone by then is left alone).
#ifndef PLATFORM_UI_WINDOW_CLASS_H_
#define PLATFORM_UI_WINDOW_CLASS_H_

#include <string>

#include "platform/gdi/bitmap.h"
#include "platform/gdi/dc.h"
#include "platform/ui/dialog.h"

namespace kro::ui {

constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_SETFONT = 0x0030;
constexpr UINT WM_NCCREATE = 0x0081;
constexpr UINT WM_NCLBUTTONDOWN = 0x00A1;
constexpr UINT WM_NCRBUTTONDOWN = 0x00A4;
constexpr UINT WM_NCMBUTTONDOWN = 0x00A7;
constexpr UINT WM_MBUTTONDOWN = 0x0207;

constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;

// Class style: the window keeps one device context of its own.
constexpr UINT CS_OWNDC = 0x0020;

struct WNDCLASS {
  UINT style = 0;
  WNDPROC lpfnWndProc = nullptr;
  int cbClsExtra = 0;
  int cbWndExtra = 0;
  HINSTANCE hInstance = nullptr;
  HANDLE hIcon = nullptr;
  HANDLE hCursor = nullptr;
  HANDLE hbrBackground = nullptr;
  LPCSTR lpszMenuName = nullptr;
  LPCSTR lpszClassName = nullptr;
};

// What WM_NCCREATE and WM_CREATE carry in their long parameter.
struct CREATESTRUCT {
  LPVOID lpCreateParams = nullptr;
  HINSTANCE hInstance = nullptr;
  HANDLE hMenu = nullptr;
  HWND hwndParent = nullptr;
  int cy = 0;
  int cx = 0;
  int y = 0;
  int x = 0;
  LONG style = 0;
  LPCSTR lpszName = nullptr;
  LPCSTR lpszClass = nullptr;
  DWORD dwExStyle = 0;
};

struct PAINTSTRUCT {
  gdi::Dc* hdc = nullptr;
  BOOL fErase = FALSE;
  RECT rcPaint;
};

// Registers a window class by its name; 0 when the name is empty, there is
// no window procedure or the name is taken. UnregisterClass fails while a
// window of the class exists.
ATOM RegisterClass(const WNDCLASS* wc);
BOOL UnregisterClass(LPCSTR name, HINSTANCE instance);

// A window of a registered class: WM_NCCREATE (0 fails the creation), then
// WM_CREATE (-1 fails it, after WM_DESTROY and WM_NCDESTROY). Null on
// failure or for an unknown class. The window lives until DestroyWindow.
HWND CreateWindowEx(DWORD ex_style, LPCSTR class_name, LPCSTR name, DWORD style, int x, int y, int width,
                    int height, HWND parent, UINT id, HINSTANCE instance, LPVOID param);
// Gives `wnd` a window of its own (its messages go to its message map):
// WM_CREATE, where -1 fails the creation. `wnd` stays the caller's.
BOOL CreateWindowFor(CWnd* wnd, DWORD ex_style, LPCSTR name, DWORD style, int x, int y, int width, int height,
                     HWND parent, UINT id);
// WM_DESTROY, then WM_NCDESTROY, then the window is gone; a class window's
// object is deleted, a CreateWindowFor object is left to its owner.
BOOL DestroyWindow(HWND hWnd);
BOOL IsWindow(HWND hWnd);

// The default handling of a message: WM_NCCREATE TRUE; WM_SETTEXT keeps the
// text; WM_PAINT validates the window; anything else 0.
LRESULT DefWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// Painting. BeginPaint gives the context WM_PAINT draws with (the surface,
// or what PaintWindow hands over) and validates the window.
gdi::Dc* BeginPaint(HWND hWnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* ps);
// From any thread: marks the window for the next paint.
BOOL InvalidateRect(HWND hWnd, const RECT* rect, BOOL erase);
// Paints now when the window is invalid.
BOOL UpdateWindow(HWND hWnd);
// Sends WM_PAINT to any window (a dialog too) with `dc` as its paint context.
void PaintWindow(HWND hWnd, gdi::Dc* dc);
// The window's own context on its surface (null for another window). The
// window owns it.
gdi::Dc* GetDC(HWND hWnd);
inline int ReleaseDC(HWND, gdi::Dc*) { return 1; }
BOOL GetClientRect(HWND hWnd, RECT* rect);
// Centres a pop-up over its parent (or the screen).
BOOL CenterWindow(HWND hWnd);

// For tests: what the window's last paint left, the number of times it was
// invalidated, and whether it is waiting for a paint.
const gdi::Bitmap* WindowSurface(HWND hWnd);
int WindowInvalidations(HWND hWnd);
bool WindowInvalid(HWND hWnd);
// Where a pop-up sits on the screen (after CenterWindow).
POINT WindowPosition(HWND hWnd);

}  // namespace kro::ui

#endif  // PLATFORM_UI_WINDOW_CLASS_H_
