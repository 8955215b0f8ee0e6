// What every fuzz program shares: a property check that stops the run with a
// crash report, so that libFuzzer saves the input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>

#define RZ_FUZZ_CHECK(cond)                                                                  \
    do                                                                                       \
    {                                                                                        \
        if (!(cond))                                                                         \
        {                                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);    \
            std::abort();                                                                    \
        }                                                                                    \
    } while (0)
