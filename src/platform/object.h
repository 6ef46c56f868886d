#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/math.h"
#include "platform/sequence.h"

namespace engine {

class Engine;
class GameObject;

// A reference to a scene object that can outlive it: index + generation,
// so that a stale handle says "gone" instead of dangling.
struct ObjectId {
  uint32_t index = UINT32_MAX;
  uint32_t generation = 0;
  constexpr bool operator==(const ObjectId&) const = default;
  constexpr bool Valid() const { return index != UINT32_MAX; }
};

// A small whole number per component class, handed out on first use: how the
// engine finds components of a type without casting every one it holds.
using ComponentTypeId = uint32_t;

namespace detail {
ComponentTypeId NewComponentTypeId();
template <class T>
ComponentTypeId TypeIdOf() {
  static const ComponentTypeId id = NewComponentTypeId();
  return id;
}
// Whether class `concrete` is (or derives from) class `target`: 0 not yet
// known, 1 yes, -1 no. One cast per pair of classes answers it for good.
// Rows by concrete class; grown (never in a steady frame) by the call below.
inline std::vector<std::vector<int8_t>> isATable;
int8_t& GrowIsACache(ComponentTypeId concrete, ComponentTypeId target);
inline int8_t& IsACache(ComponentTypeId concrete, ComponentTypeId target) {
  if (concrete < isATable.size() && target < isATable[concrete].size())
    return isATable[concrete][target];
  return GrowIsACache(concrete, target);
}

}  // namespace detail

// Declares a component's type name (used by dumps and logs).
#define NB_COMPONENT(TypeNameLiteral)                        \
 public:                                                     \
  static constexpr const char* kTypeName = #TypeNameLiteral; \
  const char* TypeName() const override {                    \
    return kTypeName;                                        \
  }                                                          \
                                                             \
 private:

// The base of every behaviour. The engine calls the hooks below at fixed
// moments of the frame; every default does nothing. Hooks other than
// OnCreate, OnSceneLoaded and OnDestroy run only while the component is
// enabled and its object is active in the hierarchy.
//
// Contracts:
// - OnCreate: once, right after the object and all its scene siblings were
//   built (scene load) or right after Instantiate. Other objects of the same
//   scene can already be found by name. Do not rely on their OnCreate order.
// - OnStart: once, in the start phase of the first frame in which the
//   component is active, before its first physics tick or frame tick.
// - OnPhysicsTick: every fixed physics step (50 Hz of game time); none while
//   the time scale is 0. Bodies sent somewhere here arrive after the tick.
// - OnTriggerContact(other): a trigger area of this object began to overlap
//   one of `other`, found at the end of a physics step. Delivered in a fixed
//   order, after every OnPhysicsTick of that step.
// - OnFrame: every rendered frame, after the physics ticks of that frame.
// - OnPointerEnter / OnPointerLeave: the player started or stopped pointing
//   at the object's UI element: the mouse over it, a finger held on it, or
//   the keyboard focus on its control. Pointing in several ways at once is
//   one enter and, when the last of them stops, one leave. Leaves come
//   before enters, so moving from one element to another leaves first.
// - OnSceneLoaded(buildIndex): after a scene finished loading, on every live
//   component (new and surviving), after the new scene's OnCreate steps.
// - OnDestroy: when the object is removed at the end of a frame. Do not
//   create objects or start sequences here.
class Component {
 public:
  virtual ~Component() = default;
  virtual const char* TypeName() const = 0;

  virtual void OnCreate() {}
  virtual void OnStart() {}
  virtual void OnPhysicsTick() {}
  virtual void OnTriggerContact(GameObject& /*other*/) {}
  virtual void OnFrame() {}
  virtual void OnPointerEnter() {}
  virtual void OnPointerLeave() {}
  virtual void OnSceneLoaded(int /*buildIndex*/) {}
  virtual void OnDestroy() {}

  GameObject& gameObject() const { return *owner_; }
  Engine& engine() const;
  // The class this component was made as (see AddComponent).
  ComponentTypeId TypeId() const { return typeId_; }

  bool enabled = true;
  // Enabled, and the object is active in the hierarchy.
  bool IsActiveAndEnabled() const;

  // Starts a timed sequence owned by this component; it runs at once up to
  // its first wait.
  void StartSequence(Seq seq);
  // Calls `fn` once after `seconds` of game time, unless this component's
  // object is gone by then.
  void RunAfter(double seconds, std::function<void()> fn);
  void StopAllSequences();

 protected:
  // The component was attached to its object, before whoever added it sets
  // its fields. Subsystems (colliders, sprites, UI) register themselves
  // here; a behaviour may take defaults from its engine's state here.
  virtual void OnAttached() {}

 private:
  friend class GameObject;
  friend class Engine;
  GameObject* owner_ = nullptr;
  ComponentTypeId typeId_ = 0;
  uint32_t index_ = 0;  // on its object
  bool started_ = false;
  bool created_ = false;
  bool frameHook_ = false;
  bool tickHook_ = false;
};

namespace detail {
// Whether T overrides a hook (anywhere between Component and T), told from
// the class of the member that T's name finds. A hook T hides (declared
// private or protected) is one it declared itself.
template <class T>
constexpr bool HasFrameHook() {
  if constexpr (requires { &T::OnFrame; })
    return !std::is_same_v<decltype(&T::OnFrame), void (Component::*)()>;
  else
    return true;
}
template <class T>
constexpr bool HasTickHook() {
  if constexpr (requires { &T::OnPhysicsTick; })
    return !std::is_same_v<decltype(&T::OnPhysicsTick), void (Component::*)()>;
  else
    return true;
}
}  // namespace detail

// The component as a T, or null when it is none: a cast looked up by type id.
template <class T>
T* ComponentAs(Component* c) {
  if (c == nullptr) return nullptr;
  if constexpr (std::is_same_v<T, Component> || std::is_same_v<T, const Component>) {
    return c;
  } else if constexpr (std::is_base_of_v<Component, T>) {
    const ComponentTypeId target = detail::TypeIdOf<std::remove_cv_t<T>>();
    if (c->TypeId() == target) return static_cast<T*>(c);
    int8_t& known = detail::IsACache(c->TypeId(), target);
    if (known == 0) known = dynamic_cast<T*>(c) != nullptr ? 1 : -1;
    return known > 0 ? static_cast<T*>(c) : nullptr;
  } else {
    return dynamic_cast<T*>(c);  // an interface that is no component
  }
}

struct Transform {
  Vec3 localPosition;
  float rotation = 0.0f;  // degrees about z
  Vec3 localScale{1.0f, 1.0f, 1.0f};
};

class GameObject {
  // Read by every physics step and hook walk: kept together, ahead of the rest.
  bool active_ = true;
  bool activeInHierarchy_ = true;
  bool destroyed_ = false;
  bool persistent_ = false;
  bool moveNoted_ = false;  // on the engine's list of objects placed anew
  int scene_ = -1;
  GameObject* parent_ = nullptr;

 public:
  Transform transform;
  int layer = 0;
  std::string name;
  std::string tag;

  GameObject(Engine& engine, ObjectId id, std::string name);
  GameObject(const GameObject&) = delete;
  GameObject& operator=(const GameObject&) = delete;
  ~GameObject();

  ObjectId Id() const { return id_; }
  Engine& engine() const { return engine_; }

  bool activeSelf() const { return active_; }
  // Kept up to date as flags and parents change, so asking costs nothing.
  bool ActiveInHierarchy() const { return activeInHierarchy_; }
  void SetActive(bool active);

  // World position (parents add their position and scale; rotation is not
  // inherited).
  Vec3 Position() const;
  void SetPosition(Vec3 world);
  Vec3 LossyScale() const;

  GameObject* Parent() const { return parent_; }
  void SetParent(GameObject* parent);
  // Whether it or an object above it was placed anew (SetPosition,
  // SetParent) after the engine's placement count was `stamp` (see
  // Engine::Placements).
  bool PlacedSince(uint64_t stamp) const;
  const std::vector<GameObject*>& Children() const { return children_; }
  // The child with this name, searched depth-first.
  GameObject* FindChild(const std::string& childName) const;

  template <class T, class... Args>
  T& AddComponent(Args&&... args) {
    auto c = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *c;
    Attach(std::move(c), detail::TypeIdOf<T>(), detail::HasFrameHook<T>(),
           detail::HasTickHook<T>());
    return ref;
  }
  template <class T>
  T* GetComponent() const {
    for (auto& c : components_)
      if (auto* t = ComponentAs<T>(c.get())) return t;
    return nullptr;
  }
  // This object and its descendants, depth-first in child order.
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const {
    if (auto* t = GetComponent<T>()) return t;
    for (GameObject* child : children_) {
      if (!includeInactive && !child->activeSelf()) continue;
      if (auto* t = child->GetComponentInChildren<T>(includeInactive)) return t;
    }
    return nullptr;
  }
  template <class T>
  void GetComponentsInChildren(std::vector<T*>& out, bool includeInactive = true) const {
    for (auto& c : components_)
      if (auto* t = ComponentAs<T>(c.get())) out.push_back(t);
    for (GameObject* child : children_) {
      if (!includeInactive && !child->activeSelf()) continue;
      child->GetComponentsInChildren<T>(out, includeInactive);
    }
  }
  const std::vector<std::unique_ptr<Component>>& Components() const { return components_; }

  // Marked for removal at the end of the frame (with its children).
  bool IsDestroyed() const { return destroyed_; }
  bool SurvivesLoads() const { return persistent_; }

 private:
  friend class Engine;
  void Attach(std::unique_ptr<Component> c, ComponentTypeId type, bool frameHook, bool tickHook);
  void RefreshActiveInHierarchy();

  Engine& engine_;
  ObjectId id_;
  uint64_t serial_ = 0;    // creation order in its engine, never reused
  uint64_t placedAt_ = 0;  // the engine's placement count when last placed anew
  std::vector<GameObject*> children_;
  std::vector<std::unique_ptr<Component>> components_;
};

inline bool Component::IsActiveAndEnabled() const {
  return enabled && owner_ != nullptr && !owner_->IsDestroyed() && owner_->ActiveInHierarchy();
}

// A reference to a scene object that can outlive it: it resolves to null once
// the object is gone (or belongs to an engine that no longer runs).
class ObjectRef {
 public:
  ObjectRef() = default;
  ObjectRef(GameObject* o);  // NOLINT: a plain pointer converts
  GameObject* Get() const;
  GameObject* operator->() const { return Get(); }
  explicit operator bool() const { return Get() != nullptr; }
  bool operator==(const ObjectRef& o) const { return serial_ == o.serial_ && id_ == o.id_; }

 private:
  uint64_t serial_ = 0;
  ObjectId id_;
};

// Likewise for a component (components live as long as their object).
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(T* c) : object_(c ? &c->gameObject() : nullptr), ptr_(c) {}  // NOLINT
  T* Get() const { return object_.Get() != nullptr ? ptr_ : nullptr; }
  T* operator->() const { return Get(); }
  explicit operator bool() const { return Get() != nullptr; }

 private:
  ObjectRef object_;
  T* ptr_ = nullptr;
};

}  // namespace engine
