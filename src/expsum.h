// SPDX-License-Identifier: MIT
// The one declaration of the routine, for the program, its tests and its
// benchmarks.
#ifndef EXPSUM_EXPSUM_H
#define EXPSUM_EXPSUM_H

// S(x, n) = sum of x^k / k! for k = 0 .. n, the binary64 nearest to the
// exact sum (ties to even); +0 for n < 0.  Not reentrant: it keeps its
// state in static storage.
double e(int x, int n);

#endif
