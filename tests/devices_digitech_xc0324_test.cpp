// Digitech XC-0324, driven through the decoder harness. The rows were
// assembled bit by bit from the message layout: the 0x5f sync, the id, the
// temperature (0.1 C above -40 C) written out least significant bit first,
// the unknown nibble and byte, and the XOR of the five bytes worked out from
// the bit string; three copies per row with two 0 bits between them.
#include <gtest/gtest.h>

#include "decoder_harness.h"

extern const r_decoder digitech_xc0324;

namespace {

const char *JSON_21_3 = R"({"model":"Digitech-XC0324","id":18,"temperature_C":21.3,"mic":"CHECKSUM"})";

TEST(DigitechXc0324, Messages)
{
    expect_decoder_cases(digitech_xc0324, {
            {"21.3 C", "{148}5f12a640802b17c4a990200ac5f12a640802b", 1, {JSON_21_3}},
            {"-40.0 C", "{148}5fc70000801817f1c000200605fc700008018", 1,
                    {R"({"model":"Digitech-XC0324","id":199,"temperature_C":-40,"mic":"CHECKSUM"})"}},
            {"all twelve temperature bits set", "{148}5f01fff080d117c07ffc203445f01fff080d1", 1,
                    {R"({"model":"Digitech-XC0324","id":1,"temperature_C":369.5,"mic":"CHECKSUM"})"}},
            {"-0.1 C, unknown nibble set", "{148}5ffff18f805e17fffc63e01785ffff18f805e", 1,
                    {R"({"model":"Digitech-XC0324","id":255,"temperature_C":-0.1,"mic":"CHECKSUM"})"}},
            {"first copy damaged", "{148}5f12a640802a17c4a990200ac5f12a640802b", 1, {JSON_21_3}},
            {"one copy per row", "{48}5f12a640802b{48}5f12a640802b", 1, {JSON_21_3}},
            {"one good copy", "{148}5f12a640802a17c4a990200ac5f12a640802a", DECODE_FAIL_MIC, {}},
            {"one copy alone", "{48}5f12a640802b", DECODE_FAIL_MIC, {}},
            {"good copies that disagree", "{148}5f12a640802b17c4e990200a85f14a640802d", DECODE_FAIL_MIC, {}},
            {"no sync", "{148}5e12a640802b1784a990200ac5e12a640802b", DECODE_ABORT_EARLY, {}},
            {"too short", "{47}5f12a640802a", DECODE_ABORT_LENGTH, {}},
    });
}

} // namespace
