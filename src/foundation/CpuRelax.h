#pragma once
// The processor's spin-wait hint, for loops that spin briefly before they sleep.

// Tells the core that this thread spins: it yields the pipeline to its sibling thread and saves power.
inline void CpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}
