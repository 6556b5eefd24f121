// Self-learning switches of the KlikAanKlikUit family, driven through the
// decoder harness. Messages are built here from their fields the way the
// transmitter sends them: each bit as its two gaps (short-long for 0,
// long-short for 1, short-short for the dim mark), read as 0 for short and
// 1 for long.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "bit_code.h"
#include "decoder_harness.h"

extern const r_decoder intertechno;
extern const r_decoder newkaku;
extern const r_decoder proove;
extern const r_decoder nexa;

namespace {

std::string field_bits(uint32_t value, int width)
{
    std::string bits;
    for (int i = width - 1; i >= 0; --i)
        bits += (value >> i) & 1 ? '1' : '0';
    return bits;
}

// state: '1' on, '0' off, 'd' the dim mark (then `level` follows).
std::string kaku_gaps(uint32_t address, int group, char state, int unit, int level = -1)
{
    std::string logical = field_bits(address, 26) + (group ? "1" : "0") + state + field_bits(unit, 4);
    if (level >= 0)
        logical += field_bits(static_cast<uint32_t>(level), 4);
    std::string gaps;
    for (char c : logical)
        gaps += c == '1' ? "10" : c == '0' ? "01" : "00";
    return gaps;
}

std::string kaku_code(uint32_t address, int group, char state, int unit, int level = -1)
{
    return bit_code::code(kaku_gaps(address, group, state, unit, level));
}

std::string record(const char *model, const std::string &rest)
{
    return std::string(R"({"model":")") + model + "\"," + rest + "}";
}

// The brands share one decoder and differ in the model they report.
TEST(KlikAanKlikUit, Messages)
{
    // 0x2abcdef: 10 1010 1011 1100 1101 1110 1111, worked out by hand into
    // gap pairs and nibbles.
    EXPECT_EQ(kaku_code(0x2abcdef, 0, '1', 5), "{64}9999aa5a6a9aa666");
    const char *ON = R"("id":44813807,"unit":5,"group":0,"state":"ON")";
    const char *DIM = R"("id":19088743,"unit":3,"group":0,"state":"DIM","dim_level":)";
    std::string const on = kaku_code(0x2abcdef, 0, '1', 5);
    std::string const off = kaku_code(0x2abcdef, 0, '0', 5);
    struct brand {
        const r_decoder &decoder;
        const char *model;
    };
    for (const brand &b : {brand{newkaku, "KlikAanKlikUit-Switch"}, brand{proove, "Proove-Switch"},
                 brand{nexa, "Nexa-Switch"}, brand{intertechno, "Intertechno-Switch"}}) {
        SCOPED_TRACE(b.model);
        expect_decoder_cases(b.decoder, {
                {"on", on, 1, {record(b.model, ON)}},
                {"off, lowest address and unit", kaku_code(1, 0, '0', 0), 1,
                        {record(b.model, R"("id":1,"unit":0,"group":0,"state":"OFF")")}},
                {"group on, highest address and unit", kaku_code(0x3fffffe, 1, '1', 15), 1,
                        {record(b.model, R"("id":67108862,"unit":15,"group":1,"state":"ON")")}},
                {"dim level 0", kaku_code(0x1234567, 0, 'd', 3, 0), 1, {record(b.model, std::string(DIM) + "0")}},
                {"dim level 15", kaku_code(0x1234567, 0, 'd', 3, 15), 1, {record(b.model, std::string(DIM) + "15")}},
                // the start gap opens each repeat's row behind an empty one
                {"four repeats are one command", "/" + on + "//" + on + "//" + on + "//" + on, 1,
                        {record(b.model, ON)}},
                {"on and off in one package", on + "/" + off + "/" + on, 2,
                        {record(b.model, ON), record(b.model, R"("id":44813807,"unit":5,"group":0,"state":"OFF")")}},
                {"a good row after a broken one", "{64}ffffffffffffffff/" + on, 1, {record(b.model, ON)}},
        });
    }
}

TEST(KlikAanKlikUit, Rejections)
{
    std::string const on = kaku_gaps(0x2abcdef, 0, '1', 5);
    std::string const dim = kaku_gaps(0x1234567, 0, 'd', 3, 7);
    auto with_pair = [](std::string gaps, unsigned bit, const char *pair) {
        gaps.replace(2 * bit, 2, pair);
        return bit_code::code(gaps);
    };
    expect_decoder_cases(newkaku, {
            {"a pair of long gaps", with_pair(on, 10, "11"), DECODE_ABORT_EARLY, {}},
            {"the dim mark in a message without level", with_pair(on, 27, "00"), DECODE_ABORT_EARLY, {}},
            {"the dim mark in place of a unit bit", with_pair(dim, 28, "00"), DECODE_ABORT_EARLY, {}},
            {"a level without the dim mark", with_pair(dim, 27, "10"), DECODE_ABORT_EARLY, {}},
            {"address 0", kaku_code(0, 0, '0', 0), DECODE_FAIL_SANITY, {}},
            {"address of all 1s", kaku_code(0x3ffffff, 1, '1', 15), DECODE_FAIL_SANITY, {}},
            {"a bit missing", bit_code::code(on.substr(0, 62)), DECODE_ABORT_LENGTH, {}},
            {"a gap missing", bit_code::code(on.substr(0, 63)), DECODE_ABORT_LENGTH, {}},
            {"a gap too many", bit_code::code(on + "0"), DECODE_ABORT_LENGTH, {}},
            {"a bit too many", bit_code::code(on + "01"), DECODE_ABORT_LENGTH, {}},
            {"nothing", "", DECODE_ABORT_LENGTH, {}},
    });
}

} // namespace
