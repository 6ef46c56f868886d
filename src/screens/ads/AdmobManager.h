#pragma once

#include <string>

#include "platform/ads.h"
#include "platform/engine.h"

namespace engine {
class Text;
}

namespace nibbo {

// The game's one link to the ad service: a banner at the top, an
// interstitial, and the rewarded video whose reward continues a lost game.
class AdmobManager : public engine::Component {
  NB_COMPONENT(AdmobManager)

 public:
  std::string AdsID;
  std::string Banner_Ad_ID;
  std::string Interstitial_Ad_ID;
  std::string REward_Ad_ID;
  engine::Ad* bannerView = nullptr;
  engine::Ad* interstitial = nullptr;
  engine::Ad* rewardBasedVideo = nullptr;
  engine::Text* countdown = nullptr;
  engine::Text* Gameover_text = nullptr;
  engine::ObjectRef Continue_panel;
  engine::ObjectRef continueTR;
  bool RequestReward = false;
  bool Request_Banner = false;

  void OnAttached() override;
  void OnStart() override;
  void OnDestroy() override;

  void RequestBanner();
  void ShowbannerAds();
  void HideBannerAds();
  void RequestInterstitial();
  void ShowInterstitialAds();
  void Requestrewardbasevideo();
  void ShowrewardVideoAds();
  // Starts the Continue transition.
  void H_Continue();

  void HandleOnAdLoaded();
  void HandleOnAdFailedToLoad(const std::string& message);
  void HandleOnAdOpened();
  void HandleOnAdClosed();
  void HandleOnAdLeavingApplication();
  void HandleRewardBasedVideoLoaded();
  void HandleRewardBasedVideoFailedToLoad(const std::string& message);
  void HandleRewardBasedVideoOpened();
  void HandleRewardBasedVideoStarted();
  void HandleRewardBasedVideoRewarded(const engine::AdReward& reward);
  void HandleRewardBasedVideoClosed();
  void HandleRewardBasedVideoLeftApplication();

 private:
  engine::Seq Continue();
  // The five display handlers on a banner or an interstitial.
  struct DisplayHandlers {
    engine::AdEvent<>::Connection loaded, opened, closed, leaving;
    engine::AdEvent<std::string>::Connection failed;
  };
  void AttachDisplayHandlers(engine::Ad& ad, DisplayHandlers& h);
  // A replaced banner or interstitial is destroyed, not left behind.
  void Drop(engine::Ad*& ad, DisplayHandlers& h);

  DisplayHandlers bannerHandlers_;
  DisplayHandlers interstitialHandlers_;
  // Attached once, on the first request, and detached with this component:
  // the video object outlives the scene.
  engine::AdEvent<>::Connection videoLoaded_, videoOpened_, videoStarted_, videoClosed_, videoLeft_;
  engine::AdEvent<std::string>::Connection videoFailed_;
  engine::AdEvent<engine::AdReward>::Connection videoRewarded_;
};

}  // namespace nibbo
