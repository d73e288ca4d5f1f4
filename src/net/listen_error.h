#pragma once
#include <string>

// Why a listener on 127.0.0.1:0 cannot be opened, found by trying the steps
// one by one: "listen tcp 127.0.0.1:0: " and the failing step with its reason.
std::string loopbackListenError();
