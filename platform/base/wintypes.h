// Basic Windows-style scalar types (i386 sizes): the lowest platform layer, which the
// drawing layer, the MFC subset and the Windows services all build on.
#pragma once
#include <cstdint>
#include <cstddef>

typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
#if defined(__x86_64__)
// The platform layers also build for x86-64 (the sanitizer and fuzzing builds in tools/), where
// the 32-bit types stay 32 bits and the pointer-sized ones follow the pointer.
typedef unsigned int DWORD;
typedef unsigned int UINT;
typedef int LONG;
typedef unsigned int ULONG;
#else
typedef unsigned long DWORD;  // 32 bits on i386
typedef unsigned int UINT;
typedef long LONG;
typedef unsigned long ULONG;
#endif
typedef char CHAR;
typedef char TCHAR;
typedef const char* LPCSTR;
typedef const char* LPCTSTR;
typedef char* LPSTR;
typedef char* LPTSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
#if defined(__x86_64__)
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef uintptr_t ULONG_PTR;
#else
typedef int INT_PTR;
typedef unsigned int UINT_PTR;
typedef long LONG_PTR;
typedef unsigned long DWORD_PTR;
typedef unsigned long ULONG_PTR;
#endif
typedef uint64_t ULONGLONG;
typedef int64_t LONGLONG;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef MAX_PATH
#define MAX_PATH 260
#endif

const DWORD INFINITE = 0xFFFFFFFF;  // a wait without limit

static_assert(sizeof(DWORD) == 4 && sizeof(LONG) == 4, "Windows' 32-bit types");
