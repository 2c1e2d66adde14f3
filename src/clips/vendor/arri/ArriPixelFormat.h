/*
 * Names the eleven pixel formats a decoded frame's pixelFormat text can carry, each constant's
 * text equal to its own name, so a frame's format is compared with these constants; the ProRes
 * decoder sets rgb_ushort_interleaved.
 */
#pragma once
// The names the ARRI image library gives the pixel format of a decoded frame.

namespace ArriImageSdk::PixelFormat {

inline constexpr const char* rgb_ushort_interleaved = "rgb_ushort_interleaved";
inline constexpr const char* rgba_ushort_interleaved = "rgba_ushort_interleaved";
inline constexpr const char* rgb_float_interleaved = "rgb_float_interleaved";
inline constexpr const char* rgba_float_interleaved = "rgba_float_interleaved";
inline constexpr const char* monochrome_float = "monochrome_float";
inline constexpr const char* bayer_rggb_ushort = "bayer_rggb_ushort";
inline constexpr const char* bayer_bggr_ushort = "bayer_bggr_ushort";
inline constexpr const char* bayer_gbrg_ushort = "bayer_gbrg_ushort";
inline constexpr const char* bayer_grbg_ushort = "bayer_grbg_ushort";
inline constexpr const char* monochrome_ushort = "monochrome_ushort";
inline constexpr const char* aycbcr_ushort_interleaved = "aycbcr_ushort_interleaved";

} // namespace ArriImageSdk::PixelFormat
