/*
 * Builds the how-to-play pages and lets the player leaf through them. Pages() holds the content as
 * plain data in view pixels, and BuildHowtoScene makes one scene object per page and hands the
 * five to a HowtoManager. HowtoControls turns pushes of the axis into the same Leftclick and
 * Rightclick calls that the two side buttons make, and copies the manager's page number to the
 * label. The order of Pages() has to match the order in which the manager's fields are filled.
 */
#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rules/state/Controls.h"
#include "rules/state/Names.h"
#include "scenes/common.h"
#include "scenes/scenes.h"
#include "screens/panels/HowtoManager.h"

namespace nibbo {

namespace {

// The pages turn with the "Horizontal" axis (arrows, A/D, the d-pad and the
// stick), one page per push; the back key returns to the menu. It also
// keeps the page number below the art up to date.
class HowtoControls : public engine::Component {
  NB_COMPONENT(HowtoControls)

 public:
  // Used without a null check, so it must be set before the first frame, while the label below may
  // stay null.
  HowtoManager* manager = nullptr;
  engine::Text* pageLabel = nullptr;

  void OnFrame() override {
    const engine::Input& in = engine().input();
    if (scene::PageBackDown(in)) {
      manager->gotoMenu();
      return;
    }
    // Half way: a stick brushed in passing does not turn a page. A key
    // pressed and let go within one frame still reads here, and one pressed
    // again before the frame counts again.
    const float h = in.GetAxis("Horizontal");
    // The push becomes -1, 0 or 1, so it can be compared with that of the frame before.
    const int push = h > 0.5f ? 1 : (h < -0.5f ? -1 : 0);
    if (push != 0) {
      const int presses = in.Presses(Id(push > 0 ? Action::Right : Action::Left));
      // A new push turns at least one page even if no press was counted, and two quick presses
      // turn two. A push held since the last frame turns pages only for fresh presses, so holding
      // the key down does nothing more. Going straight from right to left counts as new, since 1
      // differs from -1.
      for (int turns = push != held_ ? std::max(presses, 1) : presses; turns > 0; --turns) {
        if (push > 0)
          manager->Rightclick();
        else
          manager->Leftclick();
      }
    }
    // Stored for a centred stick too: the 0 is what makes the next push in the same direction
    // count as new.
    held_ = push;
    // Checked after the turns, and the text is rebuilt only when the number differs from the one
    // last written. The 5 in the text is typed in and has to follow the number of pages.
    if (pageLabel != nullptr && shown_ != manager->clickNo) {
      shown_ = manager->clickNo;
      pageLabel->text = fmt::format("{} / 5", shown_);
    }
  }

 private:
  int held_ = 0;
  int32_t shown_ = 0;
};

// One piece of a page's art: a sprite, or a filled rect when `sprite` is
// empty, in view pixels.
struct Piece {
  std::string sprite;
  engine::Rect rect;
  // The corridor walls on the first page set this to neon; the sprites keep the white default.
  engine::Color color{255, 255, 255, 255};
};
// A caption drawn over the art (prices, points).
struct Caption {
  std::string text;
  engine::Rect rect;
  int size = 26;
  engine::Color color = scene::kGold;
};
struct Page {
  // Names the page's scene object and starts the names of its texts and images, so it has to
  // differ from page to page.
  std::string object;
  std::string heading;
  std::vector<Piece> art;
  std::vector<Caption> captions;
  std::string words;
};

// The dots in a corridor, centred on `y`.
std::vector<Piece> DotRow(float firstX, float step, int count, float y, float side) {
  // Half a side is taken off each centre to get the rect's corner. With firstX 400, step 80 and
  // side 80, the first dot spans 360 to 440 and the fifth is centred on 720.
  std::vector<Piece> dots;
  for (int i = 0; i < count; ++i)
    dots.push_back(
        {"dot",
         {firstX + step * static_cast<float>(i) - side * 0.5f, y - side * 0.5f, side, side}});
  return dots;
}

// The pieces of `b` follow those of `a`, and the scene adds its images in that order. Taking `a`
// by value lets it be extended without touching the caller's list.
std::vector<Piece> Joined(std::vector<Piece> a, const std::vector<Piece>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A hat sits on the Nibbo three quarters of a body higher, as in the maze.
std::vector<Piece> NibboWithHat(const std::string& hat, float x, float y, float side) {
  // With y = 252 and side = 88 the hat goes at 252 - 66 = 186. It is listed after the body, so it
  // is added later.
  return {{"nibbo_idle", {x, y, side, side}}, {hat, {x, y - side * 0.75f, side, side}}};
}

// The points are typed into captions and words, so they have to follow the tuning values: 500 is
// kStationPoints, 200 for a cherry is kCherryPoints, and 200 to 1600 are kGhostPoints << 1 to <<
// 4. Art and captions must end above 398, where the words begin; the lowest, "+500", ends at 352 +
// 40 = 392.
std::vector<Page> Pages() {
  const engine::Color wall = scene::kNeon;
  return {
      {"Howto Move",
       "Move",
       Joined({{"", {230, 222, 560, 4}, wall},
               {"", {230, 334, 560, 4}, wall},
               {"nibbo_right_2", {246, 240, 80, 80}},
               {"keys_arrows", {850, 188, 180, 120}},
               {"hand_right", {870, 318, 64, 64}}},
              DotRow(400.0f, 80.0f, 5, 280.0f, 80.0f)),
       {{"or swipe", {936, 330, 110, 40}, 20, scene::kNeon}},
       "Steer with the arrow keys, W A S D or the d-pad; on a phone, swipe. The Nibbo keeps "
       "going the way you last asked and turns at the first crossing where that way is free."},
      {"Howto Task",
       "Tasks",
       Joined({{"nibbo_right_1", {250, 244, 80, 80}},
               {"task_station", {560, 214, 130, 130}},
               {"task_bar_back", {537, 352, 176, 22}},
               {"task_bar_fill", {537, 352, 88, 22}},
               {"task_station", {840, 214, 130, 130}},
               {"task_marker", {873, 160, 64, 64}}},
              DotRow(380.0f, 56.0f, 3, 284.0f, 64.0f)),
       {{"12", {560, 170, 130, 40}, 32, scene::kGold}, {"+500", {820, 352, 170, 40}}},
       "Dots score, and they are what the task stations take. Walk onto a station to hand in "
       "the dots you carry; the number above it is what it still needs. A finished station "
       "pays 500 points."},
      {"Howto Airlock",
       "Air lock",
       {{"station", {190, 206, 220, 110}},
        {"star", {600, 196, 40, 40}},
        {"airlock_door_left", {470, 176, 110, 110}},
        {"airlock_door_right", {660, 176, 110, 110}},
        {"airlock_switch", {580, 296, 80, 80}},
        {"nibbo_right_1", {480, 296, 80, 80}},
        {"planet", {860, 176, 160, 160}}},
       {},
       "When all four stations are done, the air lock at the top of the maze opens. Pull the "
       "lever below it to be ejected into space and on to the next level, where the stations "
       "cost more."},
      {"Howto Energizer",
       "Energizer",
       {{"energizer_0", {220, 236, 80, 80}},
        {"nibbo_attack", {340, 232, 90, 90}},
        {"ghost_blue_0", {500, 232, 86, 86}},
        {"ghost_blue_1", {620, 232, 86, 86}},
        {"ghost_blue_0", {740, 232, 86, 86}},
        {"ghost_blue_1", {860, 232, 86, 86}}},
       {{"200", {493, 324, 100, 36}},
        {"400", {613, 324, 100, 36}},
        {"800", {733, 324, 100, 36}},
        {"1600", {853, 324, 100, 36}}},
       "Eat an energizer from a corner and the ghosts turn blue and flee. Eat them in a row "
       "for 200, 400, 800 and 1600 points. When they blink white, the scare is nearly over."},
      {"Howto Cherry",
       "Cherry",
       Joined(Joined({{"task_station", {240, 226, 120, 120}},
                      {"task_marker", {268, 172, 64, 64}},
                      {"cherry", {450, 240, 84, 84}}},
                     NibboWithHat("hat_1", 680, 252, 88)),
              NibboWithHat("hat_2", 830, 252, 88)),
       {{"+200", {432, 326, 120, 36}}},
       "A finished station shows a cherry nearby for three seconds. Catch it for 200 points; "
       "the cherries you gather choose the hat you wear."},
  };
}

}  // namespace

void BuildHowtoScene(engine::Engine& e) {
  scene::AddSpaceStart(e);
  engine::Canvas& canvas = engine::AddCanvas(e, "Howto Canvas", 0, true);
  engine::GameObject& root = canvas.gameObject();
  engine::AddText(root, "Howto Title", {240, 28, 800, 70}, "How to play", 52, scene::kGold);
  // Added first, so it reads the keys before the manager shows the page.
  auto& controls = root.AddComponent<HowtoControls>();
  engine::AddImage(root, "Howto Frame", {190, 110, 900, 470}, "page_frame");

  std::vector<engine::GameObject*> pages;
  for (const Page& p : Pages()) {
    engine::GameObject& page = e.CreateObject(p.object, &root);
    engine::AddText(page, p.object + " Heading", {240, 120, 800, 50}, p.heading, 38, scene::kWhite);
    // One counter runs through art and captions, so the numbers do not restart: the energizer page
    // has art 1 to 6 and captions 7 to 10.
    int n = 0;
    for (const Piece& piece : p.art)
      engine::AddImage(page, fmt::format("{} Art {}", p.object, ++n), piece.rect, piece.sprite,
                       piece.color);
    for (const Caption& c : p.captions)
      engine::AddText(page, fmt::format("{} Caption {}", p.object, ++n), c.rect, c.text, c.size,
                      c.color);
    engine::AddText(page, p.object + " Text", {230, 398, 820, 130}, p.words, 23, scene::kWhite)
        .wrap = true;
    page.SetActive(pages.empty());  // the first page shows from the first frame on
    // Has to come after the SetActive call, which tells the first page by the list still being
    // empty.
    pages.push_back(&page);
  }

  engine::GameObject& holder = e.CreateObject("Howto Manager", &root);
  auto& manager = holder.AddComponent<HowtoManager>();
  // The indices are not checked, so Pages() must return at least five pages, in this order.
  manager.Howtomove = pages[0];
  manager.HowtoTask = pages[1];
  manager.Airlock = pages[2];
  manager.ItemEnergy = pages[3];
  manager.ItemCherry = pages[4];
  HowtoManager* m = &manager;
  // The controls were added before the manager existed, so their pointers can only be filled in
  // here.
  controls.manager = m;
  controls.pageLabel =
      &engine::AddText(root, "Howto Page", {540, 534, 200, 36}, "1 / 5", 24, scene::kNeon);

  // The side buttons stand outside the frame, which spans 190 to 1090: this one ends at 160 and
  // the next starts at 1120.
  engine::Button& prev = engine::AddButton(root, "Howto Previous Button", {64, 296, 96, 96}, "",
                                           [m] { m->Leftclick(); });
  prev.sprite = "button_prev";
  engine::Button& next = engine::AddButton(root, "Howto Next Button", {1120, 296, 96, 96}, "",
                                           [m] { m->Rightclick(); });
  next.sprite = "button_play";
  engine::AddButton(root, "Howto Back Button", {490, 614, 300, 64}, "Back", [m] { m->gotoMenu(); });
}

}  // namespace nibbo
