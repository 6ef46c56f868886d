#!/usr/bin/env python3
"""An example bot for Nibbo's control line: plays level 1 by reading dumps.

It starts `nibbo --headless --control`, then loops: dump, pick a direction,
hold that arrow key, step a few frames. The direction comes from a
breadth-first walk over the maze map in the dump (corridor tiles, '1'),
toward the nearest dot, or a task station once it carries enough dots for
one, or the air-lock lever once all four are done; tiles near a ghost that
is not fleeing count as walls, so the walk goes around them.

    tools/bot/nibbo_bot.py --game build/release/nibbo --seed 3

Prints one JSON line at the end: cleared, frames, game minutes, score,
lives. Exit code 0 when the level was cleared. Standard library only.
"""

import argparse
import collections
import json
import os
import subprocess
import sys
import tempfile

DIRECTIONS = {"Right": (1, 0), "Left": (-1, 0), "Up": (0, 1), "Down": (0, -1)}
DANGER = ("Init", "Scatter", "Chase")  # a ghost in these states catches the Nibbo
DANGER_RADIUS = 3  # tiles around a dangerous ghost the walk keeps off
LEVER = (25, 28)


class Game:
    """The control line: one command out, one JSON line back."""

    def __init__(self, binary, seed, scene, prefs, extra=()):
        env = dict(os.environ)
        env.setdefault("NIBBO_CONFIG", os.path.join(prefs, "nibbo.toml"))
        env["NIBBO_MUTE"] = "1"
        self.proc = subprocess.Popen(
            [binary, "--headless", "--control", "--prefs", prefs, "--scene", scene, *extra],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            text=True, env=env)
        self.send("seed %d" % seed)

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        answer = json.loads(self.proc.stdout.readline())
        if "error" in answer:
            raise RuntimeError("%s: %s" % (line, answer["error"]))
        return answer

    def close(self):
        try:
            self.send("quit")
        except (RuntimeError, BrokenPipeError, ValueError):
            pass
        self.proc.wait(timeout=30)


class Maze:
    def __init__(self, maze):
        top = maze["top"]
        self.open = set()
        for r, row in enumerate(maze["rows"]):
            for i, ch in enumerate(row):
                if ch == "1":
                    self.open.add((i + 1, top - r))

    def neighbours(self, tile):
        for name, (dx, dy) in DIRECTIONS.items():
            n = (tile[0] + dx, tile[1] + dy)
            if n in self.open:
                yield name, n

    def distances(self, start, blocked=frozenset()):
        seen = {start: 0}
        queue = collections.deque([start])
        while queue:
            t = queue.popleft()
            for _, n in self.neighbours(t):
                if n not in seen and n not in blocked:
                    seen[n] = seen[t] + 1
                    queue.append(n)
        return seen

    def first_step(self, start, goals, blocked):
        """The direction of the first step on a shortest way to any goal."""
        parent = {start: None}
        queue = collections.deque([start])
        while queue:
            t = queue.popleft()
            if t in goals and t != start:
                while parent[t][0] != start:
                    t = parent[t][0]
                return parent[t][1]
            for name, n in self.neighbours(t):
                if n not in parent and n not in blocked:
                    parent[n] = (t, name)
                    queue.append(n)
        return None


def tile_of(position):
    return (int(round(position[0])), int(round(position[1])))


def decide(maze, snap):
    objects = {o["name"]: o for o in snap["objects"]}
    me = tile_of(objects["nibbo"]["position"])
    record = snap["record"]
    dangerous = [tile_of(o["position"]) for o in snap["objects"]
                 if o.get("ghost") in DANGER and o["active"]]
    blocked = set()
    for g in dangerous:
        for t, d in maze.distances(g).items():
            if d <= DANGER_RADIUS:
                blocked.add(t)
    blocked.discard(me)

    dots = {tile_of(o["position"]) for o in snap["objects"]
            if o["name"].startswith("Dot ") and o["active"]}
    stations = []
    for i in range(1, 5):
        label = objects.get("Task Station %d Label" % i)
        station = objects.get("Task Station %d" % i)
        if label and station and label["active"] and label.get("text", "").strip().isdigit():
            need = int(label["text"])
            if need > 0:
                stations.append((need, tile_of(station["position"])))
    carried = record["NibboDotCount"]
    lever = objects.get("AirLock Switch")

    if lever and lever["active"]:
        goals = {tile_of(lever["position"])}
    elif stations and (carried >= min(n for n, _ in stations) or not dots):
        goals = {t for n, t in stations if n <= carried} or {t for _, t in stations}
    else:
        goals = dots or {t for _, t in stations}

    step = maze.first_step(me, goals, blocked)
    if step is None:
        # Cornered or cut off: the free neighbour farthest from every ghost.
        best, score = None, -1
        for name, n in maze.neighbours(me):
            far = min((abs(n[0] - g[0]) + abs(n[1] - g[1]) for g in dangerous), default=99)
            if far > score:
                best, score = name, far
        step = best
    return step


def play(binary, seed, max_frames, scene, stride, record=None):
    prefs = tempfile.mkdtemp(prefix="nibbo-bot-")
    game = Game(binary, seed, scene, prefs, ["--record", record] if record else [])
    held = None
    maze = None
    snap = game.send("dump")
    start_level = snap["record"]["Level"]
    result = {"seed": seed, "cleared": False}
    try:
        while snap["frame"] < max_frames:
            if snap["scene"] == "space" or snap["record"]["Level"] > start_level:
                result["cleared"] = True
                break
            if snap["record"]["lives"] <= 0 or snap["scene"] not in ("Skelvar_maze",):
                break
            if maze is None and "maze" in snap:
                maze = Maze(snap["maze"])
            if maze is not None and snap["record"]["gameState"] == "Game":
                want = decide(maze, snap)
                if want != held:
                    if held:
                        game.send("key %s up" % held)
                    if want:
                        game.send("key %s down" % want)
                    held = want
            answer = game.send("step %d" % stride)
            if answer.get("quit"):
                break
            snap = game.send("dump")
        result.update(frame=snap["frame"], minutes=round(snap["time"] / 60.0, 2),
                      score=snap["record"]["score"], lives=snap["record"]["lives"],
                      level=snap["record"]["Level"], scene=snap["scene"])
    finally:
        game.close()
        subprocess.run(["rm", "-rf", prefs], check=False)
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--game", default="build/release/nibbo", help="the nibbo binary")
    parser.add_argument("--seed", type=int, action="append",
                        help="seed of a game (repeat for several; default 1)")
    parser.add_argument("--max-frames", type=int, default=60 * 60 * 10,
                        help="give up after this many frames (default: ten game minutes)")
    parser.add_argument("--scene", default="Skelvar_maze")
    parser.add_argument("--stride", type=int, default=3, help="frames between decisions")
    parser.add_argument("--record", help="write each game's replay here (the seed is appended)")
    args = parser.parse_args()
    cleared = 0
    for seed in args.seed or [1]:
        record = "%s.%d" % (args.record, seed) if args.record else None
        result = play(args.game, seed, args.max_frames, args.scene, args.stride, record)
        print(json.dumps(result), flush=True)
        cleared += result["cleared"]
    return 0 if cleared == len(args.seed or [1]) else 1


if __name__ == "__main__":
    sys.exit(main())
