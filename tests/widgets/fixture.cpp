/*
 * Gives Host its message map, which routes the controls' colour requests to OnCtlColor.
 */
#include "tests/widgets/fixture.h"

BEGIN_MESSAGE_MAP(Host, CWnd)
    ON_WM_CTLCOLOR()
END_MESSAGE_MAP()
