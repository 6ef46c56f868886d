#pragma once

#include "platform/engine.h"

namespace nibbo {

// A placeholder that scenes may carry; it has no behaviour yet.
class Shop : public engine::Component {
  NB_COMPONENT(Shop)
};

}  // namespace nibbo
