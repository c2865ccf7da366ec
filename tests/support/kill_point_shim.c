// Preloaded into a program run, counts the calls through which the program makes
// its files visible or durable (writes, renames, links, syncs, closes, removals) and kills
// the process with SIGKILL just before the Nth one, so that a test can stop a run
// at a chosen point without the program's help.
//   TAVO_KILL_AT=N        kill before the Nth call; unset or 0: never
//   TAVO_KILL_TRACE=FILE  appends one line per call: its number, the call, the file
//   TAVO_PAUSE_AT_PATH=TEXT, TAVO_PAUSE_GATE=FIFO
//                         before the first call on a file whose path holds TEXT,
//                         waits until a byte can be read from the named pipe FIFO:
//                         a test opens it for writing once the run is there, does
//                         what it needs done meanwhile, and writes to let the run go on
// Only the process that loads it first counts: it takes itself out of LD_PRELOAD,
// so that the commands the program starts run untouched.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static unsigned long killAt;
static unsigned long calls;
static int traceFd = -1;
static const char* pauseAtPath;
static const char* pauseGate;
static int pauseDone;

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

static void PathOfFd(int fd, char* file, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, file, size - 1);
  file[n > 0 ? n : 0] = '\0';
}

static void TraceFd(const char* call, int fd) {
  char file[4096];
  PathOfFd(fd, file, sizeof file);
  WriteTrace(call, file);
}

// Waits at the gate once, before the first call on a file whose path holds the text.
static void PauseIfAt(int fd, const char* path) {
  if (!pauseAtPath || !pauseGate || __atomic_load_n(&pauseDone, __ATOMIC_SEQ_CST)) return;
  char file[4096];
  if (!path) {
    PathOfFd(fd, file, sizeof file);
    path = file;
  }
  if (!strstr(path, pauseAtPath) || __atomic_exchange_n(&pauseDone, 1, __ATOMIC_SEQ_CST)) return;
  const int gate = open(pauseGate, O_RDONLY | O_CLOEXEC);
  char byte;
  while (gate >= 0 && read(gate, &byte, 1) < 0) {
  }
  if (gate >= 0) syscall(SYS_close, gate);  // not through the counted close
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
  PauseIfAt(fd, path);
  return 1;
}

__attribute__((constructor)) static void Start(void) {
  NEXT(realWrite, "write");
  const char* at = getenv("TAVO_KILL_AT");
  if (at) killAt = strtoul(at, NULL, 10);
  const char* trace = getenv("TAVO_KILL_TRACE");
  if (trace && *trace) traceFd = open(trace, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  pauseAtPath = getenv("TAVO_PAUSE_AT_PATH");
  pauseGate = getenv("TAVO_PAUSE_GATE");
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

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  static int (*real)(int, const char*, int, const char*, int);
  NEXT(real, "linkat");
  Count("link", -1, to);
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
