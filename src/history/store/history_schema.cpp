#include "history/store/history_schema.h"

const std::vector<std::string>& schemaSteps() {
  static const std::vector<std::string> steps = {
      // 1: the live monitor, minute by minute, and its outages.
      R"SQL(
CREATE TABLE meta(key TEXT PRIMARY KEY, value) WITHOUT ROWID;
INSERT INTO meta VALUES('created', CAST(strftime('%s','now') AS INTEGER));
CREATE TABLE places(
  id INTEGER PRIMARY KEY,
  public_ip TEXT NOT NULL,
  local_ip TEXT NOT NULL,
  UNIQUE(public_ip, local_ip));
CREATE TABLE targets(
  id INTEGER PRIMARY KEY,
  host_port TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  grp TEXT NOT NULL);
CREATE TABLE minutes(
  target INTEGER NOT NULL REFERENCES targets(id),
  t INTEGER NOT NULL,
  sent INTEGER NOT NULL,
  received INTEGER NOT NULL,
  min_ms REAL, avg_ms REAL, p95_ms REAL, max_ms REAL, jitter_ms REAL,
  timeouts INTEGER NOT NULL,
  refused INTEGER NOT NULL,
  unreachable INTEGER NOT NULL,
  other INTEGER NOT NULL,
  place INTEGER REFERENCES places(id),
  PRIMARY KEY(target, t)) WITHOUT ROWID;
CREATE INDEX minutes_by_time ON minutes(t);
CREATE TABLE outages(
  id INTEGER PRIMARY KEY,
  target INTEGER NOT NULL REFERENCES targets(id),
  started INTEGER NOT NULL,
  ended INTEGER NOT NULL,
  open INTEGER NOT NULL,
  place INTEGER REFERENCES places(id),
  UNIQUE(target, started));
CREATE INDEX outages_by_time ON outages(started);
)SQL",
      // 2: game-lab runs and speed tests, each with the player's label.
      R"SQL(
CREATE TABLE runs(
  id INTEGER PRIMARY KEY,
  kind TEXT NOT NULL,
  game TEXT NOT NULL,
  started INTEGER NOT NULL,
  ended INTEGER NOT NULL,
  stopped INTEGER NOT NULL,
  label TEXT NOT NULL DEFAULT '',
  summary TEXT NOT NULL,
  state TEXT NOT NULL,
  place INTEGER REFERENCES places(id));
CREATE INDEX runs_by_end ON runs(ended);
CREATE INDEX runs_by_game ON runs(game, kind, ended);
)SQL",
      // 3: failed name lookups, a failed attempt of their own kind.
      R"SQL(
ALTER TABLE minutes ADD COLUMN dns INTEGER NOT NULL DEFAULT 0;
)SQL",
  };
  return steps;
}

std::optional<std::string> migrate(Database& db, size_t upTo) {
  const auto version = db.scalar("PRAGMA user_version");
  if (!version) return failureWord(db.lastError().code);
  if (*version > static_cast<int64_t>(schemaSteps().size())) return "newer";
  for (size_t step = static_cast<size_t>(*version); step < upTo; ++step) {
    const std::string sql = "BEGIN IMMEDIATE;" + schemaSteps()[step] +
                            "PRAGMA user_version=" + std::to_string(step + 1) + ";COMMIT;";
    if (const auto error = db.exec(sql)) {
      db.exec("ROLLBACK");
      return failureWord(error->code);
    }
  }
  return std::nullopt;
}
