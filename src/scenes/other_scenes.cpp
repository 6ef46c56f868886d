#include "scenes/common.h"
#include "scenes/scenes.h"

namespace nibbo {

namespace {

// A plain page with a title and a way back to the menu, for the screens
// whose full content comes later.
engine::Canvas& PlainPage(engine::Engine& e, const std::string& title) {
  scene::AddCamera(e, {0, 0}, 10.0f);
  scene::AddAudio(e);
  scene::AddSprite(e, "Background", {0, 0}, "space_bg", {35.6f, 20.0f}, -10);
  engine::Canvas& canvas = engine::AddCanvas(e, title + " Canvas", 0, true);
  engine::AddText(canvas.gameObject(), title + " Title", {240, 120, 800, 80}, title, 56,
                  scene::kGold);
  engine::Engine* eng = &e;
  engine::AddButton(canvas.gameObject(), title + " Back Button", {490, 560, 300, 72}, "Back",
                    [eng] { eng->LoadScene("menu"); });
  return canvas;
}

// Returns to the menu after a few seconds.
class ReturnToMenu : public engine::Component {
  NB_COMPONENT(ReturnToMenu)

 public:
  double seconds = 5.0;
  void OnStart() override {
    RunAfter(seconds, [this] { engine().LoadScene("menu"); });
  }
};

}  // namespace

void BuildScoresScene(engine::Engine& e) {
  PlainPage(e, "Scores");
}
void BuildCreditsScene(engine::Engine& e) {
  PlainPage(e, "Credits");
}
void BuildHowtoScene(engine::Engine& e) {
  PlainPage(e, "How to play");
}

void BuildContinueScene(engine::Engine& e) {
  engine::Canvas& page = PlainPage(e, "Game over");
  page.gameObject().AddComponent<ReturnToMenu>();
}

void BuildSpaceScene(engine::Engine& e) {
  PlainPage(e, "Space");
}

void RegisterScenes(engine::Engine& e) {
  e.RegisterScene("menu", BuildMenuScene);
  e.RegisterScene("Skelvar_maze", BuildMazeScene);
  e.RegisterScene("scores", BuildScoresScene);
  e.RegisterScene("credits", BuildCreditsScene);
  e.RegisterScene("Howto", BuildHowtoScene);
  e.RegisterScene("Continue", BuildContinueScene);
  e.RegisterScene("space", BuildSpaceScene);
}

}  // namespace nibbo
