// The settings reader: parsing, resolving value references, building the
// settings table, and whole reads of a settings file through readConf and
// LoadConf, as kordo does for every look-up.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/texts.h"
#include "deploy/loadConf.h"
#include "ini/ini.h"

namespace {

void SetBytes(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_IniParse(benchmark::State& state) {
  const std::string text = bench::SettingsText(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    auto doc = ini::Parse(text);
    benchmark::DoNotOptimize(doc);
  }
  SetBytes(state, text.size());
}
BENCHMARK(BM_IniParse)->Arg(100)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_IniRead(benchmark::State& state) {
  const std::string text = bench::SettingsText(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    auto doc = ini::Read(text);
    benchmark::DoNotOptimize(doc);
  }
  SetBytes(state, text.size());
}
BENCHMARK(BM_IniRead)->Arg(100)->Arg(100000)->Unit(benchmark::kMillisecond);

// Values that name other values, the way a settings file shares a base path.
void BM_IniResolveReferences(benchmark::State& state) {
  std::string text = "base = /opt/kordo\nuser = kordo\n";
  for (int64_t i = 0; i < state.range(0); ++i) {
    const std::string n = std::to_string(i);
    text.append("[c").append(n).append("]\nhome = %(base)s/c").append(n);
    text.append("\nlogs = %(home)s/logs\nowner = %(user)s\n");
  }
  const ini::Document parsed = ini::Parse(text).value();
  for (auto _ : state) {
    ini::Document doc = parsed;
    benchmark::DoNotOptimize(ini::ResolveReferences(doc));
  }
  SetBytes(state, text.size());
}
BENCHMARK(BM_IniResolveReferences)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_BuildSettingsTable(benchmark::State& state) {
  const std::string text = bench::SettingsText(static_cast<size_t>(state.range(0)));
  const ini::Document doc = ini::Read(text).value();
  for (auto _ : state) {
    auto table = deploy::BuildSettingsTable(doc);
    benchmark::DoNotOptimize(table);
  }
  SetBytes(state, text.size());
}
BENCHMARK(BM_BuildSettingsTable)->Arg(100)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_LookupSetting(benchmark::State& state) {
  const deploy::SettingsTable table =
      deploy::BuildSettingsTable(ini::Read(bench::SettingsText(1000)).value());
  for (auto _ : state) {
    benchmark::DoNotOptimize(deploy::LookupSetting(table, "Component-500.installDir"));
  }
}
BENCHMARK(BM_LookupSetting);

// A settings file in a directory of its own, made the working directory for
// as long as the object lives.
class SettingsDir {
 public:
  explicit SettingsDir(const std::string& text) {
    char tmpl[] = "/tmp/kordo-bench-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    file_ = dir_ + "/kordo.ini";
    std::FILE* f = std::fopen(file_.c_str(), "w");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    old_ = ::getcwd(nullptr, 0);
    if (::chdir(dir_.c_str()) != 0) std::abort();
    ::setenv("PWD", dir_.c_str(), 1);
  }
  ~SettingsDir() {
    if (::chdir(old_) != 0) std::abort();
    ::setenv("PWD", old_, 1);
    std::free(old_);
    std::remove(file_.c_str());
    ::rmdir(dir_.c_str());
  }
  SettingsDir(const SettingsDir&) = delete;
  SettingsDir& operator=(const SettingsDir&) = delete;

 private:
  std::string dir_;
  std::string file_;
  char* old_ = nullptr;
};

void BM_ReadConf(benchmark::State& state) {
  const std::string text = bench::SettingsText(static_cast<size_t>(state.range(0)));
  const SettingsDir dir(text);
  for (auto _ : state) {
    auto table = deploy::readConf();
    benchmark::DoNotOptimize(table);
  }
  SetBytes(state, text.size());
}
BENCHMARK(BM_ReadConf)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// What `kordo install` does for one component: four look-ups, four reads.
void BM_LoadConfComponent(benchmark::State& state) {
  const SettingsDir dir(bench::SettingsText(static_cast<size_t>(state.range(0))));
  for (auto _ : state) {
    benchmark::DoNotOptimize(deploy::LoadConf("component-1.user"));
    benchmark::DoNotOptimize(deploy::LoadConf("component-1.srcname"));
    benchmark::DoNotOptimize(deploy::LoadConf("component-1.installDir"));
    benchmark::DoNotOptimize(deploy::LoadConf("component-1.sysDir"));
  }
}
BENCHMARK(BM_LoadConfComponent)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

// `kordo install all` up to the first component's installation: the list,
// then that component's four look-ups, five reads in all.
void BM_InstallAllReads(benchmark::State& state) {
  const SettingsDir dir(bench::SettingsText(static_cast<size_t>(state.range(0))));
  for (auto _ : state) {
    const std::vector<std::string> names = deploy::GetList();
    for (const char* key : {".user", ".srcname", ".installDir", ".sysDir"}) {
      benchmark::DoNotOptimize(deploy::LoadConf(names.front() + key));
    }
  }
}
BENCHMARK(BM_InstallAllReads)->Arg(100)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
