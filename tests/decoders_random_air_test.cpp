// Five minutes of random air (tests/random_air.h) through the whole receive
// path at 250 kS/s with every default decoder: receiver noise and about 750
// pulse packages of random bits in the line codes and timings of the default
// decoders, at 8 to 30 dB above the noise. The benchmark runs an hour of it.
//
// The bound per decoder is the one the random package test sets on its own
// far larger number of packages: two chance records for a decoder with an
// integrity check (an 8-bit check passes one random row of its length in
// 256), and one in 200 packages for the protocols that carry no check at all,
// since every code of their length is one a transmitter may send. A decoder
// is allowed 2 + packages / 200 here, without naming which kind it is; one
// that lost its checks, or that reads noise as a message, prints far more.
// Each record found is shown.
#include <gtest/gtest.h>

#include <iostream>
#include <map>

#include "random_air.h"

TEST(RandomAir, DefaultDecodersPrintNothingFromRandomPackages)
{
    random_air_result air;
    random_air_run(300, 2, &air);
    ASSERT_GT(air.decoders, 0u);

    // the air is what it claims: packages the detectors find, in both kinds
    std::cout << air.packages << " packages sent, " << air.ook_frames << " OOK and " << air.fsk_frames
              << " FSK packages found, " << air.records.size() << " records\n";
    EXPECT_GT(air.packages, 600u);
    EXPECT_GT(air.ook_frames + air.fsk_frames, air.packages * 3 / 4);
    EXPECT_GT(air.fsk_frames, air.packages / 10);

    std::map<std::string, unsigned> per_decoder;
    for (auto const &r : air.records) {
        std::cout << "record from [" << r.protocol << "] " << r.decoder << ": " << r.record << "\n";
        per_decoder[r.decoder] += 1;
    }
    uint64_t const bound = 2 + air.packages / 200;
    for (auto const &[decoder, n] : per_decoder) {
        EXPECT_LE(n, bound) << decoder << " printed " << n << " records from random air";
    }
}
