// CurrentCost decoder, driven through the decoder harness. Messages are
// Manchester coded behind the preamble of their generation here and the
// whole row inverted, as the transmitters send them.
#include <gtest/gtest.h>

#include <string>

#include "bit_rows.h"
#include "decoder_harness.h"

extern const r_decoder current_cost;

namespace {

// The EnviR preamble's last bit is the first half of the first data bit
// (always a 0 bit, the top of the type nibble); the TX data follow its 45
// preamble bits.
bit_row envir_bits(const byte_vector &d)
{
    bit_row row = bit_row{}.add({0x55, 0x55, 0x55, 0x55, 0xA4, 0x57});
    row.bits.pop_back();
    return row.add_manchester(d);
}

bit_row tx_bits(const byte_vector &d)
{
    return bit_row{}.add({0xCC, 0xCC, 0xCC, 0xCE, 0x91}).add(0x5D >> 3, 5).add_manchester(d);
}

std::string sent(bit_row row)
{
    return row.invert().code();
}

TEST(CurrentCost, MetersAndCounters)
{
    // readings 300 W, none (flag clear whatever follows), 32767 W
    const byte_vector meter = {0x0A, 0xBC, 0x81, 0x2C, 0x05, 0xFF, 0xFF, 0xFF};
    const byte_vector counter = {0x4A, 0xBC, 0x00, 0x03, 0x80, 0x00, 0x00, 0x01};
    const std::string powers = R"(,"power0_W":300,"power1_W":0,"power2_W":32767})";
    const std::string count = R"({"subtype":3,"id":2748,"power0":-2147483647})";
    auto with_model = [](const char *model, const std::string &rest) {
        return std::string(R"({"model":")") + model + R"(",)" + rest.substr(1);
    };

    // an EnviR preamble too close to the row's end after a good TX message
    bit_row tx_then_envir = tx_bits(meter).add(0, 6);
    bit_row tail = bit_row{}.add({0x55, 0x55, 0x55, 0x55, 0xA4, 0x57}).add(0, 100);
    tx_then_envir.bits.insert(tx_then_envir.bits.end(), tail.bits.begin(), tail.bits.end());

    bit_row led = bit_row{}.add(0x0F0F, 16);
    bit_row envir = envir_bits(meter);
    led.bits.insert(led.bits.end(), envir.bits.begin(), envir.bits.end());
    // 63 good pairs, then one with no transition
    bit_row cut = envir_bits(meter);
    cut.bits.resize(47 + 126);
    cut.add(0, 2);

    expect_decoder_cases(current_cost, {
            {"EnviR meter", sent(envir_bits(meter)), 1, {R"({"model":"CurrentCost-EnviR","id":2748)" + powers}},
            {"EnviR counter", sent(envir_bits(counter)), 1, {with_model("CurrentCost-EnviRCounter", count)}},
            {"TX meter", sent(tx_bits(meter)), 1, {R"({"model":"CurrentCost-TX","id":2748)" + powers}},
            {"TX counter", sent(tx_bits(counter)), 1, {with_model("CurrentCost-Counter", count)}},
            {"leading bits", sent(led), 1,
                    {R"({"model":"CurrentCost-EnviR","id":2748)" + powers}},
            {"EnviR preamble near the end: TX", sent(tx_then_envir), 1, {R"({"model":"CurrentCost-TX","id":2748)" + powers}},
            {"type 1", sent(envir_bits({0x1A, 0xBC, 0, 0, 0, 0, 0, 0})), DECODE_FAIL_OTHER, {}},
            {"type 3", sent(envir_bits({0x3A, 0xBC, 0, 0, 0, 0, 0, 0})), DECODE_FAIL_OTHER, {}},
            {"type 5", sent(envir_bits({0x5A, 0xBC, 0, 0, 0, 0, 0, 0})), DECODE_FAIL_OTHER, {}},
            {"no preamble", sent(bit_row{}.add(0, 48).add_manchester(meter)), DECODE_ABORT_EARLY, {}},
            {"63 bits of Manchester", sent(cut), DECODE_ABORT_EARLY, {}},
    });
}

} // namespace
