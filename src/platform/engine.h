#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/input.h"
#include "platform/math.h"
#include "platform/object.h"
#include "platform/sequence.h"

namespace engine {

class AdService;
class Physics2D;
class Physics3D;
class UiSystem;
class Prefs;
class Settings;

struct Clock {
  double time = 0.0;               // scaled game time, seconds
  double deltaTime = 0.0;          // scaled time of this frame
  double unscaledDeltaTime = 0.0;  // real time of this frame
  float timeScale = 1.0f;
  double fixedDeltaTime = 0.02;  // 50 Hz physics
  double fixedAccumulator = 0.0;
  uint64_t frame = 0;
  uint64_t physicsTicks = 0;
  // How far the picture is between the last two physics states (0..1).
  float FixedAlpha() const {
    return static_cast<float>(std::min(1.0, fixedAccumulator / fixedDeltaTime));
  }
};

// Uniform whole numbers from one seeded source, so that a run is a function
// of its seed.
class Random {
 public:
  void Seed(uint64_t seed) { gen_.seed(seed); }
  // A whole number in [minInclusive, maxExclusive); min when the range is empty.
  int Range(int minInclusive, int maxExclusive);
  float Value();  // [0, 1)

 private:
  uint64_t Below(uint64_t range);  // [0, range), range > 0

  std::mt19937_64 gen_{12345};
};

// One-frame debug lines in world units, kept only while debug drawing is on.
struct DebugLine {
  Vec3 a;
  Vec3 b;
  Color color;
};
class DebugDraw {
 public:
  bool enabled = false;
  void Line(Vec3 a, Vec3 b, Color color = {255, 255, 255, 255}) {
    if (enabled) lines_.push_back({a, b, color});
  }
  const std::vector<DebugLine>& Lines() const { return lines_; }
  void Clear() { lines_.clear(); }

 private:
  std::vector<DebugLine> lines_;
};

// Builds a scene object (and its children) from code; used for scene
// contents and for templates that are instantiated during play.
using ObjectTemplate = std::function<GameObject&(Engine&)>;
using SceneBuilder = std::function<void(Engine&)>;

class Engine {
 public:
  Engine();
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // The live engine with this serial, or null once it is gone: how a
  // reference finds its own engine. There is no "current" engine; whatever
  // runs in one reaches it through its component, sequence or reference.
  static Engine* Live(uint64_t serial);

  // --- scenes ---
  // The build index of a scene is its position in registration order.
  void RegisterScene(std::string name, SceneBuilder builder);
  int SceneIndex(std::string_view name) const;  // -1 when unknown
  const std::string& SceneName(int buildIndex) const;
  int SceneCount() const { return static_cast<int>(scenes_.size()); }
  // Deferred to the end of the frame. An unknown name is logged and ignored.
  void LoadScene(std::string_view name);
  // Loads at once (start-up and tests, outside a frame).
  void LoadSceneNow(std::string_view name);
  int ActiveSceneIndex() const { return activeScene_; }
  const std::string& ActiveSceneName() const;
  bool SceneLoadPending() const { return pendingScene_ >= 0; }

  // --- objects ---
  GameObject& CreateObject(std::string name, GameObject* parent = nullptr);
  // Builds the template, places its root at `position` and runs the creation
  // steps of everything it built.
  GameObject& Instantiate(const ObjectTemplate& tmpl, Vec3 position, GameObject* parent = nullptr);
  // Marks the object and its children; they are removed at the end of the frame.
  void Destroy(GameObject& obj);
  void Destroy(GameObject& obj, double delaySeconds);
  void DontDestroyOnLoad(GameObject& obj);

  GameObject* Get(ObjectId id) const;
  // The first live object with this name that is active in the hierarchy.
  GameObject* Find(std::string_view name) const;
  // Likewise, active or not.
  GameObject* FindAny(std::string_view name) const;
  // The component of type T on the object Find(name) gives, or null.
  template <class T>
  T* FindComponent(std::string_view name) const {
    GameObject* o = Find(name);
    return o != nullptr ? o->GetComponent<T>() : nullptr;
  }
  // The first component that is a T on a live object active in the
  // hierarchy, in creation order; enabled or not.
  template <class T>
  T* FindObjectOfType() const {
    if constexpr (std::is_base_of_v<Component, T>) {
      T* best = nullptr;
      for (const std::vector<Component*>& list : byType_) {
        if (list.empty() || ComponentAs<T>(list.front()) == nullptr) continue;
        for (Component* c : list) {
          if (c->owner_->destroyed_ || !c->owner_->activeInHierarchy_) continue;
          if (best == nullptr || CreatedBefore(c, best)) best = ComponentAs<T>(c);
          break;
        }
      }
      return best;
    } else {  // an interface that is no component
      for (GameObject* o : order_)
        if (!o->destroyed_ && o->activeInHierarchy_)
          if (T* t = o->GetComponent<T>()) return t;
      return nullptr;
    }
  }
  // Every such component, appended to `out` in creation order (by object,
  // then by place on the object).
  template <class T>
  void FindObjectsOfType(std::vector<T*>& out) const {
    if constexpr (std::is_base_of_v<Component, T>) {
      const size_t first = out.size();
      int lists = 0;
      for (const std::vector<Component*>& list : byType_) {
        if (list.empty() || ComponentAs<T>(list.front()) == nullptr) continue;
        ++lists;
        for (Component* c : list)
          if (!c->owner_->destroyed_ && c->owner_->activeInHierarchy_)
            out.push_back(ComponentAs<T>(c));
      }
      if (lists > 1)
        std::sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(),
                  [](const T* x, const T* y) { return CreatedBefore(x, y); });
    } else {
      for (GameObject* o : order_) {
        if (o->destroyed_ || !o->activeInHierarchy_) continue;
        for (auto& c : o->Components())
          if (auto* t = ComponentAs<T>(c.get())) out.push_back(t);
      }
    }
  }
  // Every live object in creation order (destroyed-but-not-yet-removed ones
  // are left out).
  void ForEachObject(const std::function<void(GameObject&)>& fn) const;
  size_t ObjectCount() const { return order_.size(); }

  // --- time ---
  Clock& clock() { return clock_; }
  const Clock& clock() const { return clock_; }
  double Time() const { return clock_.time; }
  float TimeScale() const { return clock_.timeScale; }
  void SetTimeScale(float s) { clock_.timeScale = s; }

  // --- sequences ---
  void StartSequence(Component* owner, Seq seq);
  void StopSequences(const Component* owner);
  // An engine-owned delayed call (not tied to a component).
  void RunAfter(double seconds, std::function<void()> fn);
  size_t RunningSequenceCount() const { return sequences_.size(); }

  // --- services ---
  Input& input() { return input_; }
  // The game's key actions and axes; their stored keys are read again.
  void UseActions(std::span<const ActionSpec> actions, std::span<const AxisSpec> axes);
  Random& random() { return random_; }
  DebugDraw& debug() { return debug_; }
  Physics2D& physics() { return *physics_; }
  Physics3D& physics3d() { return *physics3d_; }
  UiSystem& ui() { return *ui_; }
  AdService& ads() { return *ads_; }
  // The settings store; set by the application or the test.
  Prefs& prefs();
  void SetPrefs(std::unique_ptr<Prefs> prefs);
  bool HasPrefs() const { return prefs_ != nullptr; }
  // The player's settings, read from the settings store when it is set.
  Settings& settings() { return *settings_; }
  const Settings& settings() const { return *settings_; }
  // What a layer above keeps for as long as this engine lives (the game
  // keeps its state here): made on first use, with this engine when it
  // takes one, and dropped after the objects.
  template <class T>
  T& Keep() {
    const void* key = KeyOf<T>();
    for (const Kept& k : kept_)
      if (k.key == key) return *static_cast<T*>(k.value.get());
    std::shared_ptr<T> made;
    if constexpr (std::is_constructible_v<T, Engine&>)
      made = std::make_shared<T>(*this);
    else
      made = std::make_shared<T>();
    T& kept = *made;
    kept_.push_back({key, std::move(made)});
    return kept;
  }
  // Quit was asked for (by the game or by the window).
  void Quit() { quitRequested_ = true; }
  bool QuitRequested() const { return quitRequested_; }

  // --- the frame ---
  // Runs one frame of `realDelta` seconds (scaled by the time scale). Input
  // for the frame must have been fed before. While a full-screen ad is up
  // (asked first, with the real time passed) the frame runs no clock, ticks,
  // frame hooks or sequences, only removals and the scene load.
  void RunFrame(double realDelta);

  uint64_t Frame() const { return clock_.frame; }
  // Changes whenever any object changes parent.
  uint64_t HierarchyVersion() const { return hierarchyVersion_; }
  // The objects placed anew (SetPosition, SetParent) since the last call,
  // each once; what became of them is for the caller to look up.
  template <class Fn>
  void TakeMovedObjects(Fn&& fn) {
    for (ObjectId id : moved_) {
      GameObject* o = Get(id);
      if (o == nullptr) continue;
      o->moveNoted_ = false;
      fn(*o);
    }
    moved_.clear();
  }
  // Counts every placing anew (SetPosition, SetParent); each object keeps
  // the count of its own last one, for caches of what stands still (see
  // GameObject::PlacedSince).
  uint64_t Placements() const { return placements_; }
  // Unique per engine in this process, so that references never resolve in
  // an engine other than their own.
  uint64_t Serial() const { return serial_; }

 private:
  friend class GameObject;
  struct Slot {
    std::unique_ptr<GameObject> object;
    uint32_t generation = 0;
  };
  struct ActiveSeq {
    Component* owner = nullptr;  // null for engine-owned calls
    Seq::Handle handle;
    uint64_t lastResumeFrame = 0;
  };
  struct SceneEntry {
    std::string name;
    SceneBuilder builder;
  };

  void RunStartSteps();
  void RunPhysicsTick();
  void RunTickHook(const std::vector<Component*>& list, void (Component::*hook)());
  // Creation order of components: by object, then by place on the object.
  static bool CreatedBefore(const Component* a, const Component* b) {
    return a->owner_->serial_ != b->owner_->serial_ ? a->owner_->serial_ < b->owner_->serial_
                                                    : a->index_ < b->index_;
  }
  static void InsertInOrder(std::vector<Component*>& list, Component* c);
  void Attached(Component* c);
  void Started(Component* c);
  void ForgetDestroyedComponents();
  void NoteMoved(GameObject& o);
  void ResumeSequences();
  void EndOfFrame();
  void RemoveDestroyed();
  void PerformSceneLoad(int index);
  void RunCreateSteps(size_t firstObject);
  void MarkDestroyed(GameObject& obj);
  bool IsDue(const ActiveSeq& r) const;

  static std::vector<Engine*>& LiveEngines();

  template <class T>
  static const void* KeyOf() {
    static const char key = 0;
    return &key;
  }
  struct Kept {
    const void* key;
    std::shared_ptr<void> value;
  };

  std::vector<SceneEntry> scenes_;
  int activeScene_ = -1;
  int pendingScene_ = -1;

  std::vector<Slot> slots_;
  std::vector<uint32_t> freeSlots_;
  std::vector<GameObject*> order_;
  std::vector<Component*> pendingStart_;
  std::vector<Component*> startBatch_;
  bool anyDestroyed_ = false;
  uint64_t nextObjectSerial_ = 0;
  // What a frame walks, kept up to date as components come and go, each in
  // creation order: every component by the class it was made as, and the
  // started ones whose class has a frame or a physics tick hook.
  std::vector<std::vector<Component*>> byType_;
  std::vector<Component*> frameHooks_;
  std::vector<Component*> tickHooks_;
  std::vector<ComponentTypeId> dirtyTypes_;
  std::vector<ObjectId> moved_;
  uint64_t placements_ = 0;
  // Bumped whenever an object changes parent, for caches of the hierarchy.
  uint64_t hierarchyVersion_ = 0;

  std::vector<ActiveSeq> sequences_;

  Clock clock_;
  Input input_;
  Random random_;
  DebugDraw debug_;
  std::unique_ptr<Physics2D> physics_;
  std::unique_ptr<Physics3D> physics3d_;
  std::unique_ptr<UiSystem> ui_;
  std::unique_ptr<AdService> ads_;
  std::unique_ptr<Prefs> prefs_;
  std::unique_ptr<Settings> settings_;
  bool quitRequested_ = false;
  uint64_t serial_ = 0;
  std::vector<Kept> kept_;
};

}  // namespace engine
