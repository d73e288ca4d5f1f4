#pragma once

// Rounds to one decimal, halves away from zero: every published millisecond
// and percentage figure goes through this.
double round1(double value);
