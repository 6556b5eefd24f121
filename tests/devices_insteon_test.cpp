// Insteon decoder, driven through the decoder harness. The rows were built
// by a separate encoder from packet bytes: the lead bits 11001, then for
// each byte the sync bits 11, its index and the byte Manchester coded least
// significant bit first, with both check rules computed there; the whole
// row is then inverted, as the slicer reads the tones the other way round.
#include <gtest/gtest.h>

#include <string>

#include "decoder_harness.h"

// Runs prepared standard and extended packets through the decoder and compares records, result
// codes and diagnostics. The valid rows STD and EXT serve as the baseline, and the failing rows
// are mostly copies of them with a few bits changed or cut. A first test covers packets and
// failures without logs, the second compares a full log at verbosity 1, and the third looks at
// chosen lines at verbosity 2. Because the rows are inverted Manchester code, changing a byte
// means editing pairs of bits and the check byte with them.
extern const r_decoder insteon;

namespace {

// Flags 2f (ACK, hops 3 of 3), to 332211, from ccbbaa, command 11 ff,
// check dc; four lead bits before the packet.
const char *STD = "{289}f315555328d54aca93532b28b552d294d33330cd535312d2d2d0ad4aca95355550d32d4d0";
// The bits of STD followed by 40 ones. The decoder has to notice by itself where the packet ends.
const char *STD_NOISE = "{329}f315555328d54aca93532b28b552d294d33330cd535312d2d2d0ad4aca95355550d32d4d7fffffffff8";
// Addresses are sent lowest byte first, so 112233 in the payload becomes 332211 in the record.
// Flags 2f split into type 001, extended bit 0, hops left 11 and hops max 11.
const char *STD_JSON =
        R"({"model":"Insteon","from_id":"CCBBAA","to_id":"332211","msg_type":1,"msg_str":"ACK of Direct Message","extended":0,"hopsmax":3,"hopsleft":3,"formatted":"2F : 332211 : CCBBAA : 11 FF  DC","mic":"CRC","payload":"2F112233AABBCC11FFDC","cmd_dat":[17,255]})";
// Flags 1f (extended, direct), to 030201, from 060504, command 2e 00, user
// data 01..0d, check 77 (the negated sum of bytes 7 to 21).
const char *EXT =
        "{653}f3155554a8d54aaa93532aa8b552aa94d2caa8cd4caa92d34aa8ad35329532aaa8d34aaa93332aa8b352aa94b2caa8cb4caa92b34aa8ab54aa954ab2a8d4cb2a934b32a8b4d32a94cad2a8cccd2a92cd4d48";
// The command and data bytes 2e, 00 and 01 to 0d sum to 0x89, and the negated low byte is the
// check 77. cmd_dat holds those bytes without the check.
const char *EXT_JSON =
        R"({"model":"Insteon","from_id":"060504","to_id":"030201","msg_type":0,"msg_str":"Direct Message","extended":1,"hopsmax":3,"hopsleft":3,"formatted":"1F : 030201 : 060504 : 2E 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D  77","mic":"CRC","payload":"1F0102030405062E000102030405060708090A0B0C0D77","cmd_dat":[46,0,1,2,3,4,5,6,7,8,9,10,11,12,13]})";

TEST(Insteon, Packets)
{
    // Each byte takes 28 bits: 2 sync, 10 for the index and 16 for the data. A standard row is
    // thus 4 + 5 + 10 * 28 = 289 bits and an extended one with 23 bytes 653. Two more bytes make
    // 709; they show up in payload but not in formatted or cmd_dat. Two packets in one row give
    // two records, yet the result is 1. When no packet decodes, the result of a later row replaces
    // that of an earlier one, as the 10-bit row after the bad packet shows.
    expect_decoder_cases(insteon, {
            {"standard", STD, 1, {STD_JSON}},
            {"standard followed by noise", STD_NOISE, 1, {STD_JSON}},
            {"extended", EXT, 1, {EXT_JSON}},
            // 55 66 after the check byte are collected into the packet text
            {"extended with two more bytes",
                    "{709}f3155554a8d54aaa93532aa8b552aa94d2caa8cd4caa92d34aa8ad35329532aaa8d34aaa93332aa8b352aa94b2caa8cb4caa92b34aa8ab54aa954ab2a8d4cb2a934b32a8b4d32a94cad2a8cccd2a92cd4d48accccc952b4b48",
                    1,
                    {R"({"model":"Insteon","from_id":"060504","to_id":"030201","msg_type":0,"msg_str":"Direct Message","extended":1,"hopsmax":3,"hopsleft":3,"formatted":"1F : 030201 : 060504 : 2E 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D  77","mic":"CRC","payload":"1F0102030405062E000102030405060708090A0B0C0D775566","cmd_dat":[46,0,1,2,3,4,5,6,7,8,9,10,11,12,13]})"}},
            {"two packets in one row",
                    "{958}f315555328d54aca93532b28b552d294d33330cd535312d2d2d0ad4aca95355550d32d4d7ffff98aaaaa546aa55549a995545aa9554a69655466a6554969a554569a994a99555469a5554999955459a9554a59655465a6554959a55455aa554aa559546a659549a599545a69954a6569546666954966a6a4",
                    1, {STD_JSON, EXT_JSON}},
            {"a packet in a later row", std::string("{300}0") + STD, 1, {STD_JSON}},
            {"extended with 22 bytes",
                    "{655}f3155554a8d54aaa93532aa8b552aa94d2caa8cd4caa92d34aa8ad35329532aaa8d34aaa93332aa8b352aa94b2caa8cb4caa92b34aa8ab54aa954ab2a8d4cb2a934b32a8b4d32a94cad2a8cccd2afffffffe",
                    DECODE_FAIL_OTHER, {}},
            {"check byte off by one", "{289}f315555328d54aca93532b28b552d294d33330cd535312d2d2d0ad4aca95355550d34d4d0",
                    DECODE_FAIL_MIC, {}},
            {"index bits broken after four ones: index 15", "{289}f3155d5328d54aca93532b28b552d294d33330cd535312d2d2d0ad4aca95355550d32d4d0",
                    DECODE_ABORT_EARLY, {}},
            {"indexes not counting down", "{289}f315555328d54aca8d532b28b552d294d33330cd535312d2d2d0ad4aca95355550d32d4d0",
                    DECODE_ABORT_EARLY, {}},
            {"sync bits of the second slot", "{289}f31555532cd54aca93532b28b552d294d33330cd535312d2d2d0ad4aca95355550d32d4d0",
                    DECODE_FAIL_SANITY, {}},
            {"281 bits", "{281}f315555328d54aca93532b28b552d294d33330cd535312d2d2d0ad4aca95355550d32d0",
                    DECODE_ABORT_LENGTH, {}},
            {"a short row after a bad packet", std::string("{289}f315555328d54aca93532b28b552d294d33330cd535312d2d2d0ad4aca95355550d34d4d0") + "{10}0",
                    DECODE_ABORT_LENGTH, {}},
            {"no preamble", "{300}0", DECODE_FAIL_OTHER, {}},
            {"no rows", "", DECODE_FAIL_OTHER, {}},
    });
}

TEST(Insteon, DiagnosticsAtVerbosity1)
{
    // The columns are index, byte, position after the slot, bits decoded and a running count; the
    // position grows by 28 because the two sync bits are not among the 26. The logged codes have
    // the inversion undone, so 01 stands for 1 and 10 for 0: 955a9a8 starts with 10 01 01 01 01,
    // which is index 30 lowest bit first, and goes on with 11. After the check byte only 4 bits of
    // a further slot decode, which ends the packet.
    expect_decoder_cases(insteon, {
            {"standard followed by noise", STD_NOISE, 1, {STD_JSON},
                    {R"j({"src":"insteon_callback","lvl":5,"msg":"parse_insteon_pkt at: row / search_index : 0, 4 (329)"})j",
                            R"({"src":"parse_insteon_pkt","lvl":5,"msg":"start_pos 4 row_length 329 =  325"})",
                            R"({"src":"parse_insteon_pkt","lvl":5,"msg":"pkt_i pkt_d next length count"})",
                            R"({"src":"parse_insteon_pkt","lvl":5,"msg":"30 11 065 26  1","codes":"{26}955a9a8"})",
                            R"({"src":"parse_insteon_pkt","lvl":5,"msg":"29 22 093 26  2","codes":"{26}6566a68"})",
                            R"({"src":"parse_insteon_pkt","lvl":5,"msg":"28 33 121 26  3","codes":"{26}a556968"})",
                            R"({"src":"parse_insteon_pkt","lvl":5,"msg":"27 AA 149 26  4","codes":"{26}5966664"})",
                            R"({"src":"parse_insteon_pkt","lvl":5,"msg":"26 BB 177 26  5","codes":"{26}9956564"})",
                            R"({"src":"parse_insteon_pkt","lvl":5,"msg":"25 CC 205 26  6","codes":"{26}6969694"})",
                            R"({"src":"parse_insteon_pkt","lvl":5,"msg":"24 11 233 26  7","codes":"{26}a95a9a8"})",
                            R"({"src":"parse_insteon_pkt","lvl":5,"msg":"23 FF 261 26  8","codes":"{26}5655554"})",
                            R"({"src":"parse_insteon_pkt","lvl":5,"msg":"22 DC 289 26  9","codes":"{26}9669594"})",
                            R"({"src":"parse_insteon_pkt","lvl":5,"msg":"stop 4 != 26"})"}},
    }, 1);
}

TEST(Insteon, FailuresAtVerbosity2)
{
    // The check byte in this row is dd, while the packet bytes call for dc; the last log line
    // names the received value first.
    auto run = decoder_run_code(insteon,
            "{289}f315555328d54aca93532b28b552d294d33330cd535312d2d2d0ad4aca95355550d34d4d0", 2);
    EXPECT_EQ(run.result, DECODE_FAIL_MIC);
    // front and back are undefined on an empty vector, so the test has to stop here if nothing was
    // logged.
    ASSERT_FALSE(run.logs.empty());
    EXPECT_EQ(run.logs.front(), R"({"src":"insteon_callback","lvl":6,"msg":"new buffer 1 rows"})");
    EXPECT_EQ(run.logs.back(), R"({"src":"parse_insteon_pkt","lvl":6,"msg":"fail: bad CRC DD != DC "})");

    // 22 slots end at bit 625 and the remaining 30 bits are no valid slot, so the extended packet
    // lacks its check byte.
    run = decoder_run_code(insteon,
            "{655}f3155554a8d54aaa93532aa8b552aa94d2caa8cd4caa92d34aa8ad35329532aaa8d34aaa93332aa8b352aa94b2caa8cb4caa92b34aa8ab54aa954ab2a8d4cb2a934b32a8b4d32a94cad2a8cccd2afffffffe",
            2);
    EXPECT_EQ(run.result, DECODE_FAIL_OTHER);
    ASSERT_FALSE(run.logs.empty());
    EXPECT_EQ(run.logs.back(), R"({"src":"parse_insteon_pkt","lvl":6,"msg":"fail: short packet 22 < 9"})");

    run = decoder_run_code(insteon, "{300}0", 2);
    // Here the whole log is compared, so any further line would fail the test. The parentheses
    // around the vector keep the commas inside its braces from being taken as separators of macro
    // arguments.
    EXPECT_EQ(run.logs, (std::vector<std::string>{R"({"src":"insteon_callback","lvl":6,"msg":"new buffer 1 rows"})",
            R"({"src":"insteon_callback","lvl":6,"msg":"insteon_preamble not found 0 300 300"})"}));
}

} // namespace
