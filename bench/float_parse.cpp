// Float parsing throughput: the library's parser against strtod on the same
// generated text (a few million decimal numbers separated by blanks).
#include "common/fast_atof.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// The generator's loop and the item counters of both benchmarks share this count, so the reported
// rates stay right when it changes.
constexpr std::size_t kNumberCount = 3000000;

// Forms seen in real model files: "-123.456", "0.000123", "1.5e-3", "42".
std::string GenerateNumbers() {
    // The seed is fixed, so repeated runs of one build parse the same text and their times can be
    // compared.
    std::mt19937 rng(20240611u);
    std::uniform_int_distribution<int> form(0, 3);
    std::uniform_int_distribution<int> sign(0, 1);
    std::uniform_int_distribution<int> intPart(0, 9999);
    std::uniform_int_distribution<int> fraction(0, 999999);
    std::uniform_int_distribution<int> fracDigits(1, 6);
    std::uniform_int_distribution<int> exponent(-12, 12);
    // Indexed by the number of fraction digits, 1 to 6: the entry is the first value too large for
    // that many digits.
    static const int kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000};

    std::string text;
    // Twelve bytes a number is only an estimate to spare reallocations; the string still grows if
    // the text comes out longer.
    text.reserve(kNumberCount * 12);
    char number[64];
    for (std::size_t i = 0; i < kNumberCount; ++i) {
        const char* s = sign(rng) ? "-" : "";
        const int digits = fracDigits(rng);
        // Cuts the draw to the chosen width: with 3 digits, 123456 % 1000 leaves 456. The formats
        // below pad with zeros to the same width, so a remainder of 7 prints as "007" and the
        // digit count holds.
        const int frac = fraction(rng) % kPow10[digits];
        int n = 0;
        switch (form(rng)) {
        case 0:
            n = std::snprintf(number, sizeof number, "%s%d.%0*d", s, intPart(rng), digits, frac);
            break;
        case 1:
            n = std::snprintf(number, sizeof number, "%s0.000%0*d", s, digits, frac);
            break;
        case 2:
            // The remainder by 10 keeps one digit before the point, as in scientific notation: 1,
            // one fraction digit 5 and exponent -3 give "1.5e-3".
            n = std::snprintf(number, sizeof number, "%s%d.%0*de%d", s, intPart(rng) % 10, digits,
                              frac, exponent(rng));
            break;
        default:
            n = std::snprintf(number, sizeof number, "%s%d", s, intPart(rng));
            break;
        }
        // The longest form, such as "-9.999999e-12", is far below the 64 bytes of the buffer, so n
        // is the length really written.
        text.append(number, static_cast<std::size_t>(n));
        // The last number gets a blank too. Both parsing loops step over one character after each
        // number, and this is what lands them on the terminating null instead of past it.
        text.push_back(' ');
    }
    return text;
}

const std::string& Numbers() {
    // Built on the first call and then shared. Both benchmarks fetch it before their timed loop,
    // so generation is not measured.
    static const std::string text = GenerateNumbers();
    return text;
}

void BM_FastAtoreal(benchmark::State& state) {
    const std::string& text = Numbers();
    for (auto _ : state) {
        const char* p = text.c_str();
        float sum = 0.0f;
        while (*p != '\0') {
            float value;
            p = Vorlix::fast_atoreal_move<float>(p, value, true);
            sum += value;
            ++p; // the blank
        }
        // Makes the sum count as used; otherwise the compiler could drop the additions and with
        // them the parsing being timed.
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(kNumberCount));
}
BENCHMARK(BM_FastAtoreal)->Unit(benchmark::kMillisecond);

void BM_Strtod(benchmark::State& state) {
    const std::string& text = Numbers();
    for (auto _ : state) {
        const char* p = text.c_str();
        float sum = 0.0f;
        while (*p != '\0') {
            char* end = nullptr;
            // strtod yields a double; narrowing it here gives both benchmarks the same float sum
            // to build.
            sum += static_cast<float>(std::strtod(p, &end));
            // Needed although strtod skips leading blanks: at the final blank it would find no
            // number, leave end at p, and the loop would never finish.
            p = end + 1; // the blank
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(text.size()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(kNumberCount));
}
BENCHMARK(BM_Strtod)->Unit(benchmark::kMillisecond);

// Console output plus one closing line with the speed-up over strtod (the
// ratio of the median times per iteration, so repetitions smooth out noise).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    explicit RatioReporter(OutputOptions options) : ConsoleReporter(options) {}

    // Gathers the times the closing ratio needs, then hands all runs, skipped ones included, to
    // the base class for the usual table.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred || run.iterations <= 0) {
                continue;
            }
            // The bare function name, without suffixes for repetitions or aggregates, so that it
            // matches the names looked up in Finalize.
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Iteration) {
                mTimes[name].push_back(run.GetAdjustedRealTime());
            } else if (run.aggregate_name == "median") {
                mMedians[name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        const double fast = Median("BM_FastAtoreal");
        const double slow = Median("BM_Strtod");
        // A median of 0 means that the benchmark gave no time, for instance because a filter left
        // it out; the ratio line is then omitted. Otherwise 300 ms against 60 ms prints 5.
        if (fast > 0.0 && slow > 0.0) {
            GetOutputStream() << "fast_atoreal_move<float> is " << slow / fast
                              << "x as fast as strtod\n";
        }
    }

private:
    // Median time per iteration: the reported median aggregate when there
    // is one, else the median of the single runs seen.
    double Median(const std::string& name) {
        const auto aggregate = mMedians.find(name);
        if (aggregate != mMedians.end()) {
            return aggregate->second;
        }
        // Indexing creates an empty list for an unknown name, which the next check turns into 0.
        std::vector<double>& times = mTimes[name];
        if (times.empty()) {
            return 0.0;
        }
        std::sort(times.begin(), times.end());
        const std::size_t mid = times.size() / 2;
        // An even count averages the middle two: 1, 2, 4, 9 has mid 2 and gives 0.5 * (2 + 4) = 3.
        return (times.size() % 2) ? times[mid] : 0.5 * (times[mid - 1] + times[mid]);
    }

    std::map<std::string, std::vector<double>> mTimes;
    std::map<std::string, double> mMedians;
};

// Compares only the prefix, so a flag is found with or without "=value" after it.
bool HasFlag(int argc, char** argv, const char* flag) {
    const std::size_t length = std::strlen(flag);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], flag, length) == 0) {
            return true;
        }
    }
    return false;
}

// Colour as the default console reporter would choose it: on a terminal,
// unless switched off.
bool UseColour(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--benchmark_color=", 18) == 0) {
            const char* value = argv[i] + 18;
            if (std::strcmp(value, "auto") != 0) {
                // The first value other than "auto" decides, and whatever is not one of these four
                // words turns colour on. With "auto" or no flag the terminal check below decides.
                return std::strcmp(value, "false") != 0 && std::strcmp(value, "no") != 0 &&
                       std::strcmp(value, "0") != 0 && std::strcmp(value, "off") != 0;
            }
        }
    }
#ifdef _WIN32
    return _isatty(_fileno(stdout)) != 0;
#else
    return isatty(fileno(stdout)) != 0;
#endif
}

bool WantsOtherFormat(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--benchmark_format=", 19) == 0 &&
            std::strcmp(argv[i] + 19, "console") != 0) {
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    const bool otherFormat = WantsOtherFormat(argc, argv);

    // Unless told otherwise, interleave a few repetitions of both benchmarks
    // so that a slow phase of a shared machine does not skew the ratio.
    static char repetitions[] = "--benchmark_repetitions=5";
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    static char aggregates[] = "--benchmark_report_aggregates_only=true";
    std::vector<char*> args(argv, argv + argc);
    // A repetition count given by the user turns off all three defaults; the other two are also
    // left out singly when already given.
    if (!HasFlag(argc, argv, "--benchmark_repetitions")) {
        args.push_back(repetitions);
        if (!HasFlag(argc, argv, "--benchmark_enable_random_interleaving")) {
            args.push_back(interleave);
        }
        if (!HasFlag(argc, argv, "--benchmark_report_aggregates_only")) {
            args.push_back(aggregates);
        }
    }
    // The count is taken before the closing null is added, as argc does not include argv[argc].
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);

    // Removes the flags it knows from args and lowers count, so what remains is unrecognized. The
    // original argv keeps its entries, which UseColour still reads below.
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 1;
    }
    // Without a reporter argument the library picks the one for the requested format, which keeps
    // the ratio line out of JSON or CSV output.
    if (otherFormat) {
        benchmark::RunSpecifiedBenchmarks();
    } else {
        RatioReporter reporter(UseColour(argc, argv) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                     : benchmark::ConsoleReporter::OO_Tabular);
        benchmark::RunSpecifiedBenchmarks(&reporter);
    }
    benchmark::Shutdown();
    return 0;
}
