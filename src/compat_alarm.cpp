// Stall watchdog. The processing thread re-arms the countdown with every
// block; a timer thread counts it down once a second. When it reaches zero
// the stall handler runs on the timer thread: it only sets flags and asks the
// receiver to stop, which is safe from another thread. No signal is raised,
// so nothing depends on which signal numbers the system has.
#include "compat_alarm.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <system_error>
#include <thread>

#include <csignal>
#include <pthread.h>

namespace {
std::atomic<int> countdown{0};
std::atomic<alarm_handler> stall_handler{nullptr};
std::mutex timer_mutex;
std::condition_variable timer_cv;
bool timer_quit = false;
std::thread timer_thread;
std::atomic<bool> timer_started{false};

void timer_loop()
{
    std::unique_lock<std::mutex> lock(timer_mutex);
    while (!timer_cv.wait_for(lock, std::chrono::seconds(1), [] { return timer_quit; })) {
        int left = countdown.load();
        // only the tick that takes the count from 1 to 0 reports the stall
        while (left > 0 && !countdown.compare_exchange_weak(left, left - 1)) {
        }
        if (left == 1) {
            alarm_handler handler = stall_handler.load();
            if (handler) {
                handler();
            }
        }
    }
}
} // namespace

void alarm_enable(alarm_handler on_stall)
{
    stall_handler.store(on_stall);
    std::lock_guard<std::mutex> lock(timer_mutex);
    if (!timer_thread.joinable()) {
        timer_quit = false;
        // The timer thread starts with every signal blocked, so console
        // signals reach the processing thread and interrupt its waits.
        sigset_t all, previous;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &previous);
        try {
            timer_thread = std::thread(timer_loop);
            timer_started.store(true);
        }
        catch (const std::system_error &e) {
            // without the thread there is no watchdog; the next arming tries again
            fprintf(stderr, "Watchdog timer thread failed %d\n", e.code().value());
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
}

void win_alarm(unsigned seconds)
{
    alarm_handler handler = stall_handler.load();
    if (!handler) {
        return; // the watchdog only guards live reception
    }
    if (!timer_started.load()) {
        alarm_enable(handler);
    }
    countdown.store(static_cast<int>(seconds));
}

void alarm_shutdown()
{
    {
        std::lock_guard<std::mutex> lock(timer_mutex);
        timer_quit = true;
    }
    timer_cv.notify_all();
    if (timer_thread.joinable()) {
        timer_thread.join();
    }
    timer_started.store(false);
    stall_handler.store(nullptr);
    countdown.store(0);
}
