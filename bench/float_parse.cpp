// Float parsing throughput: the library's parser against strtod on the same
// generated text (a few million decimal numbers separated by blanks).
#include "common/fast_atof.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kNumberCount = 3000000;

// Forms seen in real model files: "-123.456", "0.000123", "1.5e-3", "42".
std::string GenerateNumbers() {
    std::mt19937 rng(20240611u);
    std::uniform_int_distribution<int> form(0, 3);
    std::uniform_int_distribution<int> sign(0, 1);
    std::uniform_int_distribution<int> intPart(0, 9999);
    std::uniform_int_distribution<int> fraction(0, 999999);
    std::uniform_int_distribution<int> fracDigits(1, 6);
    std::uniform_int_distribution<int> exponent(-12, 12);
    static const int kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000};

    std::string text;
    text.reserve(kNumberCount * 12);
    char number[64];
    for (std::size_t i = 0; i < kNumberCount; ++i) {
        const char* s = sign(rng) ? "-" : "";
        const int digits = fracDigits(rng);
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
            n = std::snprintf(number, sizeof number, "%s%d.%0*de%d", s, intPart(rng) % 10, digits,
                              frac, exponent(rng));
            break;
        default:
            n = std::snprintf(number, sizeof number, "%s%d", s, intPart(rng));
            break;
        }
        text.append(number, static_cast<std::size_t>(n));
        text.push_back(' ');
    }
    return text;
}

const std::string& Numbers() {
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
            sum += static_cast<float>(std::strtod(p, &end));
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

// Console output plus one closing line with the speed-up over strtod.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0) {
                mSeconds[run.run_name.function_name] =
                    run.real_accumulated_time / static_cast<double>(run.iterations);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto fast = mSeconds.find("BM_FastAtoreal");
        const auto slow = mSeconds.find("BM_Strtod");
        if (fast != mSeconds.end() && slow != mSeconds.end() && fast->second > 0.0) {
            GetOutputStream() << "fast_atoreal_move<float> is " << slow->second / fast->second
                              << "x as fast as strtod\n";
        }
    }

private:
    std::map<std::string, double> mSeconds;
};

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
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    if (otherFormat) {
        benchmark::RunSpecifiedBenchmarks();
    } else {
        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
    }
    benchmark::Shutdown();
    return 0;
}
