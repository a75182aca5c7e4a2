// Helpers for the tool's tests.
#include "tool_test_support.h"

#include <gtest/gtest.h>
#include <png.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

// libjpeg's header needs size_t and FILE declared first.
#include <jpeglib.h>

#include "image_write.h"

// Gives the tests a way to run the tool as a separate process, make input files for it and read
// back what it wrote. StartTool spawns the process with its streams redirected into a capture
// folder, and FinishTool waits for it, collects the status, peak memory and text, and removes that
// folder; RunTool joins the two for tests that need not act while the tool runs. The encoders
// build PNM, JPEG and PNG data in memory, and ReferencePlanesOf computes expected colour planes
// independently of the tool. Problems are reported as test failures rather than thrown by the
// helpers themselves.
extern char** environ;

// mkdtemp replaces the XXXXXX in place, so it needs a writable, NUL-terminated copy of the
// pattern. On failure path stays empty, which the destructor takes as nothing to remove.
ScratchFolder::ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zefo-tool-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        ADD_FAILURE() << "cannot make a scratch folder";
        return;
    }
    path = name.data();
}

ScratchFolder::~ScratchFolder() {
    if (path.empty()) return;
    std::error_code ignored;
    // Folders made read-only by a test must be writable again to be removed.
    for (auto& entry : std::filesystem::recursive_directory_iterator(path, ignored))
        if (entry.is_directory(ignored))
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path, ignored);
}

namespace {

// A file that cannot be opened reads as an empty string. FinishTool relies on this when standard
// output went elsewhere and the capture folder holds no stdout file.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// An empty stdoutPath captures standard output in the capture folder, "-" starts the tool with
// descriptor 1 closed, and any other value is opened as the output file. Pass the result to
// FinishTool even after a failed spawn, since that call removes the capture folder.
StartedTool StartTool(const std::vector<std::string>& arguments, const std::string& stdoutPath) {
    StartedTool started;
    std::string base = (std::filesystem::temp_directory_path() / "zefo-run-XXXXXX").string();
    std::vector<char> name(base.begin(), base.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        ADD_FAILURE() << "cannot make a capture folder";
        return started;
    }
    started.capture = name.data();
    const std::string outPath = stdoutPath.empty() ? started.capture + "/stdout" : stdoutPath;
    const std::string errPath = started.capture + "/stderr";
    std::vector<std::string> words{ZEFO_TOOL_PATH};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers refer into the strings of words, so words must not be changed or destroyed
    // before the spawn.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child performs these actions in the order they are added. Reading from /dev/null gives
    // it an immediate end of input instead of the test's own standard input.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (stdoutPath == "-")
        posix_spawn_file_actions_addclose(&actions, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    // The path is used as given, without a PATH search. With no attributes the child inherits
    // ignored signals, which lets a test start the tool with SIGHUP already ignored. Errors come
    // back as the return value, not through errno.
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot run " << ZEFO_TOOL_PATH;
        return started;
    }
    started.pid = child;
    return started;
}

ToolRun FinishTool(const StartedTool& started) {
    ToolRun run;
    if (started.pid > 0) {
        int status = 0;
        struct rusage usage {};
        // A signal arriving in the test process can make wait4 return -1 before the child has
        // ended, so the call is repeated.
        while (wait4(started.pid, &status, 0, &usage) < 0) {
        }
        // Death by a signal gives -1, which keeps it apart from a tool that handles the signal and
        // exits with 128 plus its number.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // Linux reports this in kilobytes, and wait4 fills it for this child alone, so earlier
        // runs do not raise the figure.
        run.peakResidentKb = usage.ru_maxrss;
        run.out = ReadText(started.capture + "/stdout");
        run.err = ReadText(started.capture + "/stderr");
    }
    // Also reached when the spawn failed after the folder was made. The captured text must be read
    // before this point.
    if (!started.capture.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(started.capture, ignored);
    }
    return run;
}

ToolRun RunTool(const std::vector<std::string>& arguments, const std::string& stdoutPath) {
    return FinishTool(StartTool(arguments, stdoutPath));
}

// A failed ASSERT returns from this helper only; the calling test goes on.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

// Directory order is unspecified, so the names are sorted to compare directly with an expected
// list. Names starting with a dot are included, which is how tests find staged files; a folder
// that cannot be opened gives an empty list.
std::vector<std::string> ListFolder(const std::string& path) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (auto& entry : std::filesystem::directory_iterator(path, ignored))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void SavePng(const std::string& path, int32_t width, int32_t height, int32_t channels,
             const std::vector<uint8_t>& pixels) {
    std::string error;
    ASSERT_TRUE(WritePng(path, width, height, channels, pixels.data(), &error)) << error;
}

// Uses EXPECT because ASSERT cannot return from a function with a result; after a failed read the
// caller still gets an image.
DecodedImage LoadDecoded(const std::string& path) {
    DecodedImage image;
    ImageError error;
    EXPECT_TRUE(ReadImageFile(path, kDefaultMaxPixels, &image, &error)) << path << ": " << error.message;
    return image;
}

// One channel selects P5 and any other count P6, so pixels must then hold three samples each. For
// 8 x 8 colour the header takes 11 bytes and the samples 192.
std::vector<uint8_t> EncodePnm(int32_t width, int32_t height, int32_t channels,
                               const std::vector<uint8_t>& pixels) {
    const std::string header = std::string(channels == 1 ? "P5" : "P6") + "\n" +
                               std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    std::vector<uint8_t> bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), pixels.begin(), pixels.end());
    return bytes;
}

std::vector<uint8_t> EncodeJpeg(int32_t width, int32_t height, int32_t channels,
                                const std::vector<uint8_t>& pixels, int quality, bool progressive) {
    jpeg_compress_struct encoder {};
    jpeg_error_mgr errors {};
    // The error manager must be in place before jpeg_create_compress, which may already report
    // through it.
    encoder.err = jpeg_std_error(&errors);
    jpeg_create_compress(&encoder);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&encoder, &buffer, &size);
    encoder.image_width = static_cast<JDIMENSION>(width);
    encoder.image_height = static_cast<JDIMENSION>(height);
    encoder.input_components = channels;
    encoder.in_color_space = channels == 1 ? JCS_GRAYSCALE : channels == 4 ? JCS_CMYK : JCS_RGB;
    // The defaults depend on in_color_space, so that is set first; quality and progression come
    // afterwards because this call would overwrite them.
    jpeg_set_defaults(&encoder);
    jpeg_set_quality(&encoder, quality, TRUE);
    if (progressive) jpeg_simple_progression(&encoder);
    jpeg_start_compress(&encoder, TRUE);
    const size_t stride = static_cast<size_t>(width) * channels;
    // jpeg_write_scanlines advances next_scanline, which ends the loop. For a width of 32 with 3
    // channels, row 2 starts at byte 192.
    while (encoder.next_scanline < encoder.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + encoder.next_scanline * stride);
        jpeg_write_scanlines(&encoder, &row, 1);
    }
    jpeg_finish_compress(&encoder);
    // buffer and size are final only after jpeg_finish_compress. Destroying the encoder does not
    // release the buffer, so it is freed separately once copied.
    std::vector<uint8_t> bytes(buffer, buffer + size);
    jpeg_destroy_compress(&encoder);
    std::free(buffer);
    return bytes;
}

namespace {

void AppendToVector(png_structp png, png_bytep data, size_t length) {
    auto* bytes = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    bytes->insert(bytes->end(), data, data + length);
}

// Passing no flush function would select libpng's default, which takes the I/O pointer for a FILE,
// while here it is a vector.
void FlushNothing(png_structp) {}

}  // namespace

std::vector<uint8_t> EncodePngLayout(const PngLayout& layout) {
    std::vector<uint8_t> bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &bytes, AppendToVector, FlushNothing);
    png_set_IHDR(png, info, static_cast<png_uint_32>(layout.width),
                 static_cast<png_uint_32>(layout.height), layout.bitDepth, layout.colourType,
                 layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> colours;
    // Takes whole triples only: a palette of 7 bytes gives two colours and the last byte is left
    // out.
    for (size_t i = 0; i + 2 < layout.palette.size(); i += 3)
        colours.push_back(png_color{layout.palette[i], layout.palette[i + 1], layout.palette[i + 2]});
    if (!colours.empty()) png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
    if (!layout.transparency.empty())
        png_set_tRNS(png, info, layout.transparency.data(), static_cast<int>(layout.transparency.size()),
                     nullptr);
    // A negative value means no transparent grey, because 0 is itself a valid grey level.
    if (layout.transparentGrey >= 0) {
        png_color_16 grey{};
        grey.gray = static_cast<png_uint_16>(layout.transparentGrey);
        png_set_tRNS(png, info, nullptr, 0, &grey);
    }
    png_write_info(png, info);
    // Deriving the stride from the data also suits samples packed below 8 bits: four rows of 10
    // one-bit pixels take 8 bytes, so 2 each. The height must not be zero.
    const size_t stride = layout.rows.size() / static_cast<size_t>(layout.height);
    // This is 7 for Adam7 and 1 otherwise. Each pass is handed all the full rows again, and libpng
    // picks out the pixels that belong to it.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (int32_t y = 0; y < layout.height; ++y) png_write_row(png, layout.rows.data() + y * stride);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

ReferencePlanes ReferencePlanesOf(const std::vector<uint8_t>& pixels, int32_t channels,
                                  bool ycbcr) {
    ReferencePlanes planes;
    const size_t count = pixels.size() / static_cast<size_t>(channels);
    for (auto& plane : planes.plane) plane.resize(count);
    // The weights are whole millionths, so division and rounding happen once, at the end. Clamping
    // matters at the extremes: pure blue gives 128 + 127.5 = 255.5 for the second plane, which
    // rounds to 256 and is held at 255.
    auto convert = [](double millionths) {
        return static_cast<uint8_t>(std::clamp(std::lround(millionths / 1e6), 0L, 255L));
    };
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = pixels.data() + i * channels;
        // With one or two channels the first sample fills all three planes, whatever ycbcr says; a
        // second one is ignored, as is a fourth one below.
        if (channels < 3) {
            for (auto& plane : planes.plane) plane[i] = p[0];
            continue;
        }
        const double r = p[0], g = p[1], b = p[2];
        if (!ycbcr) {
            for (int c = 0; c < 3; ++c) planes.plane[c][i] = p[c];
            continue;
        }
        planes.plane[0][i] = convert(299000 * r + 587000 * g + 114000 * b);
        planes.plane[1][i] = convert(128e6 - 168736 * r - 331264 * g + 500000 * b);
        planes.plane[2][i] = convert(128e6 + 500000 * r - 418688 * g - 81312 * b);
    }
    return planes;
}

// Writes its inputs under fixed names, so a second call on the same folder replaces them. The
// entries of more follow the output option at the end of the command line.
ToolRun RunCornersOn(const ScratchFolder& folder, int32_t width, int32_t height,
                     const std::vector<uint8_t>& rgb, const std::vector<uint8_t>& marks,
                     const std::vector<std::string>& more) {
    SavePng(folder.File("image.png"), width, height, 3, rgb);
    SavePng(folder.File("marks.png"), width, height, 1, marks);
    std::vector<std::string> arguments{"corners", folder.File("image.png"), folder.File("marks.png"),
                                       "-o", folder.File("polygon.png")};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return RunTool(arguments);
}
