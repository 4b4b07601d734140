/* The part of GLib's interface that FluidSynth's library uses (threads, atomics, per-thread data,
 * a few file and string helpers), over POSIX threads and C11 atomics, for the WebAssembly build,
 * where there is no GLib to link. Written for this build; it is not GLib. */
#ifndef KEYFALL_GLIB_STANDIN_H
#define KEYFALL_GLIB_STANDIN_H

#include <pthread.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#ifdef __cplusplus
extern "C" {
#endif

/* FluidSynth asks for the thread interface of 2.32 and later and the monotonic clock of 2.28. */
#define GLIB_MAJOR_VERSION 2
#define GLIB_MINOR_VERSION 74
#define GLIB_MICRO_VERSION 0
#define GLIB_CHECK_VERSION(major, minor, micro)                                                       \
  (GLIB_MAJOR_VERSION > (major) || (GLIB_MAJOR_VERSION == (major) && GLIB_MINOR_VERSION > (minor)) || \
   (GLIB_MAJOR_VERSION == (major) && GLIB_MINOR_VERSION == (minor) && GLIB_MICRO_VERSION >= (micro)))

typedef int gboolean;
typedef char gchar;
typedef int gint;
typedef unsigned int guint;
typedef int32_t gint32;
typedef uint32_t guint32;
typedef int64_t gint64;
typedef uint64_t guint64;
typedef size_t gsize;
typedef void* gpointer;
typedef const void* gconstpointer;
typedef void (*GDestroyNotify)(gpointer data);
typedef gpointer (*GThreadFunc)(gpointer data);

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define G_LITTLE_ENDIAN 1234
#define G_BIG_ENDIAN 4321
#define G_BYTE_ORDER G_LITTLE_ENDIAN
/* WebAssembly is little-endian: values read from files in that order are taken as they are. */
#define GINT16_FROM_LE(value) ((int16_t)(value))
#define GINT32_FROM_LE(value) ((int32_t)(value))

#define G_LIKELY(expr) __builtin_expect(!!(expr), 1)
#define G_UNLIKELY(expr) __builtin_expect(!!(expr), 0)

#define g_new(type, count) ((type*)calloc((size_t)(count), sizeof(type)))
#define g_newa(type, count) ((type*)__builtin_alloca(sizeof(type) * (size_t)(count)))
#define g_alloca(size) __builtin_alloca(size)
#define g_free free
#define g_snprintf snprintf
#define g_vsnprintf vsnprintf
#define g_assert(expr)                                                             \
  do {                                                                             \
    if (!(expr)) {                                                                 \
      fprintf(stderr, "%s:%d: assertion failed: %s\n", __FILE__, __LINE__, #expr); \
      abort();                                                                     \
    }                                                                              \
  } while (0)
#define g_return_val_if_fail(expr, val) \
  do {                                  \
    if (!(expr)) return (val);          \
  } while (0)

typedef struct {
  int domain;
  int code;
  gchar* message;
} GError;
void g_clear_error(GError** error);

/* Mutexes and conditions: all-zero is a valid unlocked state, as FluidSynth's static initialiser
 * assumes. */
typedef struct {
  pthread_mutex_t mutex;
} GMutex;
typedef struct {
  pthread_mutex_t mutex;
} GRecMutex;
typedef struct {
  pthread_cond_t cond;
} GCond;

void g_mutex_init(GMutex* mutex);
void g_mutex_clear(GMutex* mutex);
void g_mutex_lock(GMutex* mutex);
void g_mutex_unlock(GMutex* mutex);
void g_rec_mutex_init(GRecMutex* mutex);
void g_rec_mutex_clear(GRecMutex* mutex);
void g_rec_mutex_lock(GRecMutex* mutex);
void g_rec_mutex_unlock(GRecMutex* mutex);
void g_cond_init(GCond* cond);
void g_cond_clear(GCond* cond);
void g_cond_wait(GCond* cond, GMutex* mutex);
void g_cond_signal(GCond* cond);
void g_cond_broadcast(GCond* cond);

/* Per-thread data: each GPrivate gets a POSIX key on first use, so every thread sees its own value. */
typedef struct {
  uintptr_t key_plus_one; /* 0 until the key exists; read and written atomically */
  GDestroyNotify notify;
} GPrivate;
gpointer g_private_get(GPrivate* key);
void g_private_set(GPrivate* key, gpointer value);

typedef struct GThread GThread;
GThread* g_thread_try_new(const gchar* name, GThreadFunc func, gpointer data, GError** error);
GThread* g_thread_new(const gchar* name, GThreadFunc func, gpointer data);
GThread* g_thread_self(void);
gpointer g_thread_join(GThread* thread);
void g_thread_unref(GThread* thread);

void g_usleep(unsigned long microseconds);
gint64 g_get_monotonic_time(void);

/* Atomics: sequentially consistent, as GLib's are. */
#define g_atomic_int_get(p) __atomic_load_n((p), __ATOMIC_SEQ_CST)
#define g_atomic_int_set(p, v) __atomic_store_n((p), (v), __ATOMIC_SEQ_CST)
#define g_atomic_int_inc(p) ((void)__atomic_add_fetch((p), 1, __ATOMIC_SEQ_CST))
#define g_atomic_int_dec_and_test(p) (__atomic_sub_fetch((p), 1, __ATOMIC_SEQ_CST) == 0)
#define g_atomic_int_add(p, v) __atomic_fetch_add((p), (v), __ATOMIC_SEQ_CST)
#define g_atomic_int_compare_and_exchange(p, oldval, newval) \
  g_atomic_cas_int_((volatile int*)(p), (oldval), (newval))
#define g_atomic_pointer_get(p) __atomic_load_n((p), __ATOMIC_SEQ_CST)
#define g_atomic_pointer_set(p, v) __atomic_store_n((p), (v), __ATOMIC_SEQ_CST)
#define g_atomic_pointer_compare_and_exchange(p, oldval, newval) \
  g_atomic_cas_pointer_((void* volatile*)(p), (void*)(oldval), (void*)(newval))
static inline gboolean g_atomic_cas_int_(volatile int* p, int oldval, int newval) {
  return __atomic_compare_exchange_n(p, &oldval, newval, 0, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}
static inline gboolean g_atomic_cas_pointer_(void* volatile* p, void* oldval, void* newval) {
  return __atomic_compare_exchange_n(p, &oldval, newval, 0, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

typedef enum {
  G_FILE_TEST_IS_REGULAR = 1 << 0,
  G_FILE_TEST_IS_SYMLINK = 1 << 1,
  G_FILE_TEST_IS_DIR = 1 << 2,
  G_FILE_TEST_IS_EXECUTABLE = 1 << 3,
  G_FILE_TEST_EXISTS = 1 << 4
} GFileTest;
gboolean g_file_test(const gchar* filename, GFileTest test);

gboolean g_shell_parse_argv(const gchar* command_line, gint* argcp, gchar*** argvp, GError** error);
void g_strfreev(gchar** str_array);

#ifdef __cplusplus
}
#endif

#endif
