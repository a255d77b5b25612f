#include "core/catalogue/pages/widecpu.h"

#if defined(__x86_64__) && defined(__GNUC__) && __has_include(<sys/platform/x86.h>)
// The header is C: it spells the boolean type _Bool, which clang's C++ does not know (g++'s does).
#if defined(__clang__) && !defined(_Bool)
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
#endif

namespace vantaro::pages {

// Asked of the C library, which has looked already: the compiler's own test looks again at every
// start of the program, and on a virtual machine each look traps.
#if defined(CPU_FEATURE_ACTIVE)
#define VANTARO_CPU_HAS(glibcName, gccName) CPU_FEATURE_ACTIVE(glibcName)
#elif defined(__x86_64__) && defined(__GNUC__)
#define VANTARO_CPU_HAS(glibcName, gccName) __builtin_cpu_supports(gccName)
#else
#define VANTARO_CPU_HAS(glibcName, gccName) false
#endif

bool HasAvx2() {
    static const bool yes = VANTARO_CPU_HAS(AVX2, "avx2");
    return yes;
}

bool HasAvx512Bw() {
    static const bool yes = VANTARO_CPU_HAS(AVX512BW, "avx512bw");
    return yes;
}

} // namespace vantaro::pages
