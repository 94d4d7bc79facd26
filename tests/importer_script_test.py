#!/usr/bin/env python3
"""The Blender importer script's plain-Python helpers, under python3 with a
stand-in bpy module (no Blender needed).

    python3 tests/importer_script_test.py <path of korvane_canonical_import.py>
"""

import importlib.util
import json
import os
import sys
import tempfile
import types
import unittest

SCRIPT = None


def load_script():
    # A bpy stand-in: the script only needs the import to succeed.
    sys.modules["bpy"] = types.ModuleType("bpy")
    spec = importlib.util.spec_from_file_location("korvane_importer", SCRIPT)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


class Settings(unittest.TestCase):
    def setUp(self):
        self.m = load_script()

    def test_profile_defaults(self):
        rows = [
            # (env, key, expected)
            ({}, "profile", "FAST"),
            ({}, "bake_complex", False),
            ({}, "bake_size", 1024),
            ({}, "bake_margin", 8),
            ({}, "bake_samples", 64),
            ({}, "save_packed_images", True),
            ({"KORVANE_IMPORT_SAVE_PACKED_IMAGES": "0"}, "save_packed_images", False),
            ({}, "evaluate_modifiers", False),
            ({}, "optimize_meshes", False),
            ({}, "convert_drawables", True),
            ({}, "y_up", True),
            ({}, "apply_transforms", False),
            ({}, "animations", True),
            ({}, "frame", None),
            ({}, "frame_range", None),
            ({"KORVANE_IMPORT_PROFILE": "full"}, "profile", "FULL"),
            ({"KORVANE_IMPORT_PROFILE": "Production"}, "profile", "FULL"),
            ({"KORVANE_IMPORT_PROFILE": "FULL"}, "bake_complex", True),
            ({"KORVANE_IMPORT_PROFILE": "FULL"}, "bake_size", 2048),
            ({"KORVANE_IMPORT_PROFILE": "FULL"}, "bake_margin", 16),
            ({"KORVANE_IMPORT_PROFILE": "FULL"}, "save_packed_images", True),
            ({"KORVANE_IMPORT_PROFILE": "FULL"}, "evaluate_modifiers", True),
            ({"KORVANE_IMPORT_PROFILE": "FULL"}, "optimize_meshes", True),
            ({"KORVANE_IMPORT_PROFILE": "FULL"}, "bake_all", False),
            ({"KORVANE_IMPORT_PROFILE": "something"}, "profile", "FAST"),
        ]
        for env, key, expected in rows:
            with self.subTest(env=env, key=key):
                self.assertEqual(self.m.parse_settings(env)[key], expected)

    def test_switch_rules(self):
        # "0" turns off the default-on switches; only "1" turns on bake-all
        # and apply-transforms; anything else keeps the other meaning.
        rows = [
            ("KORVANE_IMPORT_Y_UP", "0", "y_up", False),
            ("KORVANE_IMPORT_Y_UP", "no", "y_up", True),
            ("KORVANE_IMPORT_ANIMATIONS", "0", "animations", False),
            ("KORVANE_IMPORT_CONVERT_DRAWABLES", "0", "convert_drawables", False),
            ("KORVANE_BAKE_BLENDER_MATERIALS", "1", "bake_complex", True),
            ("KORVANE_BAKE_BLENDER_MATERIALS", "yes", "bake_complex", True),
            ("KORVANE_BAKE_ALL_MATERIALS", "1", "bake_all", True),
            ("KORVANE_BAKE_ALL_MATERIALS", "yes", "bake_all", False),
            ("KORVANE_IMPORT_APPLY_TRANSFORMS", "1", "apply_transforms", True),
            ("KORVANE_IMPORT_APPLY_TRANSFORMS", "true", "apply_transforms", False),
            ("KORVANE_IMPORT_OPTIMIZE_MESHES", " 1 ", "optimize_meshes", True),
        ]
        for name, value, key, expected in rows:
            with self.subTest(name=name, value=value):
                self.assertEqual(self.m.parse_settings({name: value})[key], expected)

    def test_numbers_are_clamped_and_garbage_keeps_defaults(self):
        s = self.m.parse_settings({"KORVANE_BAKE_SIZE": "999999", "KORVANE_BAKE_MARGIN": "-4",
                                   "KORVANE_BAKE_SAMPLES": "lots"})
        self.assertEqual(s["bake_size"], 8192)
        self.assertEqual(s["bake_margin"], 0)
        self.assertEqual(s["bake_samples"], 64)
        self.assertEqual(self.m.parse_settings({"KORVANE_BAKE_SIZE": "512"})["bake_size"], 512)


class Frames(unittest.TestCase):
    def setUp(self):
        self.m = load_script()

    def test_frame(self):
        for text, expected in [("12", 12), (" -3 ", -3), ("", None), ("1.5", None), ("x", None),
                               ("9999999999", None)]:
            with self.subTest(text=text):
                self.assertEqual(self.m.parse_frame(text), expected)

    def test_frame_range(self):
        rows = [
            ("10:20", (10, 20)),
            ("10-20", (10, 20)),
            (" 1 : 4 ", (1, 4)),
            ("-5:3", (-5, 3)),
            ("-5--2", (-5, -2)),
            ("20:10", (20, 10)),
            ("10", None),
            ("a:b", None),
            ("", None),
            ("1:2:3", None),
        ]
        for text, expected in rows:
            with self.subTest(text=text):
                self.assertEqual(self.m.parse_frame_range(text), expected)

    def test_frame_list_swaps_and_is_bounded(self):
        self.assertEqual(self.m.frame_list((3, 1)), [1, 2, 3])
        self.assertEqual(self.m.frame_list(None), [])
        self.assertEqual(len(self.m.frame_list((0, 10 ** 9))), self.m.MAX_FRAME_CACHE)


class Names(unittest.TestCase):
    def setUp(self):
        self.m = load_script()

    def test_unique_file_names(self):
        taken = set()
        names = [self.m.unique_file_name(n, taken) for n in ("wood.png", "Wood.png", "wood.png", "bark")]
        self.assertEqual(names, ["wood.png", "Wood_1.png", "wood_2.png", "bark"])

    def test_warnings_file_one_a_line(self):
        import tempfile
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "w.txt")
            self.m.write_warnings(path, ["texture not found: a\n(b)", "second"] + ["x"] * 500)
            with open(path, encoding="utf-8") as handle:
                lines = handle.read().splitlines()
            self.assertEqual(lines[:2], ["texture not found: a (b)", "second"])
            self.assertEqual(len(lines), self.m.MAX_WARNINGS)

    def test_sanitize(self):
        rows = [
            ("Brick Wall.001", "Brick_Wall.001"),
            ("a/b\\c", "a_b_c"),
            ("", "unnamed"),
            (None, "unnamed"),
            ("caf\u00e9", "caf_"),
            ("x" * 200, "x" * 96),
            ("ok-name_1", "ok-name_1"),
        ]
        for text, expected in rows:
            with self.subTest(text=text):
                self.assertEqual(self.m.sanitize_name(text), expected)


class Paths(unittest.TestCase):
    def setUp(self):
        self.m = load_script()

    def test_argv_after_double_dash(self):
        argv = ["blender", "-b", "--python", "s.py", "--", "/a/x\"y'.obj", "/c/out.glb"]
        self.assertEqual(self.m.paths_from_argv(argv), ("/a/x\"y'.obj", "/c/out.glb"))

    def test_filled_in_defaults_without_argv(self):
        self.assertEqual(self.m.paths_from_argv(["blender"], "/s.fbx", "/o.glb"), ("/s.fbx", "/o.glb"))

    def test_unfilled_placeholders_refused(self):
        with self.assertRaises(RuntimeError):
            self.m.paths_from_argv(["blender"])

    def test_progress_file_is_json_with_the_source(self):
        with tempfile.TemporaryDirectory() as tmp:
            source = tmp + '/we"ird\n\u00e9.obj'
            p = self.m.Progress(source, tmp)
            p.stage("Opening Blender source", 7.0)
            with open(os.path.join(tmp, self.m.PROGRESS_FILE), encoding="utf-8") as handle:
                data = json.load(handle)
            self.assertEqual(data, {"stage": "Opening Blender source", "progress": 1.0, "source": source})
            self.assertEqual([n for n in os.listdir(tmp)], [self.m.PROGRESS_FILE])


class ExporterRetry(unittest.TestCase):
    def setUp(self):
        self.m = load_script()
        self.warnings = []

    def exporter(self, unknown, calls):
        def export(**options):
            calls.append(dict(options))
            for name in unknown:
                if name in options:
                    raise TypeError('Converting py args to operator properties: : keyword "%s" unrecognized' % name)
            return {"FINISHED"}
        return export

    def test_drops_named_options_until_accepted(self):
        calls = []
        options = {"filepath": "x.glb", "export_tangents": True, "export_yup": True, "export_lights": True}
        result = self.m.call_with_option_retry(self.exporter({"export_lights", "export_yup"}, calls), options,
                                               self.warnings.append)
        self.assertEqual(result, {"FINISHED"})
        self.assertEqual(len(calls), 3)
        self.assertNotIn("export_lights", calls[-1])
        self.assertNotIn("export_yup", calls[-1])
        self.assertIn("export_tangents", calls[-1])
        self.assertEqual(len(self.warnings), 2)
        self.assertIn("export_lights", options, "the caller's options are not changed")

    def test_unnamed_rejection_drops_in_fixed_order(self):
        calls = []

        def export(**options):
            calls.append(dict(options))
            if "use_visible" in options:
                raise TypeError("enum value not accepted")
            return {"FINISHED"}
        options = {"filepath": "x.glb", "export_tangents": True, "use_visible": False, "export_image_format": "AUTO"}
        self.m.call_with_option_retry(export, options, self.warnings.append)
        # export_apply is absent, so tangents go first, then visibility.
        self.assertEqual([sorted(c) for c in calls],
                         [sorted(options), sorted(["filepath", "use_visible", "export_image_format"]),
                          sorted(["filepath", "export_image_format"])])

    def test_reraises_when_nothing_is_left(self):
        def export(**options):
            raise TypeError("keyword \"filepath\" broken")
        with self.assertRaises(TypeError):
            self.m.call_with_option_retry(export, {"filepath": "x"}, self.warnings.append)

    def test_other_errors_are_not_retried(self):
        calls = []

        def export(**options):
            calls.append(options)
            raise RuntimeError("export failed")
        with self.assertRaises(RuntimeError):
            self.m.call_with_option_retry(export, {"filepath": "x", "export_yup": True}, self.warnings.append)
        self.assertEqual(len(calls), 1)

    def test_frame_export_drops_all_five_once(self):
        calls = []
        options = {"filepath": "f.glb", "export_apply": False, "export_tangents": True, "export_yup": True,
                   "use_visible": False, "export_image_format": "AUTO", "export_normals": True}
        self.m.call_dropping_all_once(self.exporter({"export_yup"}, calls), options, self.warnings.append)
        self.assertEqual(len(calls), 2)
        self.assertEqual(sorted(calls[1]), ["export_normals", "filepath"])


class ComplexMaterials(unittest.TestCase):
    def setUp(self):
        self.m = load_script()

    @staticmethod
    def material(types_, use_nodes=True):
        tree = types.SimpleNamespace(nodes=[types.SimpleNamespace(type=t) for t in types_])
        return types.SimpleNamespace(use_nodes=use_nodes, node_tree=tree)

    def test_complex_nodes(self):
        rows = [
            (["BSDF_PRINCIPLED", "OUTPUT_MATERIAL"], False),
            (["BSDF_PRINCIPLED", "TEX_IMAGE"], False),
            (["TEX_NOISE"], True),
            (["TEX_VORONOI"], True),
            (["BUMP"], True),
            (["DISPLACEMENT"], True),
            (["BSDF_GLASS"], True),
            (["BSDF_GLOSSY"], True),
            (["BSDF_TRANSPARENT"], True),
            (["MIX_SHADER"], True),
            (["ADD_SHADER"], True),
            (["GROUP"], True),
        ]
        for nodes, expected in rows:
            with self.subTest(nodes=nodes):
                self.assertEqual(self.m.material_is_complex(self.material(nodes)), expected)
        self.assertFalse(self.m.material_is_complex(self.material(["TEX_NOISE"], use_nodes=False)))
        self.assertFalse(self.m.material_is_complex(None))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: importer_script_test.py <korvane_canonical_import.py>")
    SCRIPT = sys.argv.pop(1)
    unittest.main(verbosity=1)
