#include "base/round.h"

#include <cmath>

double round1(double value) { return std::round(value * 10) / 10; }
