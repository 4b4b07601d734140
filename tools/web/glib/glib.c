/* The functions of the GLib stand-in (see glib.h). */
#include "glib.h"

#include <errno.h>
#include <time.h>
#include <unistd.h>

/* Maps a small set of GLib calls onto POSIX: locks, conditions and per-thread values pass almost
   straight to pthreads, while threads, sleeping, the clock, file tests and command-line splitting
   add logic of their own. A thread started here carries a counted record from g_thread_try_new
   through thread_start to g_thread_join or g_thread_unref, and g_thread_self finds it through
   thread-local storage. Memory comes from the C allocator, so errors and word lists handed to
   callers are freed with g_clear_error and g_strfreev. */
void g_clear_error(GError** error) {
  if (error && *error) {
    free((*error)->message);
    free(*error);
    *error = NULL;
  }
}

void g_mutex_init(GMutex* mutex) {
  pthread_mutex_init(&mutex->mutex, NULL);
}
void g_mutex_clear(GMutex* mutex) {
  pthread_mutex_destroy(&mutex->mutex);
}
void g_mutex_lock(GMutex* mutex) {
  pthread_mutex_lock(&mutex->mutex);
}
void g_mutex_unlock(GMutex* mutex) {
  pthread_mutex_unlock(&mutex->mutex);
}

/* The recursive type lets the owning thread lock again without deadlock; it must unlock as many
   times as it locked. The attributes are only read during initialisation, so they can be destroyed
   straight after. */
void g_rec_mutex_init(GRecMutex* mutex) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&mutex->mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
}
void g_rec_mutex_clear(GRecMutex* mutex) {
  pthread_mutex_destroy(&mutex->mutex);
}
void g_rec_mutex_lock(GRecMutex* mutex) {
  pthread_mutex_lock(&mutex->mutex);
}
void g_rec_mutex_unlock(GRecMutex* mutex) {
  pthread_mutex_unlock(&mutex->mutex);
}

void g_cond_init(GCond* cond) {
  pthread_cond_init(&cond->cond, NULL);
}
void g_cond_clear(GCond* cond) {
  pthread_cond_destroy(&cond->cond);
}
/* The caller must hold the mutex, which is released during the wait and held again on return.
   Wakeups can be spurious, so callers recheck their condition in a loop. */
void g_cond_wait(GCond* cond, GMutex* mutex) {
  pthread_cond_wait(&cond->cond, &mutex->mutex);
}
void g_cond_signal(GCond* cond) {
  pthread_cond_signal(&cond->cond);
}
void g_cond_broadcast(GCond* cond) {
  pthread_cond_broadcast(&cond->cond);
}

/* The key is made by whichever thread first touches the GPrivate; a thread that loses the race
 * deletes its own key and uses the winner's. */
static pthread_key_t private_key(GPrivate* key) {
  uintptr_t current = __atomic_load_n(&key->key_plus_one, __ATOMIC_ACQUIRE);
  /* POSIX may hand out key 0, so the stored value is one higher: key 0 is kept as 1, leaving 0 to
     mean not yet made. */
  if (current != 0) return (pthread_key_t)(current - 1);
  pthread_key_t made;
  if (pthread_key_create(&made, key->notify) != 0) abort();
  uintptr_t expected = 0;
  if (__atomic_compare_exchange_n(&key->key_plus_one, &expected, (uintptr_t)made + 1, 0, __ATOMIC_ACQ_REL,
                                  __ATOMIC_ACQUIRE))
    return made;
  pthread_key_delete(made);
  /* The failed exchange has written the winner's stored value into expected, so no second load is
     needed. */
  return (pthread_key_t)(expected - 1);
}
gpointer g_private_get(GPrivate* key) {
  return pthread_getspecific(private_key(key));
}
void g_private_set(GPrivate* key, gpointer value) {
  pthread_setspecific(private_key(key), value);
}

/* A thread's record is shared by its creator and the thread itself; the last of the two to let go
 * frees it. Threads this library did not start get a record of their own in thread-local storage. */
struct GThread {
  pthread_t thread;
  GThreadFunc func;
  gpointer data;
  int references;
  int joinable;
  int owned;
};
static _Thread_local GThread* current_thread;
static _Thread_local GThread foreign_thread;

/* Records in thread-local storage have owned at 0, so they are neither counted nor passed to free. */
static void release(GThread* thread) {
  if (thread->owned && __atomic_sub_fetch(&thread->references, 1, __ATOMIC_ACQ_REL) == 0) free(thread);
}

static void* thread_start(void* argument) {
  GThread* thread = argument;
  current_thread = thread;
  gpointer result = thread->func(thread->data);
  /* Cleared before the reference goes, so that per-thread destructors running later in this thread
     cannot reach a freed record through g_thread_self. */
  current_thread = NULL;
  release(thread);
  return result;
}

GThread* g_thread_try_new(const gchar* name, GThreadFunc func, gpointer data, GError** error) {
  (void)name;
  GThread* thread = calloc(1, sizeof *thread);
  if (!thread) return NULL;
  thread->func = func;
  thread->data = data;
  /* Both references must exist before the thread starts, since it may finish before pthread_create
     returns. Its release then takes 2 to 1, and the creator's join or unref takes 1 to 0 and frees
     the record. */
  thread->references = 2;
  thread->joinable = 1;
  thread->owned = 1;
  int failed = pthread_create(&thread->thread, NULL, thread_start, thread);
  if (failed) {
    /* No thread ran, so nobody else holds the record and it is freed directly, whatever the count. */
    free(thread);
    if (error) {
      *error = calloc(1, sizeof **error);
      if (*error) {
        (*error)->code = failed;
        (*error)->message = strdup(strerror(failed));
      }
    }
    return NULL;
  }
  return thread;
}

GThread* g_thread_new(const gchar* name, GThreadFunc func, gpointer data) {
  GThread* thread = g_thread_try_new(name, func, data, NULL);
  if (!thread) abort(); /* as GLib does */
  return thread;
}

GThread* g_thread_self(void) {
  if (!current_thread) {
    foreign_thread.thread = pthread_self();
    current_thread = &foreign_thread;
  }
  return current_thread;
}

gpointer g_thread_join(GThread* thread) {
  void* result = NULL;
  pthread_join(thread->thread, &result);
  thread->joinable = 0;
  release(thread);
  return result;
}

void g_thread_unref(GThread* thread) {
  /* A thread that nobody will join is detached, so the system reclaims its resources when it ends. */
  if (thread->owned && thread->joinable) {
    thread->joinable = 0;
    pthread_detach(thread->thread);
  }
  release(thread);
}

void g_usleep(unsigned long microseconds) {
  /* Splits into seconds and nanoseconds: 2500000 becomes 2 s and 500000000 ns. When a signal
     interrupts the sleep, nanosleep stores the time left in wait, and the loop resumes with that. */
  struct timespec wait = {(time_t)(microseconds / 1000000), (long)(microseconds % 1000000) * 1000};
  while (nanosleep(&wait, &wait) == -1 && errno == EINTR) {
  }
}

gint64 g_get_monotonic_time(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (gint64)now.tv_sec * 1000000 + now.tv_nsec / 1000;
}

gboolean g_file_test(const gchar* filename, GFileTest test) {
  struct stat info;
  if (lstat(filename, &info) != 0) return FALSE;
  if ((test & G_FILE_TEST_EXISTS) || ((test & G_FILE_TEST_IS_SYMLINK) && S_ISLNK(info.st_mode))) return TRUE;
  /* The link itself had to be tested first, because stat overwrites info with the target's details
     for the tests below. When several flags are given, one match is enough. */
  if (S_ISLNK(info.st_mode) && stat(filename, &info) != 0) return FALSE;
  if ((test & G_FILE_TEST_IS_REGULAR) && S_ISREG(info.st_mode)) return TRUE;
  if ((test & G_FILE_TEST_IS_DIR) && S_ISDIR(info.st_mode)) return TRUE;
  if ((test & G_FILE_TEST_IS_EXECUTABLE) && !S_ISDIR(info.st_mode) && access(filename, X_OK) == 0)
    return TRUE;
  return FALSE;
}

/* Words split at blanks outside quotes; single quotes keep everything, double quotes and bare text
 * take a backslash as escaping the next character. An unclosed quote or an empty line fails. */
gboolean g_shell_parse_argv(const gchar* command_line, gint* argcp, gchar*** argvp, GError** error) {
  (void)error;
  size_t length = strlen(command_line);
  /* Words need a blank between them, so "a b", of length 3, holds at most 2 and gets 3 slots. The
     zeroed spare ends the list at every stage, which lets the failure path free a partly filled
     one. */
  char** words = calloc(length / 2 + 2, sizeof *words);
  char* word = malloc(length + 1);
  if (!words || !word) goto fail;
  int count = 0;
  const char* c = command_line;
  while (*c) {
    while (*c == ' ' || *c == '\t' || *c == '\n') c++;
    if (!*c) break;
    size_t n = 0;
    /* Quoted and bare pieces that touch form one word: ab"c d"e gives abc de. An empty pair of
       quotes still yields a word, of length zero. */
    while (*c && *c != ' ' && *c != '\t' && *c != '\n') {
      if (*c == '\'') {
        for (c++; *c && *c != '\''; c++) word[n++] = *c;
        if (!*c) goto fail;
        c++;
      } else if (*c == '"') {
        for (c++; *c && *c != '"'; c++) {
          if (*c == '\\' && (c[1] == '"' || c[1] == '\\' || c[1] == '$' || c[1] == '`')) c++;
          word[n++] = *c;
        }
        if (!*c) goto fail;
        c++;
      } else {
        if (*c == '\\' && c[1]) c++;
        word[n++] = *c++;
      }
    }
    words[count] = malloc(n + 1);
    if (!words[count]) goto fail;
    memcpy(words[count], word, n);
    words[count++][n] = '\0';
  }
  free(word);
  if (count == 0) {
    free(words);
    return FALSE;
  }
  if (argcp) *argcp = count;
  if (argvp)
    *argvp = words;
  else
    g_strfreev(words);
  return TRUE;
fail:
  free(word);
  g_strfreev(words);
  return FALSE;
}

void g_strfreev(gchar** str_array) {
  if (!str_array) return;
  for (gchar** p = str_array; *p; p++) free(*p);
  free(str_array);
}
