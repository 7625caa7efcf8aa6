#pragma once

// One way to give a hot loop an AVX2 build beside the baseline one: write the loop once as a
// PELLORA_KERNEL function, wrap it in a baseline entry point and a PELLORA_TARGET_AVX2 (or _AVX2_FMA) one,
// and pick between them with cpuHasAvx2() (or cpuHasAvx2AndFma()). Hand-written intrinsics go into a
// PELLORA_TARGET_AVX2 function the same way. Without FMA an AVX2 build rounds exactly as the baseline does;
// with FMA it rounds once where the baseline rounds twice.

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
 #define PELLORA_HAS_AVX2_DISPATCH 1
 #define PELLORA_KERNEL inline __attribute__ ((always_inline))
 #define PELLORA_TARGET_AVX2 __attribute__ ((target ("avx2")))
 #define PELLORA_TARGET_AVX2_FMA __attribute__ ((target ("avx2,fma")))
#else
 #define PELLORA_HAS_AVX2_DISPATCH 0
 #define PELLORA_KERNEL inline
#endif

namespace pelr::dsp
{
#if PELLORA_HAS_AVX2_DISPATCH
namespace detail
{
inline bool processorHasAvx2() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") != 0;
}

inline bool processorHasAvx2AndFma() noexcept
{
    return processorHasAvx2() && __builtin_cpu_supports ("fma") != 0;
}

// Asked once as the library loads, so the audio thread only ever reads a flag (a function-local static
// would put a guard, and a possible wait, on its first call).
inline const bool hasAvx2 = processorHasAvx2();
inline const bool hasAvx2AndFma = processorHasAvx2AndFma();
} // namespace detail

/** Whether the processor runs AVX2. */
inline bool cpuHasAvx2() noexcept
{
    return detail::hasAvx2;
}

/** Whether the processor runs AVX2 and FMA. */
inline bool cpuHasAvx2AndFma() noexcept
{
    return detail::hasAvx2AndFma;
}
#else
inline bool cpuHasAvx2() noexcept
{
    return false;
}

inline bool cpuHasAvx2AndFma() noexcept
{
    return false;
}
#endif
} // namespace pelr::dsp
