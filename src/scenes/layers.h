#pragma once

#include <cstdint>

namespace nibbo::scene {

// Object layers. The player's wall test sees walls, dots and the player
// itself; ghosts and the other pick-ups never block it.
inline constexpr int kWallLayer = 8;
inline constexpr int kPlayerLayer = 9;
inline constexpr int kGhostLayer = 10;
inline constexpr int kDotLayer = 11;
inline constexpr int kPickupLayer = 12;

inline constexpr uint32_t Bit(int layer) {
  return 1u << static_cast<uint32_t>(layer);
}
inline constexpr uint32_t kWallTestMask = Bit(kWallLayer) | Bit(kPlayerLayer) | Bit(kDotLayer);

}  // namespace nibbo::scene
