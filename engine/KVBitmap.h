// The holder of the Bitmap component's picture: one bitmap, its size and, when it came from a
// file, the file's name. Consumers get it through R2L_GetKVBitmap and must accept a holder
// without a bitmap.
//
// Also the image helpers the bitmap components share: image files read and written with checked
// sizes, images encoded to and decoded from memory. Images come from designs and from files a
// design names: they are untrusted. A file larger than kMaxImageFileBytes is not read, and the
// codecs refuse pictures beyond their own limits.
#pragma once
#include <vector>
#include "engine/ValueTypes.h"
#include "platform/gdiplus/gdiplus.h"

class CKVBitmap : public CObject {
public:
    // Stores the name, then loads the file (nothing happens when it does not exist).
    explicit CKVBitmap(const CString& fileName);
    // Takes ownership of the image; the size is read from it.
    explicit CKVBitmap(Gdiplus::Bitmap* image);
    ~CKVBitmap() override;
    CKVBitmap(const CKVBitmap&) = delete;
    CKVBitmap& operator=(const CKVBitmap&) = delete;

    // Reads the named file into a new bitmap of the same size and pixels; the window would give
    // a compatible device and may be null. A file that cannot be read or decoded leaves the
    // holder without a bitmap and tells the user.
    void LoadBitmap(CWnd* window);

    int m_width = 0;
    int m_height = 0;
    CString m_fileName;
    Gdiplus::Bitmap* m_pBitmap = nullptr;  // owned
};

namespace kvbitmap {

// Image files larger than this are not read.
const ULONGLONG kMaxImageFileBytes = 64u << 20;

// A file (not a folder) of that name exists.
bool FileExists(const CString& path);
// Decodes an image held in memory; null when the bytes hold no image the codecs accept.
Gdiplus::Bitmap* DecodeImage(const BYTE* data, size_t size);
// Reads and decodes an image file; null when it cannot, with the reason in *why.
Gdiplus::Bitmap* ReadImageFile(const CString& path, CString* why);
// Encodes the image as a whole image file of the MIME type ("image/png", ...); an unknown
// type or an encoder that fails falls back to PNG. False when nothing could be encoded.
bool EncodeImage(Gdiplus::Image* image, const char* mime, std::vector<BYTE>* out);
// Writes an encoded image to a file; false when the file cannot be written.
bool WriteImageFile(const CString& path, const std::vector<BYTE>& bytes);
// The MIME type an encoder input's text selects: "image/" + text for bmp, jpeg, gif, tiff
// and png (exact, case-sensitive), else "image/png".
CString EncoderMime(const CString& text);
// A copy of the whole image in 32-bit premultiplied ARGB (or in the image's own format);
// null for a null or failed image.
Gdiplus::Bitmap* CopyImage(Gdiplus::Bitmap* image, bool keepFormat = false);

}  // namespace kvbitmap
