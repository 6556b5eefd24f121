// Sample file formats: the content and sample type that a file name states,
// and the parsed description of one input file or dump target.
#pragma once

#include <cstdint>
#include <cstdio>

// Upper 16 bits: content; lower 16 bits: width x 256 + channels x 16 + kind.
constexpr uint32_t F_I = 0x010000;
constexpr uint32_t F_Q = 0x020000;
constexpr uint32_t F_AM = 0x030000;
constexpr uint32_t F_FM = 0x040000;
constexpr uint32_t F_LOGIC = 0x050000;
constexpr uint32_t F_VCD = 0x060000;
constexpr uint32_t F_OOK = 0x070000;
constexpr uint32_t F_IQ = 0x210000;

constexpr uint32_t F_U8 = 0x0810;
constexpr uint32_t F_S8 = 0x0811;
constexpr uint32_t F_CU8 = 0x0820;
constexpr uint32_t F_CS8 = 0x0821;
constexpr uint32_t F_U16 = 0x1010;
constexpr uint32_t F_S16 = 0x1011;
constexpr uint32_t F_CS16 = 0x1021;
constexpr uint32_t F_U32 = 0x2010;
constexpr uint32_t F_S32 = 0x2011;
constexpr uint32_t F_F32 = 0x2013;
constexpr uint32_t F_CS32 = 0x2021;
constexpr uint32_t F_CF32 = 0x2023;

constexpr uint32_t FMT_CU8 = F_IQ | F_CU8;
constexpr uint32_t FMT_CS8 = F_IQ | F_CS8;
constexpr uint32_t FMT_CS16 = F_IQ | F_CS16;
constexpr uint32_t FMT_CF32 = F_IQ | F_CF32;
constexpr uint32_t FMT_AM_S16 = F_AM | F_S16;
constexpr uint32_t FMT_FM_S16 = F_FM | F_S16;
constexpr uint32_t FMT_AM_F32 = F_AM | F_F32;
constexpr uint32_t FMT_FM_F32 = F_FM | F_F32;
constexpr uint32_t FMT_I_F32 = F_I | F_F32;
constexpr uint32_t FMT_Q_F32 = F_Q | F_F32;
constexpr uint32_t FMT_LOGIC_U8 = F_LOGIC | F_U8;
constexpr uint32_t FMT_VCD = F_VCD;
constexpr uint32_t FMT_OOK = F_OOK;

struct file_info {
    uint32_t format;
    uint32_t parsed_format;
    uint32_t center_frequency;
    uint32_t sample_rate;
    const char *spec;
    const char *path;
    FILE *file;
};

void file_info_clear(file_info *info);
// Fills format, parsed_format, center_frequency, sample_rate, spec and path
// from a name such as "g001_433.92M_250k.cu8" or "cs16:capture.bin"; returns
// the format, or 0 (and changes nothing) without a name. Fields the name does
// not state keep their values.
uint32_t file_info_parse_filename(file_info *info, const char *filename);
const char *file_info_string(const file_info *info);
const char *file_basename(const char *path);

// Help texts of the read (-r) and write (-w, -W) options, one line per item,
// for term_help_printf.
const char *file_info_read_help();
const char *file_info_write_help();
