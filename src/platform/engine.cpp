#include "platform/engine.h"

#include <algorithm>
#include <cassert>

#include "platform/ads.h"
#include "platform/log.h"
#include "platform/physics2d.h"
#include "platform/physics3d.h"
#include "platform/prefs.h"
#include "platform/settings.h"
#include "platform/ui.h"

namespace engine {

namespace {

Seq DelayedCall(double seconds, std::function<void()> fn) {
  co_await Seconds{seconds};
  fn();
}

}  // namespace

// ---------------------------------------------------------------------------
// Random

// The standard distributions are free to differ between C++ libraries, and
// a play recorded in the browser (libc++) is checked by the server's build
// (libstdc++); these two are written out, drawing exactly what libstdc++'s
// uniform_int_distribution and uniform_real_distribution<float> draw from a
// 64-bit engine, so plays recorded before keep their course.

namespace {

// The high and low 64 bits of a * b.
struct Wide {
  uint64_t high;
  uint64_t low;
};
Wide Multiply(uint64_t a, uint64_t b) {
  const uint64_t aLow = a & 0xFFFFFFFFu, aHigh = a >> 32;
  const uint64_t bLow = b & 0xFFFFFFFFu, bHigh = b >> 32;
  const uint64_t ll = aLow * bLow, lh = aLow * bHigh, hl = aHigh * bLow, hh = aHigh * bHigh;
  const uint64_t middle = (ll >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);
  return {hh + (lh >> 32) + (hl >> 32) + (middle >> 32), (middle << 32) | (ll & 0xFFFFFFFFu)};
}

}  // namespace

uint64_t Random::Below(uint64_t range) {
  // Lemire's multiply-and-shift, with rejection of the few low products
  // that would favour some values.
  Wide product = Multiply(gen_(), range);
  if (product.low < range) {
    const uint64_t threshold = (0 - range) % range;
    while (product.low < threshold) product = Multiply(gen_(), range);
  }
  return product.high;
}

int Random::Range(int minInclusive, int maxExclusive) {
  if (maxExclusive <= minInclusive) return minInclusive;
  const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(maxExclusive) - minInclusive);
  return static_cast<int>(static_cast<int64_t>(minInclusive) + static_cast<int64_t>(Below(span)));
}

float Random::Value() {
  // 64 random bits rounded to a float, scaled into [0, 1); the one draw that
  // rounds up to 1 becomes the largest float below it.
  const float value = static_cast<float>(gen_()) * 0x1p-64f;
  return value < 1.0f ? value : 0x1.fffffep-1f;
}

// ---------------------------------------------------------------------------
// Awaiters

void Seconds::await_suspend(Seq::Handle h) const {
  h.promise().wakeTime = h.promise().engine->Time() + seconds;
  h.promise().wakeFrame = 0;
}

void NextFrame::await_suspend(Seq::Handle h) const {
  h.promise().wakeTime = 0.0;
  h.promise().wakeFrame = h.promise().engine->Frame() + 1;
}

// ---------------------------------------------------------------------------
// Component types

namespace detail {

ComponentTypeId NewComponentTypeId() {
  static ComponentTypeId next = 0;
  return next++;
}

int8_t& GrowIsACache(ComponentTypeId concrete, ComponentTypeId target) {
  if (concrete >= isATable.size()) isATable.resize(concrete + 1);
  std::vector<int8_t>& row = isATable[concrete];
  if (target >= row.size()) row.resize(target + 1, 0);
  return row[target];
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Component and GameObject

Engine& Component::engine() const {
  return owner_->engine();
}

void Component::StartSequence(Seq seq) {
  engine().StartSequence(this, std::move(seq));
}

void Component::RunAfter(double seconds, std::function<void()> fn) {
  StartSequence(DelayedCall(seconds, std::move(fn)));
}

void Component::StopAllSequences() {
  engine().StopSequences(this);
}

ObjectRef::ObjectRef(GameObject* o)
    : serial_(o != nullptr ? o->engine().Serial() : 0), id_(o != nullptr ? o->Id() : ObjectId{}) {}

GameObject* ObjectRef::Get() const {
  Engine* e = serial_ != 0 ? Engine::Live(serial_) : nullptr;
  if (e == nullptr) return nullptr;
  GameObject* o = e->Get(id_);
  return (o != nullptr && !o->IsDestroyed()) ? o : nullptr;
}

GameObject::GameObject(Engine& engine, ObjectId id, std::string name_)
    : name(std::move(name_)), engine_(engine), id_(id) {}

GameObject::~GameObject() = default;

void GameObject::SetActive(bool active) {
  if (active_ == active) return;
  active_ = active;
  RefreshActiveInHierarchy();
}

void GameObject::RefreshActiveInHierarchy() {
  const bool now = active_ && (parent_ == nullptr || parent_->activeInHierarchy_);
  if (now == activeInHierarchy_) return;
  activeInHierarchy_ = now;
  for (GameObject* c : children_) c->RefreshActiveInHierarchy();
}

Vec3 GameObject::Position() const {
  if (parent_ == nullptr) return transform.localPosition;
  Vec3 p = parent_->Position();
  Vec3 s = parent_->LossyScale();
  const Vec3& l = transform.localPosition;
  return {p.x + l.x * s.x, p.y + l.y * s.y, p.z + l.z * s.z};
}

void GameObject::SetPosition(Vec3 world) {
  engine_.NoteMoved(*this);
  if (parent_ == nullptr) {
    transform.localPosition = world;
    return;
  }
  Vec3 p = parent_->Position();
  Vec3 s = parent_->LossyScale();
  auto div = [](float a, float b) { return b != 0.0f ? a / b : 0.0f; };
  transform.localPosition = {div(world.x - p.x, s.x), div(world.y - p.y, s.y),
                             div(world.z - p.z, s.z)};
}

Vec3 GameObject::LossyScale() const {
  Vec3 s = transform.localScale;
  for (const GameObject* o = parent_; o != nullptr; o = o->parent_) {
    s.x *= o->transform.localScale.x;
    s.y *= o->transform.localScale.y;
    s.z *= o->transform.localScale.z;
  }
  return s;
}

void GameObject::SetParent(GameObject* parent) {
  if (parent_ != nullptr) std::erase(parent_->children_, this);
  parent_ = parent;
  if (parent_ != nullptr) parent_->children_.push_back(this);
  RefreshActiveInHierarchy();
  ++engine_.hierarchyVersion_;
  engine_.NoteMoved(*this);
}

bool GameObject::PlacedSince(uint64_t stamp) const {
  for (const GameObject* o = this; o != nullptr; o = o->parent_)
    if (o->placedAt_ > stamp) return true;
  return false;
}

GameObject* GameObject::FindChild(const std::string& childName) const {
  for (GameObject* c : children_) {
    if (c->name == childName) return c;
    if (GameObject* d = c->FindChild(childName)) return d;
  }
  return nullptr;
}

void GameObject::Attach(std::unique_ptr<Component> c, ComponentTypeId type, bool frameHook,
                        bool tickHook) {
  c->owner_ = this;
  c->typeId_ = type;
  c->index_ = static_cast<uint32_t>(components_.size());
  c->frameHook_ = frameHook;
  c->tickHook_ = tickHook;
  Component* raw = c.get();
  components_.push_back(std::move(c));
  engine_.Attached(raw);
  raw->OnAttached();
  engine_.pendingStart_.push_back(raw);
}

// ---------------------------------------------------------------------------
// Engine

Engine::Engine()
    : physics_(std::make_unique<Physics2D>(*this)),
      physics3d_(std::make_unique<Physics3D>(*this)),
      ui_(std::make_unique<UiSystem>(*this)),
      ads_(std::make_unique<AdService>(*this)),
      settings_(std::make_unique<Settings>()) {
  static uint64_t nextSerial = 0;
  serial_ = ++nextSerial;
  LiveEngines().push_back(this);
}

Engine::~Engine() {
  // Components may reach the engine from their destructors (subsystem
  // registrations), so objects go while everything else still stands.
  for (auto& s : sequences_)
    if (s.handle) s.handle.destroy();
  sequences_.clear();
  order_.clear();
  pendingStart_.clear();
  byType_.clear();
  frameHooks_.clear();
  tickHooks_.clear();
  // Children first, so that no parent pointer dangles while a child dies.
  for (auto it = slots_.rbegin(); it != slots_.rend(); ++it) it->object.reset();
  slots_.clear();
  ui_.reset();
  physics3d_.reset();
  physics_.reset();
  std::erase(LiveEngines(), this);
}

std::vector<Engine*>& Engine::LiveEngines() {
  static std::vector<Engine*> live;
  return live;
}

Engine* Engine::Live(uint64_t serial) {
  for (Engine* e : LiveEngines())
    if (e->serial_ == serial) return e;
  return nullptr;
}

Prefs& Engine::prefs() {
  assert(prefs_ != nullptr);
  return *prefs_;
}

void Engine::UseActions(std::span<const ActionSpec> actions, std::span<const AxisSpec> axes) {
  input_.UseActions(actions, axes);
  settings_->Attach(prefs_.get(), &input_);
}

void Engine::SetPrefs(std::unique_ptr<Prefs> prefs) {
  prefs_ = std::move(prefs);
  settings_->Attach(prefs_.get(), &input_);
}

// --- scenes ---

void Engine::RegisterScene(std::string name, SceneBuilder builder) {
  scenes_.push_back({std::move(name), std::move(builder)});
}

int Engine::SceneIndex(std::string_view name) const {
  for (size_t i = 0; i < scenes_.size(); ++i)
    if (scenes_[i].name == name) return static_cast<int>(i);
  return -1;
}

const std::string& Engine::SceneName(int buildIndex) const {
  static const std::string none;
  if (buildIndex < 0 || buildIndex >= SceneCount()) return none;
  return scenes_[static_cast<size_t>(buildIndex)].name;
}

const std::string& Engine::ActiveSceneName() const {
  return SceneName(activeScene_);
}

void Engine::LoadScene(std::string_view name) {
  int index = SceneIndex(name);
  if (index < 0) {
    Log("Scene '" + std::string(name) + "' is not in the scene list");
    return;
  }
  pendingScene_ = index;
}

void Engine::LoadSceneNow(std::string_view name) {
  LoadScene(name);
  if (pendingScene_ < 0) return;
  int index = pendingScene_;
  pendingScene_ = -1;
  PerformSceneLoad(index);
}

void Engine::PerformSceneLoad(int index) {
  // Everything that does not survive loads goes now, before the new scene's
  // objects exist, so that name lookups in creation steps see only the new
  // scene and the survivors.
  for (GameObject* o : order_) {
    GameObject* root = o;
    while (root->parent_ != nullptr) root = root->parent_;
    if (!root->persistent_) MarkDestroyed(*o);
  }
  RemoveDestroyed();

  activeScene_ = index;
  size_t first = order_.size();
  scenes_[static_cast<size_t>(index)].builder(*this);
  RunCreateSteps(first);

  // The scene-loaded step reaches every live component, new and surviving.
  size_t count = order_.size();
  for (size_t i = 0; i < count && i < order_.size(); ++i) {
    GameObject* o = order_[i];
    if (o->destroyed_) continue;
    for (size_t c = 0; c < o->components_.size(); ++c) {
      if (o->destroyed_) break;
      o->components_[c]->OnSceneLoaded(index);
    }
  }
}

void Engine::RunCreateSteps(size_t firstObject) {
  size_t count = order_.size();
  for (size_t i = firstObject; i < count && i < order_.size(); ++i) {
    GameObject* o = order_[i];
    for (size_t c = 0; c < o->components_.size(); ++c) {
      Component* comp = o->components_[c].get();
      if (comp->created_) continue;
      comp->created_ = true;
      if (!o->destroyed_) comp->OnCreate();
    }
  }
}

// --- objects ---

GameObject& Engine::CreateObject(std::string name, GameObject* parent) {
  uint32_t index;
  if (!freeSlots_.empty()) {
    index = freeSlots_.back();
    freeSlots_.pop_back();
  } else {
    index = static_cast<uint32_t>(slots_.size());
    slots_.push_back({});
  }
  Slot& slot = slots_[index];
  ++slot.generation;
  slot.object =
      std::make_unique<GameObject>(*this, ObjectId{index, slot.generation}, std::move(name));
  GameObject* obj = slot.object.get();
  obj->serial_ = nextObjectSerial_++;
  obj->scene_ = activeScene_;
  if (parent != nullptr) obj->SetParent(parent);
  order_.push_back(obj);
  return *obj;
}

GameObject& Engine::Instantiate(const ObjectTemplate& tmpl, Vec3 position, GameObject* parent) {
  size_t first = order_.size();
  GameObject& root = tmpl(*this);
  if (parent != nullptr) root.SetParent(parent);
  root.SetPosition(position);
  RunCreateSteps(first);
  return root;
}

void Engine::MarkDestroyed(GameObject& obj) {
  if (obj.destroyed_) return;
  obj.destroyed_ = true;
  anyDestroyed_ = true;
  for (GameObject* c : obj.children_) MarkDestroyed(*c);
}

void Engine::Destroy(GameObject& obj) {
  MarkDestroyed(obj);
}

void Engine::Destroy(GameObject& obj, double delaySeconds) {
  ObjectId id = obj.Id();
  RunAfter(delaySeconds, [this, id] {
    if (GameObject* o = Get(id)) Destroy(*o);
  });
}

void Engine::DontDestroyOnLoad(GameObject& obj) {
  GameObject* root = &obj;
  while (root->parent_ != nullptr) root = root->parent_;
  root->persistent_ = true;
}

GameObject* Engine::Get(ObjectId id) const {
  if (id.index >= slots_.size()) return nullptr;
  const Slot& s = slots_[id.index];
  if (s.generation != id.generation || !s.object) return nullptr;
  return s.object.get();
}

GameObject* Engine::Find(std::string_view name) const {
  for (GameObject* o : order_)
    if (!o->destroyed_ && o->name == name && o->ActiveInHierarchy()) return o;
  return nullptr;
}

GameObject* Engine::FindAny(std::string_view name) const {
  for (GameObject* o : order_)
    if (!o->destroyed_ && o->name == name) return o;
  return nullptr;
}

void Engine::ForEachObject(const std::function<void(GameObject&)>& fn) const {
  for (GameObject* o : order_)
    if (!o->destroyed_) fn(*o);
}

void Engine::RemoveDestroyed() {
  if (!anyDestroyed_) return;
  // An object given a doomed parent after the Destroy goes with it, as the
  // children it had then do; left behind, it would point at a freed parent.
  for (GameObject* o : order_)
    if (o->destroyed_)
      for (GameObject* c : o->children_) MarkDestroyed(*c);
  anyDestroyed_ = false;
  for (GameObject* o : order_) {
    if (!o->destroyed_) continue;
    for (auto& c : o->components_) c->OnDestroy();
  }
  // Sequences of removed components go with them.
  std::erase_if(sequences_, [](ActiveSeq& s) {
    if (s.owner == nullptr || !s.owner->owner_->destroyed_) return false;
    if (s.handle) s.handle.destroy();
    return true;
  });
  std::erase_if(pendingStart_, [](Component* c) { return c->owner_->destroyed_; });
  ForgetDestroyedComponents();
  std::erase_if(moved_, [this](ObjectId id) {
    const GameObject* o = Get(id);
    return o == nullptr || o->destroyed_;
  });
  std::vector<GameObject*> doomed;
  std::erase_if(order_, [&doomed](GameObject* o) {
    if (!o->destroyed_) return false;
    doomed.push_back(o);
    return true;
  });
  // Detach from surviving parents, then free children before parents.
  for (GameObject* o : doomed)
    if (o->parent_ != nullptr && !o->parent_->destroyed_) {
      // Freed next: nothing to refresh or to note about where it was.
      std::erase(o->parent_->children_, o);
      o->parent_ = nullptr;
    }
  for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) {
    uint32_t index = (*it)->Id().index;
    slots_[index].object.reset();
    freeSlots_.push_back(index);
  }
}

void Engine::InsertInOrder(std::vector<Component*>& list, Component* c) {
  // Mostly the newest object: then it goes at the end.
  if (list.empty() || CreatedBefore(list.back(), c)) {
    list.push_back(c);
    return;
  }
  list.insert(std::upper_bound(list.begin(), list.end(), c, CreatedBefore), c);
}

void Engine::Attached(Component* c) {
  if (c->typeId_ >= byType_.size()) byType_.resize(c->typeId_ + 1);
  InsertInOrder(byType_[c->typeId_], c);
}

void Engine::Started(Component* c) {
  if (c->frameHook_) InsertInOrder(frameHooks_, c);
  if (c->tickHook_) InsertInOrder(tickHooks_, c);
}

void Engine::NoteMoved(GameObject& o) {
  o.placedAt_ = ++placements_;
  if (o.moveNoted_) return;
  o.moveNoted_ = true;
  moved_.push_back(o.id_);
}

void Engine::ForgetDestroyedComponents() {
  const auto gone = [](const Component* c) { return c->owner_->destroyed_; };
  // Each list that lost a member is swept once.
  dirtyTypes_.clear();
  for (GameObject* o : order_) {
    if (!o->destroyed_) continue;
    for (auto& c : o->components_) dirtyTypes_.push_back(c->typeId_);
  }
  std::sort(dirtyTypes_.begin(), dirtyTypes_.end());
  dirtyTypes_.erase(std::unique(dirtyTypes_.begin(), dirtyTypes_.end()), dirtyTypes_.end());
  for (ComponentTypeId t : dirtyTypes_) std::erase_if(byType_[t], gone);
  std::erase_if(frameHooks_, gone);
  std::erase_if(tickHooks_, gone);
}

// --- sequences ---

void Engine::StartSequence(Component* owner, Seq seq) {
  Seq::Handle h = seq.Release();
  if (!h) return;
  h.promise().engine = this;
  h.resume();
  if (h.done()) {
    h.destroy();
    return;
  }
  sequences_.push_back({owner, h, clock_.frame});
}

void Engine::StopSequences(const Component* owner) {
  for (auto& s : sequences_) {
    if (s.owner == owner && s.handle) {
      s.handle.destroy();
      s.handle = {};
    }
  }
}

void Engine::RunAfter(double seconds, std::function<void()> fn) {
  StartSequence(nullptr, DelayedCall(seconds, std::move(fn)));
}

bool Engine::IsDue(const ActiveSeq& s) const {
  const auto& p = s.handle.promise();
  if (p.ready) return p.ready();
  if (p.wakeFrame != 0) return clock_.frame >= p.wakeFrame;
  return clock_.time >= p.wakeTime;
}

void Engine::ResumeSequences() {
  // Index loop: a resumed sequence may start new ones, which run to their
  // first wait at once and are not resumed again in this pass.
  for (size_t i = 0; i < sequences_.size(); ++i) {
    if (!sequences_[i].handle || sequences_[i].lastResumeFrame == clock_.frame) continue;
    if (sequences_[i].owner != nullptr && sequences_[i].owner->owner_->destroyed_) continue;
    if (!IsDue(sequences_[i])) continue;
    Seq::Handle h = sequences_[i].handle;
    sequences_[i].lastResumeFrame = clock_.frame;
    h.promise().ready = nullptr;
    h.resume();
    if (h.done()) {
      h.destroy();
      // The vector may have grown during resume; find the slot again by index.
      sequences_[i].handle = {};
    }
  }
  std::erase_if(sequences_, [](const ActiveSeq& s) { return !s.handle; });
}

// --- the frame ---

void Engine::RunStartSteps() {
  // Start steps may create objects; those start in a later pass. The two
  // lists trade places so that waiting components cost no allocation.
  startBatch_.clear();
  startBatch_.swap(pendingStart_);
  for (Component* c : startBatch_) {
    if (c->owner_->destroyed_) continue;
    if (!c->IsActiveAndEnabled()) {
      pendingStart_.push_back(c);
      continue;
    }
    c->started_ = true;
    Started(c);
    c->OnStart();
  }
  startBatch_.clear();
}

void Engine::RunTickHook(const std::vector<Component*>& list, void (Component::*hook)()) {
  // Only started components are listed, and start steps never run inside a
  // walk, so the list holds still while it is walked. The index loop keeps
  // a walk safe all the same.
  for (size_t i = 0; i < list.size(); ++i) {
    Component* c = list[i];
    if (c->IsActiveAndEnabled()) (c->*hook)();
  }
}

void Engine::RunPhysicsTick() {
  input_.BeginPhysicsTick();
  RunTickHook(tickHooks_, &Component::OnPhysicsTick);
  input_.EndPhysicsTick();
  physics_->Step();
  ++clock_.physicsTicks;
}

void Engine::EndOfFrame() {
  RemoveDestroyed();
  if (pendingScene_ >= 0) {
    int index = pendingScene_;
    pendingScene_ = -1;
    PerformSceneLoad(index);
  }
}

void Engine::RunFrame(double realDelta) {
  ++clock_.frame;
  clock_.unscaledDeltaTime = realDelta;
  debug_.Clear();
  // A full-screen ad covers the game, which stands still under it as a phone
  // game does; only the ad's own events and the scene load they may ask for
  // go on.
  if (ads_->Update(realDelta)) {
    clock_.deltaTime = 0.0;
    input_.ForgetTickPresses();
    EndOfFrame();
    return;
  }
  clock_.deltaTime = realDelta * static_cast<double>(clock_.timeScale);
  // Keys pressed while the game stands still work the pause screens only.
  if (clock_.deltaTime <= 0.0) input_.ForgetTickPresses();
  clock_.time += clock_.deltaTime;
  clock_.fixedAccumulator += clock_.deltaTime;

  // Controls react to the pointer, touches and keys gathered for this frame.
  ui_->Update();
  // Components created since the last frame get their start step.
  RunStartSteps();
  // Fixed physics steps for the scaled time that has passed.
  constexpr double kEpsilon = 1e-9;
  while (clock_.fixedAccumulator + kEpsilon >= clock_.fixedDeltaTime) {
    clock_.fixedAccumulator -= clock_.fixedDeltaTime;
    RunPhysicsTick();
  }
  if (clock_.fixedAccumulator < 0.0) clock_.fixedAccumulator = 0.0;
  // Per-frame behaviour.
  RunTickHook(frameHooks_, &Component::OnFrame);
  // Timed sequences and delayed calls that are due.
  ResumeSequences();
  // Removals and the deferred scene load.
  EndOfFrame();
}

}  // namespace engine
