// What the hosting components share: the folders their plug-ins come from, plug-in names read
// from a design resolved inside those folders, and the data they keep behind a text field of
// their stored record.
#pragma once
#include <vector>
#include "engine/InstBase.h"
#include "platform/gdiplus/gdiplus.h"

// The install folder's "VST" folder (hosted VST 2.x plug-ins) and "KVPlugins" folder (the
// environment's own plug-in files).
CString GetVstPluginFolder();
CString GetOwnPluginFolder();

// The plug-in files of a folder, as names relative to it, sorted: the regular files (or links
// to them) whose names end in ".so".
void ListPluginFiles(const CString& folder, CStringArray& names);

// Resolves a plug-in name (from the chooser or from a design) inside folder: absolute names,
// names with a ".." part and links that lead out of the folder are refused. On failure the
// reason goes to the message sink and the answer is false.
bool ResolvePluginFile(const CString& folder, const CString& name, CString& path);

// The box of a hosting component without a plug-in: a rounded translucent white box one grid
// unit from the component's corner, of the box's size in grid units, with the text centred in
// translucent red, in "Arial Black" one grid unit high.
void DrawEmptyBox(Gdiplus::Graphics* g, const CInstBase* comp, float boxWidth, float boxHeight, float zoom,
                  const CString& text);
// The bounds of a hosting component in pixels: from one grid unit left of its corner, as wide as
// the box and four units, as high as the larger of the box and two units and two units per pin row.
void GetBoxBounds(const CInstBase* comp, float boxWidth, float boxHeight, float zoom, int* x, int* y, int* w, int* h);

// A text field of a stored record that carries data of this program behind its text: the text,
// a zero byte, a tag and the data. A reader that takes the field as a plain text sees the text;
// a field without the zero byte carries no data.
CString JoinRecordData(const CString& text, const std::vector<BYTE>& data);
// Cuts the field at its zero byte; true when the data behind it has the tag. A field whose data
// is damaged keeps its text, and data stays empty.
bool SplitRecordData(CString& field, std::vector<BYTE>& data);

// The bytes that write(CArchive&) stores.
template <class Write>
std::vector<BYTE> WriteRecordData(Write write)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        write(ar);
        ar.Close();
    }
    return std::vector<BYTE>(file.GetData(), file.GetData() + file.GetLength());
}

// Runs read(CArchive&) over the bytes; false when they end early or read says they are damaged
// (by raising an archive exception).
template <class Read>
bool ReadRecordData(const std::vector<BYTE>& data, Read read)
{
    std::vector<BYTE> copy(data);
    CMemFile file(copy.data(), unsigned(copy.size()), 0);
    try {
        CArchive ar(&file, CArchive::load);
        read(ar);
    } catch (CException* e) {
        e->Delete();
        return false;
    }
    return true;
}
