#pragma once

#include <cstdint>

#include "rules/tuning/Tuning.h"

namespace nibbo {

// Where a game stands; movers act only in `Game`.
enum class GameState : int32_t { Init = 0, Game = 1, Dead = 2, Scores = 3, Attack = 4 };

// "Init", "Game", ... as the dumps write it.
const char* StateName(GameState s);

// The game record: every value of play that outlives the scenes. The
// default member initialisers are the values a process starts with.
struct GameRecord {
  int32_t Level = 0;
  int32_t lives = tuning::kStartLives;
  int32_t lastScore = 0;
  int32_t HighScore = 0;
  GameState gameState = GameState::Init;
  bool scared = false;
  int32_t score = 0;
  int32_t NibboDotCount = 0;
  int32_t Taskcount = 0;
  int32_t Optionhat = 16;  // 16: no hat
  int32_t Cherry = 0;
  float ScareTime = 0.0f;  // set by the game manager's start step

  // The other process-wide values of play, kept beside the record.
  int32_t AddDots = 0;     // extra cost of every task station
  bool taskDone = false;   // a station started paying since the last dot
  int32_t killstreak = 0;  // ghosts eaten in this scare
  bool DoTask = false;     // a station asked the player to work a task

  // Starts a new game: level, lives, state, scare, score, dots, tasks,
  // cherries, hat, the stations' extra cost, the kill streak and a pending
  // task go back to their start values, and ScareTime to `startScareTime`
  // (the running game manager's scare length), so nothing of the last game
  // carries over. `lastScore` and `HighScore` outlive games, and `taskDone`
  // keeps its value across games as the stations expect. Every way into a
  // new game (menu Play, quitting to the menu, a posted score, the end of
  // the continue offer) calls this.
  void NewGame(float startScareTime);
};

// The record a UseRecord put in play, else one of the process's own: the
// tests' way to the record. The game reaches its record through its engine
// (`Game::Of(e).record()`).
GameRecord& Record();

// Every engine plays on `record` for the lifetime of this object, then on
// the one before: tests and tools that run a game of their own.
class UseRecord {
 public:
  explicit UseRecord(GameRecord& record);
  ~UseRecord();
  UseRecord(const UseRecord&) = delete;
  UseRecord& operator=(const UseRecord&) = delete;

  // The record in play now, or null.
  static GameRecord* InEffect();

 private:
  GameRecord* previous_;
};

}  // namespace nibbo
