#include "objects/Itemmanager.h"

#include <fmt/format.h>

#include "platform/ui.h"
#include "state/GameManager.h"

namespace nibbo {

void Itemmanager::OnFrame() {
  if (CherryNo == nullptr) return;
  // Only a changed count builds a new string.
  if (shown_ == GameManager::Cherry && !CherryNo->text.empty()) return;
  shown_ = GameManager::Cherry;
  CherryNo->text = fmt::format(" x {}", GameManager::Cherry);
}

}  // namespace nibbo
