#pragma once

#include <string>
#include <string_view>

namespace deploy {

// One component to install, filled from the settings file by the install
// driver. Passed by value and never changed.
struct Component {
  std::string Name;         // section of its settings; its tree under InstallPath
  std::string SrcName;      // archive file name; an absolute path is used as is
  std::string InstallPath;  // receives the tree; holds kordo/support-files/
  std::string SrcDir;       // directory of the archive, under the working directory
  std::string User;         // owner and group of the tree

  // Unpacks, hands the tree to User and renders the support files. Returns
  // only on success; ends the program on any failure.
  void Install() const;
  void Uninstall() const;
  void Reinstall() const;
  // Renders support file sf to df with InstallPath in place of every "/opt".
  void CopyFile(std::string_view sf, std::string_view df) const;
};

}  // namespace deploy
