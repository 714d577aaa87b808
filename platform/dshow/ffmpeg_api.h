// FFmpeg's libraries, and the codecs' libraries they bring, opened when a movie is first
// opened or, in the tests, encoded (lazy_library.h). Include this in place of FFmpeg's headers.
// A function the platform or its movie fixtures start calling goes on the list below: until it
// does, the platform library or the programs that link the fixtures do not link.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "platform/base/lazy_library.h"

namespace platform::lazy {
// Two macros, because the # operator takes its operand as written. The major is only passed on
// here, so it is expanded to its number before VL3_FFMPEG_MAJOR turns it into text; one macro
// alone would give "LIBAVUTIL_VERSION_MAJOR". If that were defined as 7, the avutil entry would
// read "libavutil.so.7".
#define VL3_FFMPEG_SONAME(name, major) "lib" #name ".so." VL3_FFMPEG_MAJOR(major)
#define VL3_FFMPEG_MAJOR(major) #major
// The names carry the major versions of the headers this was compiled with, because structures
// such as AVFrame and AVCodecContext are read directly and their layout may change between majors.
// avutil stands first since the other four depend on it; the null ends the list.
inline constexpr const char* kFfmpegFiles[] = {
    VL3_FFMPEG_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR),
    VL3_FFMPEG_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR),
    VL3_FFMPEG_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR),
    VL3_FFMPEG_SONAME(swscale, LIBSWSCALE_VERSION_MAJOR),
    VL3_FFMPEG_SONAME(swresample, LIBSWRESAMPLE_VERSION_MAJOR),
    nullptr};
#undef VL3_FFMPEG_SONAME
#undef VL3_FFMPEG_MAJOR
// The one handle that each macro below names, so a library added to the array above is there for
// all of them.
inline constexpr Library kFfmpeg{kFfmpegFiles};
}  // namespace platform::lazy

// These lines must follow FFmpeg's headers, or the declarations themselves would be rewritten. A
// macro's own name is not expanded again inside its replacement, so VL3_LAZY still receives the
// real function's name.
#define av_channel_layout_compare VL3_LAZY(::platform::lazy::kFfmpeg, av_channel_layout_compare)
#define av_channel_layout_copy VL3_LAZY(::platform::lazy::kFfmpeg, av_channel_layout_copy)
#define av_channel_layout_default VL3_LAZY(::platform::lazy::kFfmpeg, av_channel_layout_default)
#define av_channel_layout_uninit VL3_LAZY(::platform::lazy::kFfmpeg, av_channel_layout_uninit)
#define av_dict_free VL3_LAZY(::platform::lazy::kFfmpeg, av_dict_free)
#define av_dict_set VL3_LAZY(::platform::lazy::kFfmpeg, av_dict_set)
#define av_dict_set_int VL3_LAZY(::platform::lazy::kFfmpeg, av_dict_set_int)
#define av_find_best_stream VL3_LAZY(::platform::lazy::kFfmpeg, av_find_best_stream)
#define av_frame_alloc VL3_LAZY(::platform::lazy::kFfmpeg, av_frame_alloc)
#define av_frame_clone VL3_LAZY(::platform::lazy::kFfmpeg, av_frame_clone)
#define av_frame_free VL3_LAZY(::platform::lazy::kFfmpeg, av_frame_free)
#define av_frame_get_buffer VL3_LAZY(::platform::lazy::kFfmpeg, av_frame_get_buffer)
#define av_frame_make_writable VL3_LAZY(::platform::lazy::kFfmpeg, av_frame_make_writable)
// Drops the frame's data and keeps the AVFrame for the next use, where av_frame_free gives up both
// and nulls the pointer.
#define av_frame_unref VL3_LAZY(::platform::lazy::kFfmpeg, av_frame_unref)
#define av_free VL3_LAZY(::platform::lazy::kFfmpeg, av_free)
#define av_freep VL3_LAZY(::platform::lazy::kFfmpeg, av_freep)
#define av_guess_frame_rate VL3_LAZY(::platform::lazy::kFfmpeg, av_guess_frame_rate)
#define av_image_fill_linesizes VL3_LAZY(::platform::lazy::kFfmpeg, av_image_fill_linesizes)
#define av_interleaved_write_frame VL3_LAZY(::platform::lazy::kFfmpeg, av_interleaved_write_frame)
#define av_log_set_level VL3_LAZY(::platform::lazy::kFfmpeg, av_log_set_level)
// A buffer handed to avio_alloc_context has to come from here, because libavformat may free it and
// put another in its place.
#define av_malloc VL3_LAZY(::platform::lazy::kFfmpeg, av_malloc)
#define av_packet_alloc VL3_LAZY(::platform::lazy::kFfmpeg, av_packet_alloc)
#define av_packet_free VL3_LAZY(::platform::lazy::kFfmpeg, av_packet_free)
#define av_packet_rescale_ts VL3_LAZY(::platform::lazy::kFfmpeg, av_packet_rescale_ts)
#define av_packet_unref VL3_LAZY(::platform::lazy::kFfmpeg, av_packet_unref)
#define av_read_frame VL3_LAZY(::platform::lazy::kFfmpeg, av_read_frame)
#define av_seek_frame VL3_LAZY(::platform::lazy::kFfmpeg, av_seek_frame)
// FFmpeg's inline av_make_error_string was parsed before this macro existed, so it still refers to
// av_strerror directly; call av_strerror by name to go through the lazy library.
#define av_strerror VL3_LAZY(::platform::lazy::kFfmpeg, av_strerror)
#define av_write_trailer VL3_LAZY(::platform::lazy::kFfmpeg, av_write_trailer)
#define avcodec_alloc_context3 VL3_LAZY(::platform::lazy::kFfmpeg, avcodec_alloc_context3)
#define avcodec_find_decoder VL3_LAZY(::platform::lazy::kFfmpeg, avcodec_find_decoder)
#define avcodec_find_encoder_by_name VL3_LAZY(::platform::lazy::kFfmpeg, avcodec_find_encoder_by_name)
// Needed after a seek, or the decoder would go on from frames that belong to the old position.
#define avcodec_flush_buffers VL3_LAZY(::platform::lazy::kFfmpeg, avcodec_flush_buffers)
#define avcodec_free_context VL3_LAZY(::platform::lazy::kFfmpeg, avcodec_free_context)
#define avcodec_open2 VL3_LAZY(::platform::lazy::kFfmpeg, avcodec_open2)
#define avcodec_parameters_from_context VL3_LAZY(::platform::lazy::kFfmpeg, avcodec_parameters_from_context)
#define avcodec_parameters_to_context VL3_LAZY(::platform::lazy::kFfmpeg, avcodec_parameters_to_context)
#define avcodec_receive_frame VL3_LAZY(::platform::lazy::kFfmpeg, avcodec_receive_frame)
#define avcodec_receive_packet VL3_LAZY(::platform::lazy::kFfmpeg, avcodec_receive_packet)
#define avcodec_send_frame VL3_LAZY(::platform::lazy::kFfmpeg, avcodec_send_frame)
#define avcodec_send_packet VL3_LAZY(::platform::lazy::kFfmpeg, avcodec_send_packet)
#define avformat_alloc_context VL3_LAZY(::platform::lazy::kFfmpeg, avformat_alloc_context)
#define avformat_alloc_output_context2 VL3_LAZY(::platform::lazy::kFfmpeg, avformat_alloc_output_context2)
#define avformat_close_input VL3_LAZY(::platform::lazy::kFfmpeg, avformat_close_input)
#define avformat_find_stream_info VL3_LAZY(::platform::lazy::kFfmpeg, avformat_find_stream_info)
#define avformat_free_context VL3_LAZY(::platform::lazy::kFfmpeg, avformat_free_context)
#define avformat_new_stream VL3_LAZY(::platform::lazy::kFfmpeg, avformat_new_stream)
#define avformat_open_input VL3_LAZY(::platform::lazy::kFfmpeg, avformat_open_input)
#define avformat_write_header VL3_LAZY(::platform::lazy::kFfmpeg, avformat_write_header)
#define avio_alloc_context VL3_LAZY(::platform::lazy::kFfmpeg, avio_alloc_context)
// Frees the context but not its buffer, which must be freed first through the context's own buffer
// field.
#define avio_context_free VL3_LAZY(::platform::lazy::kFfmpeg, avio_context_free)
#define avio_flush VL3_LAZY(::platform::lazy::kFfmpeg, avio_flush)
#define swr_alloc_set_opts2 VL3_LAZY(::platform::lazy::kFfmpeg, swr_alloc_set_opts2)
#define swr_convert VL3_LAZY(::platform::lazy::kFfmpeg, swr_convert)
#define swr_free VL3_LAZY(::platform::lazy::kFfmpeg, swr_free)
// Gives an upper bound that counts samples still held in the resampler, so it suits sizing a
// buffer, not counting sound.
#define swr_get_out_samples VL3_LAZY(::platform::lazy::kFfmpeg, swr_get_out_samples)
#define swr_init VL3_LAZY(::platform::lazy::kFfmpeg, swr_init)
#define sws_freeContext VL3_LAZY(::platform::lazy::kFfmpeg, sws_freeContext)
// May free the context it is given and return another, so the result has to replace the old
// pointer.
#define sws_getCachedContext VL3_LAZY(::platform::lazy::kFfmpeg, sws_getCachedContext)
#define sws_getContext VL3_LAZY(::platform::lazy::kFfmpeg, sws_getContext)
#define sws_scale VL3_LAZY(::platform::lazy::kFfmpeg, sws_scale)
