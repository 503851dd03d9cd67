// The holder of the Bitmap component's picture: one bitmap, its size and, when it came from a
// file, the file's name. Consumers get it through R2L_GetKVBitmap and must accept a holder
// without a bitmap.
#pragma once
#include "engine/ValueTypes.h"

class CKVBitmap : public CObject {
public:
    // Stores the name, then loads the file (nothing happens when it does not exist).
    explicit CKVBitmap(const CString& fileName);
    // Takes ownership of the image; the size is read from it.
    explicit CKVBitmap(Gdiplus::Bitmap* image);
    ~CKVBitmap() override;
    CKVBitmap(const CKVBitmap&) = delete;
    CKVBitmap& operator=(const CKVBitmap&) = delete;

    // Reads the named file into a new bitmap of the same size, pixel by pixel (a pixel that
    // cannot be read becomes opaque black); the window would give a compatible device and
    // may be null.
    void LoadBitmap(CWnd* window);

    int m_width = 0;
    int m_height = 0;
    CString m_fileName;
    Gdiplus::Bitmap* m_pBitmap = nullptr;  // owned
};
