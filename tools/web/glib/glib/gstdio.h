/* GLib's stat wrapper, for the WebAssembly build's stand-in (see ../glib.h). */
#ifndef KEYFALL_GLIB_STANDIN_GSTDIO_H
#define KEYFALL_GLIB_STANDIN_GSTDIO_H
#include <glib.h>
#include <sys/stat.h>
typedef struct stat GStatBuf;
#define g_stat stat
#endif
