// SPDX-License-Identifier: MIT
// The start-up any GMP program pays: links libgmp, initialises one integer
// and prints its value, zero, as the same line with the same format.
#include <gmp.h>

#include <cstdio>

int main()
{
    mpz_t zero;
    mpz_init(zero);
    return std::printf("%lf \n", mpz_get_d(zero)) < 0 || std::fclose(stdout) != 0 ? 1 : 0;
}
