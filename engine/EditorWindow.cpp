// What an editor window does by default with a change made through a dialog.
#include "engine/EditorWindow.h"
#include "engine/InstBase.h"

void CEditorWindow::RecordStringChange(CInstBase* comp, const CString&, const CString& newText, int value) {
    if (!comp || !value) return;
    CStringArray values;
    values.Add(newText);
    comp->SetValueStrings(values);
}
