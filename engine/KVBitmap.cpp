// The bitmap holder: loading a picture file pixel by pixel.
#include "engine/KVBitmap.h"
#include "platform/gdiplus/gdiplus.h"
#include "platform/gdiplus/textcodec.h"
#include "platform/mfc/filefind.h"
#include "platform/win/msgsink.h"

CKVBitmap::CKVBitmap(const CString& fileName) : m_fileName(fileName) { LoadBitmap(nullptr); }

CKVBitmap::CKVBitmap(Gdiplus::Bitmap* image) : m_pBitmap(image) {
    if (m_pBitmap) {
        m_width = int(m_pBitmap->GetWidth());
        m_height = int(m_pBitmap->GetHeight());
    }
}

CKVBitmap::~CKVBitmap() {
    delete m_pBitmap;
    m_pBitmap = nullptr;
}

void CKVBitmap::LoadBitmap(CWnd*) {
    CFileFind find;
    const bool exists = !m_fileName.IsEmpty() && find.FindFile(m_fileName);
    find.Close();
    if (!exists) return;
    delete m_pBitmap;
    m_pBitmap = nullptr;
    const std::wstring path = kv::AnsiToWide(m_fileName.GetString(), m_fileName.GetLength());
    Gdiplus::Bitmap source(path.c_str());
    m_width = int(source.GetWidth());
    m_height = int(source.GetHeight());
    auto* made = new Gdiplus::Bitmap(m_width, m_height, Gdiplus::PixelFormat32bppARGB);
    // A picture that did not decode, or a bitmap that could not be made, has no pixels.
    if (m_width <= 0 || m_height <= 0 || made->GetWidth() != UINT(m_width) || made->GetHeight() != UINT(m_height)) {
        delete made;
        AfxMessageBox("CKVBitmap::LoadBitmap> m_pBitmap=NULL", MB_OK);
        return;
    }
    m_pBitmap = made;
    for (int x = 0; x < m_width; x++) {
        for (int y = 0; y < m_height; y++) {
            Gdiplus::Color c;
            if (source.GetPixel(x, y, &c) != Gdiplus::Ok) c = Gdiplus::Color(0xff000000);
            m_pBitmap->SetPixel(x, y, c);
        }
    }
}
