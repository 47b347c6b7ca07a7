#!/usr/bin/python3
# -*- coding: utf-8 -*-
"""Writes a host's copy of kordo.ini: the bundle's file with some keys set."""

import os
import re
import tempfile

from ansible.module_utils.basic import AnsibleModule

DOCUMENTATION = r"""
module: kordo_settings
short_description: Set keys in a host's copy of the bundle's kordo.ini
description:
  - Reads the settings file the bundle ships (I(src)), sets each key of
    I(settings) in its section and writes the result to I(dest) when it
    differs. Every other line (comments, order, other keys, the dialect's
    quoting and continuation lines) stays as the bundle ships it.
  - Section and key names are compared without regard to letter case, as
    kordo compares them. A missing key is added at the end of its section, a
    missing section at the end of the file.
options:
  src:
    description: The settings file as the bundle ships it (on the host).
    type: path
    required: true
  dest:
    description: The host's settings file, kordo.ini in the bundle directory.
    type: path
    required: true
  settings:
    description: Sections, each a dictionary of keys and their values.
    type: dict
    default: {}
author: kordo developers
"""

EXAMPLES = r"""
- name: Set the host name and the installation directory
  kordo_settings:
    src: /var/lib/kordo-role/kordo.ini.shipped
    dest: /root/kordo-bundle/kordo.ini
    settings:
      general: {hostname: node1, installDir: /data/kordo}
"""

RETURN = r"""
content:
  description: The settings file that was written (or would be).
  type: str
  returned: always
"""

SECTION = re.compile(r"^\s*\[([^\]]*)\]")
KEY = re.compile(r"^(\s*)([^\s=:#;\[][^=:]*?)\s*[=:]")


def value_text(value):
    """The value as the dialect reads it back: quoted when it would not be."""
    if value != value.strip() or any(c in value for c in "#;") or value == "":
        if '"' in value:
            raise ValueError(f"a value can't hold both quotes and other special characters: {value!r}")
        return f'"{value}"'
    return value


def continues(line, in_quote):
    """Whether the next line still belongs to the value that `line` starts or
    continues, and the multi-line quote still open after `line`."""
    text = line.rstrip("\n")
    if in_quote:
        if in_quote in text:
            return False, None
        return True, in_quote
    value = text.split("=", 1)[1] if "=" in text else text.split(":", 1)[-1]
    value = value.strip()
    for quote in ('"""', "`"):
        if value.startswith(quote) and value.count(quote) == 1:
            return True, quote
    return text.endswith("\\"), None


def apply(text, settings):
    lines = text.splitlines(keepends=True)
    if lines and not lines[-1].endswith("\n"):
        lines[-1] += "\n"
    wanted = {s.lower(): {k.lower(): (k, str(v)) for k, v in keys.items()} for s, keys in settings.items()}
    names = {s.lower(): s for s in settings}
    done = set()
    out = []
    section = ""  # keys before the first header belong to no section kordo reads
    last_key_at = {}
    skip_continuation = False
    keep_continuation = False
    in_quote = None

    for line in lines:
        if skip_continuation or keep_continuation:
            more, in_quote = continues(line, in_quote)
            if keep_continuation:
                out.append(line)
                last_key_at[section] = len(out)
            keep_continuation = keep_continuation and more
            skip_continuation = skip_continuation and more
            continue
        header = SECTION.match(line)
        if header:
            section = header.group(1).strip().lower()
            out.append(line)
            last_key_at.setdefault(section, len(out))
            continue
        key = KEY.match(line)
        if key and not line.lstrip().startswith(("#", ";")):
            name = key.group(2).strip()
            more, in_quote = continues(line, None)
            want = wanted.get(section, {}).get(name.lower())
            if want is not None:
                out.append(f"{key.group(1)}{name} = {value_text(want[1])}\n")
                done.add((section, name.lower()))
                skip_continuation = more
            else:
                out.append(line)
                keep_continuation = more
            last_key_at[section] = len(out)
            continue
        out.append(line)

    # Keys that were missing: at the end of their section, or a new section.
    for sect in sorted(wanted, key=lambda s: (s != "general", s)):
        missing = [(k, v) for lk, (k, v) in wanted[sect].items() if (sect, lk) not in done]
        if not missing:
            continue
        new = [f"{k} = {value_text(v)}\n" for k, v in missing]
        if sect in last_key_at:
            at = last_key_at[sect]
            out[at:at] = new
            for s, pos in last_key_at.items():
                if pos >= at and s != sect:
                    last_key_at[s] = pos + len(new)
            last_key_at[sect] = at + len(new)
        else:
            if out and out[-1].strip():
                out.append("\n")
            out.append(f"[{names[sect]}]\n")
            out.extend(new)
            last_key_at[sect] = len(out)
    return "".join(out)


def main():
    module = AnsibleModule(
        argument_spec={
            "src": {"type": "path", "required": True},
            "dest": {"type": "path", "required": True},
            "settings": {"type": "dict", "default": {}},
        },
        supports_check_mode=True,
    )
    src, dest, settings = module.params["src"], module.params["dest"], module.params["settings"]
    for section, keys in settings.items():
        if not isinstance(keys, dict):
            module.fail_json(msg=f"kordo_settings: section {section!r} must be a dictionary of keys")
        for key, value in keys.items():
            if value is None or "\n" in str(value) or "\r" in str(value):
                module.fail_json(msg=f"kordo_settings: [{section}] {key} needs a one-line value")
    try:
        with open(src, encoding="utf-8", newline="") as f:
            shipped = f.read()
        content = apply(shipped, settings)
    except (OSError, ValueError) as e:
        module.fail_json(msg=f"kordo_settings: {e}")
    try:
        with open(dest, encoding="utf-8", newline="") as f:
            current = f.read()
    except FileNotFoundError:
        current = None
    except OSError as e:
        module.fail_json(msg=f"kordo_settings: {e}")
    changed = current != content
    result = {"changed": changed, "content": content}
    if changed and module._diff:
        result["diff"] = {"before": current or "", "after": content,
                          "before_header": dest, "after_header": dest}
    if changed and not module.check_mode:
        directory = os.path.dirname(dest) or "."
        fd, tmp = tempfile.mkstemp(prefix=".kordo.ini.", dir=directory)
        try:
            with os.fdopen(fd, "w", encoding="utf-8", newline="") as f:
                f.write(content)
                f.flush()
                os.fsync(f.fileno())
            os.chmod(tmp, 0o644)
            os.replace(tmp, dest)
        except OSError as e:
            os.unlink(tmp)
            module.fail_json(msg=f"kordo_settings: can't write {dest}: {e}")
    module.exit_json(**result)


if __name__ == "__main__":
    main()
