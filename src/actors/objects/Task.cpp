#include "actors/objects/Task.h"

#include <fmt/format.h>

#include "platform/sprite.h"
#include "rules/sound/SoundManager.h"
#include "rules/state/Game.h"
#include "rules/state/GameRecord.h"
#include "rules/state/Names.h"

namespace nibbo {

void Task::OnStart() {
  PlayerFinishTask = false;
  Usedot = Usedot + Record(engine()).AddDots;
  tempDots = Usedot;
  if (engine::GameObject* fill = TaskLevel.Get()) TaskScale = fill->transform.localScale;
}

void Task::OnFrame() {
  if (Usedot < 1 || DotDisplay == nullptr) return;
  // Only a changed count builds a new string.
  if (shownDots_ == Usedot) return;
  shownDots_ = Usedot;
  DotDisplay->text = fmt::format("{}", Usedot);
}

void Task::OnTriggerContact(engine::GameObject& other) {
  if (other.name != names::kNibbo) return;
  if (Record(engine()).NibboDotCount > 0) Record(engine()).taskDone = false;
  // One payment at a time: a second one would read the same bar and `j`.
  if (!Record(engine()).taskDone && !PlayerFinishTask && !paying_) {
    Record(engine()).DoTask = true;
    StartSequence(Countdot());
    Record(engine()).taskDone = true;
  }
  if (Usedot == 0 && !PlayerFinishTask) {
    PlayerFinishTask = true;
    Record(engine()).taskDone = true;
  }
}

void Task::Show(engine::ObjectRef& o, bool on) {
  if (engine::GameObject* g = o.Get()) g->SetActive(on);
}

void Task::SetFill(float i) {
  TaskScale.y = i;
  if (engine::GameObject* fill = TaskLevel.Get()) fill->transform.localScale = TaskScale;
}

engine::Seq Task::Countdot() {
  const int32_t D = Record(engine()).NibboDotCount;
  constexpr double kStep = 0.02;
  // The dots handed in leave the carried count as the payment starts, so a
  // second contact during the bar cannot pay them again and dots eaten while
  // it fills stay carried.
  paying_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{paying_};
  if (D >= Usedot) {
    Show(Taskbar, true);
    Record(engine()).NibboDotCount = D - Usedot;
    Usedot = 0;
    // Float additions on purpose: the bar's step count follows from them.
    for (float i = j; i < 1.0f; i += 0.02f) {
      SoundManager::PlaySound(engine(), names::kTask);
      SetFill(i);
      co_await engine::Seconds{kStep};
      if (i >= 0.98f) {
        SoundManager::PlaySound(engine(), names::kFinishTask);
        Record(engine()).Taskcount += 1;
        Show(GreenSpot, true);
        Show(tasklevel, true);
        Show(TaskActive, false);
        if (DotDisplay != nullptr) {
          DotDisplay->fontSize = 58;
          DotDisplay->text = "Complete";
        }
        if (ScorePop) engine().Instantiate(ScorePop, gameObject().Position());
        Show(Cherry, true);
        Game::Of(engine()).AddScore(TaskScore);
        j = 1.0f;
      }
    }
    RunAfter(1.0, [this] { Hidetaskbar(); });
    co_return;
  }

  Usedot = Usedot - D;
  Record(engine()).NibboDotCount -= D;
  Show(Taskbar, true);
  PercentDots = static_cast<float>(tempDots - Usedot) / static_cast<float>(tempDots);
  if (j >= PercentDots) co_return;
  for (float i = j; i < PercentDots; i += 0.02f) {
    SoundManager::PlaySound(engine(), names::kTask);
    SetFill(i);
    co_await engine::Seconds{kStep};
    j = j + 0.02f;
  }
  RunAfter(1.0, [this] { Hidetaskbar(); });
}

void Task::Hidetaskbar() {
  Show(Taskbar, false);
}

}  // namespace nibbo
