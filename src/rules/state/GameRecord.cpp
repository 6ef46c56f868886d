#include "rules/state/GameRecord.h"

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

void GameRecord::NewGame(float startScareTime) {
  // Everything starts over but what outlives games, so a field added later
  // is part of a new game unless it is kept here on purpose.
  const GameRecord kept = *this;
  *this = GameRecord{};
  lastScore = kept.lastScore;
  HighScore = kept.HighScore;
  taskDone = kept.taskDone;
  ScareTime = startScareTime;
}

GameRecord& Record() {
  return current != nullptr ? *current : ProcessRecord();
}

GameRecord* UseRecord::InEffect() {
  return current;
}

UseRecord::UseRecord(GameRecord& record) : previous_(current) {
  current = &record;
}

UseRecord::~UseRecord() {
  current = previous_;
}

}  // namespace nibbo
