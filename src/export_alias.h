// Hosts resolve each entry point under its plain name and with a leading
// underscore; the alias makes both symbols the same function.
#ifndef ZELTO_EXPORT_ALIAS_H
#define ZELTO_EXPORT_ALIAS_H

#include "ZeltoPlugIn_TIFF.h"

// copy() takes the function's attributes along, as the alias must have them
// (gcc warns without it; clang has no such attribute and needs none).
#if defined(__has_attribute) && __has_attribute(copy)
#define ZELTO_ALIAS_OF(name) __attribute__((alias(#name), copy(name)))
#else
#define ZELTO_ALIAS_OF(name) __attribute__((alias(#name)))
#endif
#define ZELTO_UNDERSCORE_ALIAS(name) extern "C" ZELTO_EXPORT __typeof__(name) _##name ZELTO_ALIAS_OF(name);

#endif
