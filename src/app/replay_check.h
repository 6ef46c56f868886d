#pragma once

#include "app/options.h"

namespace nibbo {

// Checks somebody else's replay (--verify): bounds this process, reads the
// replay, plays it headless behind the system call filter and prints one
// line of JSON on what it came to. The exit code: 0 as recorded, 1
// different, 2 refused, 3 when the answer cannot be written.
int Verify(const Options& options);

}  // namespace nibbo
