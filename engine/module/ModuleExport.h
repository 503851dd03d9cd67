// The "Create VST" export of a module: the values the export dialog collects, the dialog the
// editor provides (the engine reaches it only through CExportDialog), and the writing of the
// plug-in file: a copy of the template plug-in library with the plug-in header and the module's
// record appended as the entry "mod.vst".
#pragma once
#include <vector>
#include "engine/ValueTypes.h"

struct CExportValues {
    CString name;
    CString folder;
    CString uniqueId;
    int kind = 0;  // 0 effect, 1 instrument
    CString vendor;
    CString version;
};

// The export dialog: shows the values (filling empty ones from the settings) and answers true
// when the user confirms them, the values then being the confirmed ones.
class CExportDialog {
public:
    virtual bool Run(CExportValues& values) = 0;

protected:
    ~CExportDialog() = default;
};

// The dialog of the process (null until the editor sets one; the export then does nothing).
void SetExportDialog(CExportDialog* dialog);
CExportDialog* GetExportDialog();

// Four characters from 32 to 124, never a space, "!", the double quote, "%", "&", "<" or ">",
// drawn from the project's generator seeded from the clock.
CString NewUniqueId();
// The same from a given seed.
CString NewUniqueIdFromSeed(unsigned seed);

// A character a unique ID may hold: one the IDs above are drawn from.
bool IsUniqueIdChar(int c);

// The programs (names the module's Preset Manager answers, at most 10000) and the host
// parameters its table would hold; 0 and 0 without a Preset Manager.
void CountProgramsAndParameters(CInstCustom* module, int& programs, int& params);

// The dialog's first values for a module: its name and kind, then what a "VST Plugin Info" child
// supplies.
CExportValues InitialExportValues(CInstCustom* module);

// Writes the plug-in file for the module with confirmed values; the result code of the bundle
// writer (1002 success). A name that would put the file outside the folder fails with 1003.
int WriteExport(CInstCustom* module, const CExportValues& values);

// Where the export looks for the template plug-in library "korvalumen.so", in order: beside the
// library that runs the editor (the plug-in), the build's "plugin" folder when the editor runs in
// one of the build's tools ("tools/<tool>" beside "plugin"), then the install folder setting.
std::vector<CString> ExportTemplateCandidates();
// The first of them that is a file; the first of them when none is.
CString GetExportTemplatePath();
