// The signal grabber's ring and saves: sizes rounded to whole 128 KiB, a ring
// that holds less than asked for, wrapped saves written oldest byte first,
// names that exist skipped and never touched.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "samp_grab.h"

#include "death_text.h"

namespace {
using bytes = std::vector<uint8_t>;

// Runs the test inside a scratch folder, where the saves land.
struct GrabTest : ::testing::Test {
    std::filesystem::path dir;
    std::filesystem::path old_cwd = std::filesystem::current_path();
    uint32_t frequency = 433920000;
    uint32_t rate = 250000;
    int sample_size = 2;
    samp_grab *grab = nullptr;

    void SetUp() override
    {
        std::string templ = (std::filesystem::temp_directory_path() / "ismwave-grab-XXXXXX").string();
        dir = mkdtemp(templ.data());
        std::filesystem::current_path(dir);
    }
    void TearDown() override
    {
        samp_grab_free(grab);
        std::filesystem::current_path(old_cwd);
        std::filesystem::remove_all(dir);
    }
    void make(size_t size)
    {
        grab = samp_grab_create(size);
        ASSERT_NE(grab, nullptr);
        grab->frequency = &frequency;
        grab->samp_rate = &rate;
        grab->sample_size = &sample_size;
    }
    // Pushes `total` bytes counting up from `first` (mod 251, so wraps of
    // the ring and of the pattern do not line up), in pieces of `piece`.
    void push_counting(size_t total, size_t piece, size_t first = 0)
    {
        bytes block(piece);
        for (size_t done = 0; done < total; done += piece) {
            size_t n = std::min(piece, total - done);
            for (size_t i = 0; i < n; ++i) {
                block[i] = static_cast<uint8_t>((first + done + i) % 251);
            }
            samp_grab_push(grab, block.data(), n);
        }
    }
    static bytes counting(size_t from, size_t count)
    {
        bytes b(count);
        for (size_t i = 0; i < count; ++i) {
            b[i] = static_cast<uint8_t>((from + i) % 251);
        }
        return b;
    }
    static bytes file(const std::string &name)
    {
        std::ifstream in(name, std::ios::binary);
        return bytes(std::istreambuf_iterator<char>(in), {});
    }
    std::string write(unsigned len, unsigned end)
    {
        testing::internal::CaptureStderr();
        samp_grab_write(grab, len, end);
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(GrabTest, SavesWholeBlocksEndingWhereTheSignalEnded)
{
    make(3145728);
    push_counting(3145728 + 1000, 262144); // wrapped once
    size_t newest = 3145728 + 1000;        // bytes pushed so far
    EXPECT_EQ(write(100000, 500), "*** Saving signal to file g001_433.92M_250k.cu8 (100000 samples, 262144 bytes)\n");
    // 200000 bytes rounded down to 131072 and one block more, ending 1000 bytes back
    EXPECT_EQ(file("g001_433.92M_250k.cu8"), counting(newest - 1000 - 262144, 262144));

    // the end falls just after the ring's start: written in two parts, oldest first
    EXPECT_EQ(write(1, 300), "*** Saving signal to file g002_433.92M_250k.cu8 (1 samples, 131072 bytes)\n");
    EXPECT_EQ(file("g002_433.92M_250k.cu8"), counting(newest - 600 - 131072, 131072));
}

TEST_F(GrabTest, ARingWithLessThanTheSignalSavesWhatItHolds)
{
    make(3145728);
    push_counting(50000, 50000);
    EXPECT_EQ(write(100000, 0), "Signal bigger than buffer, signal = 262144 > buffer 50000 !!\n"
                                "*** Saving signal to file g001_433.92M_250k.cu8 (100000 samples, 50000 bytes)\n");
    EXPECT_EQ(file("g001_433.92M_250k.cu8"), counting(0, 50000));

    // only what lies before the signal's end counts; nothing at all saves nothing
    EXPECT_EQ(write(10, 20000), "Signal bigger than buffer, signal = 131072 > buffer 10000 !!\n"
                                "*** Saving signal to file g002_433.92M_250k.cu8 (10 samples, 10000 bytes)\n");
    EXPECT_EQ(file("g002_433.92M_250k.cu8"), counting(0, 10000));
    EXPECT_EQ(write(10, 25000), "Signal bigger than buffer, signal = 131072 > buffer 0 !!\n");
    EXPECT_FALSE(std::filesystem::exists("g003_433.92M_250k.cu8"));
}

TEST_F(GrabTest, ABlockLargerThanTheRingLeavesItsNewestBytes)
{
    make(4 * 131072);
    push_counting(1000, 1000);
    push_counting(4 * 131072 + 777, 4 * 131072 + 777, 1000); // one push, larger than the ring
    EXPECT_EQ(grab->index, 0u);
    EXPECT_EQ(grab->length, 4u * 131072);
    EXPECT_EQ(write(4 * 65536 - 1, 0), "*** Saving signal to file g001_433.92M_250k.cu8 (262143 samples, 524288 bytes)\n");
    EXPECT_EQ(file("g001_433.92M_250k.cu8"), counting(1000 + 777, 4 * 131072));
    samp_grab_reset(grab);
    EXPECT_EQ(write(1, 0), "Signal bigger than buffer, signal = 131072 > buffer 0 !!\n");
}

TEST_F(GrabTest, ExistingNamesAreSkippedAndLeftAlone)
{
    make(3145728);
    std::ofstream("g001_433.92M_250k.cu8") << "mine";
    std::filesystem::create_directory("g002_433.92M_250k.cu8");
    push_counting(131072, 131072);
    EXPECT_EQ(write(1, 0), "*** Saving signal to file g003_433.92M_250k.cu8 (1 samples, 131072 bytes)\n");
    EXPECT_EQ(file("g001_433.92M_250k.cu8"), (bytes{'m', 'i', 'n', 'e'}));
    EXPECT_EQ(file("g003_433.92M_250k.cu8").size(), 131072u);

    // names follow the receiver's settings; 16-bit samples are cs16 files
    frequency = 868300000;
    rate = 1024000;
    sample_size = 4;
    EXPECT_EQ(write(100, 0), "*** Saving signal to file g004_868.3M_1024k.cs16 (100 samples, 131072 bytes)\n");
}

TEST_F(GrabTest, AFolderThatIsGoneSkipsTheSave)
{
    make(3145728);
    push_counting(131072, 131072);
    std::filesystem::create_directory("gone");
    std::filesystem::current_path("gone");
    std::filesystem::remove(dir / "gone"); // no file can be made in it, not even by root
    EXPECT_EQ(write(1, 0), "Failed to open g001_433.92M_250k.cu8\n");
    std::filesystem::current_path(dir);
    EXPECT_FALSE(std::filesystem::exists("g001_433.92M_250k.cu8"));
}

} // namespace
