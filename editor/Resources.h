// The editor's resources: menu 172, the cursors 104 to 175, the export dialog's template 109, and
// the string table of the command prompts.
#pragma once
#include "platform/mfc/cstring.h"

namespace kved {
// Registers the resources once (the editor window does it when it is made).
void RegisterEditorResources();
// The text of a string resource (prompts 32781 to 32888, the idle prompt 57345); empty when there
// is none.
CString LoadPrompt(unsigned id);
}  // namespace kved
