// The subset of the MFC class library the engine is written against.
#pragma once
#include "platform/mfc/wintypes.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/exceptions.h"
#include "platform/mfc/file.h"
#include "platform/mfc/archive.h"
#include "platform/mfc/collections.h"

class CObject {
public:
    virtual ~CObject() = default;
    virtual void Serialize(CArchive&) {}
};
