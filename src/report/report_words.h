#pragma once
// The evidence report's own texts, one table per language.
#include "report/fault_finding.h"

#include <map>
#include <string>

struct ReportWords {
  bool persian = false;
  const char* lang;
  const char* dir;
  const char* title;
  const char* summary;
  const char* period;
  const char* timesNote;  // followed by the zone
  const char* shorterNote;  // followed by the span that holds data
  const char* publicIp;
  const char* local;
  const char* system;
  const char* program;
  const char* generated;
  const char* unknown;
  const char* hiddenMark;
  const char* hiddenNote;
  const char* outageTotal;  // "%s outages, %s in all"
  const char* worstHour;
  const char* verdictHead;
  const char* groupHead;
  const char* inPeriod;
  const char* inWorstHour;
  const char* patternHead;
  const char* hosts;
  const char* noHosts;
  const char* host;
  const char* group;
  const char* address;
  const char* probes;
  const char* lost;
  const char* loss;
  const char* avg;
  const char* p95;
  const char* outages;
  const char* chartNote;
  const char* silentHead;
  const char* silentNote;
  const char* noOutages;
  const char* start;
  const char* end;
  const char* duration;
  const char* ongoing;
  const char* lab;
  const char* noRuns;
  const char* stopped;
  const char* minutes;
  const char* seconds;
  const char* hoursWord;
  const char* dns;
  const char* latencyAxis;
  std::map<std::string, const char*> kinds;
  std::map<std::string, const char*> groups;
  std::map<FaultPlace, const char*> findings;  // a sentence; "%s" stands for the host
  std::map<FaultPlace, const char*> patterns;  // a short name for the minutes of each pattern
};

const ReportWords& reportWords(bool persian);
