#include "tests/data/data_fixture.h"
