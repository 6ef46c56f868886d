#include "app/sandbox.h"

#include <fcntl.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define NIBBO_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NIBBO_SANITIZED 1
#endif
#endif

namespace nibbo {

namespace {

#ifdef NIBBO_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

bool SetLimit(int resource, rlim_t value) {
  rlimit limit{};
  if (::getrlimit(resource, &limit) != 0) return false;
  // Never above what we were given: a hard limit cannot be raised anyway.
  if (limit.rlim_max != RLIM_INFINITY && value > limit.rlim_max) value = limit.rlim_max;
  limit.rlim_cur = value;
  limit.rlim_max = value;
  return ::setrlimit(resource, &limit) == 0;
}

}  // namespace

std::string LimitProcess(const RunBounds& bounds) {
  std::string failed;
  auto note = [&](const char* what) {
    if (!failed.empty()) failed += ", ";
    failed += what;
  };
  // The soft limit sends SIGXCPU, which ends the process; the hard one a
  // second later is the kernel's SIGKILL for a process that ignores it.
  rlimit cpu{};
  if (::getrlimit(RLIMIT_CPU, &cpu) == 0) {
    cpu.rlim_cur = bounds.cpuSeconds;
    cpu.rlim_max = bounds.cpuSeconds + 1;
    if (::setrlimit(RLIMIT_CPU, &cpu) != 0) note("CPU time");
  } else {
    note("CPU time");
  }
  if (!kSanitized && !SetLimit(RLIMIT_AS, bounds.memoryBytes)) note("memory");
  // A write past the size fails with EFBIG: the signal that would end us
  // is ignored, so the game logs the failure as it would on a full disk.
  std::signal(SIGXFSZ, SIG_IGN);
  if (!SetLimit(RLIMIT_FSIZE, bounds.fileBytes)) note("file size");
  if (!SetLimit(RLIMIT_NOFILE, bounds.files)) note("open files");
  if (!SetLimit(RLIMIT_CORE, 0)) note("core dumps");
  return failed;
}

namespace {

// An argument test. Built here rather than with libseccomp's SCMP_A0()
// macros, which are C compound literals that C++ compilers take only as an
// extension (clang refuses them under -Wpedantic). A masked test compares
// (arg & a) with b; the others compare arg with a.
scmp_arg_cmp Arg(unsigned index, scmp_compare op, scmp_datum_t a, scmp_datum_t b = 0) {
  scmp_arg_cmp cmp{};
  cmp.arg = index;
  cmp.op = op;
  cmp.datum_a = a;
  cmp.datum_b = b;
  return cmp;
}

// What a headless check of a replay does once it runs, and nothing else:
// memory, its threads, the time, reading files, writing to the descriptors
// it has (the answer, the log), and ending. Everything else fails with
// EPERM. Measured on the game's own runs; a call missing here shows as a
// replay that plays differently, never as a hole.
class AllowList {
 public:
  explicit AllowList(scmp_filter_ctx ctx) : ctx_(ctx) {}
  void Allow(int call) { Add(call, 0, nullptr); }
  template <class... Cmp>
  void Allow(int call, Cmp... cmps) {
    const scmp_arg_cmp args[] = {cmps...};
    Add(call, sizeof...(Cmp), args);
  }
  // A call the C library tries first and falls back from.
  void Absent(int call) {
    if (ok_ && seccomp_rule_add(ctx_, SCMP_ACT_ERRNO(ENOSYS), call, 0) != 0) Fail(call);
  }
  bool Ok() const { return ok_; }
  const std::string& Why() const { return why_; }

 private:
  void Add(int call, unsigned count, const scmp_arg_cmp* args) {
    if (ok_ && seccomp_rule_add_array(ctx_, SCMP_ACT_ALLOW, call, count, args) != 0) Fail(call);
  }
  void Fail(int call) {
    ok_ = false;
    char* name = seccomp_syscall_resolve_num_arch(SCMP_ARCH_NATIVE, call);
    why_ = std::string("cannot allow ") + (name != nullptr ? name : std::to_string(call));
    std::free(name);
  }
  scmp_filter_ctx ctx_;
  bool ok_ = true;
  std::string why_;
};

void AllowRun(AllowList& a) {
  // Memory.
  for (int call : {SCMP_SYS(brk), SCMP_SYS(mmap), SCMP_SYS(munmap), SCMP_SYS(mremap),
                   SCMP_SYS(mprotect), SCMP_SYS(madvise)})
    a.Allow(call);
  // Threads (never processes), their locks and their ends.
  a.Allow(SCMP_SYS(clone), Arg(0, SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD));
  a.Absent(SCMP_SYS(clone3));  // its flags are behind a pointer; threads fall back to clone
  for (int call : {SCMP_SYS(futex), SCMP_SYS(set_robust_list), SCMP_SYS(rseq),
                   SCMP_SYS(sched_yield), SCMP_SYS(sched_getaffinity), SCMP_SYS(exit),
                   SCMP_SYS(exit_group), SCMP_SYS(restart_syscall)})
    a.Allow(call);
  // The time.
  for (int call : {SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres), SCMP_SYS(gettimeofday),
                   SCMP_SYS(nanosleep), SCMP_SYS(clock_nanosleep)})
    a.Allow(call);
  // Signals, and raising one at itself only (abort()).
  for (int call : {SCMP_SYS(rt_sigaction), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigreturn),
                   SCMP_SYS(sigaltstack)})
    a.Allow(call);
  a.Allow(SCMP_SYS(tgkill), Arg(0, SCMP_CMP_EQ, static_cast<scmp_datum_t>(::getpid())));
  // Who and where it is; its limits read, never set.
  for (int call :
       {SCMP_SYS(getpid), SCMP_SYS(gettid), SCMP_SYS(getppid), SCMP_SYS(getuid), SCMP_SYS(geteuid),
        SCMP_SYS(getgid), SCMP_SYS(getegid), SCMP_SYS(uname), SCMP_SYS(sysinfo),
        SCMP_SYS(getrusage), SCMP_SYS(getrlimit), SCMP_SYS(getrandom), SCMP_SYS(getcwd)})
    a.Allow(call);
  a.Allow(SCMP_SYS(prlimit64), Arg(2, SCMP_CMP_EQ, 0));
  a.Allow(SCMP_SYS(prctl), Arg(0, SCMP_CMP_EQ, PR_SET_NAME));
  a.Allow(SCMP_SYS(prctl), Arg(0, SCMP_CMP_EQ, PR_GET_NAME));
  // Files: read, never made, changed or removed.
  constexpr scmp_datum_t kWriting = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND;
  a.Allow(SCMP_SYS(openat), Arg(2, SCMP_CMP_MASKED_EQ, kWriting, 0));
#ifdef __NR_open
  a.Allow(SCMP_SYS(open), Arg(1, SCMP_CMP_MASKED_EQ, kWriting, 0));
#endif
  a.Absent(SCMP_SYS(openat2));  // its flags are behind a pointer; the C library falls back
  for (int call : {SCMP_SYS(read), SCMP_SYS(pread64), SCMP_SYS(readv), SCMP_SYS(lseek),
                   SCMP_SYS(close), SCMP_SYS(fstat), SCMP_SYS(newfstatat), SCMP_SYS(statx),
                   SCMP_SYS(getdents64), SCMP_SYS(readlinkat), SCMP_SYS(faccessat),
                   SCMP_SYS(faccessat2), SCMP_SYS(poll), SCMP_SYS(ppoll)})
    a.Allow(call);
#ifdef __NR_stat
  for (int call : {SCMP_SYS(stat), SCMP_SYS(lstat), SCMP_SYS(access), SCMP_SYS(readlink)})
    a.Allow(call);
#endif
  a.Allow(SCMP_SYS(fcntl), Arg(1, SCMP_CMP_EQ, F_GETFD));
  a.Allow(SCMP_SYS(fcntl), Arg(1, SCMP_CMP_EQ, F_SETFD));
  a.Allow(SCMP_SYS(fcntl), Arg(1, SCMP_CMP_EQ, F_GETFL));
  a.Allow(SCMP_SYS(ioctl), Arg(1, SCMP_CMP_EQ, TCGETS));  // isatty()
  // Writes to what is open already: the answer and the log (the file
  // size bound holds for regular files).
  a.Allow(SCMP_SYS(write));
  a.Allow(SCMP_SYS(writev));
}

// The leak checker of sanitizer builds stops the threads at exit from a
// process of its own that traces them; those builds allow that as well.
void AllowLeakChecker(AllowList& a) {
  for (int call : {SCMP_SYS(clone), SCMP_SYS(ptrace), SCMP_SYS(wait4), SCMP_SYS(waitid),
                   SCMP_SYS(prctl), SCMP_SYS(pipe2)})
    a.Allow(call);
#ifdef __NR_getdents
  // Its own calls use the older numbers where there are two.
  for (int call : {SCMP_SYS(getdents), SCMP_SYS(pipe)}) a.Allow(call);
#endif
}

}  // namespace

bool ConfineSyscalls(std::string& why) {
  // Everything not allowed fails as not permitted; another architecture's
  // calls (x32 on x86-64) end the process.
  scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ERRNO(EPERM));
  if (ctx == nullptr) {
    why = "no system call filter here";
    return false;
  }
  struct Release {
    scmp_filter_ctx ctx;
    ~Release() { seccomp_release(ctx); }
  } release{ctx};
  if (seccomp_attr_set(ctx, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS) != 0 ||
      seccomp_attr_set(ctx, SCMP_FLTATR_CTL_NNP, 1) != 0 ||
      // Every thread at once, the ones started before this too.
      seccomp_attr_set(ctx, SCMP_FLTATR_CTL_TSYNC, 1) != 0) {
    why = "system call filter: cannot set it up";
    return false;
  }
  AllowList allow(ctx);
  AllowRun(allow);
  if (kSanitized) AllowLeakChecker(allow);
  if (!allow.Ok()) {
    why = "system call filter: " + allow.Why();
    return false;
  }
  if (const int rc = seccomp_load(ctx); rc != 0) {
    why = std::string("system call filter: ") + std::strerror(-rc);
    return false;
  }
  return true;
}

}  // namespace nibbo
