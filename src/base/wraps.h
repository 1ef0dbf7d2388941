// Arithmetic that wraps around on purpose (hashes). The fuzz build reports
// every other unsigned wrap in the module's code.
#ifndef ZELTO_BASE_WRAPS_H
#define ZELTO_BASE_WRAPS_H

#if defined(__clang__)
#define ZELTO_WRAPS_ON_PURPOSE __attribute__((no_sanitize("unsigned-integer-overflow")))
#else
#define ZELTO_WRAPS_ON_PURPOSE
#endif

#endif
