#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/math.h"

namespace engine {

class Engine;
class UiDrawContext;

// A listener list whose subscriptions end with their handles, so a component
// that is destroyed can never be called back. Emitting calls the listeners
// in the order they connected; one that disconnects meanwhile is skipped.
template <class... Args>
class AdEvent {
 private:
  struct Slot;  // declared ahead: Connection names it, and not every compiler looks further

 public:
  using Fn = std::function<void(Args...)>;
  class Connection {
   public:
    Connection() = default;
    Connection(Connection&& o) noexcept : slot_(std::move(o.slot_)) {}
    Connection& operator=(Connection&& o) noexcept {
      Disconnect();
      slot_ = std::move(o.slot_);
      return *this;
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() { Disconnect(); }
    bool Connected() const { return !slot_.expired(); }
    void Disconnect() {
      if (auto s = slot_.lock()) s->fn = nullptr;
      slot_.reset();
    }

   private:
    friend class AdEvent;
    std::weak_ptr<typename AdEvent::Slot> slot_;
  };

  [[nodiscard]] Connection Connect(Fn fn) {
    auto slot = std::make_shared<Slot>();
    slot->fn = std::move(fn);
    slots_.push_back(slot);
    Connection c;
    c.slot_ = slot;
    return c;
  }
  void Emit(Args... args) {
    std::erase_if(slots_, [](const std::shared_ptr<Slot>& s) { return !s->fn; });
    const auto snapshot = slots_;
    for (const auto& s : snapshot)
      if (s->fn) s->fn(args...);
  }
  size_t ListenerCount() const {
    size_t n = 0;
    for (const auto& s : slots_) n += s->fn ? 1u : 0u;
    return n;
  }

 private:
  struct Slot {
    Fn fn;
  };
  std::vector<std::shared_ptr<Slot>> slots_;
};

// The default ad request: no test devices, keywords, targeting or extras.
struct AdRequest {};

struct AdReward {
  std::string type;
  double amount = 0.0;
};

class AdService;

// One ad of a kind the service fills: a banner, an interstitial or the
// rewarded video. Loads take a short while; the outcome arrives as an event
// on the main thread during a later frame.
class Ad {
 public:
  enum class Kind { Banner, Interstitial, RewardedVideo };
  Kind kind() const { return kind_; }
  const std::string& UnitId() const { return unitId_; }
  bool IsLoaded() const { return state_ == State::Loaded; }
  bool IsLoading() const { return state_ == State::Loading; }
  bool Destroyed() const { return state_ == State::Destroyed; }

  AdEvent<> OnAdLoaded;
  AdEvent<std::string> OnAdFailedToLoad;
  AdEvent<> OnAdOpening;
  AdEvent<> OnAdStarted;           // rewarded video only
  AdEvent<AdReward> OnAdRewarded;  // rewarded video only
  AdEvent<> OnAdClosed;
  AdEvent<> OnAdLeavingApplication;

 private:
  friend class AdService;
  enum class State { Empty, Loading, Loaded, Showing, Destroyed };
  Ad(Kind kind, std::string unitId) : kind_(kind), unitId_(std::move(unitId)) {}
  Kind kind_;
  std::string unitId_;
  State state_ = State::Empty;
  double loadLeft_ = 0.0;
  bool hidden_ = false;  // banners only
  int card_ = 0;         // which of the service's cards it shows
};

// The advertising service of the desktop game: it fills every ad with the
// game's own cards (tips, pictures of the game), never a network's. It has
// the operations and events of a mobile ad service: initialise with an
// application id, banners of a standard size at the top of the view,
// interstitials and one rewarded-video object, each loaded with a request.
// A full-screen card (an interstitial or the rewarded video) covers the
// game, which stands still under it: the engine runs no clock, ticks or
// sequences while it shows. Closed by its close control, Escape, the back
// key or the gamepad's B.
class AdService {
 public:
  explicit AdService(Engine& engine);
  ~AdService();
  AdService(const AdService&) = delete;
  AdService& operator=(const AdService&) = delete;

  struct Settings {
    bool enabled = true;        // false: every load fails as without fill
    std::string offBecause;     // what turned them off, for the failure message
    double loadSeconds = 1.2;   // how long a load takes
    double videoSeconds = 5.0;  // the rewarded video's length
  };
  void Configure(Settings settings) { settings_ = settings; }
  const Settings& settings() const { return settings_; }

  // Before any load. A load before it fails with a message saying so.
  void Initialize(std::string appId);
  bool Initialized() const { return !appId_.empty(); }

  // The service's standard banner size, in view pixels.
  static constexpr float kBannerWidth = 320.0f, kBannerHeight = 50.0f;
  // A banner for `unitId` at the top of the view; nothing is loaded yet.
  Ad* CreateBanner(std::string unitId);
  Ad* CreateInterstitial(std::string unitId);
  // The single rewarded-video object of the service.
  Ad& RewardedVideo();

  void LoadAd(Ad& ad, const AdRequest& request);
  // The rewarded video is loaded for a unit given with the request.
  void LoadRewardedVideo(const AdRequest& request, std::string unitId);
  // Shows a loaded interstitial or rewarded video full-screen, or a loaded
  // banner again after Hide. Anything not loaded: nothing happens.
  void Show(Ad& ad);
  void Hide(Ad& ad);
  // The ad goes; its handle must not be used again.
  void Destroy(Ad& ad);

  // Once per frame, before the game's steps: advances loads and the card on
  // show and delivers the events that are due. True when a full-screen card
  // covered the game this frame (it then handles the frame's input).
  bool Update(double realDelta);
  bool Covering() const { return showing_ != nullptr; }
  // The progress of the rewarded video on show, 0..1.
  double VideoProgress() const;
  // Closes the full-screen card as its close control does.
  void CloseCard();

  // Banners that show and the full-screen card, over everything else.
  void Draw(UiDrawContext& ctx) const;
  // Where the card's close control is, in view pixels.
  static Rect CloseRect();
  size_t LiveAdCount() const;

 private:
  void Fail(Ad& ad, const std::string& why);
  Engine& engine_;
  Settings settings_;
  std::string appId_;
  std::vector<std::unique_ptr<Ad>> ads_;
  std::unique_ptr<Ad> rewarded_;
  Ad* showing_ = nullptr;
  double shownFor_ = 0.0;
  bool rewardGiven_ = false;
  int nextCard_ = 0;
};

}  // namespace engine
