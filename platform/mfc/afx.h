// The subset of the MFC class library the engine is written against.
#pragma once
#include "platform/base/wintypes.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/numbers.h"
#include "platform/mfc/exceptions.h"
#include "platform/mfc/file.h"
#include "platform/mfc/archive.h"
#include "platform/mfc/collections.h"

class CObject {
public:
    virtual ~CObject() = default;
    virtual void Serialize(CArchive&) {}
};

class CCmdTarget : public CObject {};
class CWinThread : public CCmdTarget {};
// The application object's base; the library's own application object adds its data.
class CWinApp : public CWinThread {
public:
    explicit CWinApp(const char* appName = nullptr) : m_pszAppName(appName) {}
    const char* m_pszAppName;
};
