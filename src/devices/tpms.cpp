// The burst scan shared by the FSK tyre pressure sensor decoders.
#include "devices/tpms.h"

int tpms_scan_bursts(r_decoder *decoder, const bitbuffer *bits, const tpms_burst_scan &scan)
{
    int events = 0;
    int result = 0;
    unsigned rows = scan.every_row ? bits->num_rows : 1;
    for (unsigned row = 0; row < rows && row < BITBUFFER_MAX_ROWS; ++row) {
        unsigned len = bits->bits_per_row[row];
        unsigned pos = bitbuffer_search(bits, row, 0, scan.preamble, scan.preamble_bits);
        // a burst whose preamble lies too close to the row's end is cut off
        while (pos + scan.needed_bits <= len) {
            result = scan.decode_burst(decoder, bits, row, pos + scan.payload_offset);
            if (result > 0)
                events += result;
            pos = bitbuffer_search(bits, row, pos + scan.next_search, scan.preamble, scan.preamble_bits);
        }
    }
    return events > 0 ? events : result;
}
