#pragma once

#include "platform/config.h"

namespace nibbo {

// The ad identifiers this process runs with (set at start-up from the
// config file; the ad manager's constructor reads them).
const engine::AdSettings& AdIds();
void SetAdIds(engine::AdSettings settings);

}  // namespace nibbo
