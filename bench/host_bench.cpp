// What a real host sees: a fresh process that loads the module and calls it
// repeatedly, with glibc's default heap and nothing else on it.  The frames
// are made by a child process and handed over in a file that this process
// maps, so that no allocation of its own warms the heap before the library
// runs.  One case per process; one JSON line on standard output.  "ms" is
// the median processor time of the calling thread per call (the machine may
// be shared), "wall_ms" the median elapsed time.
//
//   zefo_host_bench fit FRAME_W FRAME_H OBJECT_W OBJECT_H SIZE_CODE MODE CALLS [WORKSPACE]
//   zefo_host_bench corner FRAME_W FRAME_H CALLS
//   zefo_host_bench threads FRAME_W FRAME_H SIZE_CODE MODE THREADS SECONDS [WORKSPACE]
//   zefo_host_bench ceiling THREADS SECONDS
//
// WORKSPACE 1 fits with a workspace (one per thread) kept across the calls.
// "ceiling" measures the machine, not the library: how a loop that only
// computes and a loop that only streams through memory scale to THREADS, the
// bounds of what the threads row can reach.
//
// The frame cache folder is taken from ZEFO_BENCH_FRAMES (default: the
// current folder).
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "frames.h"
#include "zefo_obj.h"

namespace {

using Clock = std::chrono::steady_clock;

// A frame as this process holds it: mapped, never on the heap.
struct MappedFrame {
    int32_t width = 0;
    int32_t height = 0;
    const uint8_t* planes[3] = {};
    const uint8_t* rough = nullptr;
};

size_t FrameBytes(int32_t width, int32_t height) { return size_t{4} * width * height; }

// The cached frame file: three planes and the rough mask.  It is made by a
// child process, so that this one never allocates for it.
bool MapFrame(const std::string& kind, int32_t width, int32_t height, int32_t objectWidth,
              int32_t objectHeight, MappedFrame* out) {
    const char* folder = std::getenv("ZEFO_BENCH_FRAMES");
    const std::string path = std::string(folder != nullptr ? folder : ".") + "/" + kind + "-" +
                             std::to_string(width) + "x" + std::to_string(height) + "-" +
                             std::to_string(objectWidth) + "x" + std::to_string(objectHeight) + ".raw";
    const size_t bytes = FrameBytes(width, height);
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || static_cast<size_t>(info.st_size) != bytes) {
        const pid_t child = fork();
        if (child < 0) return false;
        if (child == 0) {
            const Frame& frame = kind == "corner" ? QuadFrame(width, height).frame
                                                  : ObjectFrame(width, height, objectWidth, objectHeight);
            const std::string staged = path + ".part";
            FILE* file = std::fopen(staged.c_str(), "wb");
            bool written = file != nullptr;
            for (int32_t p = 0; written && p < 3; ++p) {
                written = std::fwrite(frame.planes[p].data(), 1, frame.planes[p].size(), file) ==
                          frame.planes[p].size();
            }
            if (written) written = std::fwrite(frame.rough.data(), 1, frame.rough.size(), file) == frame.rough.size();
            if (file != nullptr && std::fclose(file) != 0) written = false;
            if (!written || std::rename(staged.c_str(), path.c_str()) != 0) {
                std::remove(staged.c_str());
                _exit(1);
            }
            _exit(0);
        }
        int status = 0;
        if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    }
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    void* map = mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    close(fd);
    if (map == MAP_FAILED) return false;
    const size_t plane = size_t{static_cast<uint32_t>(width)} * static_cast<uint32_t>(height);
    const auto* base = static_cast<const uint8_t*>(map);
    out->width = width;
    out->height = height;
    for (int32_t p = 0; p < 3; ++p) out->planes[p] = base + p * plane;
    out->rough = base + 3 * plane;
    return true;
}

// Anonymous pages for the host's own buffers (the mask it hands over, a
// thread's copy of the planes), touched once before any call.
uint8_t* MapBytes(size_t bytes) {
    void* map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    return map == MAP_FAILED ? nullptr : static_cast<uint8_t*>(map);
}

int64_t PageFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

// The peak resident set is restarted before the calls, so that it counts
// what the calls add beyond the frame.
void RestartPeakResident() {
    const int fd = open("/proc/self/clear_refs", O_WRONLY);
    if (fd < 0) return;
    const ssize_t ignored = write(fd, "5", 1);
    (void)ignored;
    close(fd);
}

int64_t StatusKilobytes(const char* field) {
    FILE* file = std::fopen("/proc/self/status", "r");
    if (file == nullptr) return -1;
    char line[256];
    int64_t value = -1;
    const size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, file) != nullptr) {
        if (std::strncmp(line, field, length) == 0) {
            value = std::strtoll(line + length, nullptr, 10);
            break;
        }
    }
    std::fclose(file);
    return value;
}

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The calling thread's processor time: what a call costs on its core, also
// on a machine whose other work preempts this process now and then.
double ThreadMilliseconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec * 1e-6;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

double LoadAverage() {
    double load = -1;
    FILE* file = std::fopen("/proc/loadavg", "r");
    if (file != nullptr) {
        if (std::fscanf(file, "%lf", &load) != 1) load = -1;
        std::fclose(file);
    }
    return load;
}

// Repeated calls of one kind: the first call alone (a host's first frame),
// then the median of the others, their page faults per call and the peak of
// resident bytes the calls added.
template <typename Call>
int RunCalls(const char* what, const MappedFrame& frame, int32_t calls, const char* extra, Call call) {
    const size_t area = size_t{static_cast<uint32_t>(frame.width)} * static_cast<uint32_t>(frame.height);
    uint8_t* mask = MapBytes(area);
    if (mask == nullptr) return 1;
    std::vector<double> times, cpuTimes;
    times.reserve(static_cast<size_t>(calls));
    cpuTimes.reserve(static_cast<size_t>(calls));
    const int64_t residentBefore = StatusKilobytes("VmRSS:");
    RestartPeakResident();
    double first = 0, firstCpu = 0;
    int64_t faultsAfterFirst = 0;
    for (int32_t i = 0; i < calls; ++i) {
        std::memcpy(mask, frame.rough, area);
        const auto start = Clock::now();
        const double cpuStart = ThreadMilliseconds();
        const int status = call(mask);
        const double cpu = ThreadMilliseconds() - cpuStart;
        const double ms = Milliseconds(Clock::now() - start);
        if (status != ZEFO_OK) {
            std::fprintf(stderr, "call %d returned %d\n", i, status);
            return 1;
        }
        if (i == 0) {
            first = ms;
            firstCpu = cpu;
            faultsAfterFirst = PageFaults();
        } else {
            times.push_back(ms);
            cpuTimes.push_back(cpu);
        }
    }
    const int64_t faults = PageFaults() - faultsAfterFirst;
    const int64_t peak = StatusKilobytes("VmHWM:");
    std::printf(
        "{\"case\": \"%s\", \"w\": %d, \"h\": %d, %s\"calls\": %d, \"first_ms\": %.4f, \"first_cpu_ms\": %.4f, "
        "\"wall_ms\": %.4f, \"ms\": %.4f, \"faults_per_call\": %.1f, \"peak_bytes\": %lld, \"load\": %.2f}\n",
        what, frame.width, frame.height, extra, calls, first, firstCpu, Median(times), Median(cpuTimes),
        calls > 1 ? static_cast<double>(faults) / (calls - 1) : 0.0,
        static_cast<long long>(std::max<int64_t>(0, peak - residentBefore) * 1024), LoadAverage());
    return 0;
}

// The stateless export, or the workspace form with the given workspace.
int Fit(FittingWorkspace* workspace, uint8_t* mask, const ImagePlanes* planes, int32_t width, int32_t height,
        int32_t sizeCode, int32_t mode) {
    const int none[2] = {-1, -1};
    if (workspace == nullptr) return BoundaryFitting(mask, planes, width, height, none, none, sizeCode, mode);
    return BoundaryFittingWithWorkspace(workspace, mask, planes, width, height, none, none, sizeCode, mode);
}

int RunFit(int32_t width, int32_t height, int32_t objectWidth, int32_t objectHeight, int32_t sizeCode,
           int32_t mode, int32_t calls, bool withWorkspace) {
    MappedFrame frame;
    if (!MapFrame("object", width, height, objectWidth, objectHeight, &frame)) return 1;
    const ImagePlanes planes{frame.planes[0], frame.planes[1], frame.planes[2]};
    char extra[160];
    std::snprintf(extra, sizeof extra,
                  "\"ow\": %d, \"oh\": %d, \"sizeCode\": %d, \"mode\": %d, \"workspace\": %d, ", objectWidth,
                  objectHeight, sizeCode, mode, withWorkspace ? 1 : 0);
    FittingWorkspace* workspace = withWorkspace ? CreateFittingWorkspace() : nullptr;
    if (withWorkspace && workspace == nullptr) return 1;
    const int result = RunCalls("fit", frame, calls, extra, [&](uint8_t* mask) {
        return Fit(workspace, mask, &planes, width, height, sizeCode, mode);
    });
    DestroyFittingWorkspace(workspace);
    return result;
}

int RunCorner(int32_t width, int32_t height, int32_t calls) {
    MappedFrame frame;
    if (!MapFrame("corner", width, height, width, height, &frame)) return 1;
    const ImagePlanes planes{frame.planes[0], frame.planes[1], frame.planes[2]};
    return RunCalls("corner", frame, calls, "",
                    [&](uint8_t* mask) { return CornerFitting(mask, &planes, width, height); });
}

// Each thread fits its own copy of the frame (its own planes and mask) for
// the given time; the figure is the frames of all threads per second.
int RunThreads(int32_t width, int32_t height, int32_t sizeCode, int32_t mode, int32_t threads, double seconds,
               bool withWorkspace) {
    MappedFrame frame;
    if (!MapFrame("object", width, height, width, height, &frame)) return 1;
    const size_t area = size_t{static_cast<uint32_t>(width)} * static_cast<uint32_t>(height);
    std::vector<uint8_t*> copies;
    for (int32_t t = 0; t < threads; ++t) {
        uint8_t* copy = MapBytes(4 * area);
        if (copy == nullptr) return 1;
        std::memcpy(copy, frame.planes[0], 4 * area);
        copies.push_back(copy);
    }
    const double load = LoadAverage();
    std::atomic<bool> stop{false};
    std::atomic<int64_t> frames{0};
    std::atomic<int32_t> failures{0};
    const int64_t faultsBefore = PageFaults();
    std::vector<std::thread> workers;
    const auto start = Clock::now();
    for (int32_t t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            uint8_t* base = copies[static_cast<size_t>(t)];
            const ImagePlanes planes{base, base + area, base + 2 * area};
            uint8_t* mask = base + 3 * area;
            std::vector<uint8_t> rough(frame.rough, frame.rough + area);
            FittingWorkspace* workspace = withWorkspace ? CreateFittingWorkspace() : nullptr;
            int64_t done = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                std::memcpy(mask, rough.data(), area);
                if (Fit(workspace, mask, &planes, width, height, sizeCode, mode) != ZEFO_OK) {
                    failures.fetch_add(1);
                    break;
                }
                ++done;
            }
            DestroyFittingWorkspace(workspace);
            frames.fetch_add(done);
        });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop.store(true);
    for (auto& worker : workers) worker.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (failures.load() != 0) return 1;
    const int64_t total = frames.load();
    std::printf(
        "{\"case\": \"threads\", \"w\": %d, \"h\": %d, \"sizeCode\": %d, \"mode\": %d, \"threads\": %d, "
        "\"workspace\": %d, \"frames\": %lld, \"fps\": %.2f, \"faults_per_call\": %.1f, \"load\": %.2f}\n",
        width, height, sizeCode, mode, threads, withWorkspace ? 1 : 0, static_cast<long long>(total), total / elapsed,
        static_cast<double>(PageFaults() - faultsBefore) / static_cast<double>(std::max<int64_t>(1, total)), load);
    return 0;
}

// Steps of a loop on registers alone: a multiply and a shift per step, no
// memory traffic, so that it scales with the cores and their clock only.
uint64_t ComputeSteps(uint64_t x, int64_t steps) {
    for (int64_t i = 0; i < steps; ++i) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        x ^= x >> 17;
    }
    return x;
}

// One pass over a buffer far larger than a core's share of the last-level
// cache, eight independent words a step, so that the loads stream.
uint64_t StreamPass(const uint64_t* words, size_t count) {
    uint64_t a[8] = {};
    for (size_t i = 0; i + 8 <= count; i += 8) {
        for (int k = 0; k < 8; ++k) a[k] |= words[i + static_cast<size_t>(k)];
    }
    return a[0] | a[1] | a[2] | a[3] | a[4] | a[5] | a[6] | a[7];
}

// Each thread runs one loop for the given time; the figures are the
// machine's totals: millions of compute steps per second, and GB/s read.
int RunCeiling(int32_t threads, double seconds) {
    constexpr int64_t StepsPerRound = 1 << 20;
    constexpr size_t StreamBytes = size_t{64} << 20;
    std::vector<uint64_t*> buffers;
    for (int32_t t = 0; t < threads; ++t) {
        auto* buffer = reinterpret_cast<uint64_t*>(MapBytes(StreamBytes));
        if (buffer == nullptr) return 1;
        for (size_t i = 0; i < StreamBytes / 8; ++i) buffer[i] = i & 1;
        buffers.push_back(buffer);
    }
    const double load = LoadAverage();
    double rates[2] = {};
    for (int kind = 0; kind < 2; ++kind) {
        std::atomic<bool> stop{false};
        std::atomic<int64_t> rounds{0};
        std::atomic<uint64_t> sink{0};
        std::vector<std::thread> workers;
        const auto start = Clock::now();
        for (int32_t t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                uint64_t x = static_cast<uint64_t>(t) + 1;
                int64_t done = 0;
                while (!stop.load(std::memory_order_relaxed)) {
                    x ^= kind == 0 ? ComputeSteps(x, StepsPerRound)
                                   : StreamPass(buffers[static_cast<size_t>(t)], StreamBytes / 8);
                    ++done;
                }
                rounds.fetch_add(done);
                sink.fetch_xor(x);
            });
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        stop.store(true);
        for (auto& worker : workers) worker.join();
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const double perRound = kind == 0 ? StepsPerRound / 1e6 : StreamBytes / 1e9;
        rates[kind] = static_cast<double>(rounds.load()) * perRound / elapsed;
        if (sink.load() == 42) std::fprintf(stderr, " ");
    }
    std::printf("{\"case\": \"ceiling\", \"threads\": %d, \"compute_msteps\": %.1f, \"stream_gbps\": %.2f, "
                "\"load\": %.2f}\n",
                threads, rates[0], rates[1], load);
    return 0;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: zefo_host_bench fit W H OBJECT_W OBJECT_H SIZE_CODE MODE CALLS [WORKSPACE]\n"
                 "       zefo_host_bench corner W H CALLS\n"
                 "       zefo_host_bench threads W H SIZE_CODE MODE THREADS SECONDS [WORKSPACE]\n"
                 "       zefo_host_bench ceiling THREADS SECONDS\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    const std::string what = argv[1];
    std::vector<int32_t> n;
    for (int i = 2; i < argc; ++i) n.push_back(static_cast<int32_t>(std::atoi(argv[i])));
    if (what == "fit" && (n.size() == 7 || n.size() == 8)) {
        return RunFit(n[0], n[1], n[2], n[3], n[4], n[5], std::max(2, n[6]), n.size() == 8 && n[7] != 0);
    }
    if (what == "corner" && n.size() == 3) return RunCorner(n[0], n[1], std::max(2, n[2]));
    if (what == "threads" && (n.size() == 6 || n.size() == 7)) {
        return RunThreads(n[0], n[1], n[2], n[3], std::max(1, n[4]), std::atof(argv[7]), n.size() == 7 && n[6] != 0);
    }
    if (what == "ceiling" && n.size() == 2) return RunCeiling(std::max(1, n[0]), std::atof(argv[3]));
    return Usage();
}
