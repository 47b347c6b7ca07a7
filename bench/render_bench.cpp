// Support-file rendering: the renderer on texts in memory, with many, few
// or no "/opt" and with CRLF line ends, and CopyFile from one file to
// another, as `kordo install` renders a support file.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bench/texts.h"
#include "deploy/copyfile.h"
#include "deploy/deploy.h"

namespace {

constexpr size_t kTextSize = size_t{16} << 20;
constexpr std::string_view kInstallPath = "/data/kordo/install";

std::string TextOfKind(int64_t kind) {
  switch (kind) {
    case 0:  // a unit file
      return bench::Repeat(bench::kUnitLines, kTextSize);
    case 1:  // no "/opt" at all
      return bench::Repeat("Environment=JAVA_OPTS=-Xmx2g -Dkordo.home=/srv/kordo\n", kTextSize);
    case 2:  // "/opt" wherever it can stand
      return bench::Repeat("/opt/opt/opt/opt/opt/opt/opt/opt\n", kTextSize);
    default:  // the unit file with CRLF line ends
    {
      std::string crlf;
      for (const char c : std::string_view(bench::kUnitLines)) {
        if (c == '\n') crlf.push_back('\r');
        crlf.push_back(c);
      }
      return bench::Repeat(crlf, kTextSize);
    }
  }
}

// Rendering in pieces of the size read from a file, with the rendered text
// taken away whenever it has grown past a megabyte, as CopyFile does.
void BM_Render(benchmark::State& state) {
  const std::string text = TextOfKind(state.range(0));
  for (auto _ : state) {
    deploy::Renderer renderer(kInstallPath);
    for (size_t pos = 0; pos < text.size(); pos += deploy::Renderer::kReadSize) {
      renderer.Take(std::string_view(text).substr(pos, deploy::Renderer::kReadSize));
      if (renderer.text().size() >= (size_t{1} << 20)) {
        benchmark::DoNotOptimize(renderer.text().data());
        renderer.ClearText();
      }
    }
    renderer.Take({});
    benchmark::DoNotOptimize(renderer.text().data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Render)
    ->ArgName("unit_few_none_dense_crlf")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond);

// A temporary installation directory with one support file, on /dev/shm
// when there is one, so that the disk's speed doesn't decide the result.
class SupportDir {
 public:
  explicit SupportDir(const std::string& text) {
    char tmpl[] = "/dev/shm/kordo-bench-XXXXXX";
    char tmpl_tmp[] = "/tmp/kordo-bench-XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    if (made == nullptr) made = ::mkdtemp(tmpl_tmp);
    root_ = made;
    Run("mkdir -p '" + root_ + "/kordo/support-files'");
    std::FILE* f = std::fopen((root_ + "/kordo/support-files/big.service").c_str(), "w");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  ~SupportDir() { Run("rm -rf '" + root_ + "'"); }
  SupportDir(const SupportDir&) = delete;
  SupportDir& operator=(const SupportDir&) = delete;
  [[nodiscard]] const std::string& root() const { return root_; }

 private:
  static void Run(const std::string& command) {
    if (std::system(command.c_str()) != 0) std::abort();
  }
  std::string root_;
};

// Standard output goes to /dev/null while the object lives: CopyFile writes
// a completion line per file.
class QuietStdout {
 public:
  QuietStdout() : saved_(::dup(STDOUT_FILENO)) {
    std::fflush(stdout);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
  }
  ~QuietStdout() {
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  int saved_;
};

void BM_CopyFile(benchmark::State& state) {
  const std::string text = bench::Repeat(bench::kUnitLines, static_cast<size_t>(state.range(0)));
  const SupportDir dir(text);
  deploy::Component component;
  component.InstallPath = dir.root();
  const std::string dest = dir.root() + "/big.service.out";
  const QuietStdout quiet;
  for (auto _ : state) component.CopyFile("big.service", dest);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CopyFile)->Arg(4096)->Arg(64 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace
