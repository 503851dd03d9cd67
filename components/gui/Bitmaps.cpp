// The bitmap components and the bitmap records.
#include "components/gui/Bitmaps.h"

#include <algorithm>
#include <cmath>

#include "components/gui/GuiCommon_p.h"
#include "engine/AppSettings.h"
#include "platform/win/msgsink.h"

using namespace kvgui;

namespace {

// Loads, stores, converts, draws and saves GDI+ bitmaps for the components of a design. A
// component that keeps a picture makes its own by copying, decoding or drawing, and gives it to
// Hold or Store, which delete the one before it and own the new one. Its outputs are then fired,
// and the R2L getters answer with pointers to what is held, so such a pointer lasts only until the
// next replacement. The kvbitmap functions put pictures into the archive as encoded bytes behind a
// length and read them back with that length checked.
float DefaultZoom() {
    const float z = GetAppSettings()->m_fDefaultZoom;
    // A zoom of zero or less is replaced, because Bitmap Draw divides by this value.
    return z > 0 ? z : 8.0f;
}

// A size a bitmap may have: both sides from 1 up to the codecs' limits.
bool SizeOk(double width, double height) {
    // The product is taken in doubles, where large sides cannot overflow an int. 8192 by 8192 is
    // exactly 67108864 and passes; 10000 by 10000 is refused although each side is allowed. A NaN
    // fails the first comparison and is refused too.
    return width >= 1 && height >= 1 && width <= 32767 && height <= 32767 && width * height <= 67108864.0;
}

void Complain(CInstBase* c, const char* what) {
    CString name, text;
    c->GetName(&name);
    text.Format("%s: %s", name.GetString(), what);
    AfxMessageBox(text, MB_OK);
}

// The plain bitmap of an input, or else the picture of the holder there.
Gdiplus::Bitmap* AnyBitmap(CInstBase* c, int in, int id) {
    // The result is borrowed from the input: the callers here draw or measure it and do not delete
    // it.
    if (Gdiplus::Bitmap* image = c->GetInput(in)->R2L_GetBitmap(id)) return image;
    CKVBitmap* holder = c->GetInput(in)->R2L_GetKVBitmap(id);
    return holder ? holder->m_pBitmap : nullptr;
}

// Reads a u32 length and that many bytes, checked against what the archive holds.
std::vector<BYTE> ReadBlock(CArchive& ar) {
    DWORD length = 0;
    ar >> length;
    // Checked before the vector is made, so a damaged length cannot ask for gigabytes of memory.
    if (ULONGLONG(length) > ar.BytesLeft()) AfxThrowArchiveException(CArchiveException::endOfFile);
    std::vector<BYTE> bytes(length);
    if (length) ar.ReadExact(bytes.data(), length);
    return bytes;
}

// The caller owns the result. Empty bytes mean that no picture was stored and give null silently;
// bytes that cannot be decoded are reported and also give null, so the rest of the design still
// loads.
Gdiplus::Bitmap* DecodeStored(const std::vector<BYTE>& bytes) {
    if (bytes.empty()) return nullptr;
    Gdiplus::Bitmap* image = kvbitmap::DecodeImage(bytes.data(), bytes.size());
    if (!image) AfxMessageBox("A bitmap stored in the design cannot be read; it is left out.", MB_OK);
    return image;
}

CString EncoderOf(CInstBase* c, int in) { return InString(c, in, c->NextId()); }

}  // namespace

// ================================================================ records

namespace kvbitmap {

// The record is one byte 0 for no picture, or a byte 1, a u32 length and the encoded bytes: 500
// bytes take 505. The encoder text "none" stores just the 0, so the picture is gone after loading.
void WriteSingle(CArchive& ar, Gdiplus::Bitmap* image, const CString& encoder) {
    std::vector<BYTE> bytes;
    if (image && encoder != "none") EncodeImage(image, EncoderMime(encoder), &bytes);
    ar << BYTE(bytes.empty() ? 0 : 1);
    if (bytes.empty()) return;
    ar << DWORD(bytes.size());
    ar.Write(bytes.data(), UINT(bytes.size()));
}

Gdiplus::Bitmap* ReadSingle(CArchive& ar) {
    BYTE present = 0;
    ar >> present;
    if (!present) return nullptr;
    return DecodeStored(ReadBlock(ar));
}

void WriteArray(CArchive& ar, const CBitmapVector& images, CInstBase* owner, int encoderInput) {
    ar << DWORD(images.size());
    // An empty slot is written as a single 0 byte, which keeps the pictures behind it at their
    // indexes. The encoder is asked for again with each picture.
    for (Gdiplus::Bitmap* image : images) WriteSingle(ar, image, EncoderOf(owner, encoderInput));
}

void ReadArray(CArchive& ar, CBitmapVector* images) {
    DWORD count = 0;
    ar >> count;
    // Every slot takes a byte at least.
    if (count > DWORD(kMaxSlots) || ULONGLONG(count) > ar.BytesLeft())
        AfxThrowArchiveException(CArchiveException::badIndex);
    // Null results are pushed as well, so the indexes match those saved. The pictures are
    // appended; a caller that wants only the stored ones clears the vector first, as LoadData
    // does.
    for (DWORD i = 0; i < count; ++i) images->push_back(ReadSingle(ar));
}

// Unlike WriteSingle, this record has no leading flag byte: a length of 0 stands for no picture.
// The two forms need their own readers, ReadPng and ReadSingle.
void WritePng(CArchive& ar, Gdiplus::Bitmap* image) {
    std::vector<BYTE> bytes;
    if (image) EncodeImage(image, "image/png", &bytes);
    ar << DWORD(bytes.size());
    if (!bytes.empty()) ar.Write(bytes.data(), UINT(bytes.size()));
}

Gdiplus::Bitmap* ReadPng(CArchive& ar) { return DecodeStored(ReadBlock(ar)); }

}  // namespace kvbitmap

// ================================================================ the bases

CInstBitmapOwner::~CInstBitmapOwner() { delete m_pBitmap; }

Gdiplus::Bitmap* CInstBitmapOwner::R2L_GetBitmap(int, int out) { return ConnIndex(out) == 0 ? m_pBitmap : nullptr; }

// Takes ownership of the image; null just empties the component. Handing in the picture already
// held must change nothing, since deleting it would leave m_pBitmap dangling.
void CInstBitmapOwner::Hold(Gdiplus::Bitmap* image) {
    if (image == m_pBitmap) return;
    delete m_pBitmap;
    m_pBitmap = image;
}

CInstBitmapArrayBase::~CInstBitmapArrayBase() { Clear(); }

CBitmapVector* CInstBitmapArrayBase::R2L_GetBitmapArray(int, int out) {
    return ConnIndex(out) == 0 ? &m_bitmaps : nullptr;
}

// Owns the image from the call on, even when the index is refused, so a caller must not delete it
// afterwards. Storing at index 5 in an array of two grows it to six slots, with 2 to 4 null. A
// null image empties its slot.
bool CInstBitmapArrayBase::Store(int index, Gdiplus::Bitmap* image) {
    if (index < 0 || index >= kvbitmap::kMaxSlots) {
        delete image;
        return false;
    }
    if (size_t(index) >= m_bitmaps.size()) m_bitmaps.resize(size_t(index) + 1, nullptr);
    delete m_bitmaps[size_t(index)];
    m_bitmaps[size_t(index)] = image;
    return true;
}

void CInstBitmapArrayBase::Clear() {
    for (Gdiplus::Bitmap* image : m_bitmaps) delete image;
    m_bitmaps.clear();
}

// The encoder's name comes from input 3, so a component built on this base has to keep it there.
void CInstBitmapArrayBase::SaveData(CArchive& ar) { kvbitmap::WriteArray(ar, m_bitmaps, this, 3); }

void CInstBitmapArrayBase::LoadData(CArchive& ar, short) {
    Clear();
    kvbitmap::ReadArray(ar, &m_bitmaps);
}

// ================================================================ Bitmap

CInstBitmap::~CInstBitmap() { delete m_pHolder; }

CString* CInstBitmap::GetName(CString* result) { return Put(result, "Bitmap"); }

void CInstBitmap::L2R_TriggerId(int id, int in) {
    if (ConnIndex(in) != 1) return;
    const CString path = InString(this, 0, id);
    // Deleting the holder ends the pointers that the getters gave out earlier. When the file does
    // not exist the component stays empty and nothing fires.
    delete m_pHolder;
    m_pHolder = nullptr;
    if (!kvbitmap::FileExists(path)) return;
    m_pHolder = new CKVBitmap(path);
    for (int out = 0; out < 3; ++out) Fire(this, out);
}

Gdiplus::Bitmap* CInstBitmap::R2L_GetBitmap(int, int out) {
    return ConnIndex(out) == 0 && m_pHolder ? m_pHolder->m_pBitmap : nullptr;
}

CKVBitmap* CInstBitmap::R2L_GetKVBitmap(int, int) { return m_pHolder; }

int CInstBitmap::R2L_GetInt(int, int out) {
    if (!m_pHolder) return 0;
    switch (ConnIndex(out)) {
    case 1: return m_pHolder->m_width;
    case 2: return m_pHolder->m_height;
    default: return 0;
    }
}

void CInstBitmap::SaveData(CArchive& ar) { kvbitmap::WritePng(ar, m_pHolder ? m_pHolder->m_pBitmap : nullptr); }

void CInstBitmap::LoadData(CArchive& ar, short) {
    delete m_pHolder;
    m_pHolder = nullptr;
    Gdiplus::Bitmap* decoded = kvbitmap::ReadPng(ar);
    // The decoded picture is deleted once it has been copied, and a holder is made only when there
    // is a copy.
    Gdiplus::Bitmap* copy = kvbitmap::CopyImage(decoded);
    delete decoded;
    if (copy) m_pHolder = new CKVBitmap(copy);
}

// ================================================================ drawing on a panel

CString* CInstBitmapDraw::GetName(CString* result) { return Put(result, "Bitmap Draw"); }

void CInstBitmapDraw::L2R_Draw(int id, Gdiplus::Graphics* g, float ox, float oy, float z, int in, CInstBase* item,
                               CAreaF* viewArea) {
    using namespace Gdiplus;
    Bitmap* image = AnyBitmap(this, 2, id);
    if (g && image && image->GetWidth() > 0 && image->GetHeight() > 0) {
        const REAL width = REAL(image->GetWidth()), height = REAL(image->GetHeight());
        // z is the zoom being drawn at and dz the one at which a picture has its own size: a
        // picture 64 wide drawn with z 16 and dz 8 comes out 128 wide.
        const float dz = DefaultZoom();
        // Without an area the picture keeps its own size at the default zoom, at the local origin.
        RectF dest(-ox, -oy, z * width / dz, z * height / dz);
        // The area is in grid squares, the offsets in pixels. With z 16, ox 8 and oy 0, the area
        // {2, 1, 10, 5} becomes x 24, y 16, width 160 and height 80.
        if (CAreaF* a = GetInput(1)->R2L_GetArea(id)) dest = RectF(z * a->x - ox, z * a->y - oy, z * a->width, z * a->height);
        // Without a link the picture is drawn opaque.
        const int alpha = Linked(this, 3) ? GetInput(3)->R2L_GetInt(id) : 255;
        if (alpha == 255) {
            if (z == dz && std::fabs(dest.Width - width) < 1e-6f && std::fabs(dest.Height - height) < 1e-6f)
                g->DrawImage(image, dest.X, dest.Y);
            else
                g->DrawImage(image, dest, 0, 0, width, height, UnitPixel);
        } else {
            // An identity matrix keeps the colours; only the entry for alpha is lowered, to alpha
            // / 255, so 128 multiplies the picture's own transparency by about 0.5.
            ColorMatrix m{};
            for (int k = 0; k < 5; ++k) m.m[k][k] = 1;
            m.m[3][3] = 0.003921569f * REAL(alpha);
            ImageAttributes attributes;
            attributes.SetColorMatrix(&m);
            g->DrawImage(image, dest, 0, 0, width, height, UnitPixel, &attributes);
        }
    }
    // The base's drawing runs in every case, also when there was no picture to draw.
    CInstGuiViewBase::L2R_Draw(id, g, ox, oy, z, in, item, viewArea);
}

CString* CInstBitmapArea::GetName(CString* result) { return Put(result, "Bitmap Area"); }

void CInstBitmapArea::L2R_Draw(int id, Gdiplus::Graphics* g, float ox, float oy, float z, int in, CInstBase* item,
                               CAreaF* viewArea) {
    CKVBitmap* holder = GetInput(1)->R2L_GetKVBitmap(id);
    CAreaF* source = GetInput(2)->R2L_GetArea(id);
    CAreaF* dest = GetInput(3)->R2L_GetArea(id);
    if (g && holder && holder->m_pBitmap && source && dest) {
        // Only the destination is in grid squares and scaled by z. The source area is taken as
        // pixels of the picture, and that part is stretched to fill the destination.
        const Gdiplus::RectF to(z * dest->x - ox, z * dest->y - oy, z * dest->width, z * dest->height);
        g->DrawImage(holder->m_pBitmap, to, source->x, source->y, source->width, source->height, Gdiplus::UnitPixel);
    }
    CInstGuiViewBase::L2R_Draw(id, g, ox, oy, z, in, item, viewArea);
}

// ================================================================ channels

CString* CInstARGBtoBmp::GetName(CString* result) { return Put(result, "ARGBtoBmp"); }

void CInstARGBtoBmp::L2R_TriggerId(int id, int) {
    // A change that reaches several inputs under one id builds the bitmap once.
    if (id == m_lastTriggerId) return;
    m_lastTriggerId = id;
    Build(id);
}

void CInstARGBtoBmp::OnInLinksChanged(int) { Build(NextId()); }

// A bitmap of width by height from the four arrays, row by row; values missing from an array
// count as 0, and each is cut to a byte.
void CInstARGBtoBmp::Build(int id) {
    const int width = GetInput(0)->R2L_GetInt(id), height = GetInput(1)->R2L_GetInt(id);
    if (!SizeOk(width, height)) {
        // A size that no bitmap can have drops the old picture, so the output answers null.
        Hold(nullptr);
        return;
    }
    const CIntVector* channels[4];
    // Inputs 2 to 5 are alpha, red, green and blue, in the order the loop below packs them. An
    // input may give no array.
    for (int k = 0; k < 4; ++k) channels[k] = GetInput(2 + k)->R2L_GetIntArray(id);
    auto* image = new Gdiplus::Bitmap(width, height, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::BitmapData data{};
    const Gdiplus::Rect all(0, 0, width, height);
    // This also catches a bitmap that GDI+ could not make, since the constructor itself returns no
    // error.
    if (image->LockBits(&all, Gdiplus::ImageLockModeWrite, Gdiplus::PixelFormat32bppARGB, &data) != Gdiplus::Ok) {
        delete image;
        Hold(nullptr);
        return;
    }
    for (int y = 0; y < height; ++y) {
        // Rows are found by the stride, which may differ from width * 4.
        auto* row = reinterpret_cast<UINT*>(static_cast<BYTE*>(data.Scan0) + y * data.Stride);
        for (int x = 0; x < width; ++x) {
            const size_t i = size_t(y) * size_t(width) + size_t(x);
            UINT argb = 0;
            for (int k = 0; k < 4; ++k) {
                // Each value is clamped and shifted in from the right, so the first channel ends
                // in the top byte: 255, 300, -5 and 16 give 0xFFFF0010. The size check covers an
                // array shorter than the picture.
                const int v = channels[k] && i < channels[k]->size() ? (*channels[k])[i] : 0;
                argb = (argb << 8) | UINT(std::max(0, std::min(255, v)));
            }
            row[x] = argb;
        }
    }
    // The written pixels belong to the bitmap only after the unlock, so this comes before Hold
    // makes it available.
    image->UnlockBits(&data);
    Hold(image);
}

CString* CInstBmpToARGB::GetName(CString* result) { return Put(result, "BmpToARGB"); }

void CInstBmpToARGB::L2R_TriggerId(int, int) { Split(); }
void CInstBmpToARGB::AfterLoad() { Split(); }

// Without a picture the channels keep their last values and nothing fires. Otherwise all four are
// refilled, row by row, before the first output fires.
void CInstBmpToARGB::Split() {
    CKVBitmap* holder = GetInput(0)->R2L_GetKVBitmap(NextId());
    if (!holder || !holder->m_pBitmap) return;
    Gdiplus::Bitmap* image = holder->m_pBitmap;
    const int width = int(image->GetWidth()), height = int(image->GetHeight());
    for (CIntVector& channel : m_channels) channel.assign(size_t(width) * size_t(height), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            Gdiplus::Color c;
            // A pixel that cannot be read counts as opaque black.
            const Gdiplus::ARGB argb = image->GetPixel(x, y, &c) == Gdiplus::Ok ? c.GetValue() : 0xFF000000;
            const size_t i = size_t(y) * size_t(width) + size_t(x);
            // The shifts 24, 16, 8 and 0 take out alpha, red, green and blue: 0x80FF4020 gives
            // 128, 255, 64 and 32.
            for (int k = 0; k < 4; ++k) m_channels[k][i] = int((argb >> (24 - 8 * k)) & 0xFF);
        }
    // One id serves all four outputs, so a receiver that drops repeated ids, as ARGBtoBmp does,
    // builds once, with all channels ready.
    const int id = NextId();
    for (int out = 0; out < 4; ++out) GetOutput(out)->L2R_TriggerId(id);
}

CIntVector* CInstBmpToARGB::R2L_GetIntArray(int, int out) {
    const int k = ConnIndex(out);
    return k >= 0 && k < 4 ? &m_channels[k] : nullptr;
}

// ================================================================ size

CString* CInstBitmapSize::GetName(CString* result) { return Put(result, "Bitmap Size"); }

void CInstBitmapSize::L2R_TriggerId(int id, int) {
    GetOutput(0)->L2R_TriggerId(id);
    GetOutput(1)->L2R_TriggerId(id);
}

int CInstBitmapSize::R2L_GetInt(int id, int out) {
    // The input is asked at each request and nothing is kept, so the size follows the picture
    // without a trigger.
    Gdiplus::Bitmap* image = AnyBitmap(this, 0, id);
    if (!image) return 0;
    switch (ConnIndex(out)) {
    case 0: return int(image->GetWidth());
    case 1: return int(image->GetHeight());
    default: return 0;
    }
}

// ================================================================ arrays

CString* CInstBitmapArrayStore::GetName(CString* result) { return Put(result, "Bitmap Array"); }
CString* CInstBitmapArrayStore::GetDescription(CString* result) { return Put(result, "Stores an array of bitmaps"); }

void CInstBitmapArrayStore::L2R_TriggerId(int id, int in) {
    switch (ConnIndex(in)) {
    case 2: {
        const CString path = InString(this, 0, id);
        const int index = GetInput(1)->R2L_GetInt(id);
        if (kvbitmap::FileExists(path) && index >= 0) {
            CString why;
            Gdiplus::Bitmap* file = kvbitmap::ReadImageFile(path, &why);
            Gdiplus::Bitmap* image = nullptr;
            // The file's picture is encoded as PNG into m_encoded and decoded from those bytes, so
            // the stored bitmap is a separate one and the first can be deleted.
            if (file && kvbitmap::EncodeImage(file, "image/png", &m_encoded))
                image = kvbitmap::DecodeImage(m_encoded.data(), m_encoded.size());
            delete file;
            if (!image) Complain(this, why.IsEmpty() ? "the picture cannot be stored" : why.GetString());
            // Store takes the image in either case. After a failed decode the image is null, and
            // the slot is emptied.
            if (!Store(index, image)) Complain(this, "the index is beyond the array's size");
        }
        // The outputs fire even when the file was missing or the index negative.
        Fire(this, 0);
        Fire(this, 1);
        break;
    }
    // Clearing deletes the pictures without firing an output.
    case 4: Clear(); break;
    default: break;
    }
}

CString* CInstBitmapArraySet::GetName(CString* result) { return Put(result, "Bitmap Array"); }
CString* CInstBitmapArraySet::GetDescription(CString* result) {
    return Put(result, "Collection of bitmaps that can be set one by one with a specified index");
}

void CInstBitmapArraySet::L2R_TriggerId(int id, int in) {
    switch (ConnIndex(in)) {
    case 2: {
        const int index = GetInput(1)->R2L_GetInt(id);
        if (index < 0) return;
        // The input's picture is only borrowed, so the array gets its own copy. A refused index
        // ends here without firing.
        if (!Store(index, kvbitmap::CopyImage(GetInput(0)->R2L_GetBitmap(id)))) {
            Complain(this, "the index is beyond the array's size");
            return;
        }
        Fire(this, 0);
        Fire(this, 1);
        break;
    }
    case 4: Clear(); break;
    default: break;
    }
}

CString* CInstBitmapGetAt::GetName(CString* result) { return Put(result, "Bitmap Get At"); }

// Returns false for a missing array, an index out of range or an empty slot, and then leaves the
// picture fetched before in place. On success the component holds a copy, which outlives changes
// to the array.
bool CInstBitmapGetAt::Fetch(int id) {
    CBitmapVector* images = GetInput(0)->R2L_GetBitmapArray(id);
    const int index = GetInput(1)->R2L_GetInt(id);
    if (!images || index < 0 || size_t(index) >= images->size() || !(*images)[size_t(index)]) return false;
    Hold(kvbitmap::CopyImage((*images)[size_t(index)], true));
    return true;
}

void CInstBitmapGetAt::L2R_TriggerId(int id, int in) {
    if (ConnIndex(in) != 2 || !Fetch(id)) return;
    GetOutput(0)->L2R_TriggerId(id);
    GetOutput(1)->L2R_TriggerId(id);
}

void CInstBitmapGetAt::AfterLoad() {
    if (!Fetch(NextId())) return;
    Fire(this, 0);
    Fire(this, 1);
}

int CInstBitmapGetAt::R2L_GetInt(int, int out) {
    if (!m_pBitmap) return 0;
    switch (ConnIndex(out)) {
    case 1: return int(m_pBitmap->GetWidth());
    case 2: return int(m_pBitmap->GetHeight());
    default: return 0;
    }
}

// ================================================================ save, resize, load

CString* CInstBitmapSave::GetName(CString* result) { return Put(result, "Bitmap Save"); }

void CInstBitmapSave::L2R_TriggerId(int id, int in) {
    if (ConnIndex(in) != 2) return;
    Gdiplus::Bitmap* image = GetInput(0)->R2L_GetBitmap(id);
    if (!image) return;
    const CString path = InString(this, 1, id);
    // The picture is encoded in memory first, so when that fails the file is not touched.
    std::vector<BYTE> bytes;
    // Finished tells that the file was written; a failure tells the user instead.
    if (!kvbitmap::EncodeImage(image, kvbitmap::EncoderMime(InString(this, 3, id)), &bytes) ||
        !kvbitmap::WriteImageFile(path, bytes)) {
        CString text;
        text.Format("the picture cannot be written to %s", path.GetString());
        Complain(this, text);
        return;
    }
    Fire(this, 0);
}

CString* CInstBitmapResize::GetName(CString* result) { return Put(result, "Bitmap Resize"); }

void CInstBitmapResize::L2R_TriggerId(int id, int in) {
    if (ConnIndex(in) != 2) return;
    Gdiplus::Bitmap* source = GetInput(0)->R2L_GetBitmap(id);
    if (!source || source->GetWidth() == 0) return;
    const float s = GetInput(1)->R2L_GetFloat(id);
    // Fractions are cut off: a scale of 0.5 makes 101 pixels 50. A scale small enough to give 0,
    // or a negative one, is then refused by SizeOk, before the conversion to int.
    const double width = std::trunc(double(s) * source->GetWidth()), height = std::trunc(double(s) * source->GetHeight());
    if (!SizeOk(width, height)) {
        Complain(this, "the scale gives a size no bitmap can have");
        return;
    }
    auto* image = new Gdiplus::Bitmap(int(width), int(height), Gdiplus::PixelFormat32bppARGB);
    {
        // The inner scope ends the Graphics before the image is held and the outputs tell others
        // to use it.
        Gdiplus::Graphics g(image);
        g.DrawImage(source, 0, 0, int(width), int(height));
    }
    Hold(image);
    Fire(this, 0);
    Fire(this, 1);
}

CString* CInstBitmapLoad::GetName(CString* result) { return Put(result, "Bitmap Load"); }

void CInstBitmapLoad::L2R_TriggerId(int id, int in) {
    switch (ConnIndex(in)) {
    case 1: {
        const CString path = InString(this, 0, id);
        if (kvbitmap::FileExists(path)) {
            // The old picture goes only once the file is known to exist; a missing file keeps it,
            // though the outputs still fire.
            Hold(nullptr);
            CString why;
            Gdiplus::Bitmap* file = kvbitmap::ReadImageFile(path, &why);
            if (file && kvbitmap::EncodeImage(file, "image/bmp", &m_encoded))
                Hold(kvbitmap::DecodeImage(m_encoded.data(), m_encoded.size()));
            delete file;
            // An empty m_pBitmap covers a failure in reading, encoding or decoding; the reader's
            // own reason is shown when it gave one.
            if (!m_pBitmap) Complain(this, why.IsEmpty() ? "the picture cannot be read" : why.GetString());
        }
        Fire(this, 0);
        Fire(this, 1);
        break;
    }
    // Empties the component without firing an output.
    case 2: Hold(nullptr); break;
    default: break;
    }
}

// ================================================================ drawing into bitmaps

void DrawIntoBitmap(CInstBase* c, int out, Gdiplus::Bitmap* image, float step) {
    // Painting is left to the components linked to the given output: they receive this Graphics
    // with the origin at 0, 0 and step as the zoom. The Graphics ends on return, before the
    // callers fire their other outputs.
    Gdiplus::Graphics g(image);
    g.SetSmoothingMode(Gdiplus::SmoothingModeHighQuality);
    g.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
    c->GetOutput(out)->L2R_Draw(c->NextId(), &g, 0, 0, step, nullptr, nullptr);
}

CString* CInstBitmapDrawOn::GetName(CString* result) { return Put(result, "Bitmap Draw"); }
CString* CInstBitmapDrawOn::GetDescription(CString* result) { return Put(result, "Allows you to draw on a bitmap."); }

void CInstBitmapDrawOn::L2R_TriggerId(int id, int) {
    Gdiplus::Bitmap* source = GetInput(0)->R2L_GetBitmap(id);
    if (!source) return;
    // The step is the number of pixels to a grid square for the drawing; without a link the
    // default zoom is used.
    const float step = Linked(this, 1) ? GetInput(1)->R2L_GetFloat(id) : DefaultZoom();
    Gdiplus::Bitmap* copy = kvbitmap::CopyImage(source);
    if (!copy) return;
    // The drawing goes onto a copy, so the source stays unchanged for its other users. If no copy
    // can be made, the picture held before remains.
    Hold(copy);
    DrawIntoBitmap(this, 1, m_pBitmap, step);
    // Output 1 carries the drawing, so only 0 and 2 are fired, once the picture is finished.
    Fire(this, 0);
    Fire(this, 2);
}

CString* CInstBitmapCreate::GetName(CString* result) { return Put(result, "Bitmap Create"); }

void CInstBitmapCreate::L2R_TriggerId(int id, int in) {
    if (ConnIndex(in) != 3) return;
    const int width = GetInput(0)->R2L_GetInt(id), height = GetInput(1)->R2L_GetInt(id);
    const float step = GetInput(2)->R2L_GetFloat(id);
    if (!SizeOk(width, height)) {
        Complain(this, "the width and height give a size no bitmap can have");
        return;
    }
    Hold(new Gdiplus::Bitmap(width, height, Gdiplus::PixelFormat32bppARGB));
    // The constructor returns no error; a width of 0 shows that no bitmap was made. SizeOk has
    // already ruled out a requested width of 0.
    if (m_pBitmap->GetWidth() == 0) {
        Hold(nullptr);
        Complain(this, "there is no memory for the bitmap");
        return;
    }
    DrawIntoBitmap(this, 1, m_pBitmap, step);
    Fire(this, 0);
    Fire(this, 2);
}

// ================================================================ sample and hold

CString* CInstBitmapSampleAndHold::GetName(CString* result) { return Put(result, "Bitmap Sample & Hold"); }

void CInstBitmapSampleAndHold::L2R_TriggerId(int id, int in) {
    if (ConnIndex(in) != 1) return;
    // Holding a copy keeps the sampled picture even when the source changes or is deleted.
    Hold(kvbitmap::CopyImage(GetInput(0)->R2L_GetBitmap(id)));
    Fire(this, 0);
    Fire(this, 1);
}

// Input 2 names the encoder; with "none" the held picture is not saved.
void CInstBitmapSampleAndHold::SaveData(CArchive& ar) { kvbitmap::WriteSingle(ar, m_pBitmap, EncoderOf(this, 2)); }

void CInstBitmapSampleAndHold::LoadData(CArchive& ar, short) {
    Gdiplus::Bitmap* decoded = kvbitmap::ReadSingle(ar);
    // Hold owns the copy, so the decoded picture is deleted here.
    Hold(kvbitmap::CopyImage(decoded));
    delete decoded;
}
