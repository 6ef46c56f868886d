#!/usr/bin/env python3
"""Five scripted headless runs whose dumps must not change when the engine
only gets faster: record them with one build, check them with another.

  bench/scripted_runs.py record BUILD/nibbo DIR   # writes DIR/<run>.jsonl
  bench/scripted_runs.py check  BUILD/nibbo DIR   # byte-compares against DIR

The first run is also the ten game minutes of play that the process
benchmark times (`play`)."""
import os
import shutil
import subprocess
import sys
import tempfile

MINUTE = 3600  # frames at 60 per second


def moving_player(frames, period, keys, start=0):
    """A player who never stops: a new direction every `period` frames."""
    lines, prev = [], None
    for i, f in enumerate(range(start, frames, period)):
        k = keys[i % len(keys)]
        if prev:
            lines.append((f, f"key {prev} up"))
        lines.append((f, f"key {k} down"))
        prev = k
    return lines


def play(frames=10 * MINUTE):
    """Ten game minutes in the maze; after a game over, back to it."""
    ev = moving_player(frames, 37, ["Right", "Up", "Left", "Down", "Up", "Right", "Down", "Left"])
    for f in range(600, frames, 600):
        ev += [(f, "click Continue Menu Button"), (f + 1, "dump"), (f + 5, "click Play Button")]
    return ev


RUNS = {
    "play": (["--scene", "Skelvar_maze", "--frames", str(10 * MINUTE)], play),
    # Every page of the menu, worked by clicks and by the keyboard.
    "menus": (["--scene", "menu", "--frames", "2400"], lambda: [
        (30, "dump"), (40, "key Tab down"), (41, "key Tab up"), (42, "dump"),
        (60, "click Howto Button"), (90, "click Howto Next Button"), (95, "dump"),
        (120, "click Howto Next Button"), (150, "key Right down"), (151, "key Right up"),
        (160, "dump"), (200, "click Howto Previous Button"), (220, "click Howto Back Button"),
        (240, "dump"), (300, "click Credits Button"), (400, "dump"),
        (700, "click Credits Back Button"), (720, "touch begin 540 220"), (730, "dump"),
        (740, "touch end 540 220"), (800, "click Leaderboard Button"), (900, "dump"),
        (1000, "click Leaderboard Back Button"), (1010, "key Down down"), (1011, "key Down up"),
        (1012, "key Return down"), (1013, "key Return up"), (1100, "dump"),
        (1500, "dump"), (2000, "dump")]),
    # Steering by swipes, a pause, the quit panel, a cancel and a quit.
    "swipes": (["--scene", "Skelvar_maze", "--frames", "3000", "--seed", "7", "--touch"],
               lambda: [(f, f"touch {k} {x} {y}") for f0, dx, dy in
                        [(130, 200, 0), (400, 0, -200), (700, -200, 0), (1000, 0, 200),
                         (1300, 200, 0)]
                        for f, k, x, y in [(f0, "begin", 640, 360),
                                           (f0 + 3, "move", 640 + dx // 2, 360 + dy // 2),
                                           (f0 + 6, "end", 640 + dx, 360 + dy)]] + [
                   (f, "dump") for f in range(100, 3000, 150)] + [
                   (1500, "click Pause Button"), (1510, "dump"), (1560, "click Resume Button"),
                   (1800, "key Escape down"), (1801, "key Escape up"), (1810, "click Quit Button"),
                   (1820, "dump"), (1830, "click Cancel Quit Button"), (1840, "click Quit Button"),
                   (1850, "click Confirm Quit Button"), (1860, "dump"), (1900, "click Play Button"),
                   (1950, "dump")]),
    # The continue screen: a card watched to the end, back into the maze.
    "continue": (["--scene", "Continue", "--frames", "1800", "--seed", "3"], lambda: [
        (f, "dump") for f in range(0, 1800, 60)] + [(150, "click Watch Button")] +
        moving_player(1800, 53, ["Left", "Up", "Right", "Down"], start=600)),
    # A short game and an idle player; the offer runs out and the score is
    # posted (no server answers).
    "score": (["--scene", "Skelvar_maze", "--frames", "4600", "--seed", "11"], lambda: [
        (0, "key Right down"), (300, "key Right up")] + [
        (f, "dump") for f in range(0, 4600, 100)] + [(f, "dump") for f in range(3900, 4300, 10)] + [
        (4000, "click Post Score Button"), (4020, "text Ada 9"), (4030, "key BackSpace down"),
        (4031, "key BackSpace up"), (4040, "click Submit Button"), (4100, "click Dismiss Button"),
        (4120, "click Score Back Button"), (4200, "click Continue Menu Button")]),
}


def script_text(events):
    events = sorted(events, key=lambda e: e[0])
    return "".join(f"{f} {what}\n" for f, what in events)


def run(binary, name, out_path, workdir):
    args, make = RUNS[name]
    script = os.path.join(workdir, name + ".txt")
    with open(script, "w") as f:
        f.write(script_text(make()))
    prefs = os.path.join(workdir, name + "-prefs")
    env = dict(os.environ, NIBBO_CONFIG=os.path.join(workdir, name + ".toml"),
               NIBBO_SCORE_SERVER="http://127.0.0.1:9/", NIBBO_LEADERBOARD="http://127.0.0.1:9/lb/",
               NIBBO_SCORE_KEY="test", NIBBO_LB_PRIVATE_CODE="private", NIBBO_LB_PUBLIC_CODE="public")
    subprocess.run([binary, "--headless", "--prefs", prefs, "--input", script, "--dump", out_path]
                   + args, env=env, check=True, stderr=subprocess.DEVNULL)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "script":
        sys.stdout.write(script_text(RUNS[sys.argv[2]][1]()))
        return 0
    if len(sys.argv) != 4 or sys.argv[1] not in ("record", "check"):
        print(__doc__, file=sys.stderr)
        return 2
    mode, binary, folder = sys.argv[1:]
    os.makedirs(folder, exist_ok=True)
    failed = 0
    # One fixed folder: the settings store's path shows in the dumps' log
    # (where the best game's replay is kept), so it must not change.
    work = os.path.join(tempfile.gettempdir(), "nibbo-scripted-runs")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    try:
        for name in RUNS:
            want = os.path.join(folder, name + ".jsonl")
            got = want if mode == "record" else os.path.join(work, name + ".jsonl")
            run(binary, name, got, work)
            if mode == "check":
                same = open(want, "rb").read() == open(got, "rb").read()
                failed += not same
                print(f"{name}: {'identical' if same else 'DIFFERENT'}")
            else:
                print(f"{name}: {os.path.getsize(got)} bytes")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
