/*
 * Keeps one process-wide set of ad identifiers, default-built until SetAdIds replaces it whole.
 */
#include "screens/ads/AdSettings.h"

#include <utility>

namespace nibbo {

namespace {
engine::AdSettings& Current() {
  static engine::AdSettings settings;
  return settings;
}
}  // namespace

const engine::AdSettings& AdIds() {
  return Current();
}

void SetAdIds(engine::AdSettings settings) {
  Current() = std::move(settings);
}

}  // namespace nibbo
