/*
 * Steers a ghost over the maze's tiles. AILogic and RunLogic both find the ghost's tile, let
 * FollowCorridor handle corridors and bends, and choose a way themselves only at an intersection,
 * where turning back is ruled out. AILogic takes the way nearest a target tile, RunLogic a random
 * one. Both store currentTile first, since FollowCorridor and GetTargetTilePerGhost read it. The
 * tiles belong to the TileManager that OnCreate looks up; without it no tile is found and the
 * heading is left alone.
 */
#include "actors/ghosts/AI.h"

#include "actors/ghosts/GhostMove.h"
#include "actors/player/PlayerController.h"
#include "platform/log.h"
#include "rules/state/Names.h"

namespace nibbo {

namespace {

using engine::Vec3;

// Score of a way that cannot be taken; a real distance has to be below it to win.
constexpr float kBlocked = 999999.0f;
constexpr Vec3 kUp{0, 1, 0};
constexpr Vec3 kDown{0, -1, 0};
constexpr Vec3 kLeft{-1, 0, 0};
constexpr Vec3 kRight{1, 0, 0};

}  // namespace

void AI::OnCreate() {
  manager = engine().FindComponent<TileManager>(names::kGameManager);
  if (TileManager* m = manager.Get()) tiles = &m->tiles;
  if (!ghost) engine::Log("game object ghost not found");
  if (!manager) engine::Log("game object Game Manager not found");
}

AI::Tile* AI::TileAt(int x, int y) const {
  TileManager* m = manager.Get();
  if (m == nullptr || tiles == nullptr || tiles->empty()) return nullptr;
  return &(*tiles)[static_cast<size_t>(m->Index(x, y))];
}

// The range test comes before the lookup, so coordinates outside the grid, which starts at 1,
// count as blocked. Without a map everything counts as walkable.
bool AI::Walkable(int x, int y) const {
  TileManager* m = manager.Get();
  if (m == nullptr || tiles == nullptr || tiles->empty()) return true;
  if (x < 1 || x > TileManager::kWidth || y < 1 || y > TileManager::kHeight) return false;
  return !TileAt(x, y)->occupied;
}

// Adding 0.499 before the cast rounds to the nearest tile, an exact half going down: 13.5 gives
// 13, 13.6 gives 14.
AI::Tile* AI::TileAtPosition(Vec3 p) const {
  return TileAt(static_cast<int>(p.x + 0.499f), static_cast<int>(p.y + 0.499f));
}

// Returns true only at an intersection, leaving the choice to the caller. Needs a live ghost and a
// non-null currentTile, which both callers check first.
bool AI::FollowCorridor(Vec3 d) {
  GhostMove* g = ghost.Get();
  if (d.x > 0) nextTile = TileAt(currentTile->x + 1, currentTile->y);
  if (d.x < 0) nextTile = TileAt(currentTile->x - 1, currentTile->y);
  if (d.y > 0) nextTile = TileAt(currentTile->x, currentTile->y + 1);
  if (d.y < 0) nextTile = TileAt(currentTile->x, currentTile->y - 1);
  if (currentTile->isIntersection) return true;
  if (nextTile != nullptr && !nextTile->occupied) {
    g->direction(d);
    return false;
  }
  // A bend: horizontal headings prefer down, vertical ones prefer left.
  if (d.x != 0) {
    g->direction(currentTile->down != nullptr ? kDown : kUp);
  } else if (d.y != 0) {
    g->direction(currentTile->left != nullptr ? kLeft : kRight);
  }
  return false;
}

void AI::AILogic() {
  GhostMove* g = ghost.Get();
  if (g == nullptr) return;
  currentTile = TileAtPosition(g->gameObject().Position());
  if (currentTile == nullptr) return;
  targetTile = GetTargetTilePerGhost();
  const Vec3 d = g->direction();
  if (!FollowCorridor(d)) return;
  if (targetTile == nullptr) return;

  struct Way {
    Tile* link;
    bool reverse;
    Vec3 dir;
  };
  // A way is a reversal when the heading points against it: moving down (d.y < 0) rules out up.
  const Way ways[4] = {{currentTile->up, d.y < 0, kUp},
                       {currentTile->down, d.y > 0, kDown},
                       {currentTile->left, d.x > 0, kLeft},
                       {currentTile->right, d.x < 0, kRight}};
  float score[4];
  float min = kBlocked;
  for (int i = 0; i < 4; ++i) {
    const Way& w = ways[i];
    score[i] = (w.link == nullptr || w.link->occupied || w.reverse)
                   ? kBlocked
                   : manager->distance(*w.link, *targetTile);
    if (score[i] < min) min = score[i];
  }
  // Ties go to the way written last: right over left over down over up.
  for (int i = 0; i < 4; ++i)
    if (score[i] == min) g->direction(ways[i].dir);
}

void AI::RunLogic() {
  GhostMove* g = ghost.Get();
  if (g == nullptr) return;
  currentTile = TileAtPosition(g->gameObject().Position());
  if (currentTile == nullptr) return;
  const Vec3 d = g->direction();
  if (!FollowCorridor(d)) return;

  Tile* candidates[4];
  int n = 0;
  const struct {
    Tile* link;
    bool reverse;
  } ways[4] = {{currentTile->up, d.y < 0},
               {currentTile->down, d.y > 0},
               {currentTile->left, d.x > 0},
               {currentTile->right, d.x < 0}};
  for (const auto& w : ways)
    if (w.link != nullptr && !w.link->occupied && !w.reverse) candidates[n++] = w.link;
  if (n == 0) return;
  Tile* pick = candidates[engine().random().Range(0, n)];
  g->direction(Vec3{static_cast<float>(pick->x - currentTile->x),
                    static_cast<float>(pick->y - currentTile->y), 0.0f}
                   .Normalized());
}

AI::Tile* AI::GetTargetTilePerGhost() {
  engine::GameObject* player = target.Get();
  GhostMove* g = ghost.Get();
  if (player == nullptr || g == nullptr) return nullptr;
  const Vec3 P = player->Position();
  Vec3 d;
  if (auto* pc = player->GetComponent<PlayerController>()) d = Vec3(pc->getDir());
  // The cast truncates, so half is added to the position beforehand; TileAtPosition adds its own.
  auto tileOf = [this](Vec3 point) {
    return TileAt(static_cast<int>(point.x), static_cast<int>(point.y));
  };
  const Vec3 half{0.499f, 0.499f, 0.0f};
  if (g->row != nullptr) {
    switch (g->row->rule) {
      case layout::TargetRule::Player:
        return tileOf(P + half);
      case layout::TargetRule::AheadOfPlayer: {
        // A player at (10, 10) heading up gives tile (6, 14).
        Vec3 point = P + half + d * 4.0f;
        // Heading up, the aim also slides four tiles to the left.
        if (d == kUp) point.x -= 4.0f;
        return tileOf(point);
      }
      case layout::TargetRule::PastPlayerFromBlinky: {
        engine::GameObject* blinky = engine().Find(names::kBlinky);
        const Vec3 B = blinky != nullptr ? blinky->Position() : Vec3{};
        // Adds the vector from Blinky to the point two tiles ahead of the player onto that point:
        // player (10, 10) heading right, Blinky (8, 10) gives (12, 10) + (4, 0), tile (16, 10).
        return tileOf(P + half + d * 2.0f + ((P + d * 2.0f) - B));
      }
      case layout::TargetRule::PlayerUnlessNear: {
        Tile* T = TileAtPosition(P);
        // At a distance of exactly 9 the player's tile is still the target.
        if (T != nullptr && currentTile != nullptr && manager->distance(*T, *currentTile) < 9.0f)
          return TileAt(0, 2);
        return T;
      }
    }
  }
  // Reached when the ghost has no row; the null makes AILogic keep the current heading.
  engine::Log("TARGET TILE NOT ASSIGNED");
  return nullptr;
}

}  // namespace nibbo
