#pragma once
#include <string>

// Opens url once in an installed Edge/Chrome/Chromium in application mode, else
// in the default browser. Never waits for the browser; failures are silent.
void openBrowser(const std::string& url);
