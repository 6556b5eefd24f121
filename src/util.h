// Bit reversal, symbol extraction, CRCs, LFSR digests, parity and sums over
// caller memory. Pure functions: no state, no allocation.
#pragma once

#include <cstdint>

uint8_t reverse8(uint8_t x);
uint32_t reverse32(uint32_t x);
void reflect_bytes(uint8_t message[], unsigned num_bytes);
uint8_t reflect4(uint8_t x);
void reflect_nibbles(uint8_t message[], unsigned num_bytes);

// The extractors write at most `dst_len` output bytes and stop when full.
unsigned extract_nibbles_4b1s(const uint8_t *message, unsigned offset_bits, unsigned num_bits, uint8_t *dst, unsigned dst_len);
unsigned extract_bytes_uart(const uint8_t *message, unsigned offset_bits, unsigned num_bits, uint8_t *dst, unsigned dst_len);
// `zero`, `one`, `sync`: pattern bits from bit 31 down, length in the low 5 bits.
unsigned extract_bits_symbols(const uint8_t *message, unsigned offset_bits, unsigned num_bits,
        uint32_t zero, uint32_t one, uint32_t sync, uint8_t *dst, unsigned dst_len);

uint8_t crc4(const uint8_t message[], unsigned num_bytes, uint8_t polynomial, uint8_t init);
uint8_t crc7(const uint8_t message[], unsigned num_bytes, uint8_t polynomial, uint8_t init);
uint8_t crc8(const uint8_t message[], unsigned num_bytes, uint8_t polynomial, uint8_t init);
uint8_t crc8le(const uint8_t message[], unsigned num_bytes, uint8_t polynomial, uint8_t init);
uint16_t crc16lsb(const uint8_t message[], unsigned num_bytes, uint16_t polynomial, uint16_t init);
uint16_t crc16(const uint8_t message[], unsigned num_bytes, uint16_t polynomial, uint16_t init);

uint8_t lfsr_digest8(const uint8_t message[], unsigned num_bytes, uint8_t gen, uint8_t key);
uint8_t lfsr_digest8_reflect(const uint8_t message[], int num_bytes, uint8_t gen, uint8_t key);
uint16_t lfsr_digest16(const uint8_t message[], unsigned num_bytes, uint16_t gen, uint16_t key);

int parity8(uint8_t byte);
int parity_bytes(const uint8_t message[], unsigned num_bytes);
uint8_t xor_bytes(const uint8_t message[], unsigned num_bytes);
int add_bytes(const uint8_t message[], unsigned num_bytes);
int add_nibbles(const uint8_t message[], unsigned num_bytes);
