// Security+ 1.0 pairs the two halves of a button press by the time between
// them, so the clock it reads can be replaced (tests drive it by hand).
#pragma once

#include <sys/time.h>

using secplus_v1_clock_fn = void (*)(timeval *now);

// Installs the clock that stamps and compares halves; nullptr restores the
// wall clock. The half cache is emptied, since a stamp of one clock means
// nothing to another.
void secplus_v1_set_clock(secplus_v1_clock_fn clock);
