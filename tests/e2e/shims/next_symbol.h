/* For the preloaded shims: the function that a wrapper stands in front of. */
#pragma once

#include <dlfcn.h>
#include <string.h>

/* The wrapped function itself, found behind this library. (Through memcpy: ISO C has no cast from
 * an object pointer to a function pointer.) */
#define REAL(name, real)                    \
  __typeof__(&name) real;                   \
  do {                                      \
    void* symbol = dlsym(RTLD_NEXT, #name); \
    memcpy(&real, &symbol, sizeof real);    \
  } while (0)
