// Video reading and writing with libavformat, libavcodec and libswscale.
#include "video_io.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

// Errors the decoders have reported.  Some decoders conceal damage (a slice
// whose checksum fails is filled from the previous picture) and only say so
// in their log, so the log is the one place to hear of it.  The tool prints
// nothing of the libraries' own.
std::atomic<int64_t> decoderErrors{0};

// Runs for every message the libraries log, possibly on a decoder's own thread, which is why the
// counter is atomic. Lower levels are graver, so the first test lets errors and worse through and
// drops warnings. By libav's logging convention a non-null context points at a struct whose first
// member is a pointer to its AVClass, and the cast relies on that.
void CountDecoderErrors(void* context, int level, const char*, va_list) {
    if (level > AV_LOG_ERROR || context == nullptr) return;
    const AVClass* type = *static_cast<const AVClass* const*>(context);
    if (type == nullptr) return;
    // A codec context serves encoders and decoders alike, so its category has to be asked for
    // through get_category; the fixed field is used only by classes without that function.
    const AVClassCategory category = type->get_category != nullptr ? type->get_category(context)
                                                                   : type->category;
    if (category == AV_CLASS_CATEGORY_DECODER) ++decoderErrors;
}

void QuietLibraries() {
    // The level is applied by the libraries' default callback, not before a callback is called.
    // CountDecoderErrors therefore still receives the messages while nothing is printed. Both
    // settings hold for the whole process.
    av_log_set_level(AV_LOG_QUIET);
    av_log_set_callback(CountDecoderErrors);
}

std::string LibraryMessage(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof(text));
    return text;
}

// Changes only the ASCII letters A to Z, so the result doesn't depend on the locale and the bytes
// of UTF-8 text pass through untouched.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
}

}  // namespace

// Anything not known to be a still image counts as video. "shot.PNG" gives false; "clip.mkv", a
// name without an extension and a name ending in a dot give true.
bool IsVideoPath(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a directory: in "run.png/clip" the dot is at 3 and
    // the slash at 7, so the path has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return true;
    const std::string extension = Lower(path.substr(dot + 1));
    for (const char* image : {"png", "jpg", "jpeg", "ppm", "pgm", "pnm"})
        if (extension == image) return false;
    return true;
}

// ---------------------------------------------------------------- reading

struct VideoReader::State {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwsContext* scaler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    // Index of the chosen video stream; Next drops the packets of all other streams.
    int stream = -1;
    // Set once the container has no more packets. From then on Next only collects the pictures the
    // decoder still holds.
    bool draining = false;
    // Set when the decoder reports its end, after which Next returns 0 without touching the
    // libraries.
    bool finished = false;
    // Pictures handed out so far, so the one being worked on is number decoded + 1 in messages.
    int64_t decoded = 0;
    VideoInfo info;

    // The free functions accept null, so this also cleans up after an Open that stopped halfway.
    ~State() {
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
};

VideoReader::VideoReader() : state_(std::make_unique<State>()) {}
// Defined here, where State is complete, because unique_ptr needs the full type to delete it.
VideoReader::~VideoReader() = default;

const VideoInfo& VideoReader::Info() const { return state_->info; }

bool VideoReader::Open(const std::string& path, int64_t maxPixels, std::string* error) {
    State& s = *state_;
    QuietLibraries();  // the tool reports failures in one line of its own
    int code = avformat_open_input(&s.format, path.c_str(), nullptr, nullptr);
    if (code < 0) {
        *error = code == AVERROR_INVALIDDATA
                     ? "not a video this tool can read, or its header is damaged or truncated"
                     : "cannot open the video: " + LibraryMessage(code);
        return false;
    }
    // Reads ahead into the packets to fill in what the header leaves out, such as the frame size.
    // The packets read are kept and still come out of av_read_frame.
    code = avformat_find_stream_info(s.format, nullptr);
    if (code < 0) {
        *error = "the video is damaged or truncated: " + LibraryMessage(code);
        return false;
    }
    s.stream = av_find_best_stream(s.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (s.stream < 0) {
        *error = "the file holds no video stream";
        return false;
    }
    const AVStream* stream = s.format->streams[s.stream];
    const AVCodecParameters* parameters = stream->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
    if (decoder == nullptr) {
        // A codec the library can't identify has no useful name, so the message shows the
        // container's four-character tag instead.
        const char* name = avcodec_get_name(parameters->codec_id);
        char tag[AV_FOURCC_MAX_STRING_SIZE] = {0};
        av_fourcc_make_string(tag, parameters->codec_tag);
        *error = std::string("the video's codec (") +
                 (parameters->codec_id == AV_CODEC_ID_NONE ? tag : name) + ") is not supported";
        return false;
    }
    if (parameters->width < 1 || parameters->height < 1) {
        *error = "the video has no frame size";
        return false;
    }
    // Checked before the decoder is opened, so an oversized video costs no picture buffers. The
    // product is taken in 64 bits: 65536 x 65536 would wrap to 0 in 32.
    if (static_cast<int64_t>(parameters->width) * parameters->height > maxPixels) {
        *error = "the frames are " + std::to_string(parameters->width) + "x" +
                 std::to_string(parameters->height) + ", more than --max-pixels allows";
        return false;
    }
    s.codec = avcodec_alloc_context3(decoder);
    if (s.codec == nullptr || avcodec_parameters_to_context(s.codec, parameters) < 0) {
        *error = "cannot get memory for the decoder";
        return false;
    }
    // Damage is an error rather than a concealed picture, and decoding runs
    // on threads of its own beside the fitting.
    s.codec->err_recognition = AV_EF_EXPLODE | AV_EF_CRCCHECK;
    // Zero lets the library choose the number of threads. This has to be set before avcodec_open2.
    s.codec->thread_count = 0;
    code = avcodec_open2(s.codec, decoder, nullptr);
    if (code < 0) {
        *error = std::string("cannot decode the video's codec (") + decoder->name + "): " +
                 LibraryMessage(code);
        return false;
    }
    s.packet = av_packet_alloc();
    s.frame = av_frame_alloc();
    if (s.packet == nullptr || s.frame == nullptr) {
        *error = "cannot get memory for the decoder";
        return false;
    }
    s.info.width = parameters->width;
    s.info.height = parameters->height;
    AVRational rate = av_guess_frame_rate(s.format, const_cast<AVStream*>(stream), nullptr);
    if (rate.num > 0 && rate.den > 0) {
        s.info.rateNumerator = rate.num;
        s.info.rateDenominator = rate.den;
    }
    // The container's own count comes first, then one worked out from the stream's duration, then
    // from the file's. A duration of 180180 ticks of 1/90000 s at 30000/1001 frames a second gives
    // 2.002 s x 29.97 = 60 frames. Next uses the result to notice a file that stops early.
    if (stream->nb_frames > 0) {
        s.info.frameCount = stream->nb_frames;
    } else if (stream->duration > 0 && rate.num > 0) {
        s.info.frameCount = av_rescale_q(stream->duration, stream->time_base, av_inv_q(rate));
    } else if (s.format->duration > 0 && rate.num > 0) {
        s.info.frameCount = av_rescale_q(s.format->duration, AVRational{1, AV_TIME_BASE}, av_inv_q(rate));
    }
    return true;
}

// Returns 1 with a picture in out, 0 at the end and -1 with a message in error. Only a return of 1
// changes out.
int VideoReader::Next(DecodedImage* out, std::string* error) {
    State& s = *state_;
    if (s.finished) return 0;
    const auto damaged = [&](int code) {
        *error = "the video is damaged or truncated at frame " + std::to_string(s.decoded + 1) +
                 " (" + LibraryMessage(code) + ")";
        return -1;
    };
    // The counter runs on for the whole process, so what matters is whether it moves during this
    // call, not its value.
    const int64_t errorsBefore = decoderErrors.load();
    for (;;) {
        // Asks for a picture before feeding more data, because packets and pictures don't pair up:
        // a decoder may need several packets before its first picture, or hold pictures back to
        // reorder them. EAGAIN means it needs another packet.
        int code = avcodec_receive_frame(s.codec, s.frame);
        if (code == 0) break;
        if (code == AVERROR_EOF) {
            s.finished = true;
            // A file that ends well before the frames it declares was cut
            // short, even when every packet that is there decodes.
            if (s.info.frameCount > 1 && s.decoded + 1 < s.info.frameCount) {
                *error = "the video ends after " + std::to_string(s.decoded) + " of its " +
                         std::to_string(s.info.frameCount) + " frames: it is truncated or damaged";
                return -1;
            }
            return 0;
        }
        if (code != AVERROR(EAGAIN)) return damaged(code);
        // A draining decoder should give a picture or its end, never ask for input. Treating the
        // request as damage keeps the loop from running on.
        if (s.draining) return damaged(AVERROR_EOF);
        code = av_read_frame(s.format, s.packet);
        if (code == AVERROR_EOF) {
            s.draining = true;
            // A null packet starts the drain; without it the last pictures held for reordering
            // would be lost.
            code = avcodec_send_packet(s.codec, nullptr);
            if (code < 0 && code != AVERROR_EOF) return damaged(code);
            continue;
        }
        if (code < 0) return damaged(code);
        if (s.packet->stream_index != s.stream) {
            av_packet_unref(s.packet);
            continue;
        }
        code = avcodec_send_packet(s.codec, s.packet);
        // The decoder keeps its own reference to the data, so the packet can be released at once
        // and reused for the next read.
        av_packet_unref(s.packet);
        if (code < 0 && code != AVERROR(EAGAIN)) return damaged(code);
    }
    if (decoderErrors.load() != errorsBefore || s.frame->decode_error_flags != 0 ||
        (s.frame->flags & AV_FRAME_FLAG_CORRUPT) != 0) {
        av_frame_unref(s.frame);
        return damaged(AVERROR_INVALIDDATA);
    }
    // Info has already promised one size to the caller, so a change in mid-stream is an error
    // rather than a reason to rescale.
    if (s.frame->width != s.info.width || s.frame->height != s.info.height) {
        av_frame_unref(s.frame);
        *error = "the frame size changes at frame " + std::to_string(s.decoded + 1);
        return -1;
    }
    // Returns the same context while size and pixel format stay the same, and replaces it when the
    // format changes. Source and target sizes are equal, so only the pixel format is converted.
    s.scaler = sws_getCachedContext(s.scaler, s.frame->width, s.frame->height,
                                    static_cast<AVPixelFormat>(s.frame->format), s.info.width,
                                    s.info.height, AV_PIX_FMT_RGB24, SWS_BICUBIC, nullptr, nullptr,
                                    nullptr);
    if (s.scaler == nullptr) {
        av_frame_unref(s.frame);
        *error = "cannot convert the video's pixel format";
        return -1;
    }
    out->width = s.info.width;
    out->height = s.info.height;
    out->channels = 3;
    out->pixels.resize(static_cast<size_t>(out->width) * out->height * 3);
    uint8_t* planes[1] = {out->pixels.data()};
    // Rows are packed without padding: a picture 1920 wide has 5760 bytes to a row.
    const int strides[1] = {out->width * 3};
    sws_scale(s.scaler, s.frame->data, s.frame->linesize, 0, s.frame->height, planes, strides);
    av_frame_unref(s.frame);
    ++s.decoded;
    return 1;
}

// ---------------------------------------------------------------- writing

struct VideoWriter::State {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    SwsContext* scaler = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    VideoKind kind = VideoKind::GreyLossless;
    int32_t width = 0;
    int32_t height = 0;
    // Frames sent so far, which is also the timestamp of the next one.
    int64_t written = 0;
    bool headerWritten = false;
    bool finished = false;
    // Enlarged copy of an overlay with an odd side, kept between calls to save allocating it for
    // each frame.
    std::vector<uint8_t> padded;

    ~State() {
        // avformat_free_context doesn't close the output, so that comes first. No trailer is
        // written here: a file is complete only after Finish.
        if (format != nullptr && format->pb != nullptr) avio_closep(&format->pb);
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_free_context(format);
    }

    // Moves every packet the encoder has ready into the file.
    bool Drain(std::string* error) {
        for (;;) {
            const int code = avcodec_receive_packet(codec, packet);
            // Both codes mean success: EAGAIN that the encoder wants another frame, as after
            // Write, and EOF that it is empty, as after Finish.
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return true;
            if (code < 0) {
                *error = "cannot encode the video: " + LibraryMessage(code);
                return false;
            }
            // The container may replace the time base it was offered when the header is written.
            // At 25 frames a second, timestamp 3 in units of 1/25 becomes 120 in units of 1/1000.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            const int written = av_interleaved_write_frame(format, packet);
            av_packet_unref(packet);
            if (written < 0) {
                *error = "cannot write the video: " + LibraryMessage(written);
                return false;
            }
        }
    }
};

VideoWriter::VideoWriter() : state_(std::make_unique<State>()) {}
VideoWriter::~VideoWriter() = default;

bool VideoWriter::Open(const std::string& path, VideoKind kind, int32_t width, int32_t height,
                       int32_t rateNumerator, int32_t rateDenominator, std::string* error) {
    State& s = *state_;
    QuietLibraries();
    s.kind = kind;
    s.width = width;
    s.height = height;
    const bool grey = kind == VideoKind::GreyLossless;
    const char* container = grey ? "matroska" : "mp4";
    // The container is named outright, so the extension of path has no say in it.
    if (avformat_alloc_output_context2(&s.format, nullptr, container, path.c_str()) < 0) {
        *error = std::string("cannot make a ") + container + " file";
        return false;
    }
    const AVCodec* encoder = grey ? avcodec_find_encoder(AV_CODEC_ID_FFV1)
                                  : avcodec_find_encoder_by_name("libx264");
    if (encoder == nullptr && !grey) encoder = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (encoder == nullptr) {
        *error = grey ? "this build of FFmpeg has no FFV1 encoder" : "this build of FFmpeg has no H.264 or MPEG-4 encoder";
        return false;
    }
    s.stream = avformat_new_stream(s.format, nullptr);
    s.codec = avcodec_alloc_context3(encoder);
    s.frame = av_frame_alloc();
    s.packet = av_packet_alloc();
    if (s.stream == nullptr || s.codec == nullptr || s.frame == nullptr || s.packet == nullptr) {
        *error = "cannot get memory for the encoder";
        return false;
    }
    // 4:2:0 pictures need even sides: an overlay repeats its last column
    // and row.
    const int32_t codedWidth = grey ? width : (width + 1) & ~1;
    // Rounds up to even: 359 becomes 360, and 360 stays, as 361 with its lowest bit cleared is
    // 360.
    const int32_t codedHeight = grey ? height : (height + 1) & ~1;
    s.codec->width = codedWidth;
    s.codec->height = codedHeight;
    s.codec->pix_fmt = grey ? AV_PIX_FMT_GRAY8 : AV_PIX_FMT_YUV420P;
    // The inverse of the frame rate, so one tick lasts one frame and Write can use the plain frame
    // number as timestamp.
    s.codec->time_base = AVRational{rateDenominator, rateNumerator};
    s.codec->framerate = AVRational{rateNumerator, rateDenominator};
    s.codec->thread_count = 0;
    // Some containers keep the codec's headers once, in their own header, instead of in the
    // stream. The encoder must know this before it is opened.
    if (s.format->oformat->flags & AVFMT_GLOBALHEADER) s.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (grey) {
        // Version 3 with checksummed slices, so that damage is found on
        // reading.
        av_opt_set_int(s.codec->priv_data, "slicecrc", 1, 0);
        s.codec->level = 3;
    } else if (std::strcmp(encoder->name, "libx264") == 0) {
        av_opt_set(s.codec->priv_data, "preset", "veryfast", 0);
        av_opt_set(s.codec->priv_data, "crf", "20", 0);
    } else {
        // Four bits a second for each pixel, whatever the frame rate: 1280 x 720 gives 3,686,400
        // bits a second.
        s.codec->bit_rate = static_cast<int64_t>(codedWidth) * codedHeight * 4;
    }
    int code = avcodec_open2(s.codec, encoder, nullptr);
    if (code < 0 || avcodec_parameters_from_context(s.stream->codecpar, s.codec) < 0) {
        *error = std::string("cannot start the ") + encoder->name + " encoder: " + LibraryMessage(code);
        return false;
    }
    s.stream->time_base = s.codec->time_base;
    s.stream->avg_frame_rate = s.codec->framerate;
    s.frame->format = s.codec->pix_fmt;
    s.frame->width = codedWidth;
    s.frame->height = codedHeight;
    // Allocates from the format and size set just above, so those must come first.
    if (av_frame_get_buffer(s.frame, 0) < 0) {
        *error = "cannot get memory for the encoder";
        return false;
    }
    // Opening for writing empties an existing file, so it waits until the encoder has started and
    // the frame buffer exists.
    code = avio_open(&s.format->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (code < 0) {
        *error = "cannot write the video: " + LibraryMessage(code);
        return false;
    }
    code = avformat_write_header(s.format, nullptr);
    if (code < 0) {
        *error = "cannot write the video: " + LibraryMessage(code);
        return false;
    }
    s.headerWritten = true;
    if (!grey) {
        s.scaler = sws_getContext(codedWidth, codedHeight, AV_PIX_FMT_RGB24, codedWidth, codedHeight,
                                  AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (s.scaler == nullptr) {
            *error = "cannot convert the overlay to the video's pixel format";
            return false;
        }
    }
    return true;
}

// Expects rows packed without padding, in the size given to Open: one byte a pixel for
// GreyLossless, three for an overlay.
bool VideoWriter::Write(const uint8_t* pixels, std::string* error) {
    State& s = *state_;
    // The encoder may still hold the previous picture's buffer. This gives the frame a fresh one
    // in that case, so that queued pictures aren't overwritten.
    if (av_frame_make_writable(s.frame) < 0) {
        *error = "cannot get memory for the encoder";
        return false;
    }
    if (s.kind == VideoKind::GreyLossless) {
        // Copied row by row because linesize may be larger than the width for alignment.
        for (int32_t y = 0; y < s.height; ++y)
            std::memcpy(s.frame->data[0] + static_cast<ptrdiff_t>(y) * s.frame->linesize[0],
                        pixels + static_cast<size_t>(y) * s.width, static_cast<size_t>(s.width));
    } else {
        const int32_t w = s.frame->width, h = s.frame->height;
        const uint8_t* source = pixels;
        // For a 3x3 overlay coded as 4x4, row 3 is taken from row min(3, 2) = 2, and in every row
        // bytes 9 to 11 repeat bytes 6 to 8, the last pixel.
        if (w != s.width || h != s.height) {
            s.padded.resize(static_cast<size_t>(w) * h * 3);
            for (int32_t y = 0; y < h; ++y) {
                const uint8_t* row = pixels + static_cast<size_t>(std::min(y, s.height - 1)) * s.width * 3;
                uint8_t* target = s.padded.data() + static_cast<size_t>(y) * w * 3;
                std::memcpy(target, row, static_cast<size_t>(s.width) * 3);
                if (w > s.width) std::memcpy(target + s.width * 3, row + (s.width - 1) * 3, 3);
            }
            source = s.padded.data();
        }
        const uint8_t* planes[1] = {source};
        const int strides[1] = {w * 3};
        sws_scale(s.scaler, planes, strides, 0, h, s.frame->data, s.frame->linesize);
    }
    s.frame->pts = s.written++;
    const int code = avcodec_send_frame(s.codec, s.frame);
    if (code < 0) {
        *error = "cannot encode the video: " + LibraryMessage(code);
        return false;
    }
    // Emptying the encoder after every frame leaves it ready for the next, which is why Write can
    // treat any failure to send as an error.
    return s.Drain(error);
}

bool VideoWriter::Finish(std::string* error) {
    State& s = *state_;
    if (s.finished) return true;
    s.finished = true;
    // A null frame tells the encoder that no more will come, so Drain then gets the packets it
    // held back. They must be in the file before the trailer.
    const int code = avcodec_send_frame(s.codec, nullptr);
    if (code < 0 && code != AVERROR_EOF) {
        *error = "cannot encode the video: " + LibraryMessage(code);
        return false;
    }
    if (!s.Drain(error)) return false;
    const int trailer = av_write_trailer(s.format);
    // Closes the file even if the trailer failed. Data still buffered is written out here, so a
    // full disk may show up only now. The pointer is cleared too, so the destructor doesn't close
    // it again.
    const int closed = avio_closep(&s.format->pb);
    if (trailer < 0 || closed < 0) {
        *error = "cannot write the video: " + LibraryMessage(trailer < 0 ? trailer : closed);
        return false;
    }
    return true;
}
