/*
 * Takes ads through loading, showing and closing on a per-frame clock. LoadAd only starts a
 * countdown; Update runs it down and emits the outcome, after which Show can put the ad up. At
 * most one full-screen ad is up at a time: showing_ points to it, and shownFor_ and rewardGiven_
 * describe that showing alone. CloseCard ends it, and Draw paints from the same state without
 * changing it.
 */
#include "platform/ads.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "platform/engine.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/render.h"

namespace engine {

namespace {

// What the service fills its ads with: the game's own tips and pictures.
struct Card {
  const char* title;
  const char* body;
  const char* sprite;
};
constexpr Card kCards[] = {
    {"Hungry for points?", "Blue ghosts in a row pay 200, 400, 800 and 1600.", "ghost_blue_0"},
    {"Station crew notice",
     "Stations take every dot you carry. Fill all four to open the air lock.", "task_station"},
    {"Travel tip", "The vents at both ends of the middle row take you across the station.", "vent"},
    {"Corner power", "Energizers sit near the four corners. Save them for a tight spot.",
     "energizer_0"},
    {"Fashion week", "Finished stations leave cherries. Collect them to earn a new hat.", "hat_3"},
};
constexpr int kCardCount = static_cast<int>(std::size(kCards));

constexpr Color kCardBack{18, 22, 48, 255};
constexpr Color kCardRim{90, 230, 255, 255};
constexpr Color kGold{255, 214, 90, 255};
constexpr Color kWhite{235, 240, 255, 255};
constexpr Color kDim{0, 0, 0, 200};

Rect BannerRect() {
  return {(kViewWidth - AdService::kBannerWidth) / 2.0f, 0.0f, AdService::kBannerWidth,
          AdService::kBannerHeight};
}

// Left and top edges count as inside, right and bottom do not: for CloseRect, x = 960 hits and x =
// 1120 misses.
bool Inside(Rect r, Vec2 p) {
  return p.x >= r.x && p.x < r.x + r.w && p.y >= r.y && p.y < r.y + r.h;
}

}  // namespace

AdService::AdService(Engine& engine) : engine_(engine) {}
AdService::~AdService() = default;

void AdService::Initialize(std::string appId) {
  appId_ = std::move(appId);
}

Ad* AdService::CreateBanner(std::string unitId) {
  ads_.push_back(std::unique_ptr<Ad>(new Ad(Ad::Kind::Banner, std::move(unitId))));
  return ads_.back().get();
}

Ad* AdService::CreateInterstitial(std::string unitId) {
  ads_.push_back(std::unique_ptr<Ad>(new Ad(Ad::Kind::Interstitial, std::move(unitId))));
  return ads_.back().get();
}

Ad& AdService::RewardedVideo() {
  // Made on first use with an empty unit id, which LoadRewardedVideo fills in. It lives outside
  // ads_, so LiveAdCount leaves it out.
  if (!rewarded_) rewarded_.reset(new Ad(Ad::Kind::RewardedVideo, ""));
  return *rewarded_;
}

void AdService::LoadAd(Ad& ad, const AdRequest& /*request*/) {
  // An ad on show cannot be reloaded under the player. A loaded one can: it counts as not loaded
  // until the new countdown ends.
  if (ad.state_ == Ad::State::Destroyed || ad.state_ == Ad::State::Showing) return;
  ad.state_ = Ad::State::Loading;
  ad.loadLeft_ = settings_.loadSeconds;
  // The cards rotate over loads of all kinds together: with five cards, the sixth load gets card 0
  // again.
  ad.card_ = nextCard_++ % kCardCount;
}

void AdService::LoadRewardedVideo(const AdRequest& request, std::string unitId) {
  Ad& video = RewardedVideo();
  video.unitId_ = std::move(unitId);
  LoadAd(video, request);
}

void AdService::Fail(Ad& ad, const std::string& why) {
  ad.state_ = Ad::State::Empty;
  ad.OnAdFailedToLoad.Emit(why);
}

void AdService::Show(Ad& ad) {
  if (!ad.IsLoaded()) return;
  // A banner stays Loaded while visible, and hidden_ starts false, so it is drawn as soon as it
  // loads; Show only undoes Hide.
  if (ad.kind_ == Ad::Kind::Banner) {
    ad.hidden_ = false;
    return;
  }
  // The second ad is left Loaded, so it can still be shown after the current card closes.
  if (showing_ != nullptr) return;
  ad.state_ = Ad::State::Showing;
  // Set before the events go out, so their handlers already find Covering() true.
  showing_ = &ad;
  shownFor_ = 0.0;
  rewardGiven_ = false;
  ad.OnAdOpening.Emit();
  if (ad.kind_ == Ad::Kind::RewardedVideo) ad.OnAdStarted.Emit();
}

void AdService::Hide(Ad& ad) {
  ad.hidden_ = true;
}

void AdService::Destroy(Ad& ad) {
  // Cleared before the erase below frees the ad, because Update and Draw follow this pointer. No
  // OnAdClosed is sent on this path.
  if (&ad == showing_) showing_ = nullptr;
  if (&ad == rewarded_.get()) return;  // the one video object stays
  std::erase_if(ads_, [&ad](const std::unique_ptr<Ad>& a) { return a.get() == &ad; });
}

size_t AdService::LiveAdCount() const {
  return ads_.size();
}

double AdService::VideoProgress() const {
  if (showing_ == nullptr || showing_->kind_ != Ad::Kind::RewardedVideo) return 0.0;
  return std::clamp(shownFor_ / settings_.videoSeconds, 0.0, 1.0);
}

void AdService::CloseCard() {
  Ad* ad = showing_;
  if (ad == nullptr) return;
  // Cleared before the event, so that an OnAdClosed handler can show another ad at once. The ad is
  // not touched after Emit, as the handler may also destroy it.
  showing_ = nullptr;
  // A shown ad is used up; the next show needs a new load.
  ad->state_ = Ad::State::Empty;
  ad->OnAdClosed.Emit();
}

bool AdService::Update(double realDelta) {
  // Loads finish in the order they were made; an event's handler may start
  // or drop ads, so the list is walked by index against a snapshot.
  std::vector<Ad*> loading;
  for (auto& a : ads_)
    if (a->state_ == Ad::State::Loading) loading.push_back(a.get());
  if (rewarded_ && rewarded_->state_ == Ad::State::Loading) loading.push_back(rewarded_.get());
  for (Ad* ad : loading) {
    // Only the pointer is compared here, because a handler run earlier in this loop may have freed
    // the ad. The state is read once it is known to be alive.
    const bool alive = ad == rewarded_.get() ||
                       std::any_of(ads_.begin(), ads_.end(),
                                   [ad](const std::unique_ptr<Ad>& a) { return a.get() == ad; });
    if (!alive || ad->state_ != Ad::State::Loading) continue;
    // With 1.2 s to load and frames of 0.5 s, 0.7, 0.2 and -0.3 remain, so the outcome comes on
    // the third frame.
    ad->loadLeft_ -= realDelta;
    if (ad->loadLeft_ > 0.0) continue;
    // Failures wait out the load time too, so a caller gets them from Update and not from inside
    // LoadAd.
    if (!Initialized()) {
      Fail(*ad, "the ad service was not initialised with an application id");
    } else if (!settings_.enabled) {
      Fail(*ad, "no fill: ads are turned off (" +
                    (settings_.offBecause.empty() ? std::string("[ads] enabled = false")
                                                  : settings_.offBecause) +
                    ")");
    } else {
      ad->state_ = Ad::State::Loaded;
      ad->OnAdLoaded.Emit();
    }
  }

  // Tested after the loads: a card opened by an OnAdLoaded handler covers the game from this very
  // frame.
  if (showing_ == nullptr) return false;
  shownFor_ += realDelta;
  Ad* ad = showing_;
  if (ad->kind_ == Ad::Kind::RewardedVideo && !rewardGiven_ &&
      shownFor_ >= settings_.videoSeconds) {
    // Set before the event, so one showing cannot give the reward twice.
    rewardGiven_ = true;
    ad->OnAdRewarded.Emit(AdReward{"continue", 1.0});
    // The handler may have closed this card or opened another, which must then stay open.
    if (showing_ == ad) CloseCard();
    return true;
  }
  // The card takes the frame's input: nothing under it sees the press.
  const Input& in = engine_.input();
  bool close = in.BackDown();
  if (in.PointerPressed() && Inside(CloseRect(), in.PointerPosition())) close = true;
  for (int i = 0; i < in.TouchCount(); ++i) {
    const Touch& t = in.GetTouch(i);
    // Only a new touch counts; a finger that slides onto the control does not close the card.
    if (t.phase == TouchPhase::Began && Inside(CloseRect(), t.position)) close = true;
  }
  if (close) CloseCard();
  // Still true when the card has just closed, so the press that closed it does not reach the game
  // in this frame.
  return true;
}

Rect AdService::CloseRect() {
  return {960.0f, 80.0f, 160.0f, 56.0f};
}

void AdService::Draw(UiDrawContext& ctx) const {
  for (const auto& a : ads_) {
    if (a->kind_ != Ad::Kind::Banner || !a->IsLoaded() || a->hidden_) continue;
    const Rect r = BannerRect();
    const Card& card = kCards[a->card_];
    ctx.RoundedRect(r, 6.0f, kCardBack);
    ctx.RectOutline(r, 2.0f, kCardRim);
    ctx.Sprite(card.sprite, {r.x + 6.0f, r.y + 5.0f, 40.0f, 40.0f});
    ctx.Text(card.title, {r.x + 52.0f, r.y + 2.0f, r.w - 58.0f, 22.0f}, 16, kGold, TextAlign::Left);
    ctx.Text("Tip of the station crew", {r.x + 52.0f, r.y + 24.0f, r.w - 58.0f, 22.0f}, 13, kWhite,
             TextAlign::Left);
  }
  if (showing_ == nullptr) return;
  const Card& card = kCards[showing_->card_];
  ctx.FillRect({0.0f, 0.0f, kViewWidth, kViewHeight}, kDim);
  const Rect panel{140.0f, 60.0f, 1000.0f, 600.0f};
  ctx.RoundedRect(panel, 18.0f, kCardBack);
  ctx.RectOutline(panel, 3.0f, kCardRim);
  const bool video = showing_->kind_ == Ad::Kind::RewardedVideo;
  ctx.Text(video ? "Watch to continue" : card.title, {panel.x, 100.0f, panel.w, 60.0f}, 44, kGold);
  ctx.Sprite(card.sprite, {560.0f, 180.0f, 160.0f, 160.0f});
  ctx.Text(card.body, {panel.x + 80.0f, 370.0f, panel.w - 160.0f, 90.0f}, 28, kWhite,
           TextAlign::Center, true);
  if (video) {
    const Rect bar{240.0f, 500.0f, 800.0f, 28.0f};
    ctx.RoundedRect(bar, 8.0f, {40, 48, 90, 255});
    const double p = VideoProgress();
    ctx.RoundedRect({bar.x, bar.y, bar.w * static_cast<float>(p), bar.h}, 8.0f, kCardRim);
    // Rounded up, so 3.2 s left reads as 4 and the count stays above 0 until the time is over.
    const int left = static_cast<int>(std::ceil(settings_.videoSeconds - shownFor_));
    ctx.Text(fmt::format("Your continue in {} s", std::max(0, left)),
             {panel.x, 545.0f, panel.w, 40.0f}, 26, kWhite);
  }
  // The same rectangle that Update tests for presses, so the drawn control and the active area
  // agree.
  const Rect close = CloseRect();
  ctx.RoundedRect(close, 10.0f, {60, 70, 130, 255});
  ctx.Text("Close", close, 26, kWhite);
}

}  // namespace engine
