#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "actors/effects/BG_move.h"
#include "actors/effects/BG_space_Scrolling.h"
#include "actors/effects/Ghostspin.h"
#include "actors/effects/Move.h"
#include "platform/animator.h"
#include "platform/physics2d.h"
#include "platform/text.h"
#include "rules/state/Game.h"
#include "rules/state/GameManager.h"
#include "rules/state/Names.h"
#include "scenes/common.h"
#include "scenes/scenes.h"
#include "screens/ads/AdmobManager.h"
#include "screens/panels/DisplayScore.h"
#include "screens/panels/Returntonext.h"
#include "screens/panels/TextTyping.h"
#include "screens/scores/DisplayHighscores.h"
#include "screens/scores/Highscores.h"

namespace nibbo {

namespace {

// A plain page with a title and a way back to the menu, for the screens
// whose full content comes later.
engine::Canvas& PlainPage(engine::Engine& e, const std::string& title) {
  scene::AddSpaceStart(e);
  engine::Canvas& canvas = engine::AddCanvas(e, title + " Canvas", 0, true);
  engine::AddText(canvas.gameObject(), title + " Title", {240, 120, 800, 80}, title, 56,
                  scene::kGold);
  engine::Engine* eng = &e;
  engine::AddButton(canvas.gameObject(), title + " Back Button", {490, 560, 300, 72}, "Back",
                    [eng] { eng->LoadScene(names::kMenuScene); });
  canvas.gameObject().AddComponent<scene::LeavePageOnBack>();
  return canvas;
}

}  // namespace

void BuildScoresScene(engine::Engine& e) {
  engine::Canvas& page = PlainPage(e, "Leaderboard");
  engine::GameObject& board = e.CreateObject("Leaderboard", &page.gameObject());
  auto& view = board.AddComponent<DisplayHighscores>();
  board.AddComponent<Highscores>();
  for (int i = 0; i < 10; ++i)
    view.highscoreFields.push_back(
        &engine::AddText(board, fmt::format("Rank {}", i + 1),
                         {390, 214.0f + 33.0f * static_cast<float>(i), 500, 32}, "", 26,
                         scene::kWhite, engine::TextAlign::Left));
  view.verifiedNote =
      &engine::AddText(page.gameObject(), "Verified Note", {240, 648, 800, 28},
                       fmt::format("{} checked: the server played the game again to the same score",
                                   engine::text::Trim(kVerifiedMark)),
                       20, scene::kNeon);
  if (Game::Of(e).ownTables)
    engine::AddText(page.gameObject(), "Own Tables Note", {340, 184, 600, 28},
                    "The scores of this computer", 22, scene::kNeon);
}

// Shows the seconds left on the scene's between-levels timer.
class CountdownLabel : public engine::Component {
  NB_COMPONENT(CountdownLabel)

 public:
  Returntonext* timer = nullptr;
  engine::Text* text = nullptr;
  void OnFrame() override {
    const int left = std::max(0, static_cast<int>(std::ceil(timer->Timer)));
    if (left == shown_) return;
    shown_ = left;
    text->text = fmt::format("Next level in {}", left);
  }

 private:
  int shown_ = -1;
};

namespace {

// The view beyond the air lock: stars stream past, the crew lays a new rail
// out from the station, a planet drifts, a ghost tumbles by and debris
// breaks up on the Nibbo's suit.
void AddSpaceMotion(engine::Engine& e, engine::GameObject& nibbo) {
  BG_space_Scrolling& scroll = scene::AddStarField(e, 2.0f);

  // The rail: sixteen new segments out from the station, over the old one's
  // three rusty pieces and the pylon that stays.
  constexpr float kRailY = -7.2f;
  constexpr float kSegment = 1.5f;
  constexpr float kFirstX = -8.25f;
  const auto segmentX = [](float k) { return kFirstX + kSegment * k; };
  const struct {
    const char* name;
    float x, y, w, h;
    const char* sprite;
  } old[] = {{"Old Rail 1", segmentX(1.5f), kRailY, 6.0f, 0.75f, "rail_old"},
             {"Rail Pylon", segmentX(5.5f), kRailY - 1.0f, 0.9f, 1.8f, "pylon"},
             {"Old Rail 3", segmentX(9.5f), kRailY, 6.0f, 0.75f, "rail_old"},
             {"Old Rail 4", segmentX(13.5f), kRailY, 6.0f, 0.75f, "rail_old"}};
  for (const auto& o : old)
    scroll.Oldrail.emplace_back(&scene::AddSprite(e, o.name, {o.x, o.y}, o.sprite, {o.w, o.h}, -3));
  for (int k = 0; k < 16; ++k) {
    engine::GameObject& seg = scene::AddSprite(e, fmt::format("Rail {}", k + 1),
                                               {segmentX(static_cast<float>(k)), kRailY},
                                               "rail_segment", {kSegment, 0.75f}, -2);
    seg.SetActive(false);
    scroll.newRail01.emplace_back(&seg);
  }
  // The scene's own animation lays the segments: the first ten by one call,
  // the last six by the other, six a second.
  engine::GameObject& builder = e.CreateObject("Rail Builder");
  auto& lay = builder.AddComponent<engine::Animator>();
  lay.AddClip("lay", std::vector<std::string>(16, "rail_segment"), 6.0f, false);
  BG_space_Scrolling* rail = &scroll;
  for (int k = 0; k < 16; ++k)
    lay.AddEvent("lay", k,
                 [rail, k] { k < 10 ? rail->Enablerail_first() : rail->Enablerail_last(); });

  engine::GameObject& planet = scene::AddSprite(e, "Planet", {9, 4}, "planet", {6, 6}, -5);
  planet.AddComponent<BG_move>().speed = 0.35f;

  engine::GameObject& ghost =
      scene::AddSprite(e, "Tumbling Ghost", {-19.0f, 6.0f}, "ghost_blue_0", {2.4f, 2.4f}, -1);
  auto& spin = ghost.AddComponent<Ghostspin>();
  spin.rotSpeed = 120.0f;
  spin.speed = 3.5f;

  // Debris drifts in from the right; a piece that meets the Nibbo's suit
  // breaks up.
  auto& suit = nibbo.AddComponent<engine::CircleCollider2D>();
  suit.radius = 1.2f;
  suit.isTrigger = true;
  const struct {
    float x, y, size, speed, turn;
    const char* sprite;
  } pieces[] = {{13.0f, -0.8f, 1.4f, 3.0f, 0.0f, "debris_0"},
                {24.0f, 7.0f, 1.0f, 2.2f, -8.0f, "debris_1"},
                {22.0f, -1.4f, 1.1f, 3.6f, 3.0f, "debris_1"},
                {33.0f, 3.0f, 1.6f, 2.6f, 10.0f, "debris_0"}};
  int n = 0;
  for (const auto& p : pieces) {
    engine::GameObject& piece = scene::AddSprite(e, fmt::format("Debris {}", ++n), {p.x, p.y},
                                                 p.sprite, {p.size, p.size}, -1);
    piece.transform.rotation = p.turn;
    piece.AddComponent<engine::KinematicBody2D>();
    auto& hull = piece.AddComponent<engine::CircleCollider2D>();
    hull.radius = p.size * 0.4f;
    hull.isTrigger = true;
    piece.AddComponent<Move>().speed = p.speed;
  }
}

}  // namespace

void BuildSpaceScene(engine::Engine& e) {
  scene::AddSpaceStart(e);
  scene::AddSprite(e, "Station", {-12, -7.2f}, "station", {8, 4}, -4);
  AddSpaceMotion(e, scene::AddSprite(e, "Ejected Nibbo", {0, -1}, "nibbo_idle", {3, 3}, 0));
  scene::InGameScreens screens = scene::AddInGameScreens(e, "EJECTED!");
  engine::GameObject& hud = screens.hud->gameObject();
  engine::AddText(hud, "Space Title", {240, 110, 800, 80},
                  fmt::format("LEVEL {} CLEAR", Record(e).Level + 1), 56, scene::kGold);

  // The score line types itself out; the hat the cherries earned so far
  // lands on the Nibbo's head; a new best gets its notice.
  engine::GameObject& adsObject = e.CreateObject("Ads Manager");
  auto& ads = adsObject.AddComponent<AdmobManager>();
  auto& board = hud.AddComponent<DisplayScore>();
  board.AdsManager = &ads;
  board.ScoreText =
      &engine::AddText(hud, "Space Score", {240, 190, 800, 50}, "", 36, scene::kWhite);
  board.hiscoreText =
      &engine::AddText(hud, "Space Best", {240, 240, 800, 44}, "NEW BEST SCORE!", 32, scene::kPink);
  board.hiscoreText->enabled = false;
  for (int i = 0; i < 16; ++i) {
    engine::GameObject& hat = scene::AddSprite(e, fmt::format("Space Hat {}", i), {0, 0.85f},
                                               fmt::format("hat_{}", i), {3, 3}, 1);
    hat.SetActive(false);
    board.optionHatFull.push_back(&hat);
  }
  // About three cherries a level: a new hat every level or two.
  board.HatConfig = {1, 2, 4, 6, 8, 11, 14, 17, 20, 24, 28, 32, 36, 41, 46, 52};
  // A line of the crew's log, typed like the score.
  static const char* const kStory[] = {
      "Air lock cycled. The crew owes you one.",      "Hull patched. The ghosts regroup below.",
      "Life support hums. On to the cargo ring.",     "Navigation online. Something stirs below.",
      "Reactor cool. The ghosts learned new tricks.", "Station stable. Only the deep decks left.",
  };
  const size_t line = static_cast<size_t>(std::max(0, Record(e).Level)) % std::size(kStory);
  engine::AddText(hud, "Space Story", {190, 470, 900, 50}, kStory[line], 26, scene::kNeon)
      .gameObject()
      .AddComponent<TextTyping>();
  auto& timer = screens.manager->AddComponent<Returntonext>();
  // Long enough to read the typed lines (8 characters a second).
  timer.Timer = 7.0f;
  auto& label = hud.AddComponent<CountdownLabel>();
  label.timer = &timer;
  label.text = &engine::AddText(hud, "Space Countdown", {240, 560, 800, 50}, "", 32, scene::kNeon);
}

void RegisterScenes(engine::Engine& e) {
  e.RegisterScene(std::string(names::kMenuScene), BuildMenuScene);
  e.RegisterScene(std::string(names::kMazeScene), BuildMazeScene);
  e.RegisterScene(std::string(names::kScoresScene), BuildScoresScene);
  e.RegisterScene(std::string(names::kCreditsScene), BuildCreditsScene);
  e.RegisterScene(std::string(names::kHowtoScene), BuildHowtoScene);
  e.RegisterScene(std::string(names::kContinueScene), BuildContinueScene);
  e.RegisterScene(std::string(names::kSpaceScene), BuildSpaceScene);
}

}  // namespace nibbo
