#include "platform/engine.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/log.h"

namespace engine {
namespace {

constexpr double kFrame = 1.0 / 60.0;

// Records the hooks it sees, in order, into a shared journal.
class Probe : public Component {
  NB_COMPONENT(Probe)

 public:
  explicit Probe(std::vector<std::string>* journal) : journal_(journal) {}
  void OnCreate() override { Note("create"); }
  void OnStart() override { Note("start"); }
  void OnPhysicsTick() override { Note("tick"); }
  void OnFrame() override { Note("frame"); }
  void OnSceneLoaded(int index) override { Note("loaded " + std::to_string(index)); }
  void OnDestroy() override { Note("destroy"); }

 private:
  void Note(const std::string& what) { journal_->push_back(gameObject().name + " " + what); }
  std::vector<std::string>* journal_;
};

struct EngineTest : ::testing::Test {
  void SetUp() override {
    SetLogToStderr(false);
    ClearLogHistory();
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      e.input().BeginFrame();
      e.RunFrame(kFrame);
    }
  }
  Engine e;
  std::vector<std::string> journal;
};

TEST_F(EngineTest, HookOrderOverAScene) {
  std::vector<std::string>* j = &journal;
  e.RegisterScene("a", [j](Engine& en) {
    en.CreateObject("one").AddComponent<Probe>(j);
    en.CreateObject("two").AddComponent<Probe>(j);
  });
  e.LoadSceneNow("a");
  EXPECT_EQ(journal,
            (std::vector<std::string>{"one create", "two create", "one loaded 0", "two loaded 0"}));
  journal.clear();
  Frames(3);  // 3/60 s: two physics ticks (at 0.02 and 0.04)
  EXPECT_EQ(journal, (std::vector<std::string>{"one start", "two start", "one frame", "two frame",
                                               "one tick", "two tick", "one frame", "two frame",
                                               "one tick", "two tick", "one frame", "two frame"}));
}

TEST_F(EngineTest, SceneLoadIsDeferredAndSurvivorsStay) {
  std::vector<std::string>* j = &journal;
  e.RegisterScene("first", [j](Engine& en) {
    auto& keep = en.CreateObject("keeper");
    keep.AddComponent<Probe>(j);
    en.DontDestroyOnLoad(keep);
    en.CreateObject("local").AddComponent<Probe>(j);
  });
  e.RegisterScene("second", [j](Engine& en) { en.CreateObject("fresh").AddComponent<Probe>(j); });
  EXPECT_EQ(e.SceneIndex("second"), 1);
  e.LoadSceneNow("first");
  Frames(1);
  journal.clear();
  e.LoadScene("second");
  EXPECT_EQ(e.ActiveSceneName(), "first");  // nothing happens before the frame ends
  EXPECT_NE(e.Find("local"), nullptr);
  Frames(1);
  EXPECT_EQ(e.ActiveSceneName(), "second");
  EXPECT_EQ(e.Find("local"), nullptr);
  ASSERT_NE(e.Find("keeper"), nullptr);
  ASSERT_NE(e.Find("fresh"), nullptr);
  // The survivor hears of the load after the newcomer's creation step.
  std::vector<std::string> tail(journal.end() - 4, journal.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"local destroy", "fresh create", "keeper loaded 1",
                                            "fresh loaded 1"}));
  e.LoadScene("nowhere");
  EXPECT_FALSE(e.SceneLoadPending());
  EXPECT_EQ(LogHistory().back(), "Scene 'nowhere' is not in the scene list");
}

TEST_F(EngineTest, FindByNameAndTypeSkipInactiveAndDestroyed) {
  e.RegisterScene("s", [](Engine&) {});
  e.LoadSceneNow("s");
  auto& a = e.CreateObject("thing");
  auto& b = e.CreateObject("thing");
  auto& child = e.CreateObject("kid", &b);
  child.AddComponent<Probe>(&journal);
  EXPECT_EQ(e.Find("thing"), &a);
  a.SetActive(false);
  EXPECT_EQ(e.Find("thing"), &b);
  EXPECT_EQ(e.FindAny("thing"), &a);
  EXPECT_EQ(e.FindObjectOfType<Probe>(), child.GetComponent<Probe>());
  b.SetActive(false);  // the child is inactive in the hierarchy now
  EXPECT_EQ(e.FindObjectOfType<Probe>(), nullptr);
  b.SetActive(true);
  ObjectRef ref(&b);
  Ref<Probe> probe(child.GetComponent<Probe>());
  e.Destroy(b);  // takes the child along
  EXPECT_EQ(e.Find("kid"), nullptr);
  EXPECT_FALSE(ref);
  Frames(1);
  EXPECT_EQ(e.FindAny("kid"), nullptr);
  EXPECT_FALSE(probe);
  // A new object in the freed slot is not the old one.
  auto& c = e.CreateObject("thing");
  (void)c;
  EXPECT_FALSE(ref);
}

TEST_F(EngineTest, AChildGivenADoomedParentGoesWithIt) {
  auto& doomed = e.CreateObject("doomed");
  auto& late = e.CreateObject("late");
  auto& grandchild = e.CreateObject("grandchild", &late);
  ObjectRef lateRef(&late);
  ObjectRef grandRef(&grandchild);
  e.Destroy(doomed);
  late.SetParent(&doomed);  // after the Destroy
  Frames(1);
  EXPECT_FALSE(lateRef);
  EXPECT_FALSE(grandRef);
  EXPECT_EQ(e.FindAny("late"), nullptr);
}

TEST_F(EngineTest, TemplatesAndDelayedDestroy) {
  e.RegisterScene("s", [](Engine&) {});
  e.LoadSceneNow("s");
  std::vector<std::string>* j = &journal;
  ObjectTemplate popup = [j](Engine& en) -> GameObject& {
    auto& o = en.CreateObject("popup");
    o.AddComponent<Probe>(j);
    en.CreateObject("popup label", &o);
    return o;
  };
  GameObject& p = e.Instantiate(popup, {3, 4, 0});
  EXPECT_EQ(journal, std::vector<std::string>{"popup create"});
  EXPECT_EQ(p.Position(), Vec3(3, 4, 0));
  EXPECT_EQ(p.FindChild("popup label")->Position(), Vec3(3, 4, 0));
  e.Destroy(p, 0.5);
  Frames(29);
  EXPECT_NE(e.Find("popup"), nullptr);
  Frames(2);
  EXPECT_EQ(e.Find("popup"), nullptr);
  EXPECT_EQ(e.FindAny("popup label"), nullptr);
}

class Waiter : public Component {
  NB_COMPONENT(Waiter)

 public:
  int stage = 0;
  double doneAt = -1;
  void Begin(double seconds) { StartSequence(Wait(seconds)); }

 private:
  Seq Wait(double seconds) {
    stage = 1;
    co_await Seconds{seconds};
    stage = 2;
    doneAt = engine().Time();
    co_await NextFrame{};
    stage = 3;
  }
};

TEST_F(EngineTest, SequenceWaitsOnGameTimeAndStandsStillAtScaleZero) {
  e.RegisterScene("s", [](Engine&) {});
  e.LoadSceneNow("s");
  auto& w = e.CreateObject("w").AddComponent<Waiter>();
  w.Begin(1.0);
  EXPECT_EQ(w.stage, 1);  // runs at once up to its first wait
  Frames(30);
  e.SetTimeScale(0.0f);
  Frames(600);  // ten real seconds of pause
  EXPECT_EQ(w.stage, 1);
  EXPECT_DOUBLE_EQ(e.Time(), 0.5);
  e.SetTimeScale(1.0f);
  Frames(29);
  EXPECT_EQ(w.stage, 1);
  // Due on the first frame at or after one second of game time.
  for (int i = 0; i < 3 && w.stage == 1; ++i) Frames(1);
  EXPECT_EQ(w.stage, 2);
  EXPECT_GE(w.doneAt, 1.0);
  EXPECT_LT(w.doneAt, 1.0 + 1.5 / 60.0);
  Frames(1);
  EXPECT_EQ(w.stage, 3);
  EXPECT_EQ(e.RunningSequenceCount(), 0u);
}

TEST_F(EngineTest, SequencesAndDelayedCallsDieWithTheirObject) {
  e.RegisterScene("s", [](Engine&) {});
  e.LoadSceneNow("s");
  auto& obj = e.CreateObject("w");
  auto& w = obj.AddComponent<Waiter>();
  bool called = false;
  w.Begin(0.2);
  w.RunAfter(0.2, [&called] { called = true; });
  EXPECT_EQ(e.RunningSequenceCount(), 2u);
  e.Destroy(obj);
  Frames(30);
  EXPECT_FALSE(called);
  EXPECT_EQ(e.RunningSequenceCount(), 0u);
}

TEST_F(EngineTest, NoPhysicsTicksAtScaleZero) {
  e.RegisterScene("s", [](Engine&) {});
  e.LoadSceneNow("s");
  Frames(60);
  EXPECT_EQ(e.clock().physicsTicks, 50u);
  e.SetTimeScale(0.0f);
  Frames(60);
  EXPECT_EQ(e.clock().physicsTicks, 50u);
  e.SetTimeScale(1.0f);
  Frames(600);
  EXPECT_EQ(e.clock().physicsTicks, 550u);  // no drift over ten seconds
}

// Two engines at once (a test beside a tool, say): each sequence waits on
// the clock of the engine that started it, each reference resolves in its
// own engine, and a reference into an engine that is gone reads as none.
TEST(Engines, SequencesAndReferencesKeepTheirOwnEngine) {
  auto a = std::make_unique<Engine>();
  Engine b;
  GameObject& inA = a->CreateObject("thing");
  GameObject& inB = b.CreateObject("thing");
  ObjectRef refA = &inA;
  ObjectRef refB = &inB;
  EXPECT_EQ(refA.Get(), &inA);
  EXPECT_EQ(refB.Get(), &inB);

  bool done = false;
  a->RunAfter(0.5, [&done] { done = true; });
  for (int i = 0; i < 60; ++i) b.RunFrame(kFrame);  // b's clock runs, a's does not
  EXPECT_FALSE(done);
  for (int i = 0; i < 40 && !done; ++i) a->RunFrame(kFrame);
  EXPECT_TRUE(done);
  EXPECT_NEAR(a->Time(), 0.5, kFrame);

  a.reset();
  EXPECT_EQ(refA.Get(), nullptr);
  EXPECT_EQ(refB.Get(), &inB);
}

// --- finding by type and the kept hook lists, held against a plain scan ---

// A small class tree: what a type id lookup must answer as a cast would.
class Walker : public Component {
  NB_COMPONENT(Walker)

 public:
  Walker(std::vector<Component*>* frames, std::vector<Component*>* ticks)
      : frames_(frames), ticks_(ticks) {}
  void OnFrame() override { frames_->push_back(this); }

 protected:
  std::vector<Component*>* frames_;
  std::vector<Component*>* ticks_;
};
class Runner : public Walker {
  NB_COMPONENT(Runner)

 public:
  using Walker::Walker;
  void OnPhysicsTick() override { ticks_->push_back(this); }
};
class Sitter : public Component {
  NB_COMPONENT(Sitter)
};

// What the engine answers, found the slow way: every live object in creation
// order, every component cast.
template <class T>
std::vector<T*> PlainScan(Engine& e) {
  std::vector<T*> out;
  e.ForEachObject([&out](GameObject& o) {
    if (!o.ActiveInHierarchy()) return;
    for (const auto& c : o.Components())
      if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
  });
  return out;
}

// The hooks the next frame should call, in order: enabled components on
// active objects, in creation order (those not started yet start first).
template <class T>
std::vector<Component*> PlainHooks(Engine& e) {
  std::vector<Component*> out;
  e.ForEachObject([&out](GameObject& o) {
    for (const auto& c : o.Components())
      if (auto* t = dynamic_cast<T*>(c.get()); t != nullptr && t->IsActiveAndEnabled())
        out.push_back(t);
  });
  return out;
}

template <class T>
void ExpectSameAsPlainScan(Engine& e, int round) {
  std::vector<T*> found;
  e.FindObjectsOfType<T>(found);
  const std::vector<T*> plain = PlainScan<T>(e);
  EXPECT_EQ(found, plain) << T::kTypeName << " in round " << round;
  EXPECT_EQ(e.FindObjectOfType<T>(), plain.empty() ? nullptr : plain.front())
      << T::kTypeName << " in round " << round;
  e.ForEachObject([round](GameObject& o) {
    T* first = nullptr;
    for (const auto& c : o.Components())
      if (first == nullptr) first = dynamic_cast<T*>(c.get());
    EXPECT_EQ(o.GetComponent<T>(), first) << o.name << " in round " << round;
  });
}

TEST(EngineLists, TypeLookupAndHookListsAnswerAsAPlainScanWhileObjectsComeAndGo) {
  SetLogToStderr(false);
  std::vector<Component*> frames;
  std::vector<Component*> ticks;
  Engine e;
  std::mt19937 rng(7);
  auto pick = [&rng](size_t n) { return static_cast<size_t>(rng() % n); };
  std::vector<ObjectRef> objects;
  auto live = [&objects]() {
    std::vector<GameObject*> v;
    for (const ObjectRef& r : objects)
      if (GameObject* o = r.Get()) v.push_back(o);
    return v;
  };
  auto addSome = [&](GameObject& o) {
    switch (pick(4)) {
      case 0:
        o.AddComponent<Walker>(&frames, &ticks);
        break;
      case 1:
        o.AddComponent<Runner>(&frames, &ticks);
        break;
      case 2:
        o.AddComponent<Sitter>();
        break;
      default:
        break;
    }
  };
  const SceneBuilder scene = [&](Engine& eng) {
    for (int i = 0; i < 6; ++i) {
      GameObject& o = eng.CreateObject("scene object");
      addSome(o);
      objects.emplace_back(&o);
    }
  };
  e.RegisterScene("a", scene);
  e.RegisterScene("b", scene);
  e.LoadSceneNow("a");

  for (int round = 0; round < 300; ++round) {
    std::vector<GameObject*> now = live();
    for (int step = 0; step < 4; ++step) {
      switch (pick(now.empty() ? 1 : 8)) {
        case 0:
        case 1: {  // a new object, a root or a child
          GameObject* parent = now.empty() || pick(2) == 0 ? nullptr : now[pick(now.size())];
          GameObject& o = e.CreateObject("made", parent);
          addSome(o);
          objects.emplace_back(&o);
          break;
        }
        case 2:  // a component on an older object: it goes amid the lists
          addSome(*now[pick(now.size())]);
          break;
        case 3: {
          GameObject* o = now[pick(now.size())];
          o->SetActive(!o->activeSelf());
          break;
        }
        case 4: {
          GameObject* o = now[pick(now.size())];
          if (!o->Components().empty()) {
            Component& c = *o->Components()[pick(o->Components().size())];
            c.enabled = !c.enabled;
          }
          break;
        }
        case 5:
          e.Destroy(*now[pick(now.size())]);
          break;
        case 6:
          if (pick(10) == 0) {
            e.DontDestroyOnLoad(*now[pick(now.size())]);
            e.LoadScene(pick(2) == 0 ? "a" : "b");
          }
          break;
        default: {  // a new parent (never one of its own descendants)
          GameObject* o = now[pick(now.size())];
          GameObject* to = pick(2) == 0 ? nullptr : now[pick(now.size())];
          bool below = false;
          for (GameObject* a = to; a != nullptr; a = a->Parent()) below = below || a == o;
          if (!below) o->SetParent(to);
          break;
        }
      }
    }
    ExpectSameAsPlainScan<Walker>(e, round);
    ExpectSameAsPlainScan<Runner>(e, round);
    ExpectSameAsPlainScan<Sitter>(e, round);

    // The hooks change no flags, so what stands now is what the frame walks.
    const std::vector<Component*> wantTicks = PlainHooks<Runner>(e);
    const std::vector<Component*> wantFrames = PlainHooks<Walker>(e);
    frames.clear();
    ticks.clear();
    e.RunFrame(e.clock().fixedDeltaTime);  // exactly one physics tick
    EXPECT_EQ(ticks, wantTicks) << "round " << round;
    EXPECT_EQ(frames, wantFrames) << "round " << round;
    ExpectSameAsPlainScan<Walker>(e, round);
  }
}

}  // namespace
}  // namespace engine
