// Wall clock with microseconds and timeval arithmetic.
#pragma once

#include <sys/time.h>

void get_time_now(timeval *tv);
// result = x - y, microseconds normalised; `y` may be changed. Returns 1 if negative.
int timeval_subtract(timeval *result, timeval *x, timeval *y);
