// The fuzz targets' own main for the ordinary build, where libFuzzer is not linked: it runs the
// target over every file of the corpus folders given, then for a fixed number of further inputs
// made from them by a seeded mutator, so that CI's runs are bounded and repeatable. It takes
// libFuzzer's -runs=, -seed= and -max_len= flags. An input that takes longer than -timeout=
// seconds is written out and fails the run.
#include <csignal>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Weak, so a target that defines no initializer still links; the address is then null, and main
// tests it before the call.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace
{
using Input = std::vector<uint8_t>;

// Points at the input being run without owning it, and is null between runs. runOne sets it so
// that the alarm handler, which gets no argument of its own, can find the bytes to write out.
const Input* current;

void writeCurrent(const char* why)
{
    const char* name = "fuzz-replay-failure.bin";
    std::fprintf(stderr, "fuzz-replay: %s; the input is in %s (%zu bytes)\n", why, name,
                 current ? current->size() : size_t(0));
    if (!current) return;
    if (std::FILE* f = std::fopen(name, "wb")) {
        std::fwrite(current->data(), 1, current->size(), f);
        std::fclose(f);
    }
}

void onAlarm(int)
{
    writeCurrent("timeout");
    // Ends the process inside the handler without running atexit handlers or static destructors
    // over the interrupted target. Status 70 tells a timeout from the 2 that collect gives for a
    // bad corpus path.
    _exit(70);
}

bool readFile(const std::string& path, Input& out)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    out.clear();
    uint8_t block[4096];
    size_t n;
    while ((n = std::fread(block, 1, sizeof(block), f)) > 0)
        out.insert(out.end(), block, block + n);
    std::fclose(f);
    return true;
}

// Appends one input per file, going down into folders. A path that cannot be read ends the run
// with status 2, so a mistyped folder does not pass as an empty corpus.
void collect(const std::string& path, std::vector<Input>& corpus)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        std::fprintf(stderr, "fuzz-replay: no corpus at %s\n", path.c_str());
        std::exit(2);
    }
    if (!S_ISDIR(st.st_mode)) {
        corpus.emplace_back();
        if (!readFile(path, corpus.back())) std::exit(2);
        return;
    }
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        // Skipping names with a leading dot also drops "." and "..", which would make the
        // recursion endless.
        while (dirent* e = readdir(dir))
            if (e->d_name[0] != '.') names.push_back(path + "/" + e->d_name);
        closedir(dir);
    }
    // readdir gives no fixed order, and the mutator picks inputs by index: without the sort the
    // same seed could make different inputs on another machine.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        collect(name, corpus);
}

// A few of libFuzzer's own mutations: enough to leave the seeds' well-formed paths.
void mutate(Input& in, std::mt19937& rng, size_t maxLen, const std::vector<Input>& corpus)
{
    static const uint32_t interesting[] = {0,      1,      0x7f,   0x80,       0xff,        0x100,
                                           0x7fff, 0x8000, 0xffff, 0x7fffffff, 0x80000000u, 0xffffffffu};
    const int rounds = 1 + int(rng() % 4);
    for (int r = 0; r < rounds; ++r) {
        // An empty input gets position 0, which the inserting cases can use; the cases that touch
        // an existing byte check for it themselves.
        const size_t at = in.empty() ? 0 : rng() % in.size();
        switch (rng() % 7) {
        case 0:
            if (!in.empty()) in[at] ^= uint8_t(1u << (rng() % 8));
            break;
        case 1:
            if (!in.empty()) in[at] = uint8_t(rng());
            break;
        case 2:
            if (in.size() < maxLen) in.insert(in.begin() + at, uint8_t(rng()));
            break;
        case 3:
            // Removes one to eight bytes, cut off at the end: with 10 bytes, at 7 and a draw of 5,
            // the end is min(10, 13), so bytes 7 to 9 go.
            if (!in.empty()) in.erase(in.begin() + at, in.begin() + std::min(in.size(), at + 1 + rng() % 8));
            break;
        case 4:
            if (in.size() >= at + 4) {
                const uint32_t v = interesting[rng() % (sizeof(interesting) / sizeof(interesting[0]))];
                std::memcpy(&in[at], &v, 4);
            }
            break;
        case 5: { // a piece of another input spliced in
            const Input& other = corpus[rng() % corpus.size()];
            if (other.empty()) break;
            const size_t from = rng() % other.size();
            const size_t len = std::min<size_t>(other.size() - from, 1 + rng() % 64);
            // The splice may pass maxLen, and later rounds work on the longer input; the cut comes
            // after the last round. The source must not be the vector being changed, which holds
            // because main mutates a copy.
            in.insert(in.begin() + at, other.begin() + from, other.begin() + from + len);
            break;
        }
        default:
            // The draw of 0 or 1 gives plus or minus one, wrapping within the byte: 0 less one
            // becomes 255.
            if (!in.empty()) in[at] = uint8_t(in[at] + 1 - 2 * (rng() % 2));
            break;
        }
    }
    if (in.size() > maxLen) in.resize(maxLen);
}

void runOne(const Input& in, unsigned timeout)
{
    current = &in;
    // Each input gets the full time anew. A timeout of 0 sets no alarm, so the input then runs
    // without a limit.
    alarm(timeout);
    LLVMFuzzerTestOneInput(in.data(), in.size());
    alarm(0);
    current = nullptr;
}
} // namespace

int main(int argc, char** argv)
{
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    long runs = 0;
    unsigned seed = 1, timeout = 25;
    size_t maxLen = 4096;
    std::vector<Input> corpus;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        if (!std::strncmp(a, "-runs=", 6))
            runs = std::atol(a + 6);
        else if (!std::strncmp(a, "-seed=", 6))
            seed = unsigned(std::strtoul(a + 6, nullptr, 10));
        else if (!std::strncmp(a, "-max_len=", 9))
            maxLen = size_t(std::atol(a + 9));
        else if (!std::strncmp(a, "-timeout=", 9))
            timeout = unsigned(std::atoi(a + 9));
        else if (a[0] == '-')
            std::fprintf(stderr, "fuzz-replay: ignoring %s\n", a);
        else
            collect(a, corpus);
    }
    std::signal(SIGALRM, onAlarm);
    // These run whole, whatever their length: maxLen bounds only the mutated inputs.
    for (const Input& in : corpus)
        runOne(in, timeout);
    // The mutator takes random draws modulo the corpus size, so there must be at least one entry,
    // if only an empty one.
    if (corpus.empty()) corpus.emplace_back();
    std::mt19937 rng(seed);
    Input in;
    for (long r = 0; r < runs; ++r) {
        in = corpus[rng() % corpus.size()];
        mutate(in, rng, maxLen, corpus);
        runOne(in, timeout);
    }
    // Reached only when no input ended the process: a target reports a failure by aborting, and
    // its return value is not looked at.
    std::printf("fuzz-replay: %zu corpus inputs and %ld mutated runs (seed %u) passed\n", corpus.size(), runs,
                seed);
    return 0;
}
