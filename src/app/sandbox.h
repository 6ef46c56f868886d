#pragma once

#include <cstdint>
#include <string>

namespace nibbo {

// What a run that checks somebody else's replay may take of the machine.
struct RunBounds {
  uint64_t cpuSeconds = 60;
  uint64_t memoryBytes = uint64_t{512} << 20;  // address space
  uint64_t files = 64;                         // open descriptors at once
  uint64_t fileBytes = 0;                      // how large a file may grow
};

// Caps this process at `bounds` (CPU time, address space, open files, file
// size: a write past that fails with EFBIG instead of ending the process). Sanitizer builds keep
// their address space, which their shadow memory needs by the terabyte.
// Empty, or what could not be set.
std::string LimitProcess(const RunBounds& bounds);

// From here on this process (every thread of it) may make only the system
// calls a headless run needs: memory, its own threads, the time, reading
// files, writing to descriptors already open, ending. Anything else (a
// socket, a file opened for writing, made, renamed, removed or changed, a
// signal to another process, a program, a process) fails with EPERM. False
// with the reason where the kernel offers no such filter.
bool ConfineSyscalls(std::string& why);

}  // namespace nibbo
