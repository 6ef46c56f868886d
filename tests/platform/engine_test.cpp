#include "platform/engine.h"

#include <gtest/gtest.h>

#include <memory>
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

}  // namespace
}  // namespace engine
