#pragma once

// The texts the micro-benchmarks feed to kordo: settings files and support
// files of a chosen size, shaped like the ones of a real bundle. bench/run
// makes the same shapes for the whole-program runs.

#include <cstddef>
#include <string>

namespace bench {

// A settings file with a general section and `sections` component sections
// of six keys each, about 200 bytes per section.
inline std::string SettingsText(size_t sections) {
  std::string text =
      "[general]\nuser = kordo\nhostname = kordo-node1\ninstallDir = /opt/kordo\n"
      "sysDir = packages\nsrcname = kordo-suite-3.0.tgz\n";
  for (size_t i = 1; i <= sections; ++i) {
    const std::string name = "component-" + std::to_string(i);
    text.append("\n[").append(name).append("]\n");
    text.append("user = kordo\n");
    text.append("srcname = ").append(name).append("-3.0.1.tar.gz\n");
    text.append("installDir = /opt/kordo/").append(name).append("\n");
    text.append("sysDir = packages/").append(name).append("\n");
    text.append("port = ").append(std::to_string(20000 + i % 40000)).append("\n");
    text.append("description = component ").append(std::to_string(i));
    text.append(" of the benchmark suite ; installed by kordo\n");
  }
  return text;
}

// The lines of a unit file, where "/opt" stands in about every other line.
inline constexpr char kUnitLines[] =
    "[Unit]\n"
    "Description=Kordo core service\n"
    "After=network.target kordo-db.service\n"
    "\n"
    "[Service]\n"
    "Type=forking\n"
    "User=kordo\n"
    "EnvironmentFile=/opt/kordo/kordo-core/conf/kordo-core.env\n"
    "ExecStart=/opt/kordo/kordo-core/bin/kordo-core start --config "
    "/opt/kordo/conf/core.properties\n"
    "ExecStop=/opt/kordo/kordo-core/bin/kordo-core stop\n"
    "PIDFile=/var/run/kordo-core.pid\n"
    "LimitNOFILE=65536\n"
    "Restart=on-failure\n"
    "\n"
    "[Install]\n"
    "WantedBy=multi-user.target\n";

// `size` bytes of `lines` repeated; the last repetition may be cut short.
inline std::string Repeat(const std::string& lines, size_t size) {
  std::string text;
  text.reserve(size + lines.size());
  while (text.size() < size) text.append(lines);
  text.resize(size);
  return text;
}

}  // namespace bench
