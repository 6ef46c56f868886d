#pragma once

#include "platform/engine.h"

namespace nibbo {

class AdmobManager;

// Keeps a scene free of the banner: creates its manager's banner view and
// hides and destroys it at once.
class Ads_Hide : public engine::Component {
  NB_COMPONENT(Ads_Hide)

 public:
  engine::Ref<AdmobManager> AdsManager;

  void OnStart() override;
};

}  // namespace nibbo
