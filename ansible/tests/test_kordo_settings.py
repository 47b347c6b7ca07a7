"""The role's kordo.ini editing: the host's values in, everything else kept."""

import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "roles", "kordo", "library"))
import kordo_settings  # noqa: E402  pylint: disable=wrong-import-position

SHIPPED = """\
; Kordo bundle
[General]
user       = kordo
HostName   = kordo-node1   ; the bundle's default
installDir: /opt/kordo
sysDir     = packages

[kordo-core]
srcname = kordo-core-3.0.0.tar.gz
"""


class ApplyTest(unittest.TestCase):
    def test_sets_existing_keys_in_place_without_regard_to_case(self):
        out = kordo_settings.apply(SHIPPED, {"general": {"hostname": "node7", "INSTALLDIR": "/data/kordo"}})
        self.assertEqual(
            out,
            SHIPPED.replace("HostName   = kordo-node1   ; the bundle's default", "HostName = node7")
            .replace("installDir: /opt/kordo", "installDir = /data/kordo"))

    def test_adds_missing_keys_to_their_section_and_missing_sections_at_the_end(self):
        out = kordo_settings.apply(SHIPPED, {"kordo-core": {"user": "core"}, "kordo-agent": {"srcname": "a.tar.gz"}})
        self.assertIn("[kordo-core]\nsrcname = kordo-core-3.0.0.tar.gz\nuser = core\n", out)
        self.assertTrue(out.endswith("\n[kordo-agent]\nsrcname = a.tar.gz\n"))
        self.assertTrue(out.startswith(SHIPPED.split("[kordo-core]")[0]))

    def test_a_second_application_changes_nothing(self):
        settings = {"general": {"hostname": "node7", "new": "x"}, "extra": {"k": "v"}}
        once = kordo_settings.apply(SHIPPED, settings)
        self.assertEqual(kordo_settings.apply(once, settings), once)

    def test_replaces_a_multi_line_value_whole_and_keeps_others(self):
        text = '[general]\nhostname = """a\nb"""\nuser = x \\\n  y\nz = 1\n'
        out = kordo_settings.apply(text, {"general": {"hostname": "h"}})
        self.assertEqual(out, "[general]\nhostname = h\nuser = x \\\n  y\nz = 1\n")
        out = kordo_settings.apply(text, {"general": {"user": "u"}})
        self.assertEqual(out, '[general]\nhostname = """a\nb"""\nuser = u\nz = 1\n')

    def test_quotes_values_the_dialect_would_cut(self):
        out = kordo_settings.apply("[general]\n", {"general": {"a": "x # y", "b": " padded", "c": ""}})
        self.assertEqual(out, '[general]\na = "x # y"\nb = " padded"\nc = ""\n')


if __name__ == "__main__":
    unittest.main()
