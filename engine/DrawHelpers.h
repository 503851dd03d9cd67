// The shared drawing helpers components draw their captions and labels with.
#pragma once
#include "components/gui/DrawHelpers.h"
