// Helpers shared by the commands.
#include "commands_common.h"

#include <cerrno>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include "boxed_fit.h"
#include "image_write.h"
#include "interrupt.h"
#include "zefo_obj.h"

namespace {

std::string SizeText(int32_t width, int32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// An absolute name for a path whose folder exists, so that "a.png" and
// "./a.png" compare equal; the path itself when the folder does not exist.
std::string CanonicalOutput(const std::string& path) {
    // Resolves the folder but not the name, since an output need not exist yet: in the folder
    // /work, "a.png" and "./a.png" both give "/work/a.png". A file in the root gives "//a.png",
    // which does no harm because the result is compared, not opened.
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    char* resolved = realpath(folder.c_str(), nullptr);
    if (resolved == nullptr) return path;
    std::string result = std::string(resolved) + "/" + name;
    std::free(resolved);
    return result;
}

// The folder a path names, or that a file path lies in: "." for a bare
// name, "/" for the root.
std::string ParentOf(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // The root and "." are their own parents, which is what ends the recursion in MakeFolder.
    // "out/masks/" loses its last slash first and gives "out".
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Makes folder and whichever of its parents are missing, recording each.
bool MakeFolder(const std::string& folder, MadeFolders* made, std::string* error) {
    struct stat status {};
    if (stat(folder.c_str(), &status) == 0 || errno != ENOENT) return true;  // checked later
    // Parents come first: for "out/a/b" with none present, the calls go up to ".", then make and
    // record out, out/a and out/a/b in that order, which the destructor of MadeFolders relies on.
    const std::string parent = ParentOf(folder);
    if (parent != folder && !MakeFolder(parent, made, error)) return false;
    HeldInterrupts held;  // an interrupt removes the folders made so far
    if (mkdir(folder.c_str(), 0777) != 0) {
        // Something else made the folder since the stat above; it is not recorded, so it is not
        // removed later.
        if (errno == EEXIST) return true;
        *error = "cannot make the output folder " + folder + ": " + std::strerror(errno);
        return false;
    }
    made->paths.push_back(folder);
    NoteMadeFolder(folder);
    return true;
}

// Compares the last extension of the file name without regard to case; written has to be lower
// case with its dot. "Mask.PNG" matches ".png", while a file named just ".png" counts as having no
// extension, and a dot in a folder name is not looked at.
bool WrittenExtension(const std::string& path, const char* written) {
    const std::string name = path.substr(path.find_last_of('/') + 1);
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return false;
    std::string extension = name.substr(dot);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == written;
}

}  // namespace

MadeFolders::~MadeFolders() {
    HeldInterrupts held;
    // Goes deepest first, because rmdir removes empty folders only; a folder that holds anything
    // stays, and that failure is ignored. With keep set, the folders stay and just the interrupt
    // record is dropped.
    if (!keep)
        for (auto folder = paths.rbegin(); folder != paths.rend(); ++folder) rmdir(folder->c_str());
    ForgetMadeFolders();
}

int Report(int status, const std::string& message) {
    std::fprintf(stderr, "zefo: %s\n", message.c_str());
    return status;
}

// Reports a failure itself, so on false the caller picks an exit status and need print nothing
// more.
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
    // No scaling is tried: the sizes must match exactly. The caller's mask is written after this
    // check, so a refusal leaves it as it was.
    if (image.width != width || image.height != height) {
        Report(kExitFailed, path + ": the mask is " + SizeText(image.width, image.height) +
                                " but the image " + imagePath + " is " +
                                SizeText(width, height));
        return false;
    }
    *mask = MaskFromImage(image);
    return true;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

void Warn(const std::string& message) {
    std::fprintf(stderr, "zefo: warning: %s\n", message.c_str());
}

bool ParseBox(const std::string& text, int32_t width, int32_t height, zefo::FitBox* box) {
    *box = zefo::FitBox{};
    // No text means no box, and box has been reset by then, so an old value cannot survive.
    if (text.empty()) return true;
    int64_t values[4];
    std::string message;
    if (!zefo::ParseBoxText(text, "--box", values, &message) ||
        !zefo::CheckBox(values, width, height, "--box", box, &message)) {
        Report(kExitUsage, message);
        return false;
    }
    return true;
}

// Meant for a status other than ZEFO_OK; whatever the library's code, the result is kExitFailed.
int ReportLibraryFailure(int status, const std::string& what) {
    if (status == ZEFO_OUT_OF_MEMORY) return Report(kExitFailed, "Cannot get memory");
    if (status == ZEFO_INVALID_ARGUMENT)
        return Report(kExitFailed, what + ": the library refused the image (too large?)");
    return Report(kExitFailed, what + ": the library failed with status " + std::to_string(status));
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat first {}, second {};
    if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return false;
    // Inode numbers are unique within one device only, so both must match. stat follows links, so
    // a symbolic link and its target count as the same file.
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Ordered so that usage errors are found before anything is made: extensions first, then clashes
// with inputs and among outputs, then folders. Folders made before a later failure stay listed in
// made, whose destructor removes them unless keep is set.
int CheckOutputs(const std::vector<PlannedOutput>& outputs, const std::vector<std::string>& inputs,
                 MadeFolders* made) {
    for (const PlannedOutput& output : outputs) {
        // A folder named as output is reported as such below.
        struct stat status {};
        const bool folder = stat(output.path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
        if (!folder && !WrittenExtension(output.path, output.extension))
            return Report(kExitUsage, output.option + " " + output.path + ": zefo writes " +
                                          output.kind + " files only; use a name ending in " +
                                          output.extension);
    }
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
            // Turns the file found by identity back into a name entry, so one iterator serves both
            // ways of matching. An output b.png that is a hard link to the input a.png misses by
            // name but is found here.
            if (file != inputFiles.end()) input = inputNames.find(CanonicalOutput(inputs[file->second]));
        }
        if (input != inputNames.end()) {
            return Report(kExitUsage, outputs[i].option + " " + outputs[i].path +
                                          " would overwrite the input " + inputs[input->second]);
        }
        auto earlier = outputNames.find(canonical);
        // outputs.size() stands for no clash, as it is not a valid index.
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
    // Each folder is made and checked once; the message names the first
    // file in it.
    std::map<std::string, bool> checkedFolders;
    for (const PlannedOutput& output : outputs) {
        std::string error;
        if (!MakeFolder(ParentOf(output.path), made, &error))
            return Report(kExitFailed, output.option + " " + output.path + ": " + error);
        const size_t slash = output.path.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "." : output.path.substr(0, slash);
        if (!checkedFolders.emplace(folder, true).second) {
            // In a folder seen before, a name that is free or a regular file gets no second check;
            // a folder or device by that name still goes to CheckOutputPath. Of out/a.png and
            // out/b.png, both new, the first alone is checked.
            struct stat status {};
            if (stat(output.path.c_str(), &status) != 0 || S_ISREG(status.st_mode)) continue;
        }
        if (!CheckOutputPath(output.path, &error)) return Report(kExitFailed, error);
    }
    return kExitDone;
}

int FitWithSettings(const PlaneSet& planes, std::vector<uint8_t>* mask,
                    const FitSettings& settings, const zefo::FitBox& box,
                    std::string* warning, FittingWorkspace* workspace) {
    // Has to be taken before the fit, which overwrites the mask.
    const bool roughEmpty = zefo::MaskIsEmpty(mask->data(), planes.width, planes.height);
    const int status = zefo::FitMask(RecordOf(planes), planes.width, planes.height, mask->data(),
                                     settings.choice, box, workspace);
    // Hands back the library's status, not an exit status, and leaves warning untouched on
    // failure.
    if (status != ZEFO_OK) return status;
    *warning = zefo::EmptyFitWarning(roughEmpty,
                                     zefo::MaskIsEmpty(mask->data(), planes.width, planes.height));
    return ZEFO_OK;
}
