/*
 * Pairs each FFmpeg decoding object with a deleter that calls FFmpeg's own free function, so a
 * std::unique_ptr releases it on any return. These functions take the pointer's address, hence
 * by-value parameters.
 */
#pragma once
// Owners of FFmpeg's decoding objects, each freed with FFmpeg's own call.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <memory>

struct QvAVCodecContextFree
{
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct QvAVFrameFree
{
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct QvAVPacketFree
{
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

using QvAVCodecContextOwner = std::unique_ptr<AVCodecContext, QvAVCodecContextFree>;
using QvAVFrameOwner = std::unique_ptr<AVFrame, QvAVFrameFree>;
using QvAVPacketOwner = std::unique_ptr<AVPacket, QvAVPacketFree>;
