#pragma once
#include <httplib.h>

// The standard answer for an unknown game or a missing picture.
void answerNotFound(httplib::Response& response);
