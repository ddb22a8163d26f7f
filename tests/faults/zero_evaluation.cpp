// SPDX-License-Identifier: MIT
// A fault for the fresh-process test to catch: a first evaluation of +0.
#include "expsum.h"

double e(int /*x*/, int /*n*/)
{
    return 0.0;
}
