#pragma once
// The evidence report: one self-contained HTML page on a period of the
// history, for a player to hand to their provider. Charts are inline SVG; the
// page needs no script, prints well and reads right to left in Persian.
#include "report/report_data.h"

#include <string>

// Where the figures were taken; each may be empty when unknown.
struct ReportPlace {
  std::string publicIp;
  std::string localAddress;
  std::string system;   // "Windows" or "Linux"
  std::string program;  // "LinkWeft" and its version
};

// lang is "fa" or "en"; generated is the Unix second the report was made;
// hide replaces the place's addresses with a neutral mark, for posting in public.
std::string evidenceReport(const ReportData& data, const ReportPlace& place, const std::string& lang,
                           int64_t generated, bool hide = false);

// Text made safe to stand anywhere in HTML, attributes included.
std::string htmlText(const std::string& text);
