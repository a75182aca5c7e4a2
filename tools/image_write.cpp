// PNG encoding through libpng into temporary files that are renamed into
// place.
#include "image_write.h"

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "interrupt.h"

namespace {

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The mode a newly created file would get, or the mode of the file that is
// being replaced, so that renaming does not change who may read the output.
mode_t ModeFor(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) return status.st_mode & 07777;
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

struct PngWriteJob {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::FILE* file = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;
    const uint8_t* pixels = nullptr;
    PngSettings settings{};
    char message[160] = {};
};

void KeepWriteError(png_structp png, png_const_charp message) {
    auto* job = static_cast<PngWriteJob*>(png_get_error_ptr(png));
    std::snprintf(job->message, sizeof job->message, "%s", message != nullptr ? message : "");
    png_longjmp(png, 1);
}

void IgnoreWriteWarning(png_structp, png_const_charp) {}

// Runs between the jump point and the end of encoding; holds no C++ objects.
bool RunPngWrite(PngWriteJob* job) {
    if (setjmp(png_jmpbuf(job->png))) return false;
    const int colourType = job->channels == 1   ? PNG_COLOR_TYPE_GRAY
                           : job->channels == 3 ? PNG_COLOR_TYPE_RGB
                                                : PNG_COLOR_TYPE_RGB_ALPHA;
    png_init_io(job->png, job->file);
    png_set_compression_level(job->png, job->settings.level);
    png_set_compression_strategy(job->png, job->settings.strategy);
    png_set_filter(job->png, PNG_FILTER_TYPE_BASE, job->settings.filters);
    png_set_IHDR(job->png, job->info, static_cast<png_uint_32>(job->width),
                 static_cast<png_uint_32>(job->height), 8, colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(job->png, job->info);
    const size_t stride = static_cast<size_t>(job->width) * static_cast<size_t>(job->channels);
    for (int32_t y = 0; y < job->height; ++y)
        png_write_row(job->png, job->pixels + static_cast<size_t>(y) * stride);
    png_write_end(job->png, job->info);
    return true;
}

}  // namespace

PngSettings PngSettingsFor(int32_t channels) {
    // The quickest settings for each kind of output (the tool benchmark
    // measures them all); zlib's default level with adaptive filtering took
    // five to seven times as long for files at most a fifth smaller.
    switch (channels) {
        // Masks: long runs of 0 and 255 within each row.
        case 1: return {1, Z_RLE, PNG_FILTER_NONE};
        // Overlays are photographs, which barely compress: the left
        // neighbour's difference and Huffman coding alone.
        case 3: return {1, Z_HUFFMAN_ONLY, PNG_FILTER_SUB};
        // Cutouts: a photograph on long runs of transparent black.
        default: return {1, Z_RLE, PNG_FILTER_SUB};
    }
}

bool EncodePng(std::FILE* file, int32_t width, int32_t height, int32_t channels,
               const uint8_t* pixels, const PngSettings& settings, std::string* failure) {
    PngWriteJob job;
    job.file = file;
    job.width = width;
    job.height = height;
    job.channels = channels;
    job.pixels = pixels;
    job.settings = settings;
    job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &job, KeepWriteError,
                                      IgnoreWriteWarning);
    if (job.png != nullptr) job.info = png_create_info_struct(job.png);
    if (job.png == nullptr || job.info == nullptr) {
        png_destroy_write_struct(&job.png, nullptr);
        *failure = "not enough memory for the PNG encoder";
        return false;
    }
    const bool done = RunPngWrite(&job);
    png_destroy_write_struct(&job.png, &job.info);
    if (!done) *failure = job.message;
    return done;
}

namespace {

// A temporary name beside path that always fits the file system's 255-byte
// limit on names, however long the output's own name is: a dot, at most
// 200 bytes of the name (cut between characters) and mkstemp's six.
std::string TemporaryPattern(const std::string& path) {
    constexpr size_t kMostNameBytes = 200;
    std::string name = NameOf(path);
    if (name.size() > kMostNameBytes) {
        size_t cut = kMostNameBytes;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    return FolderOf(path) + "/." + name + ".XXXXXX";
}

void RemoveStaged(const std::string& temporary) {
    HeldInterrupts held;
    unlink(temporary.c_str());
    ForgetStaged(temporary);
}

std::string SystemFailure(const std::string& what, int code) {
    return what + ": " + std::strerror(code);
}

// A new empty file under TemporaryPattern(path), open for writing and known
// to the interrupt handler; -1 with the message naming path.
int CreateTemporary(const std::string& path, std::string* temporary, std::string* error) {
    const std::string pattern = TemporaryPattern(path);
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // Created and recorded together, so an interrupt cannot leave it.
    HeldInterrupts held;
    const int descriptor = mkstemp(name.data());
    if (descriptor < 0) {
        *error = SystemFailure("cannot write " + path, errno);
        return -1;
    }
    try {
        NoteStaged(name.data());
        *temporary = name.data();
    } catch (...) {
        close(descriptor);
        unlink(name.data());
        *error = "cannot write " + path + ": not enough memory";
        return -1;
    }
    return descriptor;
}

}  // namespace

StagedOutputs::~StagedOutputs() { DiscardOutputs(this); }

bool CheckOutputPath(const std::string& path, std::string* error) {
    if (path.empty()) {
        *error = "the output file name is empty";
        return false;
    }
    const std::string folder = FolderOf(path);
    struct stat status {};
    if (stat(folder.c_str(), &status) != 0) {
        *error = errno == ENOENT ? "output folder " + folder + " does not exist (for " + path + ")"
                                 : SystemFailure("cannot use output folder " + folder, errno);
        return false;
    }
    if (!S_ISDIR(status.st_mode)) {
        *error = "cannot write " + path + ": " + folder + " is not a folder";
        return false;
    }
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        *error = "output folder " + folder + " is not writable (for " + path + ")";
        return false;
    }
    if (stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        *error = "cannot write " + path + ": " +
                 (S_ISDIR(status.st_mode) ? "it is a folder" : "it is not a regular file");
        return false;
    }
    if (path.back() == '/') {
        *error = "cannot write " + path + ": the name ends in a slash";
        return false;
    }
    return true;
}

namespace {

// A temporary file beside path, created and recorded together (so that an
// interrupt cannot leave it) and open for writing.  On failure nothing is
// left behind and the message names path.
bool OpenStaged(const std::string& path, std::string* temporary, std::FILE** file,
                std::string* error) {
    if (!CheckOutputPath(path, error)) return false;
    const int descriptor = CreateTemporary(path, temporary, error);
    if (descriptor < 0) return false;
    std::string failure;
    *file = nullptr;
    if (fchmod(descriptor, ModeFor(path)) != 0) {
        failure = std::strerror(errno);
    } else if ((*file = fdopen(descriptor, "wb")) == nullptr) {
        failure = std::strerror(errno);
    }
    if (*file == nullptr) {
        close(descriptor);
        RemoveStaged(*temporary);
        *error = "cannot write " + path + ": " + failure;
        return false;
    }
    return true;
}

// Writes into an open staged file, then flushes, syncs and closes it.  It
// touches nothing but the file, so it may run on any thread.
bool WriteAndClose(std::FILE* file, const std::function<bool(std::FILE*, std::string*)>& write,
                   std::string* failure) {
    bool done = write(file, failure);
    if (done && (std::fflush(file) != 0 || std::ferror(file) || fsync(fileno(file)) != 0)) {
        *failure = std::strerror(errno);
        done = false;
    }
    if (std::fclose(file) != 0 && done) {
        *failure = std::strerror(errno);
        done = false;
    }
    return done;
}

// Writes a temporary file beside path with `write` and adds it to staged; on
// failure nothing is left behind and the message names path.
bool StageWith(const std::string& path, const std::function<bool(std::FILE*, std::string*)>& write,
               StagedOutputs* staged, std::string* error) {
    std::string temporary;
    std::FILE* file = nullptr;
    if (!OpenStaged(path, &temporary, &file, error)) return false;
    std::string failure;
    bool done = WriteAndClose(file, write, &failure);
    if (done) {
        try {
            staged->files.push_back(StagedFile{path, temporary});
        } catch (...) {
            failure = "not enough memory";
            done = false;
        }
    }
    if (!done) {
        RemoveStaged(temporary);
        *error = "cannot write " + path + ": " + failure;
    }
    return done;
}

bool BadImage(const std::string& path, int32_t width, int32_t height, int32_t channels,
              const uint8_t* pixels, std::string* error) {
    if (width >= 1 && height >= 1 && (channels == 1 || channels == 3 || channels == 4) &&
        pixels != nullptr)
        return false;
    *error = "cannot write " + path + ": no image to write";
    return true;
}

}  // namespace

bool StagePng(const std::string& path, int32_t width, int32_t height, int32_t channels,
              const uint8_t* pixels, StagedOutputs* staged, std::string* error) {
    if (BadImage(path, width, height, channels, pixels, error)) return false;
    return StageWith(
        path,
        [&](std::FILE* file, std::string* failure) {
            return EncodePng(file, width, height, channels, pixels, PngSettingsFor(channels),
                             failure);
        },
        staged, error);
}

bool StageTemporaryFile(const std::string& path, StagedOutputs* staged, std::string* temporary,
                        std::string* error) {
    if (!CheckOutputPath(path, error)) return false;
    const int descriptor = CreateTemporary(path, temporary, error);
    if (descriptor < 0) return false;
    std::string failure;
    if (fchmod(descriptor, ModeFor(path)) != 0) failure = std::strerror(errno);
    close(descriptor);
    if (failure.empty()) {
        try {
            staged->files.push_back(StagedFile{path, *temporary});
        } catch (...) {
            failure = "not enough memory";
        }
    }
    if (!failure.empty()) {
        RemoveStaged(*temporary);
        *error = "cannot write " + path + ": " + failure;
        return false;
    }
    return true;
}

bool CommitOutputs(StagedOutputs* staged, std::string* error) {
    bool done = true;
    for (StagedFile& file : staged->files) {
        if (!done) {
            RemoveStaged(file.temporaryPath);
            continue;
        }
        HeldInterrupts held;
        if (rename(file.temporaryPath.c_str(), file.finalPath.c_str()) != 0) {
            *error = SystemFailure("cannot write " + file.finalPath, errno);
            unlink(file.temporaryPath.c_str());
            done = false;
        } else {
            NoteWritten();
        }
        ForgetStaged(file.temporaryPath);
    }
    staged->files.clear();
    return done;
}

void DiscardOutputs(StagedOutputs* staged) {
    for (const StagedFile& file : staged->files) RemoveStaged(file.temporaryPath);
    staged->files.clear();
}

bool StageOutputJobs(std::vector<OutputJob>* jobs, int32_t width, int32_t height,
                     StagedOutputs* staged, std::string* error) {
    // The files are created and recorded here, by the thread that handles
    // the signals; each thread makes, encodes, writes and syncs its own
    // open file and touches nothing else.
    struct Output {
        std::string temporary;  // empty once it belongs to staged
        std::FILE* file = nullptr;  // null once closed
        std::string error;
        bool done = false;
    };
    std::vector<Output> outputs(jobs->size());
    auto removeAll = [&] {
        for (Output& output : outputs) {
            if (output.file != nullptr) std::fclose(output.file);
            output.file = nullptr;
            if (!output.temporary.empty()) RemoveStaged(output.temporary);
            output.temporary.clear();
        }
    };
    for (size_t i = 0; i < jobs->size(); ++i) {
        if (!OpenStaged((*jobs)[i].path, &outputs[i].temporary, &outputs[i].file, error)) {
            removeAll();
            return false;
        }
    }
    auto run = [&](size_t i) {
        const OutputJob& job = (*jobs)[i];
        Output& output = outputs[i];
        try {
            const std::vector<uint8_t> pixels = job.make();
            if (BadImage(job.path, width, height, job.channels, pixels.data(), &output.error)) return;
            std::FILE* file = output.file;
            output.file = nullptr;
            std::string failure;
            output.done = WriteAndClose(
                file,
                [&](std::FILE* into, std::string* message) {
                    return EncodePng(into, width, height, job.channels, pixels.data(),
                                     PngSettingsFor(job.channels), message);
                },
                &failure);
            if (!output.done) output.error = "cannot write " + job.path + ": " + failure;
        } catch (const std::bad_alloc&) {
            output.error = "Cannot get memory (for " + job.path + ")";
        }
    };
    std::vector<std::thread> threads;
    {
        // Started with the signals held, the threads keep them held, so that
        // only this thread ever runs the handler.
        HeldInterrupts held;
        for (size_t i = 1; i < jobs->size(); ++i) {
            try {
                threads.emplace_back(run, i);
            } catch (const std::system_error&) {
                break;  // the rest run here
            }
        }
    }
    for (size_t i = threads.size() + 1; i < jobs->size(); ++i) run(i);
    if (!jobs->empty()) run(0);
    for (std::thread& thread : threads) thread.join();

    for (const Output& output : outputs) {
        if (!output.done) {
            *error = output.error;
            removeAll();
            return false;
        }
    }
    try {
        for (size_t i = 0; i < jobs->size(); ++i) {
            staged->files.push_back(StagedFile{(*jobs)[i].path, outputs[i].temporary});
            outputs[i].temporary.clear();
        }
    } catch (const std::bad_alloc&) {
        removeAll();
        *error = "Cannot get memory";
        return false;
    }
    return true;
}

bool WritePng(const std::string& path, int32_t width, int32_t height, int32_t channels,
              const uint8_t* pixels, std::string* error) {
    StagedOutputs staged;
    if (!StagePng(path, width, height, channels, pixels, &staged, error)) return false;
    return CommitOutputs(&staged, error);
}
