#include "monitor/default_targets.h"

const std::vector<Target>& defaultTargets() {
  static const std::vector<Target> targets = {
      {"ir1", "Aparat", "aparat.com", 443, "ir"},
      {"ir2", "Digikala", "digikala.com", 443, "ir"},
      {"ir3", "Divar", "divar.ir", 443, "ir"},
      {"ir4", "Snapp", "snapp.ir", 443, "ir"},
      {"ir5", "Shecan DNS", "178.22.122.100", 53, "ir"},
      {"ir6", "ArvanCloud", "arvancloud.ir", 443, "ir"},
      {"in1", "Google", "google.com", 443, "intl"},
      {"in2", "Cloudflare 1.1.1.1", "1.1.1.1", 443, "intl"},
      {"in3", "Google DNS", "8.8.8.8", 53, "intl"},
      {"in4", "GitHub", "github.com", 443, "intl"},
      {"in5", "Microsoft", "microsoft.com", 443, "intl"},
      {"in6", "Amazon", "amazon.com", 443, "intl"},
      {"g1", "Steam", "store.steampowered.com", 443, "game"},
      {"g2", "Battle.net EU", "eu.battle.net", 443, "game"},
      {"g3", "Epic Games", "epicgames.com", 443, "game"},
      {"g4", "Riot Games", "riotgames.com", 443, "game"},
      {"g5", "AWS Bahrain (ME)", "dynamodb.me-south-1.amazonaws.com", 443, "game"},
      {"g6", "AWS Frankfurt (EU)", "dynamodb.eu-central-1.amazonaws.com", 443, "game"},
      {"g7", "AWS Stockholm (EU-N)", "dynamodb.eu-north-1.amazonaws.com", 443, "game"},
      {"g8", "AWS UAE", "dynamodb.me-central-1.amazonaws.com", 443, "game"},
      {"g9", "AWS Mumbai (Asia)", "dynamodb.ap-south-1.amazonaws.com", 443, "game"},
      {"g10", "AWS Virginia (US)", "dynamodb.us-east-1.amazonaws.com", 443, "game"},
  };
  return targets;
}
