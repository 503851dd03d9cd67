// Plug-in folders, names resolved inside them, and data behind a record's text field.
#include "components/io/hosting/HostingSupport.h"

#include <dirent.h>
#include <sys/stat.h>
#include <algorithm>
#include <cstring>
#include <string>

#include "catalogue/DrawHelpers.h"
#include "engine/Registry.h"
#include "platform/gdiplus/textcodec.h"
#include "platform/vst/pluginpath.h"
#include "platform/win/msgsink.h"

namespace {
// Marks the data behind a field's text as ours.
const char kDataTag[4] = {'K', 'V', 'R', '1'};

// Adds the slash just when it is needed: "/opt/kv" and "/opt/kv/" both give "/opt/kv/VST". The
// test for an empty folder comes first because the last character is read after it.
CString InstallSubfolder(const char* name)
{
    CString folder = ReadInstallFolder();
    if (folder.IsEmpty() || folder[folder.GetLength() - 1] != '/') folder += "/";
    return folder + name;
}
}  // namespace

CString GetVstPluginFolder() { return InstallSubfolder("VST"); }
CString GetOwnPluginFolder() { return InstallSubfolder("KVPlugins"); }

// The list is cleared first, so a folder that cannot be opened gives an empty one. The length test
// drops a file named just ".so".
void ListPluginFiles(const CString& folder, CStringArray& names)
{
    names.RemoveAll();
    std::vector<std::string> found;
    if (DIR* dir = opendir(folder)) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name.size() <= 3 || name.compare(name.size() - 3, 3, ".so") != 0) continue;
            struct stat st;
            std::string path = std::string(folder.GetString()) + "/" + name;
            // stat follows links, so a link to a regular file counts and a dangling one fails.
            if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) found.push_back(name);
        }
        closedir(dir);
    }
    // readdir returns entries in no particular order; sorting by bytes makes the list the same
    // each time.
    std::sort(found.begin(), found.end());
    for (const std::string& name : found) names.Add(CString(name));
}

bool ResolvePluginFile(const CString& folder, const CString& name, CString& path)
{
    std::string resolved, error;
    if (!kv::ResolvePluginPath(folder.str(), name.str(), resolved, error)) {
        // The path is emptied so that a caller cannot go on with an earlier value.
        path.Empty();
        AfxMessageBox(error.c_str(), MB_OK);
        return false;
    }
    path = resolved;
    return true;
}

void DrawEmptyBox(Gdiplus::Graphics* g, const CInstBase* comp, float boxWidth, float boxHeight, float zoom,
                  const CString& text)
{
    using namespace Gdiplus;
    if (!g || !comp) return;
    // Grid units times zoom give pixels: a component at m_x 4 with zoom 10 has its box start at
    // 50.
    const RectF box((comp->m_x + 1) * zoom, (comp->m_y + 1) * zoom, boxWidth * zoom, boxHeight * zoom);
    SolidBrush fill{Color(0x80FFFFFF)};
    FillRoundRectBrush(g, &fill, box.X, box.Y, box.Width, box.Height, zoom);
    FontFamily family(L"Arial Black");
    Font font(&family, zoom, FontStyleRegular, UnitPixel);
    StringFormat format(0, LANG_NEUTRAL);
    format.SetAlignment(StringAlignmentCenter);
    format.SetLineAlignment(StringAlignmentCenter);
    SolidBrush ink{Color(0x80FF0000)};
    std::wstring wide = kv::AnsiToWide(text.GetString(), text.GetLength());
    g->DrawString(wide.c_str(), INT(wide.size()), &font, box, &format, &ink);
}

void GetBoxBounds(const CInstBase* comp, float boxWidth, float boxHeight, float zoom, int* x, int* y, int* w, int* h)
{
    // With 3 pins on the fuller side, a box height of 4 and zoom 10, the pins need (2 * 3 + 2) *
    // 10 = 80 and the box (4 + 2) * 10 = 60, so the height is 80.
    const int pins = std::max(comp->GetInputCount(), comp->GetOutputCount());
    *x = int((comp->m_x - 1) * zoom);
    *y = int(comp->m_y * zoom);
    *w = int((boxWidth + 4) * zoom);
    *h = int(std::max((2.0f * pins + 2) * zoom, (boxHeight + 2) * zoom));
}

CString JoinRecordData(const CString& text, const std::vector<BYTE>& data)
{
    // The text must hold no zero byte of its own, since SplitRecordData cuts at the first one.
    // "Hi" with 3 data bytes gives 2 + 1 + 4 + 3 = 10 bytes.
    CString field = text;
    field.AppendChar('\0');
    field.Append(kDataTag, int(sizeof kDataTag));
    if (!data.empty()) field.Append(reinterpret_cast<const char*>(data.data()), int(data.size()));
    return field;
}

bool SplitRecordData(CString& field, std::vector<BYTE>& data)
{
    data.clear();
    // This refers to the field's own string, so the data is copied out before the field is
    // overwritten below. For the 10 bytes of "Hi" and 3 data bytes, zero is 2, start is 3 and the
    // data begins at 7.
    const std::string& all = field.str();
    const size_t zero = all.find('\0');
    if (zero == std::string::npos) return false;
    const size_t start = zero + 1;
    const bool tagged = all.size() >= start + sizeof kDataTag && all.compare(start, sizeof kDataTag, kDataTag,
                                                                             sizeof kDataTag) == 0;
    if (tagged) data.assign(all.begin() + long(start + sizeof kDataTag), all.end());
    // The text is cut even when the tag does not match, so foreign bytes do not stay in the field.
    field = CString(all.substr(0, zero));
    return tagged;
}
