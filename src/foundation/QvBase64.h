#pragma once
// Incremental base64 coder (RFC 4648 standard alphabet, "=" padding) for data that arrives in
// blocks of any length. The encoder writes one unbroken line: no line breaks, no final newline,
// no terminator. The decoder skips every character outside the alphabet (line breaks, blanks,
// "=", any other byte), so it reads wrapped text.
//
// Output sizes, for the caller's buffers:
// - base64_encode_block writes at most 4 * ((length + 2) / 3) characters;
//   base64_encode_blockend at most 3; a whole text of n bytes takes 4 * ((n + 2) / 3).
// - base64_decode_block writes at most (3 * length) / 4 + 1 bytes.

#include <cstddef>
#include <cstdint>

struct base64_encodestate
{
    int step;            // input bytes (mod 3) of the current group already consumed
    char carried;        // bits of the next character, waiting for the next byte
    uint64_t groupCount; // completed three-byte groups
};

struct base64_decodestate
{
    int step;     // valid characters (mod 4) of the current quantum already consumed
    char carried; // the partly assembled output byte
};

void base64_init_encodestate(base64_encodestate* state);
// The alphabet character of a 6-bit value; "=" for anything outside 0..63.
char base64_encode_value(int value);
// Encodes `length` bytes, continuing the group left open by the previous call; gives the number of
// characters written. The bytes of an unfinished group stay in the state.
size_t base64_encode_block(const char* input, size_t length, char* output, base64_encodestate* state);
// Closes an open group with its last character and the padding; gives the number of characters
// written (0, 2 or 3). The state is then ready for a new text.
size_t base64_encode_blockend(char* output, base64_encodestate* state);

void base64_init_decodestate(base64_decodestate* state);
// The 6-bit value of an alphabet character; -2 for "=", -1 for any other character.
int base64_decode_value(char character);
// Decodes `length` characters, continuing from the state; gives the number of bytes written. A
// byte is written as soon as its last bits arrive, so a final partial quantum of two or three
// characters still yields its complete bytes.
size_t base64_decode_block(const char* input, size_t length, char* output, base64_decodestate* state);
