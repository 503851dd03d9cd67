// The bitmap components: load, hold, store in arrays, fetch, save, resize, create and draw on
// bitmaps, draw them on a front panel, read their size, and turn them into four arrays of their
// channels and back. And the bitmap records that these components write into a design.
//
// Two kinds of bitmap travel on Bitmap links: a plain bitmap (R2L_GetBitmap), owned by the
// component that answers, and the "Bitmap" component's holder (R2L_GetKVBitmap). Arrays of
// bitmaps (R2L_GetBitmapArray) are the owner's vector, with empty slots as null.
//
// Bitmaps come from designs and files: every size is checked before anything is made, a picture
// that cannot be read leaves no bitmap and a message, and no array grows beyond kMaxSlots.
#pragma once
#include <vector>
#include "engine/GuiViewBase.h"
#include "engine/KVBitmap.h"

namespace kvbitmap {

// The most slots a bitmap array takes.
const int kMaxSlots = 65536;

// The records. Single: u8 present, then u32 length and the encoded image when present. Array:
// u32 count, then a single record per slot (an empty slot writes present 0). "Bitmap": u32
// length (0 without a picture), then the PNG image.
void WriteSingle(CArchive& ar, Gdiplus::Bitmap* image, const CString& encoder);
Gdiplus::Bitmap* ReadSingle(CArchive& ar);
void WriteArray(CArchive& ar, const CBitmapVector& images, CInstBase* owner, int encoderInput);
// Empty slots stay empty, so every bitmap keeps its index.
void ReadArray(CArchive& ar, CBitmapVector* images);
void WritePng(CArchive& ar, Gdiplus::Bitmap* image);
Gdiplus::Bitmap* ReadPng(CArchive& ar);

}  // namespace kvbitmap

// Base of the components that own one bitmap and answer it on output 0.
class CInstBitmapOwner : public CInstBase {
public:
    using CInstBase::CInstBase;
    ~CInstBitmapOwner() override;
    Gdiplus::Bitmap* R2L_GetBitmap(int id, int out) override;
    // Replaces the owned bitmap (the old one is deleted).
    void Hold(Gdiplus::Bitmap* image);

    Gdiplus::Bitmap* m_pBitmap = nullptr;  // owned
};

// Base of the two bitmap arrays.
class CInstBitmapArrayBase : public CInstBase {
public:
    using CInstBase::CInstBase;
    ~CInstBitmapArrayBase() override;
    CBitmapVector* R2L_GetBitmapArray(int id, int out) override;
    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, short version) override;
    // Puts the image into the slot (growing the array with empty slots up to it; the old
    // bitmap is deleted); false for an index outside 0 .. kMaxSlots - 1.
    bool Store(int index, Gdiplus::Bitmap* image);
    void Clear();

    CBitmapVector m_bitmaps;  // owned
};

// "Bitmap": input 0 the path, 1 load; outputs 0 the picture, 1 width, 2 height.
class CInstBitmap : public CInstBase {
public:
    using CInstBase::CInstBase;
    ~CInstBitmap() override;
    CString* GetName(CString* result) override;
    void L2R_TriggerId(int id, int in) override;
    Gdiplus::Bitmap* R2L_GetBitmap(int id, int out) override;
    CKVBitmap* R2L_GetKVBitmap(int id, int out) override;
    int R2L_GetInt(int id, int out) override;
    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, short version) override;

    CKVBitmap* m_pHolder = nullptr;  // owned
};

// "Bitmap Draw" on a panel: inputs 0 View, 1 destination Area, 2 the bitmap, 3 alpha (0-255).
class CInstBitmapDraw : public CInstGuiViewBase {
public:
    using CInstGuiViewBase::CInstGuiViewBase;
    CString* GetName(CString* result) override;
    void L2R_Draw(int id, Gdiplus::Graphics* g, float originX, float originY, float scale, int in, CInstBase* item,
                  CAreaF* viewArea) override;
};

// "Bitmap Area": inputs 0 View, 1 the bitmap (a holder), 2 source Area (pixels), 3 destination
// Area.
class CInstBitmapArea : public CInstGuiViewBase {
public:
    using CInstGuiViewBase::CInstGuiViewBase;
    CString* GetName(CString* result) override;
    void L2R_Draw(int id, Gdiplus::Graphics* g, float originX, float originY, float scale, int in, CInstBase* item,
                  CAreaF* viewArea) override;
};

// "ARGBtoBmp": inputs 0 width, 1 height, 2-5 the A, R, G, B arrays, 6 make; output 0 the bitmap.
class CInstARGBtoBmp : public CInstBitmapOwner {
public:
    using CInstBitmapOwner::CInstBitmapOwner;
    CString* GetName(CString* result) override;
    void L2R_TriggerId(int id, int in) override;
    void OnInLinksChanged(int in) override;

    int m_lastTriggerId = -1;

private:
    void Build(int id);
};

// "BmpToARGB": input 0 the bitmap (a holder); outputs 0-3 the A, R, G, B arrays, 4 done.
class CInstBmpToARGB : public CInstBase {
public:
    using CInstBase::CInstBase;
    CString* GetName(CString* result) override;
    void L2R_TriggerId(int id, int in) override;
    void AfterLoad() override;
    CIntVector* R2L_GetIntArray(int id, int out) override;

    CIntVector m_channels[4];

private:
    void Split();
};

// "Bitmap Size": input 0 the bitmap; outputs 0 width, 1 height.
class CInstBitmapSize : public CInstBase {
public:
    using CInstBase::CInstBase;
    CString* GetName(CString* result) override;
    void L2R_TriggerId(int id, int in) override;
    int R2L_GetInt(int id, int out) override;
};

// "Bitmap Array" of files: inputs 0 path, 1 index, 2 load, 3 encoder, 4 clear; outputs 0 the
// array, 1 load complete.
class CInstBitmapArrayStore : public CInstBitmapArrayBase {
public:
    using CInstBitmapArrayBase::CInstBitmapArrayBase;
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    void L2R_TriggerId(int id, int in) override;

    std::vector<BYTE> m_encoded;  // the last file loaded, as PNG
};

// "Bitmap Get At": inputs 0 the array, 1 index, 2 get; outputs 0 the bitmap, 1 done.
class CInstBitmapGetAt : public CInstBitmapOwner {
public:
    using CInstBitmapOwner::CInstBitmapOwner;
    CString* GetName(CString* result) override;
    void L2R_TriggerId(int id, int in) override;
    void AfterLoad() override;
    int R2L_GetInt(int id, int out) override;

private:
    bool Fetch(int id);
};

// "Bitmap Save": inputs 0 the bitmap, 1 path, 2 save, 3 encoder; output 0 finished.
class CInstBitmapSave : public CInstBase {
public:
    using CInstBase::CInstBase;
    CString* GetName(CString* result) override;
    void L2R_TriggerId(int id, int in) override;
};

// "Bitmap Resize": inputs 0 the bitmap, 1 scale, 2 resize; outputs 0 the result, 1 done.
class CInstBitmapResize : public CInstBitmapOwner {
public:
    using CInstBitmapOwner::CInstBitmapOwner;
    CString* GetName(CString* result) override;
    void L2R_TriggerId(int id, int in) override;
};

// "Bitmap Load": inputs 0 path, 1 load, 2 clear; outputs 0 the bitmap, 1 done.
class CInstBitmapLoad : public CInstBitmapOwner {
public:
    using CInstBitmapOwner::CInstBitmapOwner;
    CString* GetName(CString* result) override;
    void L2R_TriggerId(int id, int in) override;

    std::vector<BYTE> m_encoded;  // the last file loaded, as BMP
};

// Makes a graphics on the bitmap and sends a draw pass over the output into it, at the grid step.
void DrawIntoBitmap(CInstBase* c, int out, Gdiplus::Bitmap* image, float step);

// "Bitmap Draw" on a bitmap: inputs 0 the bitmap, 1 grid step, 2 draw; outputs 0 the drawn copy,
// 1 View into it, 2 done.
class CInstBitmapDrawOn : public CInstBitmapOwner {
public:
    using CInstBitmapOwner::CInstBitmapOwner;
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    void L2R_TriggerId(int id, int in) override;
};

// "Bitmap Array" set by index: inputs 0 the bitmap, 1 index, 2 set, 3 encoder, 4 clear; outputs
// 0 the array, 1 done.
class CInstBitmapArraySet : public CInstBitmapArrayBase {
public:
    using CInstBitmapArrayBase::CInstBitmapArrayBase;
    CString* GetName(CString* result) override;
    CString* GetDescription(CString* result) override;
    void L2R_TriggerId(int id, int in) override;
};

// "Bitmap Sample & Hold": inputs 0 the bitmap, 1 take, 2 encoder; outputs 0 the copy, 1 done.
class CInstBitmapSampleAndHold : public CInstBitmapOwner {
public:
    using CInstBitmapOwner::CInstBitmapOwner;
    CString* GetName(CString* result) override;
    void L2R_TriggerId(int id, int in) override;
    void SaveData(CArchive& ar) override;
    void LoadData(CArchive& ar, short version) override;
};

// "Bitmap Create": inputs 0 width, 1 height, 2 grid step, 3 create; outputs 0 the bitmap, 1 View
// into it, 2 done.
class CInstBitmapCreate : public CInstBitmapOwner {
public:
    using CInstBitmapOwner::CInstBitmapOwner;
    CString* GetName(CString* result) override;
    void L2R_TriggerId(int id, int in) override;
};
