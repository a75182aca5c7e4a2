/*
 * Turns a list of input paths into one run of equally sized frames, handed out one at a time. Open
 * sorts the inputs into image files and videos, reads headers and fixes the size and first name.
 * Next then decodes one frame a call, from the video reader when there is one and otherwise from
 * the file list. Both ways share next_, the count of frames handed out so far, so Open has to
 * succeed before Next is called.
 */
#include "frame_source.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include <dirent.h>
#include <sys/stat.h>

namespace {

// stat follows symbolic links, so a link to a folder counts as one. A path that cannot be examined
// gives false and goes on to the later tests in Open.
bool IsFolder(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    // The name must not be empty, since front() needs a character; both callers drop empty names
    // first. An absolute name ignores the folder.
    if (folder.empty() || name.front() == '/') return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Only the text is lowered, so the ending must be passed in lower case: "LIST.TXT" matches ".txt".
// The folding is plain ASCII and does not depend on the locale.
bool EndsWith(const std::string& text, const std::string& end) {
    if (text.size() < end.size()) return false;
    std::string tail = text.substr(text.size() - end.size());
    for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return tail == end;
}

// The image files of a folder in name order; hidden files are skipped.
bool ListFolder(const std::string& folder, std::vector<std::string>* files, std::string* error) {
    DIR* directory = opendir(folder.c_str());
    if (directory == nullptr) {
        *error = folder + ": cannot read the folder";
        return false;
    }
    std::vector<std::string> names;
    while (const dirent* entry = readdir(directory)) {
        const std::string name = entry->d_name;
        // The test for a leading dot also drops the "." and ".." entries that readdir returns.
        if (name.empty() || name[0] == '.' || IsVideoPath(name)) continue;
        names.push_back(name);
    }
    closedir(directory);
    // readdir promises no order. This one is by bytes, so "10.png" comes before "9.png" and
    // numbered frames need zero padding to play in sequence.
    std::sort(names.begin(), names.end());
    if (names.empty()) {
        *error = folder + ": the folder holds no PNG, JPEG or PNM frames";
        return false;
    }
    for (const std::string& name : names) files->push_back(JoinPath(folder, name));
    return true;
}

bool ReadList(const std::string& list, std::vector<std::string>* files, std::string* error) {
    std::ifstream in(list);
    if (!in) {
        *error = list + ": cannot read the frame list";
        return false;
    }
    const std::string folder = FolderOf(list);
    std::string line;
    // Counted here because files may already hold paths from earlier inputs, so its size would not
    // show that this list was empty.
    size_t count = 0;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        // A '#' starts a comment only in the first column; leading spaces stay part of the path.
        if (line.empty() || line[0] == '#') continue;
        files->push_back(JoinPath(folder, line));
        ++count;
    }
    if (count == 0) {
        *error = list + ": the frame list names no frames";
        return false;
    }
    return true;
}

}  // namespace

std::string StemOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    // A dot in first place is part of the name: ".png" stays whole, while "a.b.png" gives "a.b".
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

std::string FrameNumberName(int64_t number) {
    char text[32];
    // 7 becomes "000007" and 1234567 keeps its seven digits. The longest 64-bit value takes 20
    // characters, so the buffer is large enough.
    std::snprintf(text, sizeof(text), "%06lld", static_cast<long long>(number));
    return text;
}

// Paths are appended to files_ and next_ is not reset, so an object is meant for a single Open.
// The folder test comes first, so a folder named "shots.txt" is listed rather than read as a list.
bool FrameSource::Open(const std::vector<std::string>& inputs, int64_t maxPixels,
                       std::string* error, bool* usageError) {
    *usageError = false;
    maxPixels_ = maxPixels;
    std::vector<std::string> videos;
    for (const std::string& input : inputs) {
        if (IsFolder(input)) {
            if (!ListFolder(input, &files_, error)) return false;
        } else if (EndsWith(input, ".txt")) {
            if (!ReadList(input, &files_, error)) return false;
        } else if (IsVideoPath(input)) {
            // A device or a pipe could be read for ever; a video is a file.
            struct stat status {};
            // stat looks at the path without opening it, so a pipe cannot block here. A path that
            // stat cannot reach is left to the video reader.
            if (stat(input.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
                *error = input + ": not a regular file (a device, pipe or socket is not read as a video)";
                return false;
            }
            videos.push_back(input);
        } else {
            files_.push_back(input);
        }
    }
    if (!videos.empty()) {
        // Tested after the loop, so the order of the inputs does not matter: a video before or
        // after an image is refused alike.
        if (videos.size() > 1 || !files_.empty()) {
            *error = "give one video, or image frames, not both (" + videos[0] + " is a video)";
            *usageError = true;
            return false;
        }
        // Next takes the video's path for its messages from files_[0].
        files_ = videos;
        video_ = std::make_unique<VideoReader>();
        std::string failure;
        if (!video_->Open(videos[0], maxPixels, &failure)) {
            *error = videos[0] + ": " + failure;
            return false;
        }
        width_ = video_->Info().width;
        height_ = video_->Info().height;
        firstName_ = FrameNumberName(1);
        return true;
    }
    // Every header before the first fit, so that a bad frame late in the
    // sequence is found before any work is done.
    for (size_t i = 0; i < files_.size(); ++i) {
        const std::string& frame = files_[i];
        ImageError failure;
        ImageInfo info;
        if (!ReadImageFileInfo(frame, maxPixels, &info, &failure)) {
            *error = frame + ": " + failure.message;
            return false;
        }
        // The first image sets the size for the run: after a 640x480 frame, a 640x481 one is
        // refused.
        if (i == 0) {
            width_ = info.width;
            height_ = info.height;
        } else if (info.width != width_ || info.height != height_) {
            *error = frame + ": the frame is " + std::to_string(info.width) + "x" +
                     std::to_string(info.height) + " but " + files_[0] + " is " +
                     std::to_string(width_) + "x" + std::to_string(height_);
            return false;
        }
    }
    // Needs at least one input. An accepted folder or list has added at least one path, so files_
    // then has a first entry.
    firstName_ = StemOf(files_[0]);
    return true;
}

int64_t FrameSource::Count() const {
    return video_ != nullptr ? video_->Info().frameCount : static_cast<int64_t>(files_.size());
}

int32_t FrameSource::RateNumerator() const {
    return video_ != nullptr ? video_->Info().rateNumerator : 25;
}

int32_t FrameSource::RateDenominator() const {
    return video_ != nullptr ? video_->Info().rateDenominator : 1;
}

int FrameSource::Next(SourceFrame* frame, std::string* error) {
    if (video_ != nullptr) {
        std::string failure;
        const int got = video_->Next(&frame->image, &failure);
        if (got < 0) *error = files_[0] + ": " + failure;
        // The end and a failure both leave next_ as it was; it counts only delivered frames.
        if (got <= 0) return got;
        frame->number = ++next_;
        frame->name = FrameNumberName(next_);
        return 1;
    }
    if (next_ >= static_cast<int64_t>(files_.size())) return 0;
    const std::string& path = files_[static_cast<size_t>(next_)];
    ImageError failure;
    if (!ReadImageFile(path, maxPixels_, &frame->image, &failure)) {
        *error = path + ": " + failure.message;
        return -1;
    }
    // The file is opened again here, long after Open read its header, so its size is compared once
    // more; callers can rely on Width and Height for every frame.
    if (frame->image.width != width_ || frame->image.height != height_) {
        *error = path + ": the frame's size changed while it was read";
        return -1;
    }
    // next_ was the index of this file and becomes its number: index 0 gives frame 1. The failures
    // above return before this, so another call would try the same file again.
    frame->number = ++next_;
    frame->name = StemOf(path);
    return 1;
}
