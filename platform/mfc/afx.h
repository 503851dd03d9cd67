// The subset of the MFC class library the engine is written against.
#pragma once
#include <memory>

#include "platform/base/wintypes.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/numbers.h"
#include "platform/mfc/exceptions.h"
#include "platform/mfc/file.h"
#include "platform/mfc/stdiofile.h"
#include "platform/mfc/filefind.h"
#include "platform/mfc/archive.h"
#include "platform/mfc/collections.h"

class CObject {
public:
    virtual ~CObject() = default;
    virtual void Serialize(CArchive&) {}
};

class CCmdTarget : public CObject {};

// Worker threads: CWinThread and AfxBeginThread. A worker runs its function once and
// ends; it takes no lock of its own: code it runs takes the locks it needs.
typedef UINT (*AFX_THREADPROC)(LPVOID);

enum : int {
    THREAD_PRIORITY_LOWEST = -2, THREAD_PRIORITY_BELOW_NORMAL = -1, THREAD_PRIORITY_NORMAL = 0,
    THREAD_PRIORITY_ABOVE_NORMAL = 1, THREAD_PRIORITY_HIGHEST = 2
};
const DWORD CREATE_SUSPENDED = 0x00000004;

namespace kv {
struct ThreadState;
}

class CWinThread : public CCmdTarget {
public:
    CWinThread() = default;
    CWinThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam) : m_pfnThreadProc(pfnThreadProc), m_pThreadParams(pParam) {}
    // A thread still running goes on without its object.
    ~CWinThread() override;
    CWinThread(const CWinThread&) = delete;
    CWinThread& operator=(const CWinThread&) = delete;

    // Starts the thread (held until ResumeThread with CREATE_SUSPENDED). The stack size is
    // the system's when 0. False when the system has no thread to give.
    bool CreateThread(DWORD dwCreateFlags = 0, UINT nStackSize = 0);
    // Lets a suspended thread run; answers the former suspend count (1, then 0).
    DWORD ResumeThread();

    // Not in MFC's interface (where one waits on the thread's handle): waits at most `ms`
    // milliseconds (INFINITE: without limit) for the thread function to return; true once
    // it has. Only for an object the thread does not delete (m_bAutoDelete false).
    bool WaitForExit(DWORD ms);
    // The thread function's result once it has returned.
    bool GetExitCode(DWORD* code) const;

    // When true (the default), the object deletes itself as the thread function returns:
    // then only the thread may use it after ResumeThread, or after a start not suspended.
    bool m_bAutoDelete = true;
    DWORD m_nThreadID = 0;
    AFX_THREADPROC m_pfnThreadProc = nullptr;
    LPVOID m_pThreadParams = nullptr;

private:
    std::shared_ptr<kv::ThreadState> m_state;
};

// Starts `pfnThreadProc(pParam)` on a new thread. The priority and the security
// attributes are not used. Null when the thread cannot be started.
CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam, int nPriority = THREAD_PRIORITY_NORMAL,
                           UINT nStackSize = 0, DWORD dwCreateFlags = 0, void* lpSecurityAttrs = nullptr);

// The application object's base; the library's own application object adds its data.
class CWinApp : public CWinThread {
public:
    explicit CWinApp(const char* appName = nullptr) : m_pszAppName(appName) {}
    const char* m_pszAppName;
};
