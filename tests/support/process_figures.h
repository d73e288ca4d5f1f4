#pragma once
// What /proc says about a running process. Linux only.

int threadsOf(int pid);
int descriptorsOf(int pid);
// Its resident memory; -1 when it is gone.
long residentKiBOf(int pid);
