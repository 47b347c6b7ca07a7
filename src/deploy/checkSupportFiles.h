#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "deploy/deploy.h"

namespace deploy {

// Root renders the support files into its own system directories, so they
// must come from root or from the component's account alone, as sshd and
// sudo trust only files that no one else can change.
//
// Before the first rendering, the installation directory, its kordo and
// kordo/support-files directories, and every support file that will be
// rendered (after following its links) must be owned by root or the
// account, with no write bit for others and a group write bit only for
// root's group or the account's. A support file that is a symbolic link must
// resolve inside the installation directory; a FIFO, a device or a socket is
// refused. What doesn't exist, or is a directory where a file is expected,
// is left to the rendering, which reports it as it always has.
//
// The error reads "untrusted PATH: REASON".
base::Status CheckSupportFiles(const Component& component);

// Opens the support file at path for rendering and checks the file that
// was opened as the check before the rendering did: the owner and write
// bits, the kind, and for a link, where it led. Returns the descriptor; -1
// with errno set when opening failed, or with *refused set (and errno
// EPERM) when the file is refused. A directory is opened and left to the
// reading to report.
int OpenSupportFile(const Component& component, const std::string& path, base::Status* refused);

// The support file names that Install renders, in their order: the
// environment script first, then each name of the listing that is a unit
// file or the init script.
bool IsUnitFile(std::string_view name);
bool IsInitScript(std::string_view name);

// The accounts whose files are trusted: root and one account.
struct TrustedIds {
  std::vector<uid_t> owners;
  std::vector<gid_t> groups;
};

// Root, and the account `user` as the host's account and group files
// (/etc/passwd, /etc/group) know it; a name they lack that is all digits
// stands for that number, as chown takes it.
TrustedIds TrustedIdsOf(std::string_view user);

// Why a file of status st can't be trusted, or nothing when it can.
base::Status CheckOwnership(const std::string& path, const struct stat& st,
                            const TrustedIds& trusted, std::string_view user);

// Refuses a FIFO, a device or a socket: reading one may block for ever or
// never end.
base::Status CheckKind(const std::string& path, const struct stat& st);

}  // namespace deploy
