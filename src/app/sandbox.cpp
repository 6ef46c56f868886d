#include "app/sandbox.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <vector>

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

#if defined(__x86_64__)
constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
constexpr uint32_t kArch = 0;
#endif

sock_filter Stmt(uint16_t code, uint32_t k) {
  return sock_filter{code, 0, 0, k};
}
sock_filter Jump(uint16_t code, uint32_t k, uint8_t yes, uint8_t no) {
  return sock_filter{code, yes, no, k};
}

constexpr uint32_t kAllow = SECCOMP_RET_ALLOW;
constexpr uint32_t Fail(int error) {
  return SECCOMP_RET_ERRNO | (static_cast<uint32_t>(error) & SECCOMP_RET_DATA);
}
constexpr uint32_t ArgLow(int index) {
  // The low half of the 64-bit argument; both targets are little-endian.
  return static_cast<uint32_t>(offsetof(seccomp_data, args) +
                               sizeof(uint64_t) * static_cast<size_t>(index));
}

class FilterBuilder {
 public:
  FilterBuilder() {
    code_.push_back(Stmt(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)));
    code_.push_back(Jump(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0));
    code_.push_back(Stmt(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
    LoadNumber();
#if defined(__x86_64__)
    // The x32 numbers are a second door to the same calls.
    code_.push_back(Jump(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1));
    code_.push_back(Stmt(BPF_RET | BPF_K, Fail(EPERM)));
#endif
  }
  void Deny(long number, int error = EPERM) {
    code_.push_back(Jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(number), 0, 1));
    code_.push_back(Stmt(BPF_RET | BPF_K, Fail(error)));
  }
  // Denied when any bit of `mask` is set in argument `arg` (or, with
  // `whenClear`, when none is).
  void DenyFlags(long number, int arg, uint32_t mask, bool whenClear = false) {
    code_.push_back(Jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(number), 0, 4));
    code_.push_back(Stmt(BPF_LD | BPF_W | BPF_ABS, ArgLow(arg)));
    code_.push_back(Jump(BPF_JMP | BPF_JSET | BPF_K, mask, whenClear ? 1 : 0, whenClear ? 0 : 1));
    code_.push_back(Stmt(BPF_RET | BPF_K, Fail(EPERM)));
    code_.push_back(Stmt(BPF_RET | BPF_K, kAllow));
  }
  std::vector<sock_filter> Finish() {
    code_.push_back(Stmt(BPF_RET | BPF_K, kAllow));
    return code_;
  }

 private:
  void LoadNumber() {
    code_.push_back(Stmt(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
  }
  std::vector<sock_filter> code_;
};

}  // namespace

bool ConfineSyscalls(std::string& why) {
  if (kArch == 0) {
    why = "no system call filter for this processor";
    return false;
  }
  FilterBuilder f;
  // The network.
  f.Deny(SYS_socket);
  f.Deny(SYS_socketpair);
  f.Deny(SYS_connect);
  // Files: opened for reading only; nothing made, renamed or removed.
  constexpr uint32_t kWriting = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND;
#ifdef SYS_open
  f.DenyFlags(SYS_open, 1, kWriting);
#endif
#ifdef SYS_creat
  f.Deny(SYS_creat);
#endif
  f.DenyFlags(SYS_openat, 2, kWriting);
#ifdef SYS_openat2
  f.Deny(SYS_openat2, ENOSYS);  // its flags are behind a pointer; the C library falls back
#endif
  f.Deny(SYS_open_by_handle_at);
  for (long call : {
#ifdef SYS_mkdir
           static_cast<long>(SYS_mkdir),     static_cast<long>(SYS_rmdir),
           static_cast<long>(SYS_rename),    static_cast<long>(SYS_unlink),
           static_cast<long>(SYS_link),      static_cast<long>(SYS_symlink),
           static_cast<long>(SYS_chmod),     static_cast<long>(SYS_chown),
           static_cast<long>(SYS_lchown),    static_cast<long>(SYS_mknod),
#endif
           static_cast<long>(SYS_mkdirat),   static_cast<long>(SYS_renameat),
           static_cast<long>(SYS_renameat2), static_cast<long>(SYS_unlinkat),
           static_cast<long>(SYS_linkat),    static_cast<long>(SYS_symlinkat),
           static_cast<long>(SYS_truncate),  static_cast<long>(SYS_fchmodat),
           static_cast<long>(SYS_fchownat),  static_cast<long>(SYS_mknodat)})
    f.Deny(call);
  // Ways around the rules above: asynchronous rings that open files
  // themselves, new namespaces, other programs.
  f.Deny(SYS_io_uring_setup);
  f.Deny(SYS_unshare);
  f.Deny(SYS_setns);
  f.Deny(SYS_execve);
  f.Deny(SYS_execveat);
  f.Deny(SYS_bpf);
  f.Deny(SYS_process_vm_writev);
  if (!kSanitized) {
    // Threads, but no processes. The leak checker of sanitizer builds
    // stops the threads through a process of its own, so those keep both.
#ifdef SYS_fork
    f.Deny(SYS_fork);
    f.Deny(SYS_vfork);
#endif
    f.DenyFlags(SYS_clone, 0, CLONE_THREAD, /*whenClear=*/true);
    f.Deny(SYS_clone3, ENOSYS);  // its flags are behind a pointer; threads fall back to clone
    f.Deny(SYS_ptrace);
  }
  std::vector<sock_filter> code = f.Finish();
  sock_fprog program{static_cast<unsigned short>(code.size()), code.data()};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    why = std::string("no-new-privileges: ") + std::strerror(errno);
    return false;
  }
  // Every thread at once, the ones started before this too.
  if (::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &program) != 0) {
    why = std::string("system call filter: ") + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace nibbo
