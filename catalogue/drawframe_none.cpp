// Without the window layer's device context there is nothing to outline on.
#include "catalogue/Symbol.h"

void CSymbol::DrawFrame(CDC*, float, int, int) const {}
