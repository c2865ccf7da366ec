// Preloaded into a program run, counts the calls through which the program makes
// its files visible or durable (writes, renames, syncs, closes, removals) and kills
// the process with SIGKILL just before the Nth one, so that a test can stop a run
// at a chosen point without the program's help.
//   TAVO_KILL_AT=N        kill before the Nth call; unset or 0: never
//   TAVO_KILL_TRACE=FILE  appends one line per call: its number, the call, the file
// Only the process that loads it first counts: it takes itself out of LD_PRELOAD,
// so that the commands the program starts run untouched.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static unsigned long killAt;
static unsigned long calls;
static int traceFd = -1;

static ssize_t (*realWrite)(int, const void*, size_t);

// ISO C has no cast from an object pointer to a function pointer; copy its bytes.
#define NEXT(real, name)                     \
  do {                                       \
    if (!(real)) {                           \
      void* found = dlsym(RTLD_NEXT, name);  \
      memcpy(&(real), &found, sizeof found); \
    }                                        \
  } while (0)

static void WriteTrace(const char* call, const char* file) {
  char line[4200];
  const int n = snprintf(line, sizeof line, "%lu %s %s\n", calls, call, file);
  if (n > 0 && realWrite)
    realWrite(traceFd, line, (size_t)n < sizeof line ? (size_t)n : sizeof line - 1);
}

static void TraceFd(const char* call, int fd) {
  char link[64];
  char file[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, file, sizeof file - 1);
  file[n > 0 ? n : 0] = '\0';
  WriteTrace(call, file);
}

// Answers whether the call is to be counted; kills the process at the chosen one.
static int Count(const char* call, int fd, const char* path) {
  if (fd >= 0 && fd == traceFd) return 0;
  const unsigned long number = __atomic_add_fetch(&calls, 1, __ATOMIC_SEQ_CST);
  if (traceFd >= 0) {
    if (path) {
      WriteTrace(call, path);
    } else {
      TraceFd(call, fd);
    }
  }
  if (killAt != 0 && number == killAt) raise(SIGKILL);
  return 1;
}

__attribute__((constructor)) static void Start(void) {
  NEXT(realWrite, "write");
  const char* at = getenv("TAVO_KILL_AT");
  if (at) killAt = strtoul(at, NULL, 10);
  const char* trace = getenv("TAVO_KILL_TRACE");
  if (trace && *trace) traceFd = open(trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  unsetenv("LD_PRELOAD");
}

ssize_t write(int fd, const void* data, size_t size) {
  Count("write", fd, NULL);
  return realWrite(fd, data, size);
}

ssize_t writev(int fd, const struct iovec* iov, int count) {
  static ssize_t (*real)(int, const struct iovec*, int);
  NEXT(real, "writev");
  Count("writev", fd, NULL);
  return real(fd, iov, count);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset) {
  static ssize_t (*real)(int, const void*, size_t, off_t);
  NEXT(real, "pwrite");
  Count("pwrite", fd, NULL);
  return real(fd, data, size, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t size, off64_t offset) {
  static ssize_t (*real)(int, const void*, size_t, off64_t);
  NEXT(real, "pwrite64");
  Count("pwrite", fd, NULL);
  return real(fd, data, size, offset);
}

// The calls that take a descriptor alone.
#define COUNTED_FD_CALL(name) \
  int name(int fd) {          \
    static int (*real)(int);  \
    NEXT(real, #name);        \
    Count(#name, fd, NULL);   \
    return real(fd);          \
  }

COUNTED_FD_CALL(fsync)
COUNTED_FD_CALL(fdatasync)
COUNTED_FD_CALL(syncfs)
COUNTED_FD_CALL(close)

int rename(const char* from, const char* to) {
  static int (*real)(const char*, const char*);
  NEXT(real, "rename");
  Count("rename", -1, to);
  return real(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
  static int (*real)(int, const char*, int, const char*);
  NEXT(real, "renameat");
  Count("rename", -1, to);
  return real(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
  static int (*real)(int, const char*, int, const char*, unsigned);
  NEXT(real, "renameat2");
  Count("rename", -1, to);
  return real(fromDir, from, toDir, to, flags);
}

int unlink(const char* path) {
  static int (*real)(const char*);
  NEXT(real, "unlink");
  Count("unlink", -1, path);
  return real(path);
}

int unlinkat(int dir, const char* path, int flags) {
  static int (*real)(int, const char*, int);
  NEXT(real, "unlinkat");
  Count("unlink", -1, path);
  return real(dir, path, flags);
}
