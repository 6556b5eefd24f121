// Security+ 1.0 and 2.0 decoders, driven through the decoder harness. The
// halves and frames were built from fixed and rolling codes by a separate
// encoder (digits to runs of ones for 1.0; words to inverted, permuted,
// interleaved and Manchester-coded frames for 2.0), and the expected codes
// were worked out from the same inputs, not by decoding.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder_harness.h"
#include "devices/secplus_v1.h"

extern const r_decoder secplus_v1;
extern const r_decoder secplus_v2;

namespace {

// ---- Security+ 1.0 -------------------------------------------------------

timeval test_now;

void test_clock(timeval *now)
{
    *now = test_now;
}

// One half arriving at a given time (seconds and microseconds since an
// arbitrary start), with what the call must give.
struct timed_half {
    const char *name;
    long sec;
    long usec;
    std::string code;
    int result;
    std::vector<std::string> records;
    std::vector<std::string> logs = {};
};

struct SecplusV1 : ::testing::Test {
    void SetUp() override { secplus_v1_set_clock(test_clock); }
    void TearDown() override { secplus_v1_set_clock(nullptr); }

    void run(const std::vector<timed_half> &halves, int verbose = 0)
    {
        for (const timed_half &h : halves) {
            SCOPED_TRACE(std::string(h.name) + ": " + h.code);
            test_now = {1700000000 + h.sec, h.usec};
            decoder_run run = decoder_run_code(secplus_v1, h.code.c_str(), verbose);
            EXPECT_EQ(run.result, h.result);
            EXPECT_EQ(run.records, h.records);
            EXPECT_EQ(run.logs, h.logs);
        }
    }
};

// A remote: fixed code 3000000009, rolling digits of 123456789.
const char *REMOTE_1 = "{84}117111773773177371773";
const char *REMOTE_2 = "{84}777137313733773731717";
const char *REMOTE_JSON =
        R"({"model":"Secplus-v1","id":111111111,"id0":1,"id1":1,"switch_id":0,"remote_id":111111111,"button_id":"middle","fixed":"3000000009","rolling":"2830359264"})";
// A keypad: pad 100, pin 1234, fixed code 72869173, rolling digits of 987654321.
const char *KEYPAD_1 = "{84}111773137717731313331";
const char *KEYPAD_2 = "{84}711111337131317731113";
const char *KEYPAD_JSON =
        R"({"model":"Secplus-v1","id":100,"id0":2,"id1":0,"switch_id":1,"pad_id":100,"pin":"1234","fixed":"72869173","rolling":"2367060828"})";

TEST_F(SecplusV1, HalvesPairWithinTheWindow)
{
    run({
            {"first half waits", 0, 0, REMOTE_1, DECODE_ABORT_EARLY, {}},
            {"second half 0.5 s later", 0, 500000, REMOTE_2, 1, {REMOTE_JSON}},
            {"the pair emptied the cache", 0, 600000, REMOTE_2, DECODE_ABORT_EARLY, {}},
            {"a first half after it pairs with it, as part 1", 0, 700000, REMOTE_1, 1, {REMOTE_JSON}},
            {"first half", 10, 0, KEYPAD_1, DECODE_ABORT_EARLY, {}},
            {"second half at 0.799999 s", 10, 799999, KEYPAD_2, 1, {KEYPAD_JSON}},
            {"first half", 20, 0, KEYPAD_1, DECODE_ABORT_EARLY, {}},
            {"second half at 0.8 s is too late and waits", 20, 800000, KEYPAD_2, DECODE_ABORT_EARLY, {}},
            {"first half within 0.8 s of it", 21, 0, KEYPAD_1, 1, {KEYPAD_JSON}},
            {"first half", 30, 0, REMOTE_1, DECODE_ABORT_EARLY, {}},
            {"second half 0.9 s later waits", 30, 900000, REMOTE_2, DECODE_ABORT_EARLY, {}},
            {"first half", 40, 0, REMOTE_1, DECODE_ABORT_EARLY, {}},
            {"second half a whole second and a bit later waits", 41, 100000, REMOTE_2, DECODE_ABORT_EARLY, {}},
            {"first half", 50, 0, REMOTE_1, DECODE_ABORT_EARLY, {}},
            {"a newer first half replaces it", 50, 100000, KEYPAD_1, DECODE_ABORT_EARLY, {}},
            {"the second half pairs with the newer one", 50, 200000, KEYPAD_2, 1, {KEYPAD_JSON}},
            {"first half", 60, 0, REMOTE_1, DECODE_ABORT_EARLY, {}},
            {"a clock that went back does not pair", 59, 900000, REMOTE_2, DECODE_ABORT_EARLY, {}},
    });
}

TEST_F(SecplusV1, KeypadPins)
{
    run({
            {"pin 1234 and a top digit 1", 0, 0, "{84}113131317131313111113", DECODE_ABORT_EARLY, {}},
            {"", 0, 100000, "{84}711111313111113133373", 1,
                    {R"({"model":"Secplus-v1","id":100,"id0":2,"id1":0,"switch_id":1,"pad_id":100,"pin":"1234#","fixed":"1235130640","rolling":"2684354560"})"}},
            {"pin value 10500", 1, 0, "{84}111131713171711171313", DECODE_ABORT_EARLY, {}},
            {"", 1, 100000, "{84}711111111111733377713", 1,
                    {R"({"model":"Secplus-v1","id":7,"id0":1,"id1":0,"switch_id":2,"pad_id":7,"pin":"enter","fixed":"620014694","rolling":"1409286144"})"}},
            // the largest rolling code, 3^20 - 1
            {"pin value 12000 and a top digit 2", 2, 0, "{84}173737777777773737371", DECODE_ABORT_EARLY, {}},
            {"", 2, 100000, "{84}773777173777173717773", 1,
                    {R"({"model":"Secplus-v1","id":2186,"id0":0,"id1":0,"switch_id":0,"pad_id":2186,"pin":"*","fixed":"3033169956","rolling":"165161971"})"}},
    });
}

// 100 bits of 1010...: fifty runs of one, so fifty digits 0, of which a
// half keeps 21.
TEST_F(SecplusV1, AHalfOfMoreDigitsKeepsTwentyOne)
{
    run({
            {"50 digits", 0, 0, "{100}aaaaaaaaaaaaaaaaaaaaaaaaa", DECODE_ABORT_EARLY, {}},
            {"second half", 0, 100000, REMOTE_2, 1,
                    {R"({"model":"Secplus-v1","id":576,"id0":1,"id1":1,"switch_id":0,"remote_id":576,"button_id":"middle","fixed":"15564","rolling":"3669295104"})"}},
    });
}

TEST_F(SecplusV1, CandidateSearchAndLogs)
{
    run({
            // 011110 000 and the remote's first half: the run of four ones
            // fails the decode at bit 0, the search finds the half at bit 9
            {"run of four ones", 0, 0, "{93}7808b888bb9bb98bb9b8bb98", DECODE_ABORT_EARLY, {},
                    {R"({"src":"secplus_v1_callback","lvl":5,"msg":"num rows = 1 len 93"})",
                            R"({"src":"secplus_v1_decode_v1_half","lvl":5,"msg":"Error x == 4"})",
                            R"({"src":"secplus_v1_callback","lvl":5,"msg":"caching part 1"})"}},
            {"", 0, 100000, REMOTE_2, 1, {REMOTE_JSON},
                    {R"({"src":"secplus_v1_callback","lvl":5,"msg":"num rows = 1 len 84"})",
                            R"({"src":"secplus_v1_callback","lvl":5,"msg":"Load cache  part 1"})"}},
            {"83 bits", 1, 0, "{83}117111773773177371772", DECODE_ABORT_LENGTH, {}},
            {"131 bits", 1, 0, "{131}117111773773177371773000000000000", DECODE_ABORT_LENGTH, {}},
            {"no digits", 1, 0, "{100}0000000000000000000000000", DECODE_ABORT_LENGTH, {},
                    {R"({"src":"secplus_v1_callback","lvl":5,"msg":"num rows = 1 len 100"})"}},
    }, 1);
}

TEST_F(SecplusV1, TimingLogsAtVerbosity2)
{
    run({
            {"first half", 0, 0, REMOTE_1, DECODE_ABORT_EARLY, {},
                    {R"({"src":"secplus_v1_callback","lvl":5,"msg":"num rows = 1 len 84"})",
                            R"({"src":"secplus_v1_callback","lvl":6,"msg":"find_next return : bits_per_row - search_index = 84"})",
                            R"({"src":"secplus_v1_callback","lvl":6,"msg":"exited  loop status = 01"})",
                            R"({"src":"secplus_v1_callback","lvl":5,"msg":"caching part 1"})"}},
            {"second half", 0, 250000, REMOTE_2, 1, {REMOTE_JSON},
                    {R"({"src":"secplus_v1_callback","lvl":5,"msg":"num rows = 1 len 84"})",
                            R"({"src":"secplus_v1_callback","lvl":6,"msg":"find_next return : bits_per_row - search_index = 84"})",
                            R"({"src":"secplus_v1_callback","lvl":6,"msg":"exited  loop status = 02"})",
                            R"({"src":"secplus_v1_callback","lvl":6,"msg":"res            0   250000"})",
                            R"({"src":"secplus_v1_callback","lvl":5,"msg":"Load cache  part 1"})"}},
            {"no digits", 1, 0, "{100}0000000000000000000000000", DECODE_ABORT_LENGTH, {},
                    {R"({"src":"secplus_v1_callback","lvl":5,"msg":"num rows = 1 len 100"})",
                            R"({"src":"secplus_v1_callback","lvl":6,"msg":"find_next return : bits_per_row - search_index = -3"})",
                            R"({"src":"secplus_v1_callback","lvl":6,"msg":"exited  loop status = 00"})"}},
    }, 2);
}

// ---- Security+ 2.0 -------------------------------------------------------

// Set 1: fixed bits 5a3c5 with roll digits 0 1 2 0 1 2 0 1 2; set 2: fixed
// bits abcde with roll digits 2 2 1 1 0 0 2 1 0. Each row is the preamble
// and one Manchester-coded frame.
const char *SET_1 = "{110}aaaa956aaa5a99969556696a6a64";
const char *SET_2 = "{110}aaaa956699a66966556a5659a5a4";
const char *V2_JSON =
        R"({"model":"Secplus-v2","id":1012579550,"button_id":90,"remote_id":1012579550,"fixed":"387559636190","rolling":"71978922"})";

std::string rows(std::initializer_list<const char *> list)
{
    std::string code;
    for (const char *r : list)
        code += r;
    return code;
}

TEST(SecplusV2, Frames)
{
    expect_decoder_cases(secplus_v2, {
            {"both sets", rows({SET_1, SET_2}), 1, {V2_JSON}},
            {"set 2 first", rows({SET_2, SET_1}), 1, {V2_JSON}},
            {"after other rows", rows({"{16}ffff", SET_1, "{200}0", SET_2}), 1, {V2_JSON}},
            // fixed bits 12fff: the remote id's top bit set prints negative
            {"remote id of 2^31 or more", rows({"{110}aaaa956aaa5a99a69559655a6554", SET_2}), 1,
                    {R"({"model":"Secplus-v2","id":-344866,"button_id":18,"remote_id":-344866,"fixed":"81604033758","rolling":"71978922"})"}},
            {"set 1 only", rows({SET_1, SET_1}), DECODE_FAIL_SANITY, {}},
            {"no rows", "", DECODE_FAIL_SANITY, {}},
            {"109-bit rows", rows({"{109}aaaa956aaa5a99969556696a6a60", "{109}aaaa956699a66966556a5659a5a0"}),
                    DECODE_FAIL_SANITY, {}},
            // roll digits 2 2 ... 2 and 1 ... 1 in the top places: above 0x0fffffff
            {"rolling value too large", rows({"{110}aaaa956aaa5a99969556696a5aa4", "{110}aaaa956699a66966556a5659a6a4"}),
                    DECODE_FAIL_SANITY, {}},
            // a first byte with bit 5 set is no frame
            {"first byte 0x20", rows({"{110}aaaa9569aa5a99969556696a6a64", SET_2}), DECODE_FAIL_SANITY, {}},
    });
}

TEST(SecplusV2, BadHalvesAreDropped)
{
    const char *BAD_INVERT = "{110}aaaa956aaa6969559966aa665aa4"; // invert code 3
    const char *BAD_ORDER = "{110}aaaa956aa95aaa966a59699996a8";  // order code 3
    const char *BAD_TRIT = "{110}aaaa956aaa5a99969556696a6aa4";   // last roll digit 3
    const char *TRIT_LOG = R"({"src":"secplus_v2_decode_v2_half","lvl":4,"msg":"roll_array val FAIL"})";
    expect_decoder_cases(secplus_v2, {
            {"invert code 3", rows({BAD_INVERT, SET_2}), DECODE_FAIL_SANITY, {}},
            {"order code 3", rows({BAD_ORDER, SET_2}), DECODE_FAIL_SANITY, {}},
            {"roll digit 3, said at any verbosity", rows({BAD_TRIT, SET_2}), DECODE_FAIL_SANITY, {}, {TRIT_LOG}},
            {"a good repeat after a bad half", rows({BAD_INVERT, SET_2, SET_1}), 1, {V2_JSON}},
            // the bad repeat must not replace the digits of the good frame
            {"a bad repeat after a good half", rows({SET_1, BAD_TRIT, SET_2}), 1, {V2_JSON}, {TRIT_LOG}},
    });
}

TEST(SecplusV2, Logs)
{
    expect_decoder_cases(secplus_v2, {
            {"invert code 3", rows({"{110}aaaa956aaa6969559966aa665aa4"}), DECODE_FAIL_SANITY, {},
                    {R"({"src":"secplus_v2_callback","lvl":5,"msg":"manchester decoded","codes":"{42}0133eb41584"})",
                            R"({"src":"secplus_v2_callback","lvl":5,"msg":"Set 1"})",
                            R"({"src":"secplus_v2_decode_v2_half","lvl":5,"msg":"","codes":"{42}0133eb41584"})",
                            R"({"src":"secplus_v2_decode_v2_half","lvl":5,"msg":"Invert FAIL"})"}},
            {"set 2", SET_2, DECODE_FAIL_SANITY, {},
                    {R"({"src":"secplus_v2_callback","lvl":5,"msg":"manchester decoded","codes":"{42}4a535f1da64"})",
                            R"({"src":"secplus_v2_callback","lvl":5,"msg":"Set 2"})",
                            R"({"src":"secplus_v2_decode_v2_half","lvl":5,"msg":"","codes":"{42}4a535f1da64"})",
                            R"({"src":"secplus_v2_decode_v2_half","lvl":5,"msg":"roll_array : (1) 2 2 1 1 0 0 2 1 0"})"}},
    }, 1);
}

} // namespace
