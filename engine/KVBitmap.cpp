// The bitmap holder and the image helpers.
#include "engine/KVBitmap.h"

#include <cstring>
#include <sys/stat.h>

#include "platform/gdiplus/gdiplus.h"
#include "platform/mfc/file.h"
#include "platform/mfc/filefind.h"
#include "platform/win/msgsink.h"

namespace kvbitmap {

namespace {
// Moves pictures between files, memory and GDI+ bitmaps, and holds one picture with its size.
// Reading goes from ReadImageFile, which checks the length, to DecodeImage, which works through a
// memory stream; LoadBitmap then keeps a copy and frees the decoded source. Writing takes two
// steps: EncodeImage fills a byte vector and WriteImageFile stores it. Failures come back as null
// or false, and a returned bitmap belongs to the caller.
bool IsBitmap(Gdiplus::Bitmap* image) { return image && image->GetWidth() > 0 && image->GetHeight() > 0; }

// The encoder of a MIME type; false when none is installed.
bool FindEncoder(const char* mime, CLSID* clsid) {
    UINT count = 0, size = 0;
    if (Gdiplus::GetImageEncodersSize(&count, &size) != Gdiplus::Ok || count == 0 || size == 0) return false;
    // The size is in bytes and exceeds count times the record size, because the strings the
    // records point to lie in the same buffer. MimeType is therefore valid just while this vector
    // lives, and the CLSID is copied out.
    std::vector<BYTE> buffer(size);
    auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    if (Gdiplus::GetImageEncoders(count, size, codecs) != Gdiplus::Ok) return false;
    const std::wstring wanted(mime, mime + std::strlen(mime));
    for (UINT i = 0; i < count; ++i) {
        if (codecs[i].MimeType && wanted == codecs[i].MimeType) {
            *clsid = codecs[i].Clsid;
            return true;
        }
    }
    return false;
}

bool EncodeAs(Gdiplus::Image* image, const char* mime, std::vector<BYTE>* out) {
    CLSID clsid;
    if (!FindEncoder(mime, &clsid)) return false;
    IStream* stream = SHCreateMemStream(nullptr, 0);
    if (!stream) return false;
    // An encoder that reports success but writes no bytes counts as failed, which lets EncodeImage
    // try PNG.
    const bool ok = image->Save(stream, &clsid) == Gdiplus::Ok && stream->GetSize() > 0;
    if (ok) out->assign(stream->GetData(), stream->GetData() + size_t(stream->GetSize()));
    stream->Release();
    return ok;
}
}  // namespace

bool FileExists(const CString& path) {
    struct stat64 st;
    return !path.IsEmpty() && stat64(path.GetString(), &st) == 0 && !S_ISDIR(st.st_mode);
}

Gdiplus::Bitmap* DecodeImage(const BYTE* data, size_t size) {
    if (!data || size == 0) return nullptr;
    IStream* stream = SHCreateMemStream(data, UINT(size));
    if (!stream) return nullptr;
    auto* image = new Gdiplus::Bitmap(stream);
    stream->Release();
    // A GDI+ constructor does not return an error, so a failed decode is recognised by its zero
    // size.
    if (IsBitmap(image)) return image;
    delete image;
    return nullptr;
}

Gdiplus::Bitmap* ReadImageFile(const CString& path, CString* why) {
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::typeBinary)) {
        if (why) why->Format("the file %s cannot be opened", path.GetString());
        return nullptr;
    }
    const ULONGLONG length = file.GetLength();
    // The check comes before the buffer is allocated and keeps the length within a UINT for the
    // read: the limit is 64 * 1,048,576 = 67,108,864 bytes.
    if (length == 0 || length > kMaxImageFileBytes) {
        if (why) why->Format("the file %s is %s", path.GetString(), length ? "too large for an image" : "empty");
        return nullptr;
    }
    std::vector<BYTE> bytes(static_cast<size_t>(length));
    const UINT read = file.Read(bytes.data(), UINT(bytes.size()));
    file.Close();
    // A short read is treated like a bad picture, so a partly read file is not decoded.
    Gdiplus::Bitmap* image = read == bytes.size() ? DecodeImage(bytes.data(), bytes.size()) : nullptr;
    if (!image && why) why->Format("the file %s holds no image that can be read", path.GetString());
    return image;
}

bool EncodeImage(Gdiplus::Image* image, const char* mime, std::vector<BYTE>* out) {
    out->clear();
    if (!image || image->GetWidth() == 0 || image->GetHeight() == 0) return false;
    // If "image/gif" fails, the same image is tried as PNG and the result is still true; the
    // caller is not told that the format changed.
    return EncodeAs(image, mime, out) || (std::strcmp(mime, "image/png") != 0 && EncodeAs(image, "image/png", out));
}

bool WriteImageFile(const CString& path, const std::vector<BYTE>& bytes) {
    CFile file;
    // modeCreate empties an existing file on opening, so after a failed write the former content
    // is gone.
    if (path.IsEmpty() || !file.Open(path, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary)) return false;
    try {
        file.Write(bytes.data(), UINT(bytes.size()));
        file.Close();
    } catch (CException* e) {
        e->Delete();
        return false;
    }
    return true;
}

CString EncoderMime(const CString& text) {
    static const char* const kKnown[] = {"bmp", "jpeg", "gif", "tiff", "png"};
    for (const char* known : kKnown)
        if (text == known) return CString("image/") + known;
    return "image/png";
}

Gdiplus::Bitmap* CopyImage(Gdiplus::Bitmap* image, bool keepFormat) {
    if (!IsBitmap(image)) return nullptr;
    Gdiplus::Bitmap* copy = image->Clone(0, 0, INT(image->GetWidth()), INT(image->GetHeight()),
                                         keepFormat ? image->GetPixelFormat() : Gdiplus::PixelFormat32bppPARGB);
    if (IsBitmap(copy)) return copy;
    delete copy;
    return nullptr;
}

}  // namespace kvbitmap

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
    // A missing file leaves the present bitmap and size alone, whereas a file that exists but
    // cannot be decoded ends with no bitmap.
    if (!exists) return;
    delete m_pBitmap;
    m_pBitmap = nullptr;
    m_width = m_height = 0;
    CString why;
    Gdiplus::Bitmap* source = kvbitmap::ReadImageFile(m_fileName, &why);
    // A picture that did not decode, or a copy that could not be made, has no pixels.
    m_pBitmap = kvbitmap::CopyImage(source, true);
    delete source;
    if (!m_pBitmap) {
        CString text = "CKVBitmap::LoadBitmap> m_pBitmap=NULL";
        // The reason is empty when decoding worked but the copy failed, because ReadImageFile
        // fills it just for its own failures.
        if (!why.IsEmpty()) text += "\n" + why;
        AfxMessageBox(text, MB_OK);
        return;
    }
    m_width = int(m_pBitmap->GetWidth());
    m_height = int(m_pBitmap->GetHeight());
}
