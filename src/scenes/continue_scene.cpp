#include <fmt/format.h>

#include "platform/ads.h"
#include "platform/audio.h"
#include "platform/ui.h"
#include "rules/state/Game.h"
#include "rules/state/GameRecord.h"
#include "rules/state/Names.h"
#include "scenes/common.h"
#include "scenes/scenes.h"
#include "screens/ads/AdmobManager.h"
#include "screens/panels/ContinueManage.h"
#include "screens/panels/GameOverScore.h"
#include "screens/panels/MenuNavigation.h"

namespace nibbo {

namespace {

// The watch control can be taken only once the video has loaded, and says
// why not until then: a press that does nothing reads as a broken button.
class WatchOffer : public engine::Component {
  NB_COMPONENT(WatchOffer)

 public:
  engine::Button* button = nullptr;
  engine::Text* label = nullptr;
  engine::Text* note = nullptr;
  engine::Ref<AdmobManager> ads;

  void OnFrame() override {
    const AdmobManager* m = ads.Get();
    const engine::Ad* video = m != nullptr ? m->rewardBasedVideo : nullptr;
    const bool ready = video != nullptr && video->IsLoaded();
    const bool loading = video == nullptr || video->IsLoading();
    if (button != nullptr) button->interactable = ready;
    if (label != nullptr) label->color = ready ? scene::kWhite : kUnavailable;
    if (note != nullptr) {
      note->text = ready ? "" : loading ? "The video is loading..." : "No video to watch just now";
    }
  }

 private:
  static constexpr engine::Color kUnavailable{150, 155, 175, 255};
};

// Every control and text has a place of its own, from the top down, so
// none is drawn through another in any state of the screen.
constexpr engine::Rect kTitle{240, 50, 800, 80};
constexpr engine::Rect kFinalScore{340, 136, 600, 48};
constexpr engine::Rect kOfferText{290, 190, 700, 76};
constexpr engine::Rect kCountDown{540, 272, 200, 150};
constexpr engine::Rect kGameOver{240, 200, 800, 140};
constexpr engine::Rect kWatch{440, 428, 400, 72};
constexpr engine::Rect kWatchNote{390, 504, 500, 28};
constexpr engine::Rect kPostScore{490, 540, 300, 60};
constexpr engine::Rect kMenu{490, 612, 300, 60};

}  // namespace

// After the last life: the continue offer (a rewarded video for three more
// lives at the same level, or with ads turned off a plain continue), its
// countdown, then the game-over screen.
void BuildContinueScene(engine::Engine& e) {
  scene::AddSpaceStart(e);
  scene::AddSprite(e, "Lost Nibbo", {-9.5f, -3.5f}, "nibbo_die_3", {4, 4}, 0);
  scene::AddSprite(e, "Planet", {13, 6.5f}, "planet", {4, 4}, -5);

  engine::GameObject& adsObject = e.CreateObject("Ads Manager");
  auto& ads = adsObject.AddComponent<AdmobManager>();
  const bool adsOn = e.ads().settings().enabled;

  engine::Canvas& canvas = engine::AddCanvas(e, "Continue Canvas", 0, true);
  engine::GameObject& root = canvas.gameObject();
  engine::GameObject& offer = e.CreateObject("Continue", &root);
  engine::AddText(offer, "Continue Title", kTitle, "ONE MORE TRY?", 64, scene::kGold);
  // The game's final score, kept by the death sequence before this scene.
  engine::AddText(root, "Final Score Text", kFinalScore,
                  fmt::format("FINAL SCORE  {}", Record(e).lastScore), 34, scene::kWhite);
  engine::AddText(offer, "Continue Offer Text", kOfferText,
                  adsOn ? fmt::format("Watch a short video to go on at level {} with three lives.",
                                      Record(e).Level + 1)
                        : fmt::format("Go on at level {} with three lives.", Record(e).Level + 1),
                  28, scene::kWhite)
      .wrap = true;
  AdmobManager* adsPtr = &ads;
  engine::Button* watch = nullptr;
  if (adsOn) {
    watch = &engine::AddButton(offer, "Watch Button", kWatch, "Watch to continue",
                               [adsPtr] { adsPtr->ShowrewardVideoAds(); });
    auto& state = offer.AddComponent<WatchOffer>();
    state.button = watch;
    state.label = e.FindAny("Watch Button Label")->GetComponent<engine::Text>();
    state.note = &engine::AddText(offer, "Watch Note", kWatchNote, "The video is loading...", 22,
                                  scene::kNeon);
    state.ads = &ads;
  } else {
    // No card to watch: the offer goes on without one.
    auto& nav = offer.AddComponent<MenuNavigation>();
    nav.Continue_panel = &offer;
    MenuNavigation* navPtr = &nav;
    watch = &engine::AddButton(offer, "Watch Button", kWatch, "Continue",
                               [navPtr] { navPtr->Continuegame(); });
  }
  engine::Text& countdown = engine::AddText(root, "CountDown", kCountDown, "9", 150, scene::kNeon);
  engine::Text& over =
      engine::AddText(root, "GameoverText", kGameOver, "GAME OVER", 96, scene::kPink);
  over.enabled = false;
  engine::Engine* eng = &e;
  engine::AddButton(root, "Continue Menu Button", kMenu, "Back to menu",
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
  entry.EnterButton = &engine::AddButton(root, "Post Score Button", kPostScore, "Post your score",
                                         [entryPtr] { entryPtr->Open(); });
  // The frame and its label come and go together.
  entry.EnterButton->gameObject().SetActive(false);
  scene::AddScoreEntry(
      e, entry, [entryPtr] { entryPtr->SubmitScores(); }, "Score Back Button", "Back",
      [entryPtr] { entryPtr->Close(); }, [entryPtr] { entryPtr->ToggleErrorMsg(""); });

  engine::GameObject& manager = e.CreateObject("Continue Manager");
  auto& screen = manager.AddComponent<ContinueManage>();
  screen.CountDown = &countdown;
  screen.GameoverText = &over;
  screen.continueButton = watch;
  screen.Continue = &offer;
  screen.GameOverSound = &sound;
  screen.AdsManager = &ads;
}

}  // namespace nibbo
