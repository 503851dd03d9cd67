// The window system's dialogs, made of our own controls: files, colours and message boxes.
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <strings.h>
#include "platform/widgets/controls_p.h"
#include "platform/widgets/dialogs.h"
#include "platform/x11/windowing.h"

namespace kv {
namespace wnd {
namespace {

// File names are the file system's bytes (UTF-8); what the controls show is Windows-1252.
std::string Shown(const std::string& utf8) {
    // For display; m_dir and m_entries keep the file system's own bytes, which stat and opendir
    // need.
    CString ansi = Utf8ToAnsi(utf8.c_str(), int(utf8.size()));
    return std::string(ansi.GetString(), size_t(ansi.GetLength()));
}

bool IsDir(const std::string& path) {
    // stat follows links, so a link to a folder counts as a folder. A path that cannot be examined
    // counts as no folder.
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string Join(const std::string& dir, const std::string& name) {
    // An absolute name replaces the folder, so a full path may be typed in the name box. The root
    // is a case of its own to avoid a double slash: "/" and "a" give "/a", "/home" and "a" give
    // "/home/a".
    if (!name.empty() && name[0] == '/') return name;
    return dir == "/" ? "/" + name : dir + "/" + name;
}

std::string Parent(const std::string& dir) {
    // "/usr/lib" gives "/usr"; "/usr" and "/" both give "/", so going up stops at the root and the
    // result is never empty.
    size_t slash = dir.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? "/" : dir.substr(0, slash);
}

// "description|pattern;pattern|...||" as (description, patterns) pairs.
std::vector<std::pair<std::string, std::vector<std::string>>> ParseFilter(const CString& filter) {
    // Splits at the bars first, then pairs the parts. "Text|*.txt;*.md||" becomes the parts
    // "Text", "*.txt;*.md" and "", which give one pair with two patterns; the odd empty part at
    // the end has no partner and is left over.
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    std::vector<std::string> parts;
    std::string s = filter.str(), cur;
    for (char c : s) {
        if (c == '|') {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    // A filter without closing bars still keeps its last pattern list.
    if (!cur.empty()) parts.push_back(cur);
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        // An empty description ends the list, whatever follows it.
        if (parts[i].empty()) break;
        std::vector<std::string> patterns;
        std::string p;
        // The added semicolon flushes the last pattern, so it needs no code of its own after the
        // loop.
        for (char c : parts[i + 1] + ";") {
            if (c == ';') {
                while (!p.empty() && p[0] == ' ') p.erase(0, 1);
                if (!p.empty()) patterns.push_back(p);
                p.clear();
            } else {
                p += c;
            }
        }
        out.emplace_back(parts[i], patterns);
    }
    // The result is never empty, so the types box has at least one row to select.
    if (out.empty()) out.emplace_back("All files (*.*)", std::vector<std::string>{"*"});
    return out;
}

bool Matches(const std::string& name, const std::vector<std::string>& patterns) {
    // "*.*" is tested apart because fnmatch would demand a dot in the name, while here it means
    // every file, "Makefile" included. Other patterns ignore case.
    for (const std::string& p : patterns)
        if (p == "*.*" || p == "*" || fnmatch(p.c_str(), name.c_str(), FNM_CASEFOLD) == 0) return true;
    return false;
}

// A label and a control in one row, the parts of a dialog made in code.
void Label(CStatic& s, const char* text, int x, int y, int w, CWnd* parent) {
    s.Create(text, WS_VISIBLE | SS_CENTERIMAGE, CRect(x, y, x + w, y + 22), parent);
}

// --- Files ---------------------------------------------------------------------------------------

enum { kFolder = 10, kUp, kList, kName, kTypes };

// The file dialog's window. m_dir is the folder on show and m_entries its rows, in the same order
// as the list box, so a row's index is also its entry's index. m_result is set just before the
// dialog ends with IDOK and stays empty otherwise.
class FileDialogWnd : public CDialog {
public:
    explicit FileDialogWnd(const FileRequest& request, CWnd* owner) : CDialog(0, owner), m_request(request) {}
    std::string m_result;

    BOOL OnInitDialog() override {
        const int w = 520;
        m_filters = ParseFilter(m_request.filter);
        // The start: the folder of the given name, the initial folder, or the working folder.
        std::string name = CStringToUtf8(m_request.fileName);
        char cwd[PATH_MAX];
        m_dir = !m_request.initialDir.IsEmpty() ? CStringToUtf8(m_request.initialDir)
                                                : getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string("/");
        size_t slash = name.rfind('/');
        if (slash != std::string::npos) {
            // A relative folder in the name counts from the folder chosen above: "docs/a.txt" with
            // "/home" looks in "/home/docs". For "/a.txt" the slash is at 0, and one character is
            // kept so that the folder is "/" and not empty.
            std::string dir = Join(m_dir, name.substr(0, slash ? slash : 1));
            // A folder that does not exist is ignored, but the name is cut down to its last part
            // all the same.
            if (IsDir(dir)) m_dir = dir;
            name = name.substr(slash + 1);
        }
        if (!IsDir(m_dir)) m_dir = "/";
        // Made in tab order: the name first.
        Label(m_nameLabel, "File &name:", 10, 268, 90, this);
        m_name.Create(WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, CRect(100, 268, 400, 290), this, kName);
        m_name.SetWindowText(Shown(name).c_str());
        Label(m_typesLabel, "Files of &type:", 10, 298, 90, this);
        m_types.Create(WS_VISIBLE | WS_TABSTOP, CRect(100, 298, 400, 320), this, kTypes);
        for (const auto& f : m_filters) m_types.AddString(f.first.c_str());
        // The filter index counts from 1 and the rows from 0. Values out of range are clamped:
        // with three filters, 0 selects row 0 and 9 selects row 2.
        m_types.SetCurSel(std::max(0, std::min(m_request.filterIndex - 1, int(m_filters.size()) - 1)));
        m_ok.Create(m_request.open ? "&Open" : "&Save", WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                    CRect(w - 110, 267, w - 10, 291), this, IDOK);
        m_cancel.Create("Cancel", WS_VISIBLE | WS_TABSTOP, CRect(w - 110, 297, w - 10, 321), this, IDCANCEL);
        // Created without LBS_SORT, since the rows must stay in the order Fill gives m_entries.
        m_list.Create(WS_VISIBLE | WS_TABSTOP | WS_BORDER | LBS_NOTIFY, CRect(10, 40, w - 10, 258), this, kList);
        Label(m_folderLabel, "Look in:", 10, 10, 60, this);
        m_folder.Create(WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL | ES_READONLY, CRect(70, 10, w - 60, 32), this, kFolder);
        m_up.Create("Up", WS_VISIBLE | WS_TABSTOP, CRect(w - 50, 9, w - 10, 33), this, kUp);
        // Comes after all the controls are made: Fill reads the selection of m_types and writes to
        // m_list and m_folder.
        Fill();
        m_name.SetFocus();
        m_name.SetSel(0, -1);
        // By the Win32 convention FALSE says that the focus has been set already; TRUE would let
        // the dialog choose the first control itself.
        return FALSE;
    }

    BOOL OnCommand(WPARAM wp, LPARAM lp) override {
        UINT id = LOWORD(wp), code = HIWORD(wp);
        if (id == kUp && code == BN_CLICKED) {
            Enter(Parent(m_dir));
            return TRUE;
        }
        if (id == kTypes && code == CBN_SELCHANGE) {
            // A typed pattern takes precedence in Fill, so it has to go before the newly chosen
            // type can show.
            m_pattern.clear();
            Fill();
            return TRUE;
        }
        if (id == kList && (code == LBN_SELCHANGE || code == LBN_DBLCLK)) {
            int i = m_list.GetCurSel();
            // No selection gives a negative index. The row is consumed without effect.
            if (i < 0 || size_t(i) >= m_entries.size()) return TRUE;
            const Entry& e = m_entries[size_t(i)];
            if (code == LBN_DBLCLK && e.dir) {
                // Join makes a new string before Enter runs. That matters because Fill clears
                // m_entries, which e refers into; e must not be used after this call.
                Enter(Join(m_dir, e.name));
            } else if (!e.dir) {
                m_name.SetWindowText(Shown(e.name).c_str());
                // A double click on a file goes through the same checks as the button. A single
                // click only puts the name in the box, and on a folder it does nothing.
                if (code == LBN_DBLCLK) OnOK();
            }
            return TRUE;
        }
        return CDialog::OnCommand(wp, lp);
    }

    // Tries the readings of the typed name in turn: nothing, a pattern, a folder, a file. The
    // dialog ends only when a file passes all the checks; every other way out leaves it open for
    // another try.
    void OnOK() override {
        CString typed;
        m_name.GetWindowText(typed);
        std::string name = CStringToUtf8(typed);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        if (name.empty()) return;
        // A pattern lists the files it matches; a folder is entered.
        if (name.find_first_of("*?") != std::string::npos) {
            // The pattern stays in force when another folder is entered, until a type is chosen.
            m_pattern = name;
            Fill();
            return;
        }
        std::string path = Join(m_dir, name);
        if (IsDir(path)) {
            Enter(path);
            // The name was the folder just entered; left in the box, it would be looked up again
            // inside that folder at the next OK.
            m_name.SetWindowText("");
            return;
        }
        std::string ext = CStringToUtf8(m_request.defaultExt);
        size_t slash = path.rfind('/');
        // The search for a dot starts at the last slash, so dots in folder names do not count:
        // with "txt", "/a.b/report" becomes "/a.b/report.txt", while "/a.b/report.old" stays as it
        // is. This happens before the checks below, which must see the final path.
        if (!ext.empty() && path.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos)
            path += "." + ext;
        // Copied now because the questions below run a loop of their own, during which this window
        // may go away.
        HWND self = m_hWnd;
        if (m_request.open && (m_request.flags & OFN_FILEMUSTEXIST) && !Exists(path)) {
            std::string text = Shown(path) + "\nThe file was not found. Check the name and try again.";
            AskUser(text.c_str(), Caption(), MB_OK | MB_ICONWARNING, self);
            return;
        }
        // Applies to opening and saving alike, and looks at the folder of the final path, not at
        // m_dir, as the name may carry a folder.
        if ((m_request.flags & OFN_PATHMUSTEXIST) && !IsDir(Parent(path))) {
            std::string text = Shown(Parent(path)) + "\nThe folder does not exist.";
            AskUser(text.c_str(), Caption(), MB_OK | MB_ICONWARNING, self);
            return;
        }
        // Answers true at once when opening, without OFN_OVERWRITEPROMPT or when there is no such
        // file. A refusal keeps the dialog open so that the name can be changed.
        if (!ConfirmOverwrite(m_request, CString(path))) return;
        // The window may have been destroyed while the question was up; then there is no dialog
        // left to end.
        if (!FromHandle(self)) return;
        m_result = path;
        EndDialog(IDOK);
    }

    // The same choice as RunFileDialog makes for the window's title, so that the warnings carry
    // the dialog's caption.
    const char* Caption() const {
        return !m_request.title.IsEmpty() ? m_request.title.GetString() : m_request.open ? "Open" : "Save As";
    }

    // The list's rows, for tests: "name/" for folders.
    std::vector<std::string> Rows() const {
        std::vector<std::string> rows;
        for (const Entry& e : m_entries) rows.push_back(e.name + (e.dir ? "/" : ""));
        return rows;
    }
    const std::string& Folder() const { return m_dir; }

private:
    // The way back from Shown: text from the controls or the request becomes the file system's
    // UTF-8.
    static std::string CStringToUtf8(const CString& s) { return AnsiToUtf8(s.GetString(), s.GetLength()); }

    struct Entry {
        std::string name;
        bool dir;
    };

    void Enter(const std::string& dir) {
        // A folder that has vanished or cannot be examined leaves the present list as it was.
        if (!IsDir(dir)) return;
        m_dir = dir;
        Fill();
    }

    void Fill() {
        // Rebuilds the rows from the folder on disk. A folder that cannot be read shows an empty
        // list, not the rows of the one before.
        m_entries.clear();
        if (DIR* d = opendir(m_dir.c_str())) {
            // A typed pattern replaces those of the selected type; they are not combined.
            std::vector<std::string> patterns = m_pattern.empty() ? std::vector<std::string>() : std::vector<std::string>{m_pattern};
            if (patterns.empty()) {
                int t = m_types.GetCurSel();
                if (t >= 0 && size_t(t) < m_filters.size()) patterns = m_filters[size_t(t)].second;
            }
            while (dirent* e = readdir(d)) {
                std::string name = e->d_name;
                // Skips hidden files and also "." and ".."; the Up button leads to the parent
                // folder instead.
                if (name.empty() || name[0] == '.') continue;
                bool dir = IsDir(Join(m_dir, name));
                // Folders are listed whatever the pattern is, or one could not pass through them
                // to the files.
                if (dir || patterns.empty() || Matches(name, patterns)) m_entries.push_back(Entry{name, dir});
            }
            closedir(d);
        }
        std::sort(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) {
            // Folders come before files; within both groups the order ignores case.
            if (a.dir != b.dir) return a.dir;
            return strcasecmp(a.name.c_str(), b.name.c_str()) < 0;
        });
        m_list.ResetContent();
        // Adds the rows in the order of m_entries, which OnCommand relies on when it turns a row
        // back into an entry. The slash is for show and is not part of the entry's name.
        for (const Entry& e : m_entries) m_list.AddString((Shown(e.name) + (e.dir ? "/" : "")).c_str());
        m_folder.SetWindowText(Shown(m_dir).c_str());
    }

    FileRequest m_request;
    std::vector<std::pair<std::string, std::vector<std::string>>> m_filters;
    // An empty m_pattern means that the selected type decides what is listed.
    std::string m_dir, m_pattern;
    std::vector<Entry> m_entries;
    CStatic m_folderLabel, m_nameLabel, m_typesLabel;
    CEdit m_folder, m_name;
    CButton m_up, m_ok, m_cancel;
    CListBox m_list;
    CComboBox m_types;
};

// --- Colours -------------------------------------------------------------------------------------

COLORREF FromHsl(double h, double s, double l) {
    // Takes the hue in degrees and the others from 0 to 1. f computes one channel, its argument
    // shifting the hue for red, green and blue. For hue 0, saturation 1 and lightness 0.5, a is
    // 0.5: f(0) is 0.5 + 0.5 = 1, while f(8) and f(4) are 0.5 - 0.5 = 0, which is pure red.
    auto f = [&](double n) {
        double k = std::fmod(n + h / 30.0, 12.0), a = s * std::min(l, 1 - l);
        return l - a * std::max(-1.0, std::min({k - 3, 9 - k, 1.0}));
    };
    // Clamped before the conversion, as a value slightly outside 0 to 1 could otherwise wrap round
    // in a BYTE.
    auto c = [](double v) { return BYTE(std::lround(std::max(0.0, std::min(1.0, v)) * 255)); };
    return RGB(c(f(0)), c(f(8)), c(f(4)));
}

// The basic colours: six rows of eight, the last one greys.
std::vector<COLORREF> Palette() {
    std::vector<COLORREF> colours;
    const double hues[8] = {0, 30, 60, 120, 180, 210, 270, 310};
    // The row at 0.5 gets full saturation, the others 0.8. The comparison with 0.5 below is exact,
    // since the value comes straight from this table.
    const double light[5] = {0.85, 0.7, 0.5, 0.35, 0.2};
    for (double l : light)
        for (double h : hues) colours.push_back(FromHsl(h, l == 0.5 ? 1.0 : 0.8, l));
    for (int i = 0; i < 8; ++i) {
        // Multiplies before dividing so that the row ends in true black: the steps run 255, 219
        // and so on to 255 - 1785 / 7 = 0.
        BYTE g = BYTE(255 - i * 255 / 7);
        colours.push_back(RGB(g, g, g));
    }
    return colours;
}

// kRed, kGreen and kBlue must stay consecutive and in this order: the edits are created as kRed +
// i and their changes recognised by the range.
enum { kSwatches = 30, kPreview, kRed, kGreen, kBlue };
const int kSwatchW = 24, kSwatchH = 20, kColumns = 8;

// The grid of basic colours. A click sets selected and notifies the parent, which reads the choice
// from here; the parent also sets selected itself to mark a colour that was typed. -1 marks none.
class Swatches : public CWnd {
public:
    std::vector<COLORREF> colours = Palette();
    int selected = -1;
    LRESULT DefWindowProc(UINT message, WPARAM wp, LPARAM lp) override {
        switch (message) {
        case WM_PAINT: {
            CPaintDC dc(this);
            if (!dc.GetGraphics()) return 0;
            CRect r;
            GetClientRect(r);
            dc.FillSolidRect(r, GetSysColor(COLOR_BTNFACE));
            CBrush frame(RGB(128, 128, 128)), mark(RGB(0, 0, 0));
            for (size_t i = 0; i < colours.size(); ++i) {
                CRect s = Cell(int(i));
                dc.FillSolidRect(s, colours[i]);
                dc.FrameRect(s, &frame);
                if (int(i) == selected) {
                    // The mark lies two pixels outside the cell, which fits in the six pixels
                    // between cells and the margin of three at the edge.
                    CRect m = s;
                    m.InflateRect(2, 2);
                    dc.FrameRect(m, &mark);
                }
            }
            return 0;
        }
        case WM_ERASEBKGND:
            return TRUE;
        case WM_LBUTTONDOWN: {
            CPoint p(GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
            // A click in the gaps between the cells hits none and changes nothing.
            for (size_t i = 0; i < colours.size(); ++i)
                if (Cell(int(i)).PtInRect(p)) Pick(int(i));
            return 0;
        }
        default:
            return CWnd::DefWindowProc(message, wp, lp);
        }
    }
    void Pick(int i) {
        // Set before the notification, because the parent reads it while handling that.
        selected = i;
        Invalidate(FALSE);
        NotifyParent(this, 0);
    }
    static CRect Cell(int i) {
        // Cell 10 is in column 2 of row 1: x = 3 + 2 * 30 = 63 and y = 3 + 1 * 26 = 29. Painting
        // and hit testing both use this, so they cannot drift apart.
        int x = 3 + (i % kColumns) * (kSwatchW + 6), y = 3 + (i / kColumns) * (kSwatchH + 6);
        return CRect(x, y, x + kSwatchW, y + kSwatchH);
    }
};

class Preview : public CWnd {
public:
    COLORREF colour = 0;
    LRESULT DefWindowProc(UINT message, WPARAM wp, LPARAM lp) override {
        // Reports the erasing as done, since the paint covers the whole client area.
        if (message == WM_ERASEBKGND) return TRUE;
        if (message != WM_PAINT) return CWnd::DefWindowProc(message, wp, lp);
        CPaintDC dc(this);
        CRect r;
        GetClientRect(r);
        dc.FillSolidRect(r, colour);
        CBrush frame(RGB(128, 128, 128));
        dc.FrameRect(r, &frame);
        return 0;
    }
};

// m_colour is the answer. Swatches and edits both change it through Show, which keeps the preview,
// the mark and the numbers in step with it.
class ColourDialogWnd : public CDialog {
public:
    ColourDialogWnd(COLORREF initial, CWnd* owner) : CDialog(0, owner), m_colour(initial & 0xFFFFFF) {}
    COLORREF m_colour;

    BOOL OnInitDialog() override {
        // 8 * 30 + 2 = 242 wide and 6 * 26 + 2 = 158 high. The six rows must match what Palette
        // makes, and RunColourDialog works out the same width for the window.
        int gridW = kColumns * (kSwatchW + 6) + 2, gridH = 6 * (kSwatchH + 6) + 2;
        Label(m_basic, "&Basic colours:", 10, 6, 200, this);
        m_swatches.CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 30, gridW, gridH, m_hWnd,
                            reinterpret_cast<HMENU>(UINT_PTR(kSwatches)));
        int x = 30 + gridW;
        m_preview.CreateEx(0, nullptr, "", WS_CHILD | WS_VISIBLE, x, 30, 110, 60, m_hWnd,
                           reinterpret_cast<HMENU>(UINT_PTR(kPreview)));
        const char* names[3] = {"&Red:", "&Green:", "Bl&ue:"};
        for (int i = 0; i < 3; ++i) {
            Label(m_labels[i], names[i], x, 104 + i * 30, 50, this);
            m_edits[i].Create(WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, CRect(x + 50, 104 + i * 30, x + 110, 126 + i * 30),
                              this, UINT(kRed + i));
            m_edits[i].LimitText(3);
        }
        m_ok.Create("OK", WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, CRect(x - 100, 210, x, 234), this, IDOK);
        m_cancel.Create("Cancel", WS_VISIBLE | WS_TABSTOP, CRect(x + 10, 210, x + 110, 234), this, IDCANCEL);
        Show(m_colour, true);
        return TRUE;
    }

    BOOL OnCommand(WPARAM wp, LPARAM lp) override {
        UINT id = LOWORD(wp), code = HIWORD(wp);
        if (id == kSwatches && m_swatches.selected >= 0) {
            Show(m_swatches.colours[size_t(m_swatches.selected)], true);
            return TRUE;
        }
        // Changes that Show itself makes to the edits are passed over here.
        if (id >= kRed && id <= kBlue && code == EN_CHANGE && !m_updating) {
            BYTE c[3];
            for (int i = 0; i < 3; ++i) {
                CString t;
                m_edits[i].GetWindowText(t);
                // An empty box counts as 0. Three digits allow up to 999, so the value is clamped:
                // "300" gives 255.
                c[i] = BYTE(std::max(0, std::min(255, atoi(t.GetString()))));
            }
            // The edits are left alone, as rewriting them would disturb the typing: a box just
            // emptied would turn into "0" at once.
            Show(RGB(c[0], c[1], c[2]), false);
            return TRUE;
        }
        return CDialog::OnCommand(wp, lp);
    }

    Swatches m_swatches;

private:
    void Show(COLORREF colour, bool edits) {
        m_colour = colour;
        m_preview.colour = colour;
        m_preview.Invalidate(FALSE);
        // A typed colour that equals a swatch marks it; any other takes the mark away.
        auto it = std::find(m_swatches.colours.begin(), m_swatches.colours.end(), colour);
        m_swatches.selected = it == m_swatches.colours.end() ? -1 : int(it - m_swatches.colours.begin());
        m_swatches.Invalidate(FALSE);
        if (!edits) return;
        // Setting a box's text can raise EN_CHANGE. Without the flag, OnCommand would read the
        // three boxes while some still hold the old colour, and take the mixture for the user's.
        m_updating = true;
        BYTE parts[3] = {GetRValue(colour), GetGValue(colour), GetBValue(colour)};
        for (int i = 0; i < 3; ++i) m_edits[i].SetWindowText(std::to_string(parts[i]).c_str());
        m_updating = false;
    }

    Preview m_preview;
    CStatic m_basic, m_labels[3];
    CEdit m_edits[3];
    CButton m_ok, m_cancel;
    bool m_updating = false;
};

// --- Message boxes -------------------------------------------------------------------------------

class MessageBoxWnd : public CDialog {
public:
    // The low four bits hold the kind of buttons; the icon flags above them are dropped, so
    // MB_YESNO | MB_ICONWARNING is kept as MB_YESNO.
    MessageBoxWnd(const char* text, UINT type, CWnd* owner) : CDialog(0, owner), m_text(text), m_type(type & 0xF) {}

    // The buttons of the kind of box, with their answers.
    std::vector<std::pair<const char*, int>> Buttons() const {
        // The first button is the default one and gives the answer to OnOK, so the order matters.
        // m_buttons has room for three.
        switch (m_type) {
        case MB_OKCANCEL: return {{"OK", IDOK}, {"Cancel", IDCANCEL}};
        case MB_YESNO: return {{"&Yes", IDYES}, {"&No", IDNO}};
        case MB_YESNOCANCEL: return {{"&Yes", IDYES}, {"&No", IDNO}, {"Cancel", IDCANCEL}};
        default: return {{"OK", IDOK}};
        }
    }

    // The client size the text and the buttons need.
    SIZE Size() const {
        // Runs before the window exists, hence a DC without one.
        CDC measure(nullptr);
        CRect r(0, 0, 380, 0);
        // With DT_CALCRECT nothing is drawn; r gets the height of the text wrapped at 380.
        measure.DrawText(m_text.c_str(), int(m_text.size()), r, DT_WORDBREAK | DT_CALCRECT | DT_NOPREFIX);
        const FontFace& f = FaceOf(nullptr);
        double widest = 0;
        size_t start = 0;
        // Runs one step past the end so that the last line, which has no line break after it, is
        // measured too.
        for (size_t i = 0; i <= m_text.size(); ++i)
            if (i == m_text.size() || m_text[i] == '\n' || m_text[i] == '\r') {
                widest = std::max(widest, f.Width(m_text.data() + start, int(i - start)));
                start = i + 1;
            }
        int buttons = int(Buttons().size()) * 90;
        // The widest of text, buttons and a minimum, plus 20 at either side. A text 120 wide with
        // Yes and No gives max(120, 180, 160) + 40 = 220. Text wider than 380 wraps, so it counts
        // as 380.
        int w = std::max({int(std::ceil(std::min(widest, 380.0))), buttons, 160}) + 40;
        // The text starts at 20 and ends 50 above the bottom, which leaves 10 to spare beyond the
        // measured height.
        return SIZE{w, r.Height() + 80};
    }

    BOOL OnInitDialog() override {
        CRect client;
        GetClientRect(client);
        m_static.Create(m_text.c_str(), WS_VISIBLE | SS_NOPREFIX, CRect(20, 20, client.right - 20, client.bottom - 50), this);
        auto buttons = Buttons();
        // Lines the buttons up at the right, 90 for each with its gap. In a client 220 wide, two
        // start from x = 30 and cover 40 to 120 and 130 to 210.
        int x = client.right - 10 - int(buttons.size()) * 90;
        for (size_t i = 0; i < buttons.size() && i < 3; ++i) {
            // A button's id is its answer, which OnCommand hands straight to EndDialog.
            m_buttons[i].Create(buttons[i].first, WS_VISIBLE | WS_TABSTOP | (i == 0 ? DWORD(BS_DEFPUSHBUTTON) : 0u),
                                CRect(x + 10, client.bottom - 38, x + 90, client.bottom - 12), this, UINT(buttons[i].second));
            x += 90;
        }
        return TRUE;
    }

    BOOL OnCommand(WPARAM wp, LPARAM lp) override {
        int id = LOWORD(wp);
        for (const auto& b : Buttons())
            if (b.second == id && HIWORD(wp) == BN_CLICKED) {
                EndDialog(id);
                return TRUE;
            }
        return CDialog::OnCommand(wp, lp);
    }

    void OnOK() override { EndDialog(Buttons().front().second); }
    // MB_YESNO has no button that fits, so cancelling does nothing and the box waits for a real
    // answer. A box with OK alone is closed with IDOK.
    void OnCancel() override {
        for (const auto& b : Buttons())
            if (b.second == IDCANCEL || (m_type == MB_OK && b.second == IDOK)) EndDialog(b.second);
    }

private:
    std::string m_text;
    UINT m_type;
    CStatic m_static;
    CButton m_buttons[3];
};

}  // namespace

int RunFileDialog(const FileRequest& request, CString* path) {
    FileDialogWnd dlg(request, CWnd::FromHandle(request.owner));
    const char* caption = !request.title.IsEmpty() ? request.title.GetString() : request.open ? "Open" : "Save As";
    // On anything but IDOK the caller's path is left untouched.
    if (dlg.DoModalSized(520, 330, caption) != IDOK) return IDCANCEL;
    // The path keeps the file system's bytes and is not converted for display.
    if (path) *path = CString(dlg.m_result);
    return IDOK;
}

int RunColourDialog(const ColourRequest& request, COLORREF* colour) {
    ColourDialogWnd dlg(request.initial, CWnd::FromHandle(request.owner));
    // Must agree with the layout in OnInitDialog: the right column starts at 272 and ends at 382,
    // within a window 402 wide.
    int gridW = kColumns * (kSwatchW + 6) + 2;
    if (dlg.DoModalSized(gridW + 160, 244, "Colour") != IDOK) return IDCANCEL;
    if (colour) *colour = dlg.m_colour;
    return IDOK;
}

int RunMessageBox(const char* text, const char* caption, UINT type, HWND owner) {
    MessageBoxWnd box(text ? text : "", type, CWnd::FromHandle(owner));
    SIZE size = box.Size();
    int answer = int(box.DoModalSized(size.cx, size.cy, caption && *caption ? caption : "Korvalumen"));
    // Only an answer that one of the box's buttons can give is passed on.
    for (const auto& b : box.Buttons())
        if (b.second == answer) return answer;
    return RefusedAnswer(type);  // closed some other way
}

}  // namespace wnd
}  // namespace kv
