// Quoting and the character helpers that every error text and every
// setting name pass through.

#include <benchmark/benchmark.h>

#include <string>

#include "base/quote.h"
#include "base/unicode.h"
#include "bench/texts.h"

namespace {

// A path as an error text quotes it, and a long text mixing plain ASCII,
// other scripts, control characters and bytes that aren't UTF-8.
const std::string kPath = "/root/kordo-bundle/packages/kordo-core-3.0.1.tar.gz";
const std::string kMixed = bench::Repeat("服务 kordo-core\t\"/opt/kordo\"\x01\xff ok\n", 64 << 10);

void BM_QuotePath(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(base::Quote(kPath));
}
BENCHMARK(BM_QuotePath);

void BM_QuoteMixed(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(base::Quote(kMixed));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMixed.size()));
}
BENCHMARK(BM_QuoteMixed);

void BM_BackQuoteMixed(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(base::BackQuote(kMixed));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMixed.size()));
}
BENCHMARK(BM_BackQuoteMixed);

// Every setting name is lower-cased once per read of the settings file.
void BM_ToLowerSettingName(benchmark::State& state) {
  const std::string name = "Kordo-Core.installDir";
  for (auto _ : state) benchmark::DoNotOptimize(base::ToLower(name));
}
BENCHMARK(BM_ToLowerSettingName);

}  // namespace
