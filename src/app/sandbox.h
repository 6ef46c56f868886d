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

// From here on this process (every thread of it) can no longer open a
// socket, open a file for writing, create, rename or remove one, run a
// program or start a process; such calls fail with EPERM (ENOSYS for the
// few whose arguments cannot be looked at). Reading files, the threads'
// own work and writes to descriptors already open go on. False with the
// reason where the kernel offers no such filter.
bool ConfineSyscalls(std::string& why);

}  // namespace nibbo
