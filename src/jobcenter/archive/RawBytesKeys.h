#pragma once
// Where stored packets keep the bytes of a path whose stored text differs from them (see
// QvStoredText.h). Each companion is present only for such a path, so records of ordinary names
// are unchanged and older archives read as before.

// Task frames: base64 text beside "kSourcePathKey" and "kBasePathKey", and a list beside
// "kJobTaskDestinationListKey" holding one element per destination (empty for a destination whose
// text is exact).
constexpr const char* kSourcePathRawBytesKey = "kSourcePathRawBytesKey";
constexpr const char* kBasePathRawBytesKey = "kBasePathRawBytesKey";
constexpr const char* kJobTaskDestinationListRawBytesKey = "kJobTaskDestinationListRawBytesKey";
// The same beside the temporary paths of copies that never took their final names.
constexpr const char* kJobTaskDestinationTemporaryPathRawBytesKey = "kJobTaskDestinationTemporaryPathRawBytesKey";

// The job record: path frames hold path payloads only, so the companions live in a frame of their
// own, each keyed "<frame key>_<index of the path in that frame>".
constexpr const char* kPathRawBytesFrameType = "kPathRawBytesFrameType";

// Clip metadata files: a value the clip gave as bytes that are no storable text (a camera name read
// from a header) keeps them in base64 beside it, keyed "<value key>_RawBytes".
constexpr const char* kMetadataRawBytesSuffix = "_RawBytes";
