// Accelerator tables: keys that become commands before a window sees them.
#pragma once
#include "platform/x11/winuser.h"

typedef struct HACCEL__* HACCEL;

enum : BYTE { FVIRTKEY = 0x01, FNOINVERT = 0x02, FSHIFT = 0x04, FCONTROL = 0x08, FALT = 0x10 };

// A key (a virtual key with FVIRTKEY, else a character) and the command it gives.
struct ACCEL {
    BYTE fVirt;
    WORD key;
    WORD cmd;
};

HACCEL CreateAcceleratorTable(const ACCEL* entries, int count);
BOOL DestroyAcceleratorTable(HACCEL table);
// An "ACCELERATORS" resource: text, one entry a line: key, command id[, VIRTKEY][, SHIFT]
// [, CONTROL][, ALT]. The key is a quoted character ("C"), a virtual key number, or one of
// VK_BACK, VK_TAB, VK_RETURN, VK_ESCAPE, VK_SPACE, VK_INSERT, VK_DELETE, VK_HOME, VK_END,
// VK_PRIOR, VK_NEXT, VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN, VK_F1 to VK_F24. Null when the resource
// is missing or a line cannot be read. The table lives until the process ends.
HACCEL LoadAccelerators(HINSTANCE instance, LPCTSTR name);
// A key message (WM_KEYDOWN, WM_SYSKEYDOWN, or WM_CHAR for character entries) that matches an
// entry is sent to the window as WM_COMMAND with the command id and notification code 1, and
// TRUE comes back: the message is not to be dispatched.
int TranslateAccelerator(HWND window, HACCEL table, LPMSG msg);
