// Acurite decoders, driven through the decoder harness with hand-built test
// codes. Sums, parity bits, CRCs and digests were computed apart from the
// decoders, from the message layouts. The pulse-width decoders invert what
// the slicer hands them, so their codes are the complement of the message
// bytes quoted in the comments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder_harness.h"

// Feeds bit rows, written as hex after a bit length in braces, to eight Acurite decoders and
// states for each case the return value, the JSON records and the log lines expected. A positive
// result is a message count, a failure is a DECODE_ code. Many cases spoil one check and keep the
// others right, so the result points to one step of the decoder. The last argument of
// expect_decoder_cases is the verbosity; calls that leave it out list no logs. A changed row needs
// its sum, parity or CRC worked out again.
extern const r_decoder acurite_rain_896;
extern const r_decoder acurite_th;
extern const r_decoder acurite_txr;
extern const r_decoder acurite_986;
extern const r_decoder acurite_606;
extern const r_decoder acurite_00275rm;
extern const r_decoder acurite_590tx;
extern const r_decoder acurite_01185m;

namespace {

// Tower sensor on channel A, id 0x1234, battery good, 45 %, 21.5 C:
// d2 34 44 2d 09 3f bf.
const char *TOWER = "{56}2dcbbbd2f6c040";
// Bit 7 of a data byte is parity and is masked off, so 09 3f gives 9 * 128 + 63 = 1215, and (1215
// - 1000) / 10 = 21.5 C. The id drops the two channel bits of d2, which leaves 0x1234 = 4660. The
// first six bytes add up to 0x1bf, and the low byte bf is the sum sent.
const char *TOWER_JSON =
        R"({"model":"Acurite-Tower","id":4660,"channel":"A","battery_ok":1,"temperature_C":21.5,"humidity":45,"mic":"CHECKSUM"})";

// The top two bits of the first byte pick the channel: 11 is A, 10 is B, 00 is C, and 01 is
// refused even when sum and parity hold. In the third byte the low six bits are the type, 0x04 for
// the tower and 0x01 for the leak sensor, and bit 6 means battery good: 44 is good, 84 is low. Bit
// 4 of the leak sensor's fourth byte is the leak, so 90 is wet and 00 is dry.
TEST(AcuriteTxr, TowerAndLeak)
{
    // The lower temperature limit is inclusive: 84 d8 gives 4 * 128 + 88 = 600, or -40.0 C, and
    // passes, while 84 d7 gives 599, or -40.1 C, and fails. In the parity case 2d becomes ad, an
    // odd number of ones, and the sum moves from bf to 3f with it, so parity alone can fail. The
    // six-byte tower ends in 80, the right sum of its first five bytes, so the length alone is
    // wrong.
    expect_decoder_cases(acurite_txr, {
            {"tower", TOWER, 1, {TOWER_JSON}},
            {"each repeat is a message", repeat_code(TOWER, 3), 3, {TOWER_JSON, TOWER_JSON, TOWER_JSON}},
            // 8a bc 84 b2 84 d8 a6 with the temperature at the -40 C limit
            {"tower at -40.0 C, channel C", "{56}f5437bff7b2759", 1,
                    {R"({"model":"Acurite-Tower","id":2748,"channel":"C","battery_ok":0,"temperature_C":-40,"humidity":0,"mic":"CHECKSUM"})"}},
            // 52 34 ...: channel bits 01, sum and parity right
            {"channel E", "{56}adcbbbd2f6c0c0", DECODE_FAIL_SANITY, {},
                    {R"({"src":"acurite_txr_check","lvl":5,"msg":"bad channel Ch E, msg type 0x04, msg len 7"})"}},
            {"sum off by one", "{56}2dcbbbd2f6c041", DECODE_FAIL_MIC, {},
                    {R"({"src":"acurite_txr_check","lvl":5,"msg":"bad checksum","codes":"{56}d234442d093fbe"})"}},
            // the parity bit of b3 flipped and the sum made right again
            {"parity", "{56}2dcbbb52f6c0c0", DECODE_FAIL_MIC, {},
                    {R"({"src":"acurite_txr_check","lvl":5,"msg":"bad parity","codes":"{56}d23444ad093f3f"})"}},
            {"humidity 101", "{56}2dcbbb9af6c008", DECODE_FAIL_SANITY, {},
                    {R"({"src":"acurite_tower_decode","lvl":5,"msg":"0x1234 Ch A : Impossible humidity: 101 %rH"})"}},
            {"70.1 C", "{56}75437b4d725a51", DECODE_FAIL_SANITY, {},
                    {R"({"src":"acurite_tower_decode","lvl":5,"msg":"0x0ABC Ch B : Impossible temperature: 70.10 C"})"}},
            {"-40.1 C", "{56}75437b4d7b2828", DECODE_FAIL_SANITY, {},
                    {R"({"src":"acurite_tower_decode","lvl":5,"msg":"0x0ABC Ch B : Impossible temperature: -40.10 C"})"}},
            {"tower type in 6 bytes", "{48}2dcbbbd2f67f", DECODE_ABORT_LENGTH, {},
                    {R"({"src":"acurite_txr_check","lvl":5,"msg":"wrong length for msg type","codes":"{48}d234442d0980"})"}},
            // 83 21 41 90 00 00 75
            {"leak", "{56}7cdebe6fffff8a", 1,
                    {R"({"model":"Acurite-Leak","id":801,"channel":"B","battery_ok":1,"leak_detected":1,"mic":"CHECKSUM"})"}},
            {"dry", "{56}fcde7effffff5a", 1,
                    {R"({"model":"Acurite-Leak","id":801,"channel":"C","battery_ok":0,"leak_detected":0,"mic":"CHECKSUM"})"}},
    }, 1);
}

TEST(AcuriteTxr, RowsThatAreNoMessage)
{
    // Seven zero bytes would satisfy a plain sum, since 0 equals 0, yet they are turned away
    // without a log. 00 00 00 12 00 00 12 also sums correctly, but its last byte is not zero, so
    // it gets as far as the type check and fails there as type 0x00. In the type 0x02 case 42
    // still has two ones and the sum drops from bf to bd, which leaves the type as the only fault.
    // A bad row keeps its log line but does not lower the count of a later good row.
    expect_decoder_cases(acurite_txr, {
            {"47 bits", "{47}2dcbbbd2f6c0", DECODE_FAIL_OTHER, {}},
            {"88 bits", "{88}2dcbbbd2f6c040ffffffff", DECODE_ABORT_LENGTH, {}},
            {"zero start and end", "{56}ffffffffffffff", DECODE_FAIL_OTHER, {}},
            {"zero start, data at the end", "{56}ffffffedffffed", DECODE_FAIL_SANITY, {},
                    {R"({"src":"acurite_txr_callback","lvl":5,"msg":"Unknown message type","codes":"{56}00000012000012"})"}},
            {"type 0x02", "{56}2dcbbdd2f6c042", DECODE_FAIL_SANITY, {},
                    {R"({"src":"acurite_txr_callback","lvl":5,"msg":"Unknown message type","codes":"{56}d234422d093fbd"})"}},
            {"a good row after a bad one", std::string("{56}2dcbbbd2f6c041") + TOWER, 1, {TOWER_JSON},
                    {R"({"src":"acurite_txr_check","lvl":5,"msg":"bad checksum","codes":"{56}d234442d093fbe"})"}},
            {"a stray bit after the message", "{57}2dcbbbd2f6c0400", 1, {TOWER_JSON}},
    }, 1);
}

TEST(AcuriteTxr, RowLogsAtVerbosity2)
{
    // Level 6 lines need verbosity 2: the 88-bit row here is the one that RowsThatAreNoMessage
    // rejects silently at verbosity 1. The logged codes are the inverted bytes, d2 where the row
    // holds 2d, so the inversion comes before the logging. For the tower the order matters too,
    // with the row line first and the stats line, which knows the outcome, after it.
    expect_decoder_cases(acurite_txr, {
            {"tower", TOWER, 1, {TOWER_JSON},
                    {R"({"src":"acurite_txr_callback","lvl":6,"msg":"row 0 bits 56, bytes 7, extra bits 0, msg type 0x04","codes":"{56}d234442d093fbf"})",
                            R"({"src":"acurite_txr_callback","lvl":6,"msg":"stats: row 0, msg type 0x04, bytes 7, decoded 1, error 0"})"}},
            {"88 bits", "{88}2dcbbbd2f6c040ffffffff", DECODE_ABORT_LENGTH, {},
                    {R"({"src":"acurite_txr_callback","lvl":6,"msg":"Skipping wrong len row 0 bits 88, bytes 11","codes":"{88}d234442d093fbf00000000"})"}},
    }, 2);
}

// The Fahrenheit types here use an offset of 1480 where the tower uses 1000. For the 6045M, d1 1d
// gives 17 * 128 + 29 = 2205, and (2205 - 1480) / 10 = 72.5 F; bit 6 of d1 is the active flag, so
// it must be masked off first. The strike count crosses a byte boundary: 2b supplies 43 * 2 = 86
// and bit 6 of ee adds 1, making 87. The low five bits of ee are the distance code 14.
TEST(AcuriteTxr, Lightning6045AndFridge515)
{
    // The 6045M cut to eight bytes ends in ee, while its first seven add up to ca, and still the
    // length is what gets reported: length is checked before the sum. Type 0x09 is the freezer
    // (suffix F) and 0x08 the fridge (suffix R). For the 515, 8e 35 gives 14 * 128 + 53 = 1845, or
    // 36.5 F, and 17 f5 gives 3061, or 158.1 F, which is refused although its sum is right.
    expect_decoder_cases(acurite_txr, {
            // aa 5c 6f 3c d1 1d 2b ee b8: 60 %, 72.5 F, 87 strikes, distance code 14,
            // active mode and RFI flags set
            {"6045M", "{72}55a390c32ee2d41147", 1,
                    {R"({"model":"Acurite-6045M","id":10844,"channel":"B","battery_ok":1,"temperature_F":72.5,"humidity":60,"strike_count":87,"storm_dist":14,"active":1,"rfi":1,"exception":0,"raw_msg":"aa5c6f3cd11d2beeb8"})"}},
            {"6045M humidity 127", "{72}55a390002ee2d41184", DECODE_FAIL_SANITY, {},
                    {R"({"src":"acurite_6045_decode","lvl":5,"msg":"6045m 0x2A5C Ch B : invalid humidity: 127 %rH"})"}},
            {"6045M in 8 bytes", "{64}55a390c32ee2d411", DECODE_ABORT_LENGTH, {},
                    {R"({"src":"acurite_txr_check","lvl":5,"msg":"wrong length for msg type","codes":"{64}aa5c6f3cd11d2bee"})"}},
            // c1 02 c9 8e 35 4f
            {"515 freezer on channel A", "{48}3efd3671cab0", 1,
                    {R"({"model":"Acurite-515","id":258,"channel":"AF","battery_ok":1,"temperature_F":36.5,"mic":"CHECKSUM"})"}},
            {"515 fridge on channel B", "{48}7efd777469d3", 1,
                    {R"({"model":"Acurite-515","id":258,"channel":"BR","battery_ok":0,"temperature_F":-5,"mic":"CHECKSUM"})"}},
            {"515 at 158.1 F", "{48}7efd77e80ae8", DECODE_FAIL_SANITY, {},
                    {R"({"src":"acurite_515_decode","lvl":5,"msg":"515 0x0102 Ch BR, invalid temperature: 158.1 F"})"}},
    }, 1);
}

// Wind code 0 means calm and reports 0; other codes follow 0.8278 * code + 1.0 km/h, so code 1
// gives 1.8278 and code 20 gives 17.556. Without the special case for 0, calm air would read as 1
// km/h. The vane code is looked up and not multiplied: code 6 is 0 degrees and code 0 is 315. Rain
// 09 d2 is 9 * 128 + 82 = 1234 hundredths of an inch.
TEST(AcuriteTxr, WeatherStations)
{
    // The 5n1 temperature takes the low four bits of one byte and seven of the next, with offset
    // 400: 48 bb gives 8 * 128 + 59 = 1083, or 68.3 F. The 3n1 uses offset 1480: 8f 73 gives 15 *
    // 128 + 115 = 2035, or 55.5 F. The 3n1 does its own length and sum checks, which is why its
    // failures are logged under other function names than the tower's. The 899 reports channel
    // bits 10 as the number 2, and 100 counts become 1.00 in = 25.4 mm.
    expect_decoder_cases(acurite_txr, {
            // ea bc 71 00 06 09 d2 f8: wind code 0, vane code 6, 12.34 in
            {"5n1 wind and rain, calm", "{64}15438efff9f62d07", 1,
                    {R"({"model":"Acurite-5n1","message_type":49,"id":2748,"channel":"A","sequence_num":2,"battery_ok":1,"wind_avg_km_h":0,"wind_dir_deg":0,"rain_in":12.34,"mic":"CHECKSUM"})"}},
            // wind code 1, vane code 0
            {"5n1 slowest wind", "{64}15438eff6fffff58", 1,
                    {R"({"model":"Acurite-5n1","message_type":49,"id":2748,"channel":"A","sequence_num":2,"battery_ok":1,"wind_avg_km_h":1.8278,"wind_dir_deg":315.0,"rain_in":0,"mic":"CHECKSUM"})"}},
            // 11 23 78 82 48 bb b7 e8: wind code 20, 68.3 F, 55 %
            {"5n1 wind and temperature", "{64}eedc877db7444817", 1,
                    {R"({"model":"Acurite-5n1","message_type":56,"id":291,"channel":"C","sequence_num":1,"battery_ok":1,"wind_avg_km_h":17.556,"temperature_F":68.3,"humidity":55,"mic":"CHECKSUM"})"}},
            {"5n1 at 158.2 F", "{64}eedc877d3041488d", DECODE_FAIL_SANITY, {},
                    {R"({"src":"acurite_5n1_decode","lvl":5,"msg":"5n1 0x0123 Ch C, invalid temperature: 158.2 F"})"}},
            // df 22 60 cd 8f 73 8c bc: no parity bits, so bit 7 is ignored
            // data; 77 %, 55.5 F, 12 mi/h
            {"3n1", "{64}20dd9f32708c7343", 1,
                    {R"({"model":"Acurite-3n1","message_type":32,"id":7970,"channel":"A","sequence_num":1,"battery_ok":1,"wind_avg_mi_h":12.0,"temperature_F":55.5,"humidity":77,"mic":"CHECKSUM"})"}},
            {"3n1 sum", "{64}20dd9fb2f08cf3d3", DECODE_FAIL_MIC, {},
                    {R"({"src":"acurite_3n1_decode","lvl":5,"msg":"bad checksum","codes":"{64}df22604d0f730c2c"})"}},
            {"3n1 in 7 bytes", "{56}20dd9fb2f08cf3", DECODE_ABORT_LENGTH, {},
                    {R"({"src":"acurite_txr_callback","lvl":5,"msg":"3n1 wrong length","codes":"{56}df22604d0f730c"})"}},
            // 85 55 f0 00 00 00 e4 ae: 100 counts of 0.01 in
            {"899 rain gauge, channel as a number", "{64}7aaa0fffffff1b51", 1,
                    {R"({"model":"Acurite-Rain899","id":1365,"channel":2,"battery_ok":1,"rain_mm":25.4,"mic":"CHECKSUM"})"}},
    }, 1);
}

// The id has only ten bits, c6 f5 giving 0x2f5 = 757, because two bits of c6 are the sequence
// number. Wind speed borrows bit 6 of the fifth byte as its lowest bit: 03 and 48 give 3 * 2 + 1 =
// 7. Types 5, 6 and 7 share this head and differ in what follows; type 37 is type 5 with two
// lightning bytes added, hence ten bytes in place of eight.
TEST(AcuriteTxr, Atlas)
{
    // Direction and rain share a byte: 88 3a gives 8 * 32 + 14 = 270 degrees, and the two low bits
    // of 3a with a3 give 2 * 128 + 35 = 291, or 2.91 in. Light 27 88 is 39 * 128 + 8 = 5000,
    // reported times ten, whereas the rejection log quotes the unscaled code 12001. Strikes 4b a9
    // are 75 * 4 + 1 = 301. In the fault case e8 carries 2 in bits 4 and 5; this is reported as
    // the exception, and the record is kept.
    expect_decoder_cases(acurite_txr, {
            // c6 f5 c5 03 48 50 2b 46: 7 mi/h, 70.4 F, 43 %
            {"temperature and humidity", "{64}390a3afcb7afd4b9", 1,
                    {R"({"model":"Acurite-Atlas","id":757,"channel":"A","sequence_num":1,"battery_ok":1,"message_type":5,"wind_avg_mi_h":7.0,"temperature_F":70.4,"humidity":43,"exception":0,"raw_msg":"c6f5c50348502b46"})"}},
            {"fault flag and humidity 0", "{64}390a3afc17afff44", 1,
                    {R"({"model":"Acurite-Atlas","id":757,"channel":"A","sequence_num":1,"battery_ok":1,"message_type":5,"wind_avg_mi_h":7.0,"temperature_F":70.4,"humidity":0,"exception":2,"raw_msg":"c6f5c503e85000bb"})"}},
            {"201 mi/h", "{64}390a3a1bb7afd4d8", DECODE_FAIL_SANITY, {},
                    {R"({"src":"acurite_atlas_decode","lvl":5,"msg":"Atlas 0x02F5 Ch A, invalid wind spped: 201.0 MPH"})"}},
            // 82 f5 06 06 88 3a a3 e8: 12 mi/h from 270 degrees, 2.91 in
            {"wind direction and rain", "{64}7d0af9f977c55c17", 1,
                    {R"({"model":"Acurite-Atlas","id":757,"channel":"B","sequence_num":0,"battery_ok":0,"message_type":6,"wind_avg_mi_h":12.0,"wind_dir_deg":270.0,"rain_in":2.91,"exception":0,"raw_msg":"82f50606883aa3e8"})"}},
            {"361 degrees", "{64}7d0af9f974595ca8", DECODE_FAIL_SANITY, {},
                    {R"({"src":"acurite_atlas_decode","lvl":5,"msg":"Atlas 0x02F5 Ch B, invalid wind direction: 361.0F"})"}},
            // 0c 01 47 00 06 27 88 09: UV 6, 5000 x 10 lux
            {"UV and light", "{64}f3feb8fff9d877f6", 1,
                    {R"({"model":"Acurite-Atlas","id":1,"channel":"C","sequence_num":3,"battery_ok":1,"message_type":7,"wind_avg_mi_h":0,"uv":6,"lux":50000,"exception":0,"raw_msg":"0c01470006278809"})"}},
            {"lux code 12001", "{64}f3feb8fff9221ee7", DECODE_FAIL_SANITY, {},
                    {R"({"src":"acurite_atlas_decode","lvl":5,"msg":"Atlas 0x0001 Ch C, invalid lux 12001"})"}},
            // c6 f5 65 ... 4b a9 da: 301 strikes, 9 km away
            {"with lightning", "{80}390a9afcb7afd4b45625", 1,
                    {R"({"model":"Acurite-Atlas","id":757,"channel":"A","sequence_num":1,"battery_ok":1,"message_type":37,"wind_avg_mi_h":7.0,"temperature_F":70.4,"humidity":43,"strike_count":301,"strike_distance":9,"exception":0,"raw_msg":"c6f5650348502b4ba9da"})"}},
            {"lightning type in 8 bytes", "{64}390a9afcb7afd419", DECODE_ABORT_LENGTH, {},
                    {R"({"src":"acurite_txr_check","lvl":5,"msg":"wrong length for msg type","codes":"{64}c6f5650348502be6"})"}},
    }, 1);
}

TEST(AcuriteRain896, Messages)
{
    // The row is not inverted, and a tip counts 0.5 mm, so 0x0123 = 291 gives 145.5 mm. No sum or
    // CRC is reported for this message, so the plausibility checks carry the load: a zero id or
    // non-zero bytes after the counter end the decoding. A short row 0 is final even when row 1
    // holds a good message.
    expect_decoder_cases(acurite_rain_896, {
            {"291 tips", "{24}3c0123", 1, {R"({"model":"Acurite-Rain","id":60,"rain_mm":145.5})"}},
            {"zero bytes after the counter", "{40}3c01230000", 1, {R"({"model":"Acurite-Rain","id":60,"rain_mm":145.5})"}},
            {"16 bits", "{16}3c01", DECODE_ABORT_LENGTH, {}},
            {"data after the counter", "{40}3c01230100", DECODE_ABORT_EARLY, {}},
            {"id 0", "{24}000123", DECODE_ABORT_EARLY, {}},
            {"only row 0 counts", "{8}3c/{24}3c0123", DECODE_ABORT_LENGTH, {}},
    });
}

// The temperature is a signed 12-bit value in tenths: 0ea is 234, or 23.4 C, and fcb is -53, or
// -5.3 C. The nibble before it is the status, and its top bit set means battery low, as in 8f.
TEST(Acurite609txc, Messages)
{
    const char *row = "{40}5a20ea3094";
    const char *json =
            R"({"model":"Acurite-609TXC","id":90,"battery_ok":1,"temperature_C":23.4,"humidity":48,"status":2,"mic":"CHECKSUM"})";
    // When no row is good, the last failing row decides the result, which the two mixed cases show
    // by swapping the order of a 39-bit row and a bad sum. An impossible humidity is different and
    // ends the whole package at once: of the two copies with 0x65 = 101 % just one is logged, and
    // the good row after them is never reported.
    expect_decoder_cases(acurite_th, {
            {"valid", row, 1, {json}},
            // every good row is reported, the package counts as one message
            {"three rows", repeat_code(row, 3), 1, {json, json, json}},
            {"negative, battery low", "{40}818fcb633e", 1,
                    {R"({"model":"Acurite-609TXC","id":129,"battery_ok":0,"temperature_C":-5.3,"humidity":99,"status":8,"mic":"CHECKSUM"})"}},
            {"good row among others", std::string("{39}5a20ea3094") + row + "{40}5a20ea3095", 1, {json}},
            {"last bad row is a length", "{40}5a20ea3095{39}5a20ea3094", DECODE_ABORT_LENGTH, {}},
            {"last bad row is a sum", "{39}5a20ea3094{40}5a20ea3095", DECODE_FAIL_MIC, {}},
            {"all zero passes the sum", "{40}0000000000", DECODE_FAIL_MIC, {}},
            {"humidity 101", repeat_code("{40}5a20ea65c9", 2) + row, DECODE_FAIL_SANITY, {},
                    {R"({"src":"acurite_th_decode","lvl":5,"msg":"609txc 0x005A: invalid humidity: 101 %rH"})"}},
            {"no rows", "", DECODE_FAIL_OTHER, {}},
    }, 1);
}

TEST(Acurite986, Messages)
{
    // Bytes are sent least significant bit first; the comments give them
    // reversed. 26 b7 c3 00 01: 38 F, id 0xb7c3, fridge, battery good.
    const char *fridge =
            R"({"model":"Acurite-986","id":47043,"channel":"1R","battery_ok":1,"temperature_F":38.0,"status":0,"mic":"CRC"})";
    // Temperature is sign and magnitude, so 8c is -12 F and not -116. In the fourth byte bit 0 is
    // the status and low-battery flag and bit 1 marks the freezer. A CRC that differs from the
    // computed one in bit 7 alone is accepted, 2f for af, but ae for af is not. A bad CRC sets no
    // result of its own: alone it ends as DECODE_FAIL_OTHER, and after a short row the
    // DECODE_ABORT_LENGTH stands.
    expect_decoder_cases(acurite_986, {
            {"fridge", "{40}64edc30080", 1, {fridge}},
            {"two rows", repeat_code("{40}64edc30080", 2), 1, {fridge, fridge}},
            {"a closing bit", "{41}64edc300800", 1, {fridge}},
            // 8c b7 c3 03 3e: -12 F, freezer, battery low
            {"freezer", "{40}31edc3c07c", 1,
                    {R"({"model":"Acurite-986","id":47043,"channel":"2F","battery_ok":0,"temperature_F":-12,"status":1,"mic":"CRC"})"}},
            // 05 10 02 00 2f, where the CRC is 0xaf
            {"CRC sent with bit 7 clear", "{40}a0084000f4", 1,
                    {R"({"model":"Acurite-986","id":4098,"channel":"1R","battery_ok":1,"temperature_F":5.0,"status":0,"mic":"CRC"})"}},
            {"CRC off in bit 0", "{40}a008400075", DECODE_FAIL_OTHER, {}},
            {"38 bits", "{38}64edc3008", DECODE_ABORT_LENGTH, {}},
            {"44 bits", "{44}64edc300800", DECODE_ABORT_LENGTH, {}},
            {"all ones", "{40}ffffffffff", DECODE_ABORT_EARLY, {}},
            {"all zeros", "{40}0000000000", DECODE_ABORT_EARLY, {}},
            {"bad CRC keeps the pending length result", "{20}00000{40}a008400075", DECODE_ABORT_LENGTH, {}},
    });
}

TEST(Acurite986, LogsWhatItSees)
{
    // The logged row holds the bytes after each has been turned round, 64 becoming 26 and ed
    // becoming b7. The decoder writes these lines for a good message as well.
    expect_decoder_cases(acurite_986, {
            {"fridge", "{40}64edc30080", 1,
                    {R"({"model":"Acurite-986","id":47043,"channel":"1R","battery_ok":1,"temperature_F":38.0,"status":0,"mic":"CRC"})"},
                    {R"({"src":"acurite_986_decode","lvl":5,"msg":"reversed","codes":"{40}26b7c30001"})",
                            R"({"src":"acurite_986_decode","lvl":5,"msg":"sensor 0xb7c3 - 1R: 38 F"})"}},
    }, 1);
}

TEST(Acurite606, Messages)
{
    const std::string msg = repeat_code("{32}9e80b8af", 3);
    const char *json = R"({"model":"Acurite-606TX","id":158,"battery_ok":1,"temperature_C":18.4,"mic":"CHECKSUM"})";
    // At least three equal rows are needed, so two good copies abort early. Temperature is signed
    // 12-bit: 0b8 is 18.4 C, fb7 is -73, or -7.3 C. A 33rd bit is tolerated if it is 0; a 1 there
    // is a sanity failure, not a length error. The all-zero rows agree with one another and have a
    // valid length, so they need a check of their own.
    expect_decoder_cases(acurite_606, {
            {"valid", msg, 1, {json}},
            {"negative, battery low", repeat_code("{32}310fb75d", 3), 1,
                    {R"({"model":"Acurite-606TX","id":49,"battery_ok":0,"temperature_C":-7.3,"mic":"CHECKSUM"})"}},
            {"closing bit 0", repeat_code("{33}9e80b8af0", 3), 1, {json}},
            {"closing bit 1", repeat_code("{33}9e80b8af8", 3), DECODE_FAIL_SANITY, {}},
            {"34 bits", repeat_code("{34}9e80b8af0", 3), DECODE_ABORT_LENGTH, {}},
            {"two copies", repeat_code("{32}9e80b8af", 2), DECODE_ABORT_EARLY, {}},
            {"digest off by one bit", repeat_code("{32}9e80b8ae", 3), DECODE_FAIL_MIC, {}},
            {"all zero", repeat_code("{32}00000000", 3), DECODE_FAIL_SANITY, {}},
    });
}

TEST(Acurite590tx, Messages)
{
    // The low bit of the first byte is the battery, and the id keeps that bit cleared: both 5b and
    // 5a are id 90. The low 12 bits after the channel carry one reading per message. 0x03f = 63 is
    // a humidity, and 0x2cb = 715 is (715 - 500) / 10 = 21.5 C. Bit 6 of the second byte must be
    // set when the first byte has an even number of ones, so 5a goes with 52, while 5b with 60
    // fails. All-zero rows would fail parity too, but are caught before it.
    expect_decoder_cases(acurite_590tx, {
            // 5b 20 3f: id 0x5a, battery good, channel 2, 63 %; b0 has odd
            // parity, so both parity bits are 0
            {"humidity", repeat_code("{25}5b203f0", 3), 1,
                    {R"({"model":"Acurite-590TX","id":90,"battery_ok":1,"channel":2,"humidity":63,"mic":"PARITY"})"}},
            // 5a 52 cb: channel 1, value 715
            {"temperature", repeat_code("{25}5a52cb0", 3), 1,
                    {R"({"model":"Acurite-590TX","id":90,"battery_ok":0,"channel":1,"temperature_C":21.5,"mic":"PARITY"})"}},
            {"parity", repeat_code("{25}5b603f0", 3), DECODE_FAIL_MIC, {},
                    {R"({"src":"acurite_590tx_decode","lvl":5,"msg":"parity check failed"})"}},
            {"zero start", repeat_code("{25}00003f0", 3), DECODE_FAIL_MIC, {},
                    {R"({"src":"acurite_590tx_decode","lvl":5,"msg":"parity check failed"})"}},
            {"all zero", repeat_code("{25}0000000", 3), DECODE_FAIL_SANITY, {}},
            {"26 bits", repeat_code("{26}5b203f0", 3), DECODE_ABORT_LENGTH, {}},
            {"two copies", repeat_code("{25}5b203f0", 2), DECODE_ABORT_EARLY, {}},
    }, 1);
}

// 12 34 41 56 4b f0 0b 40 00 00 55: 00275rm, id 0x123456, battery good,
// 21.5 C, 45 %, no probe.
const char *RM_NO_PROBE = "{88}edcbbea9b40ff4bfffffaa";
// 4b f0 holds a 12-bit temperature, 0x4bf = 1215, or (1215 - 1000) / 10 = 21.5 C. The low two bits
// of f0 are the probe type, 0 here. Humidity spans two bytes: 0b 40 gives 11 * 4 + 1 = 45.
const char *RM_NO_PROBE_JSON =
        R"({"model":"Acurite-00275rm","subtype":0,"id":1193046,"battery_ok":1,"temperature_C":21.5,"humidity":45,"mic":"CRC"})";

TEST(Acurite00275rm, Probes)
{
    // The two low bits of the sixth byte choose the extra fields: f0 none, 41 water, f2
    // temperature, f3 temperature and humidity. The probe temperature uses the same offset as the
    // main one, so 0x418 = 1048 gives 4.8 C. Bit 0 of the third byte separates the 00275rm (1)
    // from the 00276rm (0), and bit 6 is battery good, which is why 01 reads as low.
    expect_decoder_cases(acurite_00275rm, {
            {"no probe", RM_NO_PROBE, 1, {RM_NO_PROBE_JSON}},
            {"three copies give one message", repeat_code(RM_NO_PROBE, 3), 1, {RM_NO_PROBE_JSON}},
            // 12 34 40 56 3b 41 0f 0f 00 00 85
            {"00276rm with water probe", "{88}edcbbfa9c4bef0f0ffff7a", 1,
                    {R"({"model":"Acurite-00276rm","subtype":1,"id":1193046,"battery_ok":1,"temperature_C":-5.2,"humidity":60,"water":1,"mic":"CRC"})"}},
            {"temperature probe", "{88}edcbbea9b40df4bbe7ff44", 1,
                    {R"({"model":"Acurite-00275rm","subtype":2,"id":1193046,"battery_ok":1,"temperature_C":21.5,"humidity":45,"temperature_1_C":4.8,"mic":"CRC"})"}},
            {"temperature and humidity probe", "{88}edcbfea9b40cf4bbe7b2c7", 1,
                    {R"({"model":"Acurite-00275rm","subtype":3,"id":1193046,"battery_ok":0,"temperature_C":21.5,"humidity":45,"temperature_1_C":4.8,"humidity_1":77,"mic":"CRC"})"}},
    });
}

TEST(Acurite00275rm, VoteAndFailures)
{
    // each copy has a different single bit wrong, so only the vote is good
    const std::string three_bad = std::string("{88}edcbbea9b40ff4bfffffab") + "{88}6dcbbea9b40ff4bfffffaa"
            + "{88}edcbbea9b40ff5bfffffaa";
    // The errors sit in bytes 10, 0 and 6, so at any bit position at least two of the three copies
    // agree on the right value. The three CRC failures are logged before the vote yields one
    // record. If two copies shared a wrong bit, the vote would keep the error. With no good
    // message, a short last row replaces the earlier CRC failure as the result.
    expect_decoder_cases(acurite_00275rm, {
            {"vote repairs three damaged copies", three_bad, 1, {RM_NO_PROBE_JSON},
                    {R"({"src":"acurite_00275rm_decode","lvl":5,"msg":"sensor bad CRC","codes":"{88}123441564bf00b40000054"})",
                            R"({"src":"acurite_00275rm_decode","lvl":5,"msg":"sensor bad CRC","codes":"{88}923441564bf00b40000055"})",
                            R"({"src":"acurite_00275rm_decode","lvl":5,"msg":"sensor bad CRC","codes":"{88}123441564bf00a40000055"})"}},
            {"bad CRC", "{88}edcbbea9b40ff4bfffffab", DECODE_FAIL_MIC, {},
                    {R"({"src":"acurite_00275rm_decode","lvl":5,"msg":"sensor bad CRC","codes":"{88}123441564bf00b40000054"})"}},
            {"last row too short", "{88}edcbbea9b40ff4bfffffab{87}edcbbea9b40ff4bfffffaa", DECODE_ABORT_LENGTH, {},
                    {R"({"src":"acurite_00275rm_decode","lvl":5,"msg":"sensor bad CRC","codes":"{88}123441564bf00b40000054"})"}},
            {"no rows", "", DECODE_FAIL_OTHER, {}},
    }, 1);
}

TEST(Acurite01185m, Messages)
{
    // Bytes are sent least significant bit first and inverted.
    expect_decoder_cases(acurite_01185m, {
            // a7 02 09 f8 06 59 09: channel 2, meat 165.2 F, ambient 72.5 F
            {"both probes", "{56}1abf6fe09f656f", 1,
                    {R"({"model":"Acurite-01185M","id":167,"channel":2,"battery_ok":1,"temperature_1_F":165.2,"temperature_2_F":72.5,"mic":"CHECKSUM"})"}},
            // a7 83 00 c8 1b 58 65: battery low, probe values 200 and 7000
            {"probe values out of range", "{56}1a3effec27e559", 1,
                    {R"({"model":"Acurite-01185M","id":167,"channel":3,"battery_ok":0,"mic":"CHECKSUM"})"}},
            // a7 01 00 c9 1b 57 e3: probe values 201 and 6999
            {"probe values at the limits", "{56}1a7fff6c271538", 1,
                    {R"({"model":"Acurite-01185M","id":167,"channel":1,"battery_ok":1,"temperature_1_F":-69.9,"temperature_2_F":609.90002,"mic":"CHECKSUM"})"}},
            {"sum", "{56}1abf6fe09f65af", DECODE_FAIL_MIC, {},
                    {R"({"src":"acurite_01185m_decode","lvl":5,"msg":"bad checksum","codes":"{56}a70209f806590a"})"}},
            {"all zero", "{56}ffffffffffffff", DECODE_FAIL_SANITY, {}},
            {"48 bits", "{48}1abf6fe09f65", DECODE_ABORT_LENGTH, {}},
            {"bad sum, then a short row", "{56}1abf6fe09f65af{48}1abf6fe09f65", DECODE_ABORT_LENGTH, {},
                    {R"({"src":"acurite_01185m_decode","lvl":5,"msg":"bad checksum","codes":"{56}a70209f806590a"})"}},
            {"good row after a bad one", "{56}1abf6fe09f65af{56}1abf6fe09f656f", 1,
                    {R"({"model":"Acurite-01185M","id":167,"channel":2,"battery_ok":1,"temperature_1_F":165.2,"temperature_2_F":72.5,"mic":"CHECKSUM"})"},
                    {R"({"src":"acurite_01185m_decode","lvl":5,"msg":"bad checksum","codes":"{56}a70209f806590a"})"}},
    }, 1);
}

} // namespace
