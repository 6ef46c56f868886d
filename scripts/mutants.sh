#!/usr/bin/env bash
# Breaks the game on purpose, one fault at a time, and checks that a test
# notices. Each fault is a one-line edit of the committed sources in a
# scratch clone (build/mutants/src, kept between runs so that each rebuild
# is incremental); the clone is built with the release preset and the tests
# that should catch the fault are run. A developer's tool, not part of CI:
# the first run builds everything once (a few minutes), each fault then
# costs one file's rebuild and its tests.
#
#   scripts/mutants.sh            every fault
#   scripts/mutants.sh NAME...    only these (names as listed by --list)
#   scripts/mutants.sh --list
#
# Exit status 0 when every fault was caught, 1 when one was not, 2 when a
# fault no longer applies (its line changed: update the table below).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# name ~ file ~ text to find (\n for a line break; every place it is found
# is changed) ~ what it becomes ~ test binary ~ the tests that should catch it
faults=(
  "continue-tick~src/screens/panels/ContinueManage.cpp~    SoundManager::PlaySound(names::kFinishTask);~~nibbo_tests~ContinueTest.*"
  "next-level-late~src/screens/panels/Returntonext.cpp~if (Timer > 0.0f) return;~if (Timer > -1.0f) return;~nibbo_tests~SpaceTest.*"
  "leaderboard-60s~src/screens/scores/Highscores.cpp~co_await engine::Seconds{30.0};~co_await engine::Seconds{60.0};~nibbo_tests~ScoreClientTest.*"
  "typing-silent~src/screens/panels/TextTyping.cpp~SoundManager::PlaySound(names::kTyping);~(void)0;~nibbo_tests~SpaceTest.*:StoryTest.*"
  "typing-first-strike-early~src/screens/panels/TextTyping.cpp~  co_await engine::NextFrame{};\n  SoundManager::PlaySound(names::kTyping);~  SoundManager::PlaySound(names::kTyping);\n  co_await engine::NextFrame{};~nibbo_tests~SpaceTest.*:StoryTest.*"
  "typing-frame-rounding~src/screens/panels/TextTyping.cpp~    co_await engine::WaitUntil{dueNow};\n    target~    co_await engine::Seconds{kTypingInterval};\n    due = game.Time();\n    target~nibbo_tests~SpaceTest.*:StoryTest.*"
  "movers-not-skipped~src/rules/state/GameManager.cpp~  if (!AllMoversFound()) return;~~nibbo_tests~GameManagerTest.*"
  "movers-not-logged~src/rules/state/GameManager.cpp~engine::Log(\"One of ghosts are NULL\");~(void)0;~nibbo_tests~GameManagerTest.*"
  "ghost-eats-dot~src/actors/objects/Nibbodot.cpp~if (other.name != names::kNibbo) return;~if (other.name.empty()) return;~nibbo_tests~PickupTest.*"
  "record-not-restored~src/rules/state/GameRecord.cpp~  current = previous_;~~nibbo_tests~TaskOnItsOwn.*"
  "frame-waits-on-download~src/screens/scores/Highscores.cpp~  engine::HttpResult r = co_await engine::Http::Get().Fetch(ListAddress());~  engine::HttpRequest pending = engine::Http::Get().Fetch(ListAddress());\n  engine::Http::Get().WaitForAll();\n  engine::HttpResult r = co_await pending;~nibbo_tests~*StallingServer*"
  "http-shutdown-not-woken~src/platform/http.cpp~    stopping_ = true;\n    Curl().multi_wakeup(static_cast<CURLM*>(multi_));~    stopping_ = true;~nibbo_tests~HttpTest.*"
  "cpu-bound-unnamed~server/src/verify.cpp~if (sig == SIGXCPU || sig == SIGKILL)~if (sig == SIGKILL)~server/nibbo_scored_tests~Judge.*:SignedScores.AReplayPastItsCpuTime*"
)

if [ "${1:-}" = --list ]; then
  for f in "${faults[@]}"; do
    IFS='~' read -r name file _ <<<"$f"
    echo "$name ($file)"
  done
  exit 0
fi
wanted=("$@")

scratch="$root/build/mutants/src"
if [ -d "$scratch/.git" ]; then
  git -C "$scratch" fetch --quiet "$root" HEAD
  git -C "$scratch" reset --quiet --hard FETCH_HEAD
else
  mkdir -p "$(dirname "$scratch")"
  git clone --quiet --no-hardlinks "$root" "$scratch"
fi
git -C "$scratch" clean --quiet -fdx -e build/
echo "== mutants: building $(git -C "$scratch" rev-parse --short HEAD) in $scratch"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
build() {
  cmake --build "$scratch/build/release" -j "${NIBBO_MUTANT_JOBS:-6}" >"$scratch/build.log" 2>&1
}
cmake --preset release -S "$scratch" >/dev/null
build || { tail -20 "$scratch/build.log"; echo "== mutants: the unchanged clone does not build"; exit 2; }

missed=0
stale=0
for f in "${faults[@]}"; do
  IFS='~' read -r name file find replace binary filter <<<"$f"
  if [ "${#wanted[@]}" -gt 0 ] && [[ ! " ${wanted[*]} " == *" $name "* ]]; then continue; fi
  path="$scratch/$file"
  find="$(printf '%b' "$find")"
  replace="$(printf '%b' "$replace")"
  if [ ! -f "$path" ] ||
    [ "$(FIND="$find" perl -0ne 'print scalar(() = /\Q$ENV{FIND}\E/g)' "$path")" = 0 ]; then
    echo "fault $name: DOES NOT APPLY (the text is not in $file)"
    stale=1
    continue
  fi
  FIND="$find" REPLACE="$replace" perl -0pi -e 's/\Q$ENV{FIND}\E/$ENV{REPLACE}/g' "$path"
  if ! build; then
    echo "fault $name: caught by the compiler"
  elif out="$("$scratch/build/release/$binary" --gtest_filter="$filter" 2>&1)"; then
    echo "fault $name: NOT CAUGHT by $filter"
    missed=1
  else
    failing="$(grep -oE '^\[  FAILED  \] [A-Za-z0-9_/]+\.[A-Za-z0-9_/.]+' <<<"$out" |
      sed 's/^\[  FAILED  \] //' | sort -u | paste -sd ' ')"
    echo "fault $name: caught by ${failing:-a crash of $binary}"
  fi
  git -C "$scratch" checkout --quiet -- "$file"
done
# Leave the clone built as committed, for the next run.
build || true
if [ "$stale" = 1 ]; then exit 2; fi
exit "$missed"
