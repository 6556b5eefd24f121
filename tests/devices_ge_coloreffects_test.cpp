// GE Color Effects decoder, driven through the decoder harness. The frames
// were written out by hand in the remote's line code (a 0 bit as 10, a 1
// bit as 1100) behind the sync cc ff 00 or one of its shortened forms.
#include <gtest/gtest.h>

#include "decoder_harness.h"

extern const r_decoder ge_coloreffects;

namespace {

TEST(GeColorEffects, Frames)
{
    expect_decoder_cases(ge_coloreffects, {
            {"device 5, change", "{70}ccff00aab2cb2ccb28", 1, {R"({"model":"GE-ColorEffects","id":5,"command":"change"})"}},
            {"an unknown command as hex", "{74}ccff00accccccab2b28", 1,
                    {R"({"model":"GE-ColorEffects","id":63,"command":"0x12"})"}},
            {"two frames in one row", "{142}ccff00aab2ccb2cb28ccff00aab32b2cb2c8", 2,
                    {R"({"model":"GE-ColorEffects","id":5,"command":"on"})",
                            R"({"model":"GE-ColorEffects","id":6,"command":"off"})"}},
            {"sync with seven zeros", "{69}ccff01556599659650", 1, {R"({"model":"GE-ColorEffects","id":5,"command":"on"})"}},
            {"sync with seven ones and seven zeros", "{68}ccfe02aacb2cb2cb2", 1,
                    {R"({"model":"GE-ColorEffects","id":5,"command":"off"})"}},
            {"line code breaks after 16 bits", "{70}ccff00aab2cb2ccb20", DECODE_ABORT_LENGTH, {}},
            {"device 64", "{68}ccff00b2aaacb32ca", DECODE_FAIL_SANITY, {}},
            {"last bit 1", "{72}ccff00aab2cb2ccb2c", DECODE_FAIL_SANITY, {}},
            {"no room for a frame after the sync", "{55}ccff00aab2cb2c", DECODE_FAIL_OTHER, {}},
            // only the 23-bit form has room, and its frame starts on the last zero
            {"room for the shorter sync only", "{56}ccff00aab2cb2c", DECODE_ABORT_LENGTH, {}},
            {"no sync", "{80}aaaaaaaaaaaaaaaaaaaa", DECODE_FAIL_OTHER, {}},
            {"no rows", "", DECODE_FAIL_OTHER, {}},
    });
}

} // namespace
