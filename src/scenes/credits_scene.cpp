/*
 * Lays out the credits page: the makers on the left, the licence list in two columns on the right
 * and a Back button below. The list is a constant table, and one loop turns each entry into three
 * lines of text placed by its index. The button and the back key both call MainMenu on the same
 * MenuNavigation. Positions are fixed in view pixels, so a longer list needs the constants and the
 * backing changed together.
 */
#include <fmt/format.h>

#include "scenes/common.h"
#include "scenes/scenes.h"
#include "screens/panels/MenuNavigation.h"

namespace nibbo {

namespace {

// The back key leaves the credits, as the Back control does.
class CreditsBackKey : public engine::Component {
  NB_COMPONENT(CreditsBackKey)

 public:
  // Used without a null check, so it has to be set before the first frame; BuildCreditsScene does
  // so as it adds the component.
  MenuNavigation* navigation = nullptr;
  void OnFrame() override {
    if (scene::PageBackDown(engine().input())) navigation->MainMenu();
  }
};

// What ships with the game, as the Debian packages it is built on state it
// (/usr/share/doc/<package>/copyright).
struct Credit {
  const char* what;
  const char* who;
  const char* licence;
};
constexpr Credit kCredits[] = {
    {"SDL2 2.26", "Sam Lantinga and contributors", "zlib licence"},
    {"SDL2_image 2.6", "Sam Lantinga and contributors", "zlib licence"},
    {"SDL2_mixer 2.6", "Sam Lantinga and contributors", "zlib licence"},
    {"SDL2_ttf 2.20", "Sam Lantinga and contributors", "zlib licence"},
    {"libcurl 7.88", "Daniel Stenberg and contributors", "curl licence (MIT-style)"},
    {"OpenSSL 3.0", "The OpenSSL Project Authors", "Apache License 2.0"},
    {"fontconfig 2.14", "Keith Packard", "MIT-style licence"},
    {"DejaVu fonts 2.37", "Bitstream, Inc. and the DejaVu authors",
     "Bitstream Vera licence (changes: public domain)"},
    {"fmt 9.1", "Victor Zverovich", "MIT licence"},
    {"nlohmann-json 3.11", "Niels Lohmann", "MIT licence"},
    {"toml++ 3.3", "Mark Gillard", "MIT licence"},
    {"CLI11 2.1", "University of Cincinnati, Henry Schreiner", "BSD 3-clause licence"},
    {"SQLite 3.40 (score server)", "D. Richard Hipp", "public domain"},
    {"GNU libmicrohttpd 0.9 (score server)", "Christian Grothoff, Evgeny Grin",
     "LGPL 2.1 or later"},
};
// The 14 entries fill two columns of seven exactly. A 15th would have index 14, and 14 / 7 = 2 is
// past the end of kColumnX.
constexpr int kPerColumn = 7;
// The second column ends well inside the list's backing (to 1256).
constexpr float kColumnX[] = {440.0f, 840.0f};
// The first column ends at 440 + 390 = 830, 10 pixels short of the second, which ends at 1230.
constexpr float kColumnWidth = 390.0f;
constexpr float kFirstRow = 158.0f;
// The seventh row starts at 158 + 6 * 62 = 530 and its text ends 58 lower at 588, just above the
// closing note at 593.
constexpr float kRowHeight = 62.0f;

}  // namespace

void BuildCreditsScene(engine::Engine& e) {
  scene::AddSpaceStart(e);
  engine::Canvas& canvas = engine::AddCanvas(e, "Credits Canvas", 0, true);
  engine::GameObject& root = canvas.gameObject();
  auto& nav = root.AddComponent<MenuNavigation>();
  root.AddComponent<CreditsBackKey>().navigation = &nav;
  engine::AddText(root, "Credits Title", {240, 24, 800, 70}, "Credits", 52, scene::kGold);

  // Dark backings keep the small print clear of the starfield.
  const engine::Color backing{6, 10, 30, 175};
  engine::AddImage(root, "Credits Game Backing", {24, 120, 392, 460}, "", backing);
  engine::AddImage(root, "Credits List Backing", {424, 96, 836, 530}, "", backing);

  // Who made it.
  engine::AddImage(root, "Credits Logo", {40, 140, 360, 90}, "logo_nibbo");
  engine::AddText(root, "Credits Makers", {40, 240, 360, 40}, "A game by the Nibbo team", 24,
                  scene::kWhite);
  engine::AddText(root, "Credits Work", {40, 290, 360, 190},
                  "Design, code, pictures and sound by the Nibbo team. The sprites are our own "
                  "drawings; the sound effects and the music come from our own generator, "
                  "tools/sfxgen. The score server nibbo-scored is ours too.",
                  18, scene::kNeon)
      .wrap = true;
  engine::AddText(root, "Credits Thanks", {40, 500, 360, 40}, "Thank you for playing!", 24,
                  scene::kGold);

  // What it is built on.
  engine::AddText(root, "Credits Built With", {440, 104, 810, 40},
                  "Built with free software, under these licences", 22, scene::kWhite);
  int i = 0;
  for (const Credit& c : kCredits) {
    // Division picks the column and the remainder the row: index 9 gives column 1 and row 2, so x
    // = 840 and y = 158 + 124 = 282.
    const float x = kColumnX[i / kPerColumn];
    const float y = kFirstRow + kRowHeight * static_cast<float>(i % kPerColumn);
    // Raised after the position is worked out but before the names are made, so positions count
    // from 0 and object names from 1.
    ++i;
    engine::AddText(root, fmt::format("Credit {}", i), {x, y, kColumnWidth, 24}, c.what, 18,
                    scene::kGold, engine::TextAlign::Left);
    engine::AddText(root, fmt::format("Credit {} Holder", i), {x, y + 23, kColumnWidth, 18}, c.who,
                    14, scene::kWhite, engine::TextAlign::Left);
    engine::AddText(root, fmt::format("Credit {} Licence", i), {x, y + 40, kColumnWidth, 18},
                    c.licence, 14, scene::kNeon, engine::TextAlign::Left);
  }
  engine::AddText(root, "Credits Others", {440, 593, 800, 32},
                  "and the libraries these build on (FreeType, HarfBuzz, libpng, zlib and more),\n"
                  "each under its own licence",
                  14, scene::kWhite)
      .wrap = true;

  MenuNavigation* n = &nav;
  // Starts at 634, below the list's backing, which ends at 96 + 530 = 626.
  engine::AddButton(root, "Credits Back Button", {490, 634, 300, 64}, "Back",
                    [n] { n->MainMenu(); });
}

}  // namespace nibbo
