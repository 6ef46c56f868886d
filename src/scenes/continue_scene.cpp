#include <fmt/format.h>

#include "platform/audio.h"
#include "rules/state/GameRecord.h"
#include "rules/state/Names.h"
#include "scenes/common.h"
#include "scenes/scenes.h"
#include "screens/ads/AdmobManager.h"
#include "screens/panels/ContinueManage.h"
#include "screens/panels/GameOverScore.h"

namespace nibbo {

// After the last life: the continue offer (a rewarded video for three more
// lives at the same level), its countdown, then the game-over screen.
void BuildContinueScene(engine::Engine& e) {
  scene::AddCamera(e, {0, 0}, 10.0f);
  scene::AddAudio(e);
  scene::AddSprite(e, "Background", {0, 0}, "space_bg", {35.6f, 20.0f}, -10);
  scene::AddSprite(e, "Lost Nibbo", {-9.5f, -3.5f}, "nibbo_die_3", {4, 4}, 0);
  scene::AddSprite(e, "Planet", {13, 6.5f}, "planet", {4, 4}, -5);

  engine::GameObject& adsObject = e.CreateObject("Ads Manager");
  auto& ads = adsObject.AddComponent<AdmobManager>();

  engine::Canvas& canvas = engine::AddCanvas(e, "Continue Canvas", 0, true);
  engine::GameObject& root = canvas.gameObject();
  engine::GameObject& offer = e.CreateObject("Continue", &root);
  engine::AddText(offer, "Continue Title", {240, 90, 800, 80}, "ONE MORE TRY?", 64, scene::kGold);
  engine::AddText(
      offer, "Continue Offer Text", {290, 180, 700, 80},
      fmt::format("Watch a short video to go on at level {} with three lives.", Record().Level + 1),
      28, scene::kWhite)
      .wrap = true;
  AdmobManager* adsPtr = &ads;
  engine::Button& watch =
      engine::AddButton(offer, "Watch Button", {440, 470, 400, 80}, "Watch to continue",
                        [adsPtr] { adsPtr->ShowrewardVideoAds(); });
  engine::Text& countdown =
      engine::AddText(root, "CountDown", {540, 270, 200, 180}, "9", 150, scene::kNeon);
  engine::Text& over =
      engine::AddText(root, "GameoverText", {240, 200, 800, 140}, "GAME OVER", 96, scene::kPink);
  over.enabled = false;
  engine::Engine* eng = &e;
  engine::AddButton(root, "Continue Menu Button", {490, 580, 300, 64}, "Back to menu",
                    [eng] { eng->LoadScene(names::kMenuScene); });

  engine::GameObject& sound = e.CreateObject("GameOverSound");
  auto& src = sound.AddComponent<engine::AudioSource>();
  src.clip = engine::LoadClip(std::string(names::kGameover));
  src.playOnStart = true;
  sound.SetActive(false);

  ads.countdown = &countdown;
  ads.Gameover_text = &over;
  ads.Continue_panel = &offer;

  // Game over: the final score can still be posted.
  engine::GameObject& entryObject = e.CreateObject("Game Over Score");
  auto& entry = entryObject.AddComponent<GameOverScore>();
  GameOverScore* entryPtr = &entry;
  entry.shownWith = &over;
  entry.EnterButton = &engine::AddButton(root, "Post Score Button", {490, 500, 300, 64},
                                         "Post your score", [entryPtr] { entryPtr->Open(); });
  entry.EnterButton->enabled = false;
  const scene::ScoreEntryScreens screens = scene::AddScoreEntry(
      e, [entryPtr] { entryPtr->SubmitScores(); }, "Score Back Button", "Back",
      [entryPtr] { entryPtr->Close(); }, [entryPtr] { entryPtr->ToggleErrorMsg(""); });
  entry.ScoreCanvas = screens.score;
  entry.ErrorCanvas = screens.error;
  entry.SubmitButton = screens.submit;

  engine::GameObject& manager = e.CreateObject("Continue Manager");
  auto& screen = manager.AddComponent<ContinueManage>();
  screen.CountDown = &countdown;
  screen.GameoverText = &over;
  screen.continueButton = &watch;
  screen.Continue = &offer;
  screen.GameOverSound = &sound;
  screen.AdsManager = &ads;
}

}  // namespace nibbo
