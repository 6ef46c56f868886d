/*
 * Holds the game record and decides which one `Record()` hands out: the process-wide one, or the
 * one named by the innermost living `UseRecord`.
 */
#include "state/GameRecord.h"

namespace nibbo {

namespace {

GameRecord& ProcessRecord() {
  static GameRecord record;
  return record;
}

GameRecord* current = nullptr;

}  // namespace

const char* StateName(GameState s) {
  switch (s) {
    case GameState::Init:
      return "Init";
    case GameState::Game:
      return "Game";
    case GameState::Dead:
      return "Dead";
    case GameState::Scores:
      return "Scores";
    case GameState::Attack:
      return "Attack";
  }
  return "?";
}

// Copies start values from a default-built record; fields not listed here keep theirs.
void GameRecord::NewGame(float startScareTime) {
  const GameRecord fresh;
  Level = fresh.Level;
  lives = fresh.lives;
  gameState = fresh.gameState;
  scared = fresh.scared;
  score = fresh.score;
  NibboDotCount = fresh.NibboDotCount;
  Taskcount = fresh.Taskcount;
  Optionhat = fresh.Optionhat;
  Cherry = fresh.Cherry;
  ScareTime = startScareTime;
  AddDots = fresh.AddDots;
  killstreak = fresh.killstreak;
  DoTask = fresh.DoTask;
}

GameRecord& Record() {
  return current != nullptr ? *current : ProcessRecord();
}

// Guards nest and must end in reverse order, as scopes do. The record is not copied, so it must
// outlive its guard.
UseRecord::UseRecord(GameRecord& record) : previous_(current) {
  current = &record;
}

UseRecord::~UseRecord() {
  current = previous_;
}

}  // namespace nibbo
