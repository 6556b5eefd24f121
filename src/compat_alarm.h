// Stall watchdog: an atomic countdown ticked once a second by a timer thread.
// When it reaches zero the installed stall handler runs on the timer thread.
#pragma once

using alarm_handler = void (*)();

// Arms (seconds > 0) or disarms (0) the watchdog. Does nothing until enabled.
void win_alarm(unsigned seconds);
// Live mode enables the watchdog and names what a stall does.
void alarm_enable(alarm_handler on_stall);
// Stops the timer thread; no tick runs after this returns.
void alarm_shutdown();
