/*
 * Plays named sprite sequences chosen by a rule. Each frame OnFrame either starts a new clip
 * through Begin or adds game time to elapsed_, turns it into a target step and walks there with
 * Reach, which hands out sprites and fires events. step_ counts on through loops, while frame_ is
 * the index within the clip. Events may switch clips in mid-walk, which switches_ reveals.
 */
#include "platform/animator.h"

#include <algorithm>
#include <cmath>

#include "platform/engine.h"
#include "platform/log.h"
#include "platform/sprite.h"

namespace engine {

// --- parameters ---

Animator::Param* Animator::FindParam(std::string_view name) {
  for (Param& p : params_)
    if (p.name == name) return &p;
  return nullptr;
}

const Animator::Param* Animator::FindParam(std::string_view name) const {
  for (const Param& p : params_)
    if (p.name == name) return &p;
  return nullptr;
}

// Floats, bools and triggers share one list of floats, so a name set with SetBool(true) reads as 1
// through GetFloat. The first set creates the entry.
void Animator::SetParam(std::string_view name, float value) {
  if (Param* p = FindParam(name))
    p->value = value;
  else
    params_.push_back({std::string(name), value});
}

void Animator::SetFloat(std::string_view name, float value) {
  SetParam(name, value);
}

float Animator::GetFloat(std::string_view name) const {
  const Param* p = FindParam(name);
  return p != nullptr ? p->value : 0.0f;
}

void Animator::SetBool(std::string_view name, bool value) {
  SetParam(name, value ? 1.0f : 0.0f);
}

bool Animator::GetBool(std::string_view name) const {
  return GetFloat(name) != 0.0f;
}

void Animator::SetTrigger(std::string_view name) {
  SetParam(name, 1.0f);
}

void Animator::ResetTrigger(std::string_view name) {
  if (Param* p = FindParam(name)) p->value = 0.0f;
}

bool Animator::ConsumeTrigger(std::string_view name) {
  Param* p = FindParam(name);
  if (p == nullptr || p->value == 0.0f) return false;
  p->value = 0.0f;
  return true;
}

// --- clips ---

int Animator::FindClip(std::string_view name) const {
  for (size_t i = 0; i < clips_.size(); ++i)
    if (clips_[i].name == name) return static_cast<int>(i);
  return -1;
}

void Animator::AddClip(std::string name, std::vector<std::string> frames, float framesPerSecond,
                       bool loop) {
  Clip clip{std::move(name), std::move(frames), framesPerSecond, loop, {}};
  int i = FindClip(clip.name);
  if (i < 0) {
    clips_.push_back(std::move(clip));
    return;
  }
  // Events added to the old clip survive its replacement, with their frame indices unchanged.
  clip.events = std::move(clips_[static_cast<size_t>(i)].events);
  clips_[static_cast<size_t>(i)] = std::move(clip);
  // The playing clip restarts, since its step and frame referred to the old frame list.
  if (i == current_) Begin(i);
}

void Animator::AddEvent(std::string_view clip, int frameIndex, std::function<void()> fn) {
  int i = FindClip(clip);
  if (i < 0) {
    Log("Animator on '" + gameObject().name + "': no clip '" + std::string(clip) +
        "' for an event");
    return;
  }
  clips_[static_cast<size_t>(i)].events.push_back({frameIndex, std::move(fn)});
}

void Animator::Play(std::string_view clip) {
  int i = FindClip(clip);
  if (i < 0) {
    Log("Animator on '" + gameObject().name + "': no clip '" + std::string(clip) + "'");
    return;
  }
  Begin(i);
}

const std::string& Animator::CurrentClip() const {
  static const std::string none;
  return current_ >= 0 ? clips_[static_cast<size_t>(current_)].name : none;
}

bool Animator::ClipFinished() const {
  if (current_ < 0) return false;
  const Clip& c = clips_[static_cast<size_t>(current_)];
  if (c.loop) return false;
  if (c.fps <= 0.0f || c.frames.empty()) return true;
  // Four frames at 10 per second finish at 0.4 s, although the last frame is reached at 0.3 s.
  return elapsed_ * c.fps + 1e-6 >= static_cast<double>(c.frames.size());
}

// --- playing ---

long Animator::StepAt(double elapsed) const {
  const Clip& c = clips_[static_cast<size_t>(current_)];
  if (c.fps <= 0.0f || c.frames.empty()) return 0;
  // The small bias keeps sums of frame times such as 6 x 1/60 s from landing
  // a hair short of a frame boundary.
  long step = static_cast<long>(std::floor(elapsed * c.fps + 1e-6));
  // A clip of four frames stops at step 3 if it does not loop; a looping one goes on, and Reach
  // turns step 5 into frame 1.
  if (!c.loop) step = std::min(step, static_cast<long>(c.frames.size()) - 1);
  return step;
}

void Animator::Begin(int clip) {
  current_ = clip;
  elapsed_ = 0.0;
  // Counts restarts of the same clip too, which comparing current_ would miss.
  ++switches_;
  frame_ = -1;  // so the first frame is always handed out
  Reach(0);
}

bool Animator::Reach(long step) {
  const size_t clipIndex = static_cast<size_t>(current_);
  const Clip& c = clips_[clipIndex];
  step_ = step;
  if (c.frames.empty()) {
    frame_ = 0;
    return true;
  }
  const long count = static_cast<long>(c.frames.size());
  const int frame = static_cast<int>(c.loop ? step % count : std::min(step, count - 1));
  // The sprite goes out only on a change, but the events below fire on each step: a one-frame loop
  // repeats its events, not its output.
  if (frame != frame_) {
    frame_ = frame;
    if (output) output(c.frames[static_cast<size_t>(frame)]);
  }
  const unsigned switches = switches_;
  // Looked up through clips_ each time, because an event that adds a clip can move the storage and
  // leave c dangling.
  for (size_t i = 0; i < clips_[clipIndex].events.size(); ++i) {
    if (clips_[clipIndex].events[i].frame != frame) continue;
    clips_[clipIndex].events[i].fn();
    // The remaining events and steps belong to the clip that was left, so false also ends the walk
    // in OnFrame.
    if (switches_ != switches) return false;
  }
  return true;
}

void Animator::OnFrame() {
  if (rule) {
    std::string_view want = rule(*this);
    // Naming the clip already playing lets it run on; restarting it here would hold it at its
    // first frame.
    if (!want.empty() && (current_ < 0 || want != clips_[static_cast<size_t>(current_)].name)) {
      int i = FindClip(want);
      if (i >= 0) {
        Begin(i);
        return;
      }
      // A repeated unknown name is logged once, and the current clip keeps playing below.
      if (want != missingClip_) {
        missingClip_ = want;
        Log("Animator on '" + gameObject().name + "': no clip '" + missingClip_ + "'");
      }
    }
  }
  if (current_ < 0) {
    if (!clips_.empty()) Begin(0);
    return;
  }
  elapsed_ += engine().clock().deltaTime;
  const long target = StepAt(elapsed_);
  // After a long stall, every frame of a loop comes round at most once.
  const long count = static_cast<long>(clips_[static_cast<size_t>(current_)].frames.size());
  // With 4 frames, step_ at 2 and a target of 50, step_ jumps to 46 and the walk covers 47 to 50,
  // each frame once.
  if (target - step_ > count) step_ = target - count;
  while (step_ < target)
    if (!Reach(step_ + 1)) return;
}

void Animator::BindSpriteRenderer() {
  // An output that is already set is kept, so the second call from OnStart changes nothing once
  // OnCreate has bound one.
  if (output) return;
  if (auto* sprite = gameObject().GetComponent<SpriteRenderer>())
    output = [sprite](const std::string& name) { sprite->sprite = name; };
}

void Animator::OnCreate() {
  BindSpriteRenderer();
}

// Components added to an object after it was built get no creation step.
void Animator::OnStart() {
  BindSpriteRenderer();
}

}  // namespace engine
