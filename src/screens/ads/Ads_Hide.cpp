/*
 * On start, has the referenced manager, if any, replace its banner and drop the new one.
 */
#include "screens/ads/Ads_Hide.h"

#include "screens/ads/AdmobManager.h"

namespace nibbo {

void Ads_Hide::OnStart() {
  if (AdmobManager* m = AdsManager.Get()) {
    m->RequestBanner();
    m->HideBannerAds();
  }
}

}  // namespace nibbo
