#pragma once
// Names and paths from cards are bytes; a stored packet (an XML property list) holds only text. A
// path enters a stored packet as its stored text, and where that differs from the bytes, the bytes
// ride beside it in base64, so what must name the file exactly (the checksum list) still can.

#include <string>
#include <string_view>

// The text a stored packet can hold: each invalid UTF-8 sequence (see QvUTF8Repaired) and each
// character that XML cannot carry (controls other than TAB, LF and CR; U+FFFE, U+FFFF) becomes
// U+FFFD. Text that can be stored comes back unchanged.
std::string QvStoredText(std::string_view bytes);

// "" when the bytes are stored exactly as text; otherwise their base64 (one line, "=" padding).
std::string QvStoredRawBytes(std::string_view bytes);

// The bytes a stored text stands for: `rawBytes` decoded when it is well-formed base64 of bytes
// whose stored text is `text` (a companion that belongs to other text, or was edited, is not
// trusted, nor one that holds NUL, which no name holds); otherwise the text itself.
std::string QvStoredBytes(std::string_view text, std::string_view rawBytes);
// The same for a value read from a clip's header, whose bytes may hold NUL (a codec's code).
std::string QvStoredValueBytes(std::string_view text, std::string_view rawBytes);
