// The incremental base64 encoder and decoder.

#include "foundation/QvBase64.h"

#include <array>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of every byte: 0..63 for the alphabet, -2 for "=", -1 for the rest (all 256 bytes are
// covered, so no input byte can index outside the table).
constexpr std::array<int8_t, 256> MakeDecodeTable()
{
    std::array<int8_t, 256> table{};
    // Every byte starts as "not in the alphabet"; the two steps below then overwrite only the 64
    // alphabet bytes and "=".
    for (int8_t& entry : table)
        entry = -1;
    for (int value = 0; value < 64; ++value)
        table[static_cast<unsigned char>(kAlphabet[value])] = static_cast<int8_t>(value);
    table[static_cast<unsigned char>('=')] = -2;
    return table;
}

// Built at compile time from kAlphabet, so the two directions cannot disagree and decoding needs
// no set-up call.
constexpr std::array<int8_t, 256> kDecodeTable = MakeDecodeTable();

} // namespace

void base64_init_encodestate(base64_encodestate* state)
{
    state->step = 0;
    state->carried = 0;
    state->groupCount = 0;
}

char base64_encode_value(int value)
{
    return value >= 0 && value < 64 ? kAlphabet[value] : '=';
}

size_t base64_encode_block(const char* input, size_t length, char* output, base64_encodestate* state)
{
    // Read unsigned so that shifts such as byte >> 4 work on 0..255, never on sign-extended
    // negative chars.
    const unsigned char* in = reinterpret_cast<const unsigned char*>(input);
    const unsigned char* const end = in + length;
    char* out = output;
    // Masked so that even a damaged state cannot index outside the alphabet.
    unsigned carried = static_cast<unsigned char>(state->carried) & 0x3F;
    int step = state->step;

    // Finish the group that an earlier call left open.
    while (step != 0 && in != end) {
        const unsigned byte = *in++;
        // Step 1: the last call wrote the group's first character and kept byte 0's low 2 bits in
        // carried (at bits 4..5). For "M" then "an": carried is 0x10, and 'a' (0x61) gives 0x10 |
        // 6 = 22, "W".
        if (step == 1) {
            *out++ = kAlphabet[carried | byte >> 4];
            carried = (byte & 0x0F) << 2;
            step = 2;
        } else {
            *out++ = kAlphabet[carried | byte >> 6];
            *out++ = kAlphabet[byte & 0x3F];
            carried = 0;
            step = 0;
            // Counts groups finished across a call boundary as well as whole ones.
            ++state->groupCount;
        }
    }
    // Whole groups.
    while (end - in >= 3) {
        const unsigned b0 = in[0];
        const unsigned b1 = in[1];
        const unsigned b2 = in[2];
        in += 3;
        // Four 6-bit slices of 24 bits: "Man" (0x4D 0x61 0x6E) gives 19, 22, 5, 46, that is
        // "TWFu".
        out[0] = kAlphabet[b0 >> 2];
        out[1] = kAlphabet[(b0 & 0x03) << 4 | b1 >> 4];
        out[2] = kAlphabet[(b1 & 0x0F) << 2 | b2 >> 6];
        out[3] = kAlphabet[b2 & 0x3F];
        out += 4;
        ++state->groupCount;
    }
    // The start of a group that the next call (or the end) completes.
    if (in != end) {
        const unsigned b0 = *in++;
        *out++ = kAlphabet[b0 >> 2];
        carried = (b0 & 0x03) << 4;
        step = 1;
        if (in != end) {
            const unsigned b1 = *in++;
            *out++ = kAlphabet[carried | b1 >> 4];
            carried = (b1 & 0x0F) << 2;
            step = 2;
        }
    }
    state->step = step;
    state->carried = static_cast<char>(carried);
    return static_cast<size_t>(out - output);
}

size_t base64_encode_blockend(char* output, base64_encodestate* state)
{
    char* out = output;
    const unsigned carried = static_cast<unsigned char>(state->carried);
    // Step 1 leaves two characters owed by one byte, hence one character and "=="; "M" alone
    // becomes "T" from the block, then "Q==" here.
    if (state->step == 1) {
        *out++ = kAlphabet[carried & 0x3F];
        *out++ = '=';
        *out++ = '=';
    } else if (state->step == 2) {
        *out++ = kAlphabet[carried & 0x3F];
        *out++ = '=';
    }
    // Closing twice must not pad twice.
    state->step = 0;
    state->carried = 0;
    return static_cast<size_t>(out - output);
}

void base64_init_decodestate(base64_decodestate* state)
{
    state->step = 0;
    state->carried = 0;
}

int base64_decode_value(char character)
{
    // The cast makes bytes above 0x7F index 128..255 rather than a negative position.
    return kDecodeTable[static_cast<unsigned char>(character)];
}

size_t base64_decode_block(const char* input, size_t length, char* output, base64_decodestate* state)
{
    const unsigned char* in = reinterpret_cast<const unsigned char*>(input);
    char* out = output;
    unsigned carried = static_cast<unsigned char>(state->carried);
    // The mask keeps any stored step within the switch's four cases.
    int step = state->step & 3;
    for (size_t index = 0; index < length; ++index) {
        const int value = kDecodeTable[in[index]];
        // Skipped characters leave step and carried as they are, so a line break or "=" between
        // characters does not shift the bit alignment.
        if (value < 0)
            continue;
        const unsigned bits = static_cast<unsigned>(value);
        // Each character adds 6 bits; a byte is written on the quantum's second, third and fourth
        // characters. "TWFu": T (19) sets carried 0x4C; W (22) writes 0x4D "M"; F (5) writes 0x61
        // "a"; u (46) writes 0x6E "n".
        switch (step) {
        case 0:
            carried = bits << 2;
            break;
        case 1:
            *out++ = static_cast<char>(carried | bits >> 4);
            // Keeps only W's low 4 bits as the next byte's high nibble; its top 2 bits have
            // already gone out.
            carried = (bits << 4) & 0xF0;
            break;
        case 2:
            *out++ = static_cast<char>(carried | bits >> 2);
            carried = (bits << 6) & 0xC0;
            break;
        default:
            *out++ = static_cast<char>(carried | bits);
            carried = 0;
            break;
        }
        step = (step + 1) & 3;
    }
    // Saved so that a quantum split between calls continues where it stopped.
    state->step = step;
    state->carried = static_cast<char>(carried);
    return static_cast<size_t>(out - output);
}
