// Helpers shared by the commands.
#include "commands_common.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <utility>

#include <sys/stat.h>

#include "image_write.h"
#include "zefo_obj.h"

namespace {

std::string SizeText(int32_t width, int32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// An absolute name for a path whose folder exists, so that "a.png" and
// "./a.png" compare equal; the path itself when the folder does not exist.
std::string CanonicalOutput(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    char* resolved = realpath(folder.c_str(), nullptr);
    if (resolved == nullptr) return path;
    std::string result = std::string(resolved) + "/" + name;
    std::free(resolved);
    return result;
}

bool ParseInt(const std::string& text, int64_t* value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0') return false;
    *value = parsed;
    return true;
}

}  // namespace

int Report(int status, const std::string& message) {
    std::fprintf(stderr, "zefo: %s\n", message.c_str());
    return status;
}

bool LoadImage(const std::string& path, int64_t maxPixels, DecodedImage* image) {
    ImageError error;
    if (ReadImageFile(path, maxPixels, image, &error)) return true;
    if (error.kind == ImageErrorKind::NoMemory) {
        Report(kExitFailed, "Cannot get memory (" + path + ": " + error.message + ")");
    } else {
        Report(kExitFailed, path + ": " + error.message);
    }
    return false;
}

bool LoadMask(const std::string& path, int64_t maxPixels, const std::string& imagePath,
              int32_t width, int32_t height, std::vector<uint8_t>* mask) {
    DecodedImage image;
    if (!LoadImage(path, maxPixels, &image)) return false;
    if (image.width != width || image.height != height) {
        Report(kExitFailed, path + ": the mask is " + SizeText(image.width, image.height) +
                                " but the image " + imagePath + " is " +
                                SizeText(width, height));
        return false;
    }
    *mask = MaskFromImage(image);
    return true;
}

PlaneMode PlaneModeOf(const std::string& name) {
    return name == "rgb" || name == "RGB" ? PlaneMode::Rgb : PlaneMode::YCbCr;
}

int32_t SizeCodeOf(int32_t blockSize) {
    switch (blockSize) {
        case 32: return 3;
        case 16: return 2;
        case 8: return 1;
        default: return 0;
    }
}

bool ParseBox(const std::string& text, int32_t width, int32_t height, int32_t box[4]) {
    for (int i = 0; i < 4; ++i) box[i] = -1;
    if (text.empty()) return true;
    int64_t values[4] = {0, 0, 0, 0};
    size_t start = 0;
    bool parsed = true;
    for (int i = 0; i < 4 && parsed; ++i) {
        const size_t comma = text.find(',', start);
        const bool last = i == 3;
        if (last != (comma == std::string::npos)) {
            parsed = false;
            break;
        }
        const std::string field = text.substr(start, last ? std::string::npos : comma - start);
        parsed = ParseInt(field, &values[i]);
        start = comma + 1;
    }
    if (!parsed) {
        Report(kExitUsage, "--box: expected X0,Y0,X1,Y1 (four integers), got '" + text + "'");
        return false;
    }
    const bool inside = values[0] >= 0 && values[0] <= values[2] && values[2] < width &&
                        values[1] >= 0 && values[1] <= values[3] && values[3] < height;
    if (!inside) {
        Report(kExitUsage, "--box: " + text + " is not a box inside the " +
                               SizeText(width, height) +
                               " image (need 0 <= X0 <= X1 < width and 0 <= Y0 <= Y1 < height)");
        return false;
    }
    for (int i = 0; i < 4; ++i) box[i] = static_cast<int32_t>(values[i]);
    return true;
}

int ReportLibraryFailure(int status, const std::string& what) {
    if (status == ZEFO_OUT_OF_MEMORY) return Report(kExitFailed, "Cannot get memory");
    if (status == ZEFO_INVALID_ARGUMENT)
        return Report(kExitFailed, what + ": the library refused the image (too large?)");
    return Report(kExitFailed, what + ": the library failed with status " + std::to_string(status));
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat first {}, second {};
    if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

int CheckOutputs(const std::vector<PlannedOutput>& outputs, const std::vector<std::string>& inputs) {
    // Files are compared by name (folders resolved) and, when they exist, by
    // identity, so hard links and "./a.png" against "a.png" are caught too.
    std::map<std::string, size_t> inputNames;
    std::map<std::pair<dev_t, ino_t>, size_t> inputFiles;
    for (size_t i = 0; i < inputs.size(); ++i) {
        inputNames.emplace(CanonicalOutput(inputs[i]), i);
        struct stat status {};
        if (stat(inputs[i].c_str(), &status) == 0) inputFiles.emplace(std::make_pair(status.st_dev, status.st_ino), i);
    }
    std::map<std::string, size_t> outputNames;
    std::map<std::pair<dev_t, ino_t>, size_t> outputFiles;
    for (size_t i = 0; i < outputs.size(); ++i) {
        const std::string canonical = CanonicalOutput(outputs[i].path);
        struct stat status {};
        const bool exists = stat(outputs[i].path.c_str(), &status) == 0;
        const auto identity = std::make_pair(status.st_dev, status.st_ino);
        auto input = inputNames.find(canonical);
        if (input == inputNames.end() && exists) {
            const auto file = inputFiles.find(identity);
            if (file != inputFiles.end()) input = inputNames.find(CanonicalOutput(inputs[file->second]));
        }
        if (input != inputNames.end()) {
            return Report(kExitUsage, outputs[i].option + " " + outputs[i].path +
                                          " would overwrite the input " + inputs[input->second]);
        }
        auto earlier = outputNames.find(canonical);
        size_t other = earlier != outputNames.end() ? earlier->second : outputs.size();
        if (other == outputs.size() && exists) {
            const auto file = outputFiles.find(identity);
            if (file != outputFiles.end()) other = file->second;
        }
        if (other != outputs.size()) {
            return Report(kExitUsage, outputs[other].option + " and " + outputs[i].option +
                                          " both name " + outputs[i].path);
        }
        outputNames.emplace(canonical, i);
        if (exists) outputFiles.emplace(identity, i);
    }
    // Each folder is checked once; the message names the first file in it.
    std::map<std::string, bool> checkedFolders;
    for (const PlannedOutput& output : outputs) {
        const size_t slash = output.path.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "." : output.path.substr(0, slash);
        if (!checkedFolders.emplace(folder, true).second) {
            struct stat status {};
            if (stat(output.path.c_str(), &status) != 0 || S_ISREG(status.st_mode)) continue;
        }
        std::string error;
        if (!CheckOutputPath(output.path, &error)) return Report(kExitFailed, error);
    }
    return kExitDone;
}

int FitWithSettings(const PlaneSet& planes, std::vector<uint8_t>* mask,
                    const FitSettings& settings, const int32_t box[4]) {
    const ImagePlanes record{planes.plane[0].data(), planes.plane[1].data(),
                             planes.plane[2].data()};
    const int topLeft[2] = {box[0], box[1]};
    const int bottomRight[2] = {box[2], box[3]};
    if (settings.method == "colour") {
        const ColourOptions options{settings.band, 0, 0};
        return ColourFitting(mask->data(), &record, planes.width, planes.height, topLeft,
                             bottomRight, &options);
    }
    return BoundaryFitting(mask->data(), &record, planes.width, planes.height, topLeft,
                           bottomRight, SizeCodeOf(settings.size), settings.mode);
}
