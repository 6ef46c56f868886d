#include "actors/objects/Itemmanager.h"

#include <fmt/format.h>

#include "platform/ui.h"
#include "rules/state/Game.h"
#include "rules/state/GameRecord.h"

namespace nibbo {

void Itemmanager::OnFrame() {
  if (CherryNo == nullptr) return;
  // Only a changed count builds a new string.
  if (shown_ == Record(engine()).Cherry && !CherryNo->text.empty()) return;
  shown_ = Record(engine()).Cherry;
  CherryNo->text = fmt::format(" x {}", Record(engine()).Cherry);
}

}  // namespace nibbo
