/*
 * Requests, shows and destroys ads through the engine's ad service, and turns their events into
 * log lines and changes to the continue screen. The banner and the interstitial belong to this
 * manager and are replaced through Drop; the rewarded video is the service's own and is only
 * borrowed. OnAttached copies the identifiers that OnStart and the requests use. Both the video's
 * reward and H_Continue lead to the maze scene.
 */
#include "screens/ads/AdmobManager.h"

#include "platform/log.h"
#include "platform/ui.h"
#include "rules/state/Game.h"
#include "rules/state/Names.h"

namespace nibbo {

// The identifiers are copied, so a later change to the game's ad settings does not reach this
// manager.
void AdmobManager::OnAttached() {
  const engine::AdSettings& ids = Game::Of(engine()).ads;
  AdsID = ids.appId;
  Banner_Ad_ID = ids.bannerId;
  Interstitial_Ad_ID = ids.interstitialId;
  REward_Ad_ID = ids.rewardedId;
}

void AdmobManager::OnStart() {
  engine().ads().Initialize(AdsID);
  // The two request flags are read once, here, so they must be set before the component starts.
  if (RequestReward) Requestrewardbasevideo();
  if (Request_Banner) RequestBanner();
}

void AdmobManager::OnDestroy() {
  // The handlers go with their connections; the banner and interstitial this
  // manager made go too, rather than outlive their scene unseen.
  Drop(bannerView, bannerHandlers_);
  Drop(interstitial, interstitialHandlers_);
}

// The handlers capture this manager, so their connections are kept in h, where Drop can release
// them together.
void AdmobManager::AttachDisplayHandlers(engine::Ad& ad, DisplayHandlers& h) {
  h.loaded = ad.OnAdLoaded.Connect([this] { HandleOnAdLoaded(); });
  h.failed =
      ad.OnAdFailedToLoad.Connect([this](const std::string& m) { HandleOnAdFailedToLoad(m); });
  h.opened = ad.OnAdOpening.Connect([this] { HandleOnAdOpened(); });
  h.closed = ad.OnAdClosed.Connect([this] { HandleOnAdClosed(); });
  h.leaving = ad.OnAdLeavingApplication.Connect([this] { HandleOnAdLeavingApplication(); });
}

// The handlers are released first, so destroying the ad does not call back into this manager. The
// pointer is taken by reference and ends up null, which is how the show and hide methods know
// there is no ad. A null ad is fine.
void AdmobManager::Drop(engine::Ad*& ad, DisplayHandlers& h) {
  h = {};
  if (ad != nullptr) engine().ads().Destroy(*ad);
  ad = nullptr;
}

// Only creates the banner; loading waits for ShowbannerAds. RequestInterstitial, by contrast,
// loads at once.
void AdmobManager::RequestBanner() {
  Drop(bannerView, bannerHandlers_);
  bannerView = engine().ads().CreateBanner(Banner_Ad_ID);
  AttachDisplayHandlers(*bannerView, bannerHandlers_);
}

void AdmobManager::ShowbannerAds() {
  if (bannerView != nullptr) engine().ads().LoadAd(*bannerView, engine::AdRequest{});
}

void AdmobManager::HideBannerAds() {
  if (bannerView == nullptr) return;
  engine().ads().Hide(*bannerView);
  // The banner is destroyed as well as hidden, so ShowbannerAds does nothing until RequestBanner
  // has made a new one.
  Drop(bannerView, bannerHandlers_);
}

void AdmobManager::RequestInterstitial() {
  Drop(interstitial, interstitialHandlers_);
  interstitial = engine().ads().CreateInterstitial(Interstitial_Ad_ID);
  AttachDisplayHandlers(*interstitial, interstitialHandlers_);
  engine().ads().LoadAd(*interstitial, engine::AdRequest{});
}

void AdmobManager::ShowInterstitialAds() {
  // A call before loading has finished is dropped, not remembered for later.
  if (interstitial != nullptr && interstitial->IsLoaded()) engine().ads().Show(*interstitial);
}

void AdmobManager::Requestrewardbasevideo() {
  engine::Ad& video = engine().ads().RewardedVideo();
  rewardBasedVideo = &video;
  // The seven connections are made together, so testing one is enough. Later requests skip to the
  // loading.
  if (!videoLoaded_.Connected()) {
    videoLoaded_ = video.OnAdLoaded.Connect([this] { HandleRewardBasedVideoLoaded(); });
    videoFailed_ = video.OnAdFailedToLoad.Connect(
        [this](const std::string& m) { HandleRewardBasedVideoFailedToLoad(m); });
    videoOpened_ = video.OnAdOpening.Connect([this] { HandleRewardBasedVideoOpened(); });
    videoStarted_ = video.OnAdStarted.Connect([this] { HandleRewardBasedVideoStarted(); });
    videoRewarded_ = video.OnAdRewarded.Connect(
        [this](const engine::AdReward& r) { HandleRewardBasedVideoRewarded(r); });
    videoClosed_ = video.OnAdClosed.Connect([this] { HandleRewardBasedVideoClosed(); });
    videoLeft_ =
        video.OnAdLeavingApplication.Connect([this] { HandleRewardBasedVideoLeftApplication(); });
  }
  // Loading starts after the handlers are attached, so that its result finds them in place.
  engine().ads().LoadRewardedVideo(engine::AdRequest{}, REward_Ad_ID);
}

void AdmobManager::ShowrewardVideoAds() {
  if (rewardBasedVideo != nullptr && rewardBasedVideo->IsLoaded())
    engine().ads().Show(*rewardBasedVideo);
}

void AdmobManager::H_Continue() {
  StartSequence(Continue());
}

engine::Seq AdmobManager::Continue() {
  if (engine::GameObject* tr = continueTR.Get()) tr->SetActive(true);
  if (engine::GameObject* panel = Continue_panel.Get()) panel->SetActive(false);
  // The object switched on above stays active for 0.32 seconds before the maze scene is loaded.
  co_await engine::Seconds{0.32};
  engine().LoadScene(names::kMazeScene);
}

// Load results for the banner and the interstitial need no action: ShowInterstitialAds asks
// IsLoaded when it is called.
void AdmobManager::HandleOnAdLoaded() {}
void AdmobManager::HandleOnAdFailedToLoad(const std::string& /*message*/) {}
void AdmobManager::HandleOnAdOpened() {
  engine::Log("HandleAdOpened event received");
}
void AdmobManager::HandleOnAdClosed() {
  engine::Log("HandleAdClosed event received");
}
void AdmobManager::HandleOnAdLeavingApplication() {
  engine::Log("HandleAdLeavingApplication event received");
}

void AdmobManager::HandleRewardBasedVideoLoaded() {}
void AdmobManager::HandleRewardBasedVideoFailedToLoad(const std::string& message) {
  engine::Log("HandleRewardBasedVideoFailedToLoad event received with message: " + message);
}
void AdmobManager::HandleRewardBasedVideoOpened() {
  engine::Log("HandleRewardBasedVideoOpened event received");
}
void AdmobManager::HandleRewardBasedVideoStarted() {
  engine::Log("HandleRewardBasedVideoStarted event received");
}
// Continues the game without the delay in Continue; the reward's content plays no part.
void AdmobManager::HandleRewardBasedVideoRewarded(const engine::AdReward& /*reward*/) {
  engine().LoadScene(names::kMazeScene);
}
void AdmobManager::HandleRewardBasedVideoClosed() {
  engine::Log("HandleRewardBasedVideoClosed event received");
  // Closing the video ends the offer: the panel and the countdown go, and the game-over text
  // appears. Each of the three may be unset.
  if (engine::GameObject* panel = Continue_panel.Get()) panel->SetActive(false);
  if (Gameover_text != nullptr) Gameover_text->enabled = true;
  if (countdown != nullptr) countdown->enabled = false;
}
void AdmobManager::HandleRewardBasedVideoLeftApplication() {
  engine::Log("HandleRewardBasedVideoLeftApplication event received");
}

}  // namespace nibbo
