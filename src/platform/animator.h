#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/object.h"

namespace engine {

// Flip-book animation driven by a few named parameters. Each frame `rule`
// picks a clip by name from the parameters; the animator steps through that
// clip's sprite names on game time (so it stands still while the game is
// paused) and hands each new sprite name to `output`.
class Animator : public Component {
  NB_COMPONENT(Animator)

 public:
  // --- parameters (exact names; unknown ones read as 0 / false) ---
  void SetFloat(std::string_view name, float value);
  float GetFloat(std::string_view name) const;
  void SetBool(std::string_view name, bool value);
  bool GetBool(std::string_view name) const;
  void SetTrigger(std::string_view name);
  void ResetTrigger(std::string_view name);
  // True once after SetTrigger, which it clears.
  bool ConsumeTrigger(std::string_view name);

  // --- clips ---
  // Replaces a clip of the same name. A rate <= 0 holds the first frame.
  void AddClip(std::string name, std::vector<std::string> frames, float framesPerSecond,
               bool loop = true);
  // Calls `fn` each time the clip reaches `frameIndex` (also when a long
  // frame skips past it). Add events outside of event callbacks.
  void AddEvent(std::string_view clip, int frameIndex, std::function<void()> fn);
  // Switches to `clip` now, from its first frame, even if it is playing.
  void Play(std::string_view clip);

  // The clip to show, asked every frame; an empty answer keeps the current
  // clip. Without a rule the first clip added plays until Play is called.
  std::function<std::string_view(Animator&)> rule;
  // Receives the sprite name whenever the shown frame changes. Left empty, it
  // is bound at creation to the SpriteRenderer on the same object, if any.
  std::function<void(const std::string&)> output;

  const std::string& CurrentClip() const;  // empty before the first frame
  int CurrentFrame() const { return frame_; }
  // A clip that does not loop has finished once its last frame has been
  // shown for its full time; it then holds that frame.
  bool ClipFinished() const;

  void OnCreate() override;
  void OnStart() override;
  void OnFrame() override;

 private:
  struct Param {
    std::string name;
    float value = 0.0f;
  };
  struct Event {
    int frame = 0;
    std::function<void()> fn;
  };
  struct Clip {
    std::string name;
    std::vector<std::string> frames;
    float fps = 0.0f;
    bool loop = true;
    std::vector<Event> events;
  };

  Param* FindParam(std::string_view name);
  const Param* FindParam(std::string_view name) const;
  void SetParam(std::string_view name, float value);
  int FindClip(std::string_view name) const;
  void BindSpriteRenderer();
  void Begin(int clip);
  // Shows frame `step` (counted from the clip's start, past its length when
  // looping) and fires its events; false when an event switched clips.
  bool Reach(long step);
  long StepAt(double elapsed) const;

  std::vector<Param> params_;
  std::vector<Clip> clips_;
  int current_ = -1;
  int frame_ = 0;
  long step_ = 0;
  double elapsed_ = 0.0;
  unsigned switches_ = 0;    // bumped by every clip start, so events can tell
  std::string missingClip_;  // the last unknown name the rule gave, logged once
};

}  // namespace engine
