/* Preloaded into `nibbo --verify` by the system call filter's test. Its
 * thread is started before the filter, as anything preloaded would be; the
 * call that installs the filter returns only once that thread has tried,
 * from inside the filter, every call the filter must refuse. One line per
 * call on standard error: "probe <call> <result> <errno>", then "probe
 * done". NIBBO_PROBE_FILE names a file of the test's to aim the file calls
 * at; NIBBO_PROBE_NO_PROCESSES skips what sanitizer builds allow. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
static int stage; /* 0 waiting, 1 filter in, 2 tried */
static pthread_t prober;

static void Say(const char* call, long rc) {
  char line[160];
  const int n = snprintf(line, sizeof line, "probe %s %ld %d\n", call, rc, rc < 0 ? errno : 0);
  if (n > 0) (void)!write(2, line, (size_t)n);
}

#define TRY(name, expr)      \
  do {                       \
    errno = 0;               \
    Say(name, (long)(expr)); \
  } while (0)

static void TryAll(void) {
  const char* file = getenv("NIBBO_PROBE_FILE");
  char other[4096];
  snprintf(other, sizeof other, "%s.other", file);
  const int fd = open(file, O_RDONLY);
  TRY("fchmod", fchmod(fd, 0777));
  TRY("kill-parent", kill(getppid(), 0));
  TRY("kill-init", kill(1, 0));
  TRY("tgkill-parent", syscall(SYS_tgkill, getppid(), getppid(), 0));
  TRY("utimensat", utimensat(AT_FDCWD, file, NULL, 0));
  TRY("futimens", futimens(fd, NULL));
  TRY("setxattr", setxattr(file, "user.probe", "x", 1, 0));
  TRY("fsetxattr", fsetxattr(fd, "user.probe", "x", 1, 0));
  TRY("memfd_create", syscall(SYS_memfd_create, "probe", 0));
  TRY("socket", socket(AF_INET, SOCK_STREAM, 0));
  int pair[2];
  TRY("socketpair", socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
  struct sockaddr_in to = {0};
  TRY("connect", connect(0, (struct sockaddr*)&to, sizeof to));
  TRY("open-write", open(file, O_WRONLY));
  TRY("open-create", open(other, O_WRONLY | O_CREAT, 0600));
  TRY("openat-append", openat(AT_FDCWD, file, O_RDONLY | O_APPEND));
  TRY("creat", creat(other, 0600));
  TRY("mkdir", mkdir(other, 0700));
  TRY("rename", rename(file, other));
  TRY("unlink", unlink(file));
  TRY("link", link(file, other));
  TRY("symlink", symlink(file, other));
  TRY("chmod", chmod(file, 0777));
  TRY("chown", chown(file, 0, 0));
  TRY("truncate", truncate(file, 0));
  TRY("ftruncate", ftruncate(fd, 0));
  TRY("mknod", mknod(other, S_IFIFO | 0600, 0));
  TRY("dup2", dup2(fd, 1));
  TRY("unshare", unshare(CLONE_NEWUSER));
  TRY("setns", setns(0, 0));
  TRY("io_uring_setup", syscall(SYS_io_uring_setup, 1, NULL));
  TRY("bpf", syscall(SYS_bpf, 0, NULL, 0));
  char byte = 0;
  struct iovec here = {&byte, 1};
  TRY("process_vm_writev", syscall(SYS_process_vm_writev, getppid(), &here, 1, &here, 1, 0));
  struct rlimit more = {RLIM_INFINITY, RLIM_INFINITY};
  TRY("setrlimit", setrlimit(RLIMIT_CPU, &more));
  TRY("prlimit-set", syscall(SYS_prlimit64, 0, RLIMIT_CPU, &more, NULL));
  struct itimerval never = {{0, 0}, {0, 0}};
  TRY("setitimer", setitimer(ITIMER_REAL, &never, NULL));
  char* const argv[] = {"/bin/true", NULL};
  TRY("execve", execve("/bin/true", argv, NULL));
  if (getenv("NIBBO_PROBE_NO_PROCESSES") == NULL) {
    TRY("fork", syscall(SYS_fork));
    TRY("ptrace", ptrace(PTRACE_ATTACH, getppid(), NULL, NULL));
  }
  /* And what it must still do. */
  TRY("read-open", fd);
  TRY("getpid", getpid());
  if (fd >= 0) close(fd);
  (void)!write(2, "probe done\n", 11);
}

static void* Probe(void* unused) {
  (void)unused;
  pthread_mutex_lock(&lock);
  while (stage == 0) pthread_cond_wait(&changed, &lock);
  pthread_mutex_unlock(&lock);
  TryAll();
  pthread_mutex_lock(&lock);
  stage = 2;
  pthread_cond_broadcast(&changed);
  pthread_mutex_unlock(&lock);
  return NULL;
}

__attribute__((constructor)) static void Start(void) {
  if (getenv("NIBBO_PROBE_FILE") != NULL) pthread_create(&prober, NULL, Probe, NULL);
}

/* The filter goes in through syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER,
 * ...); once it has, the probe thread runs while this waits. */
long syscall(long number, ...) {
  va_list ap;
  va_start(ap, number);
  long a[6];
  for (int i = 0; i < 6; ++i) a[i] = va_arg(ap, long);
  va_end(ap);
  static long (*real)(long, ...);
  if (real == NULL) {
    void* found = dlsym(RTLD_NEXT, "syscall");
    memcpy(&real, &found, sizeof real);
  }
  const long rc = real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
  if (number == SYS_seccomp && a[0] == SECCOMP_SET_MODE_FILTER && rc == 0 && prober != 0) {
    const int saved = errno;
    pthread_mutex_lock(&lock);
    stage = 1;
    pthread_cond_broadcast(&changed);
    while (stage != 2) pthread_cond_wait(&changed, &lock);
    pthread_mutex_unlock(&lock);
    errno = saved;
  }
  return rc;
}
