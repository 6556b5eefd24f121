// Somfy RTS decoder, driven through the decoder harness. The rows were built
// by a separate encoder: the frame bytes with their nibble checksum,
// chained by XOR, Manchester coded (1 as 01, 0 as 10) behind the sync
// patterns of a first frame or a repeat.
#include <gtest/gtest.h>

#include <string>

#include "decoder_harness.h"

extern const r_decoder somfy_rts;

namespace {

// key a7, "Up", counter 0x1234, address 0x123456
const char *FIRST = "{137}f0f0ff334ab532b4b4b32caab2ad2aacac8";
const char *UP_FIRST_JSON =
        R"j({"model":"Somfy-RTS","id":1193046,"control":"Up (2)","counter":4660,"retransmission":0,"mic":"CHECKSUM"})j";
const char *UP_REPEAT_JSON =
        R"j({"model":"Somfy-RTS","id":1193046,"control":"Up (2)","counter":4660,"retransmission":1,"mic":"CHECKSUM"})j";
const char *BAD_SUM = "{137}f0f0ff334ab53334b5332d2ab32d2b2cad0";

TEST(SomfyRts, Frames)
{
    expect_decoder_cases(somfy_rts, {
            {"first frame", FIRST, 1, {UP_FIRST_JSON}},
            {"repeat with five sync periods", "{173}aaaf0f0f0f0f0ff334ab532b4b4b32caab2ad2aacac8", 1, {UP_REPEAT_JSON}},
            {"repeat whose software sync lost a bit", "{172}aaaf0f0f0f0f0fe66956a656969665955655a555959", 1,
                    {UP_REPEAT_JSON}},
            // key 35, control code 15, counter 1, address 0xabcdef
            {"control code 15 reads the key's low nibble", "{137}f0f0ff52ccad2d2d2d2d2cd3532b2acd4d0", 1,
                    {R"j({"model":"Somfy-RTS","id":11259375,"control":"Stop (5)","counter":1,"retransmission":0,"mic":"CHECKSUM"})j"}},
            {"checksum", BAD_SUM, DECODE_FAIL_MIC, {}},
            {"only the first usable row counts", std::string(BAD_SUM) + FIRST, DECODE_FAIL_MIC, {}},
            {"short rows are skipped", std::string("{130}0/") + FIRST, 1, {UP_FIRST_JSON}},
            {"170 bits is a first frame", "{170}8000000078787f99a55a995a5a59965559569556564", 1, {UP_FIRST_JSON}},
            {"171 bits is a repeat", "{171}f0f0f0f0f0ff334ab532b4b4b32caab2ad2aacac800", 1, {UP_REPEAT_JSON}},
            {"171 bits with a first frame's sync", "{171}800000003c3c3fccd2ad4cad2d2ccb2aacab4aab2b2", DECODE_ABORT_EARLY, {}},
            {"Manchester breaks at bit 40", "{137}f0f0ff334ab532b4b4b32caab28d2aacac8", DECODE_ABORT_LENGTH, {}},
            {"no frame", "{150}0", DECODE_ABORT_EARLY, {}},
            {"no rows", "", DECODE_ABORT_EARLY, {}},
    });
}

TEST(SomfyRts, SeedLogAtVerbosity2)
{
    expect_decoder_cases(somfy_rts, {
            {"first frame", FIRST, 1, {UP_FIRST_JSON},
                    {R"({"src":"somfy_rts_decode","lvl":6,"msg":"seed=0xa7, chksum=0xc"})"}},
    }, 2);
}

} // namespace
