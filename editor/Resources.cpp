// The editor's resources: the context menus (menu 172), its cursors, the export dialog's template
// and the prompts of the selection commands.
#include "editor/Resources.h"
#include <cstring>
#include "platform/win/resources.h"

namespace {
// clang-format off
// Menu 172: popups 0 "Schematic", 1 "Single", 2 "SingleModule", 3 "Multiple", 4 "Link", 5 the
// front-panel item menu. Accelerator labels follow a tab.
const char kMenu172[] =
    "POPUP \"Schematic\"\n"
    "  MENUITEM \"Move T&o Parent\\tPGDN\", 32798\n"
    "  MENUITEM SEPARATOR\n"
    "  MENUITEM \"&Undo\\tCtrl+Z\", 57643\n"
    "  MENUITEM \"&Paste\\tCtrl+V\", 57637\n"
    "  MENUITEM SEPARATOR\n"
    "  MENUITEM \"Zoom &In\\t+\", 32774\n"
    "  MENUITEM \"Zoom &Out\\t-\", 32775\n"
    "  MENUITEM \"&Reset\\tHOME\", 32828\n"
    "END\n"
    "POPUP \"Single\"\n"
    "  MENUITEM \"&Undo\\tCtrl+Z\", 57643\n"
    "  MENUITEM SEPARATOR\n"
    "  MENUITEM \"Cu&t\\tCtrl+X\", 57635\n"
    "  MENUITEM \"&Copy\\tCtrl+C\", 57634\n"
    "  MENUITEM \"&Paste\\tCtrl+V\", 57637\n"
    "  MENUITEM SEPARATOR\n"
    "  MENUITEM \"Re&name\\tCtrl+R\", 32795\n"
    "  MENUITEM \"&Delete\\tDel\", 32781\n"
    "  MENUITEM SEPARATOR\n"
    "  MENUITEM \"&Remove Links\\tShift+Ctrl+L\", 32801\n"
    "  MENUITEM SEPARATOR\n"
    "  MENUITEM \"&Show in Parent\", 32831\n"
    "END\n"
    "POPUP \"SingleModule\"\n"
    "  MENUITEM \"&Undo\\tCtrl+Z\", 57643\n"
    "  MENUITEM SEPARATOR\n"
    "  MENUITEM \"Cu&t\\tCtrl+X\", 57635\n"
    "  MENUITEM \"&Copy\\tCtrl+C\", 57634\n"
    "  MENUITEM \"&Paste\\tCtrl+V\", 57637\n"
    "  MENUITEM SEPARATOR\n"
    "  MENUITEM \"Re&name\\tCtrl+R\", 32795\n"
    "  MENUITEM \"&Delete\\tDel\", 32781\n"
    "  MENUITEM SEPARATOR\n"
    "  MENUITEM \"Move &Into Module\\tPGUP\", 32797\n"
    "  MENUITEM SEPARATOR\n"
    "  MENUITEM \"&Remove Links\\tShift+Ctrl+L\", 32801\n"
    "  MENUITEM \"Add to &Toolbox\", 32799\n"
    "  MENUITEM \"Lock Front Panel\", 32830\n"
    "  MENUITEM \"Create VST/VSTi\", 32829\n"
    "  MENUITEM SEPARATOR\n"
    "  MENUITEM \"&Show in Parent\", 32831\n"
    "END\n"
    "POPUP \"Multiple\"\n"
    "  MENUITEM \"&Undo\\tCtrl+Z\", 57643\n"
    "  MENUITEM SEPARATOR\n"
    "  MENUITEM \"Cu&t\\tCtrl+X\", 57635\n"
    "  MENUITEM \"&Copy\\tCtrl+C\", 57634\n"
    "  MENUITEM \"&Paste\\tCtrl+V\", 57637\n"
    "  MENUITEM SEPARATOR\n"
    "  MENUITEM \"&Delete\\tDel\", 32781\n"
    "  MENUITEM SEPARATOR\n"
    "  MENUITEM \"&Link Components\\tCtrl+L\", 32827\n"
    "  MENUITEM \"&Remove Links\\tShift+Ctrl+L\", 32801\n"
    "  MENUITEM \"&Make Module\\t Ctrl+M\", 32802\n"
    "  MENUITEM SEPARATOR\n"
    "  MENUITEM \"Add to &Toolbox\", 32799\n"
    "  MENUITEM \"Lock Front Panel\", 32830\n"
    "  MENUITEM SEPARATOR\n"
    "  MENUITEM \"&Show in Parent\", 32831\n"
    "END\n"
    "POPUP \"Link\"\n"
    "  MENUITEM \"&Undo\\tCtrl+Z\", 57643\n"
    "  MENUITEM SEPARATOR\n"
    "  MENUITEM \"&Add Point\", 32846\n"
    "  MENUITEM \"&Delete Point\", 32844\n"
    "  MENUITEM SEPARATOR\n"
    "  MENUITEM \"&Straighten Link\", 32845\n"
    "  MENUITEM \"Delete &Link\", 32843\n"
    "END\n"
    "POPUP \"PanelItem\"\n"
    "  MENUITEM \"Bring to &Front\", 32880\n"
    "  MENUITEM \"Bring &Forward\", 32882\n"
    "  MENUITEM \"Send &Backward\", 32883\n"
    "  MENUITEM \"Send to &Back\", 32881\n"
    "END\n";

// The cursors: each names the system cursor that stands for its picture (two bytes).
struct CursorRow { int id; unsigned short shape; };
const CursorRow kCursors[] = {
    {104, 32649},  // pointing hand
    {105, 32515},  // dragging components brought in
    {142, 32644},  // horizontal resize
    {143, 32645},  // vertical resize
    {155, 32646},  // panning, button down
    {156, 32649},  // Space held
    {157, 32646},  // dragging components
    {158, 32646},  // on a component
    {160, 32646},  // a panel item, a bend point
    {163, 32512},  // link drag, no target
    {164, 32515},  // link drag onto an input; on a connector
    {165, 32648},  // link drag, refused end
    {167, 32648},  // components outside the window
    {169, 32513},  // a name label, a text edit area
    {171, 32646},  // moving panel items, a bend point
    {172, 32515},  // a hovered link
    {173, 32649},  // the measurement hint
    {174, 32515},  // straightening a link
    {175, 32649},  // a module's properties button
};

// The export dialog's template: client width, height and caption.
const char kExportDialog[] = "400 232 Create VST";

struct PromptRow { unsigned id; const char* text; };
const PromptRow kPrompts[] = {
    {32781, "Delete the selected components\nDelete"},
    {32795, "Set or change the name of the selected component\nRename"},
    {32797, "Go inside the selected module\nMove Into Module"},
    {32799, "Add the selected modules to the toolbox\nAdd to Toolbox"},
    {32800, "Link the selected components from left to right\nLink Selected"},
    {32802, "Make a module of the selected components\nMake Module"},
    {32829, "Export the selected module as a VST plug-in\nCreate VST"},
    {32830, "Edit the front panel of the selected modules in place\nToggle Edit Panel"},
    {32831, "Show the front panel of the selected modules in their parent\nToggle Show in Parent"},
    {32847, "Keep the copies of this module in step\nToggle Auto Sync"},
    {32873, "Switch the front panel wiring of the module\nToggle Front Panel"},
    {32877, "Minimise the module's panel\nToggle Minimize"},
    {32888, "Switch the properties panel wiring of the module\nProperties"},
    {57345, "Ready"},
};
// clang-format on

void Register() {
    kv::RegisterResource("MENU", 172, reinterpret_cast<const uint8_t*>(kMenu172), sizeof kMenu172 - 1);
    static uint8_t shapes[sizeof kCursors / sizeof kCursors[0]][2];
    for (size_t i = 0; i < sizeof kCursors / sizeof kCursors[0]; i++) {
        shapes[i][0] = uint8_t(kCursors[i].shape & 0xFF);
        shapes[i][1] = uint8_t(kCursors[i].shape >> 8);
        kv::RegisterResource("CURSOR", kCursors[i].id, shapes[i], 2);
    }
    kv::RegisterResource("DIALOG", 109, reinterpret_cast<const uint8_t*>(kExportDialog), sizeof kExportDialog - 1);
}
}  // namespace

namespace kved {

void RegisterEditorResources() {
    static bool done = false;
    if (done) return;
    done = true;
    if (!kv::FindResource("MENU", 172)) Register();
}

CString LoadPrompt(unsigned id) {
    for (const PromptRow& p : kPrompts)
        if (p.id == id) return p.text;
    return CString();
}

}  // namespace kved
