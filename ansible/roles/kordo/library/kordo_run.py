#!/usr/bin/python3
# -*- coding: utf-8 -*-
"""Runs kordo init and kordo install on a host, once per bundle, or previews them."""

import hashlib
import os
import re
import shlex
import tempfile

from ansible.module_utils.basic import AnsibleModule

DOCUMENTATION = r"""
module: kordo_run
short_description: Run kordo init and kordo install where they are due
description:
  - Runs C(kordo init) unless an earlier run completed it on this host (a
    marker in I(state_dir) holding kordo's version records that), and
    C(kordo install) with I(components) unless the same kordo already
    installed the same bundle (kordo's version, the components and every
    file of the bundle directory, as a checksum in I(state_dir)).
    kordo appends to host files on every run, so running it only when due is
    what keeps a second run of the role from changing the host.
  - In check mode it runs them in the preview (I(preview), kordo's
    copy-on-write sandbox) instead and changes nothing; with C(--diff) the
    preview's report is the diff. In diff mode outside check mode the
    preview runs first, then kordo runs for real.
  - A failing kordo fails the task with kordo's fatal line as its message.
options:
  kordo:
    description: The kordo program on the host.
    type: path
    required: true
  chdir:
    description: The bundle directory (kordo runs there).
    type: path
    required: true
  state_dir:
    description: Where the markers of completed runs live.
    type: path
    required: true
  init:
    description: Run C(kordo init) where it has not completed before.
    type: bool
    default: true
  force_init:
    description: Run C(kordo init) even where it has completed before.
    type: bool
    default: false
  components:
    description: What to install (C(all) or component names); empty installs nothing.
    type: list
    elements: str
    default: [all]
  preview:
    description: The preview program (tools/sandbox or kordo-preview).
    type: str
    default: kordo-preview
  preview_dirs:
    description: Directories the preview overlays besides /etc /usr /home /root /var /opt.
    type: list
    elements: path
    default: []
author: kordo developers
"""

EXAMPLES = r"""
- name: Run kordo
  kordo_run:
    kordo: /usr/local/sbin/kordo
    chdir: /root/kordo-bundle
    state_dir: /var/lib/kordo-role
    components: [all]
"""

RETURN = r"""
steps:
  description: The kordo commands that ran (or would run), in order.
  type: list
  returned: always
stdout:
  description: kordo's standard output.
  type: str
  returned: when kordo ran
stderr:
  description: kordo's standard error.
  type: str
  returned: when kordo ran
report:
  description: The preview's report of every change.
  type: str
  returned: in check mode and diff mode, when a step was due
"""

FATAL = re.compile(r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d .*")
PREVIEW_REFUSED = 125


def fatal_line(stderr, fallback):
    """kordo's one-line failure report (the last, should there be several)."""
    lines = [line for line in stderr.splitlines() if FATAL.match(line)]
    if lines:
        return lines[-1]
    rest = [line for line in stderr.splitlines() if line.strip()]
    return rest[-1] if rest else fallback


def read(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read().strip()
    except FileNotFoundError:
        return None


def write(path, text):
    directory = os.path.dirname(path)
    fd, tmp = tempfile.mkstemp(prefix=".marker.", dir=directory)
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        f.write(text + "\n")
        f.flush()
        os.fsync(f.fileno())
    os.chmod(tmp, 0o644)
    os.replace(tmp, path)


def bundle_key(version, components, bundle):
    """A checksum of what an install depends on: kordo, the components and
    every file of the bundle directory (names, modes and contents)."""
    h = hashlib.sha256()
    h.update(f"{version}\0{' '.join(components)}\0".encode())
    for top, dirs, files in os.walk(bundle):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(top, name)
            h.update(os.path.relpath(path, bundle).encode("utf-8", "surrogateescape") + b"\0")
            if os.path.islink(path):
                h.update(b"link\0" + os.readlink(path).encode("utf-8", "surrogateescape") + b"\0")
                continue
            h.update(f"{os.stat(path).st_mode & 0o7777:o}\0".encode())
            with open(path, "rb") as f:
                for block in iter(lambda: f.read(1 << 20), b""):
                    h.update(block)
    return h.hexdigest()


def main():
    module = AnsibleModule(
        argument_spec={
            "kordo": {"type": "path", "required": True},
            "chdir": {"type": "path", "required": True},
            "state_dir": {"type": "path", "required": True},
            "init": {"type": "bool", "default": True},
            "force_init": {"type": "bool", "default": False},
            "components": {"type": "list", "elements": "str", "default": ["all"]},
            "preview": {"type": "str", "default": "kordo-preview"},
            "preview_dirs": {"type": "list", "elements": "path", "default": []},
        },
        supports_check_mode=True,
    )
    p = module.params
    kordo, bundle, state = p["kordo"], p["chdir"], p["state_dir"]
    if not os.path.isdir(bundle):
        module.fail_json(msg=f"the bundle directory {bundle} doesn't exist")

    rc, out, err = module.run_command([kordo, "version"], cwd=bundle)
    if rc != 0:
        module.fail_json(msg=fatal_line(err, f"{kordo} version exited with status {rc}"), rc=rc)
    version = out.strip()

    init_marker = os.path.join(state, "init")
    install_marker = os.path.join(state, "install")
    steps = []
    if p["force_init"] or (p["init"] and read(init_marker) is None):
        steps.append(["init"])
    key = None
    if p["components"]:
        key = bundle_key(version, p["components"], bundle)
        if read(install_marker) != key:
            steps.append(["install"] + p["components"])
    result = {"changed": False, "steps": [" ".join(["kordo"] + s) for s in steps], "version": version}
    if not steps:
        module.exit_json(**result)

    if module.check_mode or module._diff:
        script = " && ".join(" ".join(shlex.quote(a) for a in [kordo] + s) for s in steps)
        fd, report_file = tempfile.mkstemp(prefix="kordo-preview.", suffix=".txt")
        os.close(fd)
        try:
            cmd = [p["preview"], "--report", report_file]
            for d in p["preview_dirs"]:
                cmd += ["--dir", d]
            rc, out, err = module.run_command(cmd + ["--", "sh", "-c", script], cwd=bundle)
            report = read(report_file) or ""
        finally:
            os.unlink(report_file)
        if rc == PREVIEW_REFUSED:
            module.fail_json(msg=f"the preview could not run: {err.strip()}", rc=rc, stdout=out, stderr=err)
        result.update(report=report, stdout=out, stderr=err, diff={"prepared": report + "\n"})
        if rc != 0:
            module.fail_json(msg=fatal_line(err, f"kordo exited with status {rc} in the preview"), **result)
        if module.check_mode:
            result["changed"] = True
            module.exit_json(**result)

    os.makedirs(state, mode=0o755, exist_ok=True)
    outs, errs = [], []
    for step in steps:
        rc, out, err = module.run_command([kordo] + step, cwd=bundle)
        outs.append(out)
        errs.append(err)
        result.update(changed=True, stdout="".join(outs), stderr="".join(errs))
        if rc != 0:
            module.fail_json(msg=fatal_line(err, f"kordo {' '.join(step)} exited with status {rc}"), rc=rc, **result)
        if step[0] == "init":
            write(init_marker, version)
        else:
            write(install_marker, key)
    module.exit_json(**result)


if __name__ == "__main__":
    main()
