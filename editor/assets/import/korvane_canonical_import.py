# Korvane canonical model importer, run by Blender's own Python:
#
#   blender -b --factory-startup --disable-autoexec --python-exit-code 1 \
#           --python korvane_canonical_import.py -- <source> <output.glb>
#
# Opens a .blend, .fbx or .obj (or .gltf/.glb) file, prepares it for the
# engine (frame, colour management, packed images, drawables, modifiers,
# optional baking) and exports one GLB. Progress goes to
# blender_import_progress.json beside the output; a report of what was found
# goes to blender_material_manifest.json (with "unit_scale", the scale the
# file's units ask for), or on failure to blender_import_crash_report.json;
# warnings the editor shows (a texture that cannot be found) go one a line
# to import_warnings.txt.
#
# The editor writes this file into the model's cache folder before each
# conversion. The paths come from the command line after "--"; the two
# defaults below are filled in (as escaped literals) only so that the written
# copy reproduces the conversion when run by hand.
#
# Everything above the "Blender stages" line is plain Python, so the tests run
# it under python3 with a stand-in bpy module.

import json
import math
import os
import re
import sys
import traceback

try:
    import bpy
except ImportError:  # plain python3: only the helpers are used
    bpy = None

DEFAULT_SOURCE = "__KORVANE_SRC__"
DEFAULT_OUTPUT = "__KORVANE_OUT__"

PROGRESS_FILE = "blender_import_progress.json"
MANIFEST_FILE = "blender_material_manifest.json"
CRASH_REPORT_FILE = "blender_import_crash_report.json"
WARNINGS_FILE = "import_warnings.txt"
MAX_WARNINGS = 200

# Exporter options dropped, in this order, when the installed exporter
# rejects an option without naming it.
RETRY_DROP_ORDER = ("export_apply", "export_tangents", "export_yup", "use_visible", "export_image_format")

MAX_NAME = 96
MAX_FRAME_CACHE = 10000  # frames one conversion writes at most


# ---- Settings ---------------------------------------------------------------

def _text(env, name):
    value = env.get(name)
    return value.strip() if isinstance(value, str) else ""


def _off_when_zero(env, name, default):
    value = _text(env, name)
    return default if value == "" else value != "0"


def _on_when_one(env, name, default):
    value = _text(env, name)
    return default if value == "" else value == "1"


def _integer(env, name, default, lo, hi):
    value = _text(env, name)
    try:
        number = int(value)
    except ValueError:
        return default
    return max(lo, min(hi, number))


def parse_frame(text):
    """An integer frame, or None when the text is empty or not a number."""
    text = (text or "").strip()
    if not re.fullmatch(r"[+-]?\d{1,9}", text):
        return None
    return int(text)


def parse_frame_range(text):
    """Two integers separated by ":" or "-" ("10:20", "10-20", "-5:5"), or None."""
    match = re.fullmatch(r"\s*([+-]?\d{1,9})\s*[:-]\s*([+-]?\d{1,9})\s*", text or "")
    if not match:
        return None
    return int(match.group(1)), int(match.group(2))


def frame_list(frame_range):
    """Every frame of a range, start to end (swapped when reversed), bounded."""
    if not frame_range:
        return []
    start, end = frame_range
    if start > end:
        start, end = end, start
    end = min(end, start + MAX_FRAME_CACHE - 1)
    return list(range(start, end + 1))


def parse_settings(env):
    profile = _text(env, "KORVANE_IMPORT_PROFILE") or "FAST"
    full = profile.upper() in ("FULL", "PRODUCTION")
    return {
        "profile": "FULL" if full else "FAST",
        "bake_complex": _off_when_zero(env, "KORVANE_BAKE_BLENDER_MATERIALS", full),
        "bake_all": _on_when_one(env, "KORVANE_BAKE_ALL_MATERIALS", False),
        "bake_size": _integer(env, "KORVANE_BAKE_SIZE", 2048 if full else 1024, 16, 8192),
        "bake_margin": _integer(env, "KORVANE_BAKE_MARGIN", 16 if full else 8, 0, 256),
        "bake_samples": _integer(env, "KORVANE_BAKE_SAMPLES", 64, 1, 4096),
        "y_up": _off_when_zero(env, "KORVANE_IMPORT_Y_UP", True),
        "apply_transforms": _on_when_one(env, "KORVANE_IMPORT_APPLY_TRANSFORMS", False),
        # Packed images are unpacked in every profile: the exporter then
        # reads plain files whatever the .blend's age ("0" turns it off).
        "save_packed_images": _off_when_zero(env, "KORVANE_IMPORT_SAVE_PACKED_IMAGES", True),
        "convert_drawables": _off_when_zero(env, "KORVANE_IMPORT_CONVERT_DRAWABLES", True),
        "evaluate_modifiers": _off_when_zero(env, "KORVANE_IMPORT_EVALUATE_MODIFIERS", full),
        "optimize_meshes": _off_when_zero(env, "KORVANE_IMPORT_OPTIMIZE_MESHES", full),
        "animations": _off_when_zero(env, "KORVANE_IMPORT_ANIMATIONS", True),
        "frame": parse_frame(_text(env, "KORVANE_IMPORT_FRAME")),
        "frame_range": parse_frame_range(_text(env, "KORVANE_IMPORT_FRAME_RANGE")),
    }


# ---- Names, paths, files ------------------------------------------------------

def sanitize_name(text):
    """Letters, digits, "_", "-" and "." kept, anything else "_"; at most 96; "unnamed" when empty."""
    cleaned = re.sub(r"[^A-Za-z0-9_.-]", "_", text or "")[:MAX_NAME]
    return cleaned or "unnamed"


def paths_from_argv(argv, default_source=DEFAULT_SOURCE, default_output=DEFAULT_OUTPUT):
    """(source, output): the two arguments after "--", else the filled-in defaults."""
    if "--" in argv:
        rest = argv[argv.index("--") + 1:]
        if len(rest) >= 2:
            return rest[0], rest[1]
    placeholder = re.compile(r"__KORVANE_(SRC|OUT)__")
    if placeholder.fullmatch(default_source) or placeholder.fullmatch(default_output):
        raise RuntimeError("Usage: blender -b --python korvane_canonical_import.py -- <source> <output.glb>")
    return default_source, default_output


def source_extension(path):
    return os.path.splitext(path)[1].lower()


def write_json_atomic(path, value, indent=None):
    """Whole file or nothing: the editor polls these files while they change."""
    tmp = "%s.%d.tmp" % (path, os.getpid())
    with open(tmp, "w", encoding="utf-8") as handle:
        json.dump(value, handle, indent=indent)
    os.replace(tmp, path)


def unique_file_name(name, taken):
    """name, or name_1, name_2 ... (before the extension) when taken already; the result is added to taken."""
    stem, ext = os.path.splitext(name)
    candidate, n = name, 0
    while candidate.lower() in taken:
        n += 1
        candidate = "%s_%d%s" % (stem, n, ext)
    taken.add(candidate.lower())
    return candidate


def write_warnings(path, warnings):
    """One warning a line (line ends folded), at most MAX_WARNINGS."""
    lines = [" ".join(str(w).split()) for w in warnings[:MAX_WARNINGS]]
    tmp = "%s.%d.tmp" % (path, os.getpid())
    with open(tmp, "w", encoding="utf-8") as handle:
        handle.write("".join(line + "\n" for line in lines))
    os.replace(tmp, path)


def named_option(error_text, options):
    """The option an exporter error names (keyword "x" unrecognized, ...), if it is one we passed."""
    for match in re.finditer(r"[\"']([A-Za-z_][A-Za-z0-9_]*)[\"']", error_text):
        if match.group(1) in options:
            return match.group(1)
    return None


def call_with_option_retry(function, options, warn):
    """Calls function(**options); each time it rejects an option, drops that one and tries again."""
    options = dict(options)
    while True:
        try:
            return function(**options)
        except TypeError as error:
            name = named_option(str(error), options)
            if name is None:
                name = next((n for n in RETRY_DROP_ORDER if n in options), None)
            if name is None:
                raise
            warn("exporter rejected option %s (%s); retrying without it" % (name, error))
            del options[name]


def call_dropping_all_once(function, options, warn):
    """The frame-cache export: on a rejected option, drop all five retry options at once, try once more."""
    try:
        return function(**options)
    except TypeError as error:
        warn("frame export rejected an option (%s); retrying without optional settings" % error)
        reduced = {k: v for k, v in options.items() if k not in RETRY_DROP_ORDER}
        return function(**reduced)


COMPLEX_NODE_TYPES = {
    "TEX_NOISE", "TEX_VORONOI", "BUMP", "DISPLACEMENT", "BSDF_GLOSSY", "BSDF_GLASS",
    "BSDF_TRANSPARENT", "MIX_SHADER", "ADD_SHADER", "GROUP",
}


def material_is_complex(material):
    """Uses noise or Voronoi, bump, displacement, glossy, glass or transparent, mix/add shaders, or groups."""
    if material is None or not getattr(material, "use_nodes", False):
        return False
    tree = getattr(material, "node_tree", None)
    if tree is None:
        return False
    return any(getattr(node, "type", "") in COMPLEX_NODE_TYPES for node in tree.nodes)


class Progress:
    """The progress file and the report; every stage is announced here first."""

    def __init__(self, source, out_dir):
        self.source = source
        self.out_dir = out_dir
        self.report = {"source": source, "baked_textures": [], "warnings": [], "objects": [], "materials": []}

    def stage(self, text, fraction):
        fraction = max(0.0, min(1.0, float(fraction)))
        print("Korvane import: %s (%.2f)" % (text, fraction), flush=True)
        try:
            write_json_atomic(os.path.join(self.out_dir, PROGRESS_FILE),
                              {"stage": text, "progress": fraction, "source": self.source})
        except OSError:
            pass

    def warn(self, text):
        print("WARN " + text, flush=True)
        self.report["warnings"].append(text)

    def notice(self, text):
        """A warning the editor shows its user too."""
        self.warn(text)
        self.report.setdefault("notices", []).append(text)


# ---- Blender stages -----------------------------------------------------------

def select_only(objects):
    view_layer = bpy.context.view_layer
    for obj in view_layer.objects:
        obj.select_set(False)
    for obj in objects:
        obj.select_set(True)
    view_layer.objects.active = objects[0] if objects else None


def finished(result, what):
    if "FINISHED" not in result:
        raise RuntimeError("%s did not finish (%s)" % (what, ", ".join(sorted(result))))


def open_source(src, ext):
    if ext == ".blend":
        finished(bpy.ops.wm.open_mainfile(filepath=src, load_ui=False), "Opening the .blend file")
        return
    if ext not in (".glb", ".gltf", ".fbx", ".obj"):
        raise RuntimeError("Unsupported model extension: " + ext)
    finished(bpy.ops.wm.read_factory_settings(use_empty=True), "Emptying the scene")
    if ext in (".glb", ".gltf"):
        finished(bpy.ops.import_scene.gltf(filepath=src), "The glTF importer")
    elif ext == ".fbx":
        finished(bpy.ops.import_scene.fbx(filepath=src, use_custom_normals=True), "The FBX importer")
    else:
        try:
            finished(bpy.ops.wm.obj_import(filepath=src), "The OBJ importer")
        except Exception as error:  # older or failing importer: the legacy one
            print("WARN OBJ importer failed (%s); trying the legacy importer" % error, flush=True)
            finished(bpy.ops.import_scene.obj(filepath=src), "The legacy OBJ importer")


def prepare_scene(progress, settings, ext):
    scene = bpy.context.scene
    if settings["frame"] is not None:
        try:
            scene.frame_set(settings["frame"])
        except Exception as error:
            progress.warn("could not set frame %s: %s" % (settings["frame"], error))
    elif ext != ".blend":
        scene.frame_set(scene.frame_start)
    view = scene.view_settings
    view.view_transform = "Standard"
    view.look = "None"
    view.exposure = 0.0
    view.gamma = 1.0


def save_packed_images(progress, tex_dir):
    """Packed (and generated) images become files in the conversion's textures folder."""
    taken = set()
    for image in bpy.data.images:
        if image.type not in ("IMAGE", "UV_TEST"):
            continue
        if image.packed_file is None and image.filepath:
            continue
        name = sanitize_name(image.name)
        if not os.path.splitext(name)[1]:
            name += ".png"
        path = os.path.join(tex_dir, unique_file_name(name, taken))
        try:
            if image.packed_file is not None and os.path.splitext(name)[1].lower() in (".png", ".jpg", ".jpeg"):
                # The packed bytes as they are: no decoding, no quality lost.
                with open(path, "wb") as handle:
                    handle.write(image.packed_file.data)
                image.unpack(method="REMOVE")
            else:
                image.filepath_raw = path
                image.file_format = "PNG"
                image.save()
                if image.packed_file is not None:
                    image.unpack(method="REMOVE")
            image.filepath = path
            image.reload()
        except Exception as error:
            progress.notice("packed image %s could not be unpacked: %s" % (image.name, error))


def images_in_use():
    """(image, material name) for every image node of every material, once per image."""
    seen = {}
    for material in bpy.data.materials:
        if not material.use_nodes or material.node_tree is None:
            continue
        for node in material.node_tree.nodes:
            image = getattr(node, "image", None)
            if image is not None and image.name not in seen:
                seen[image.name] = (image, material.name)
    return list(seen.values())


def warn_missing_textures(progress):
    """One warning per texture whose file cannot be found (the export leaves it out)."""
    for image, material in images_in_use():
        if image.packed_file is not None or image.source not in ("FILE", "SEQUENCE", "TILED"):
            continue
        path = bpy.path.abspath(image.filepath) if image.filepath else ""
        if path and os.path.isfile(path):
            continue
        progress.notice("texture not found: %s (%s), used by material %s; the model is exported without it"
                        % (image.name, path or "no file", material))


def unit_scale(ext):
    """The scale the file's units ask for: a .blend's unit scale (the exporter writes Blender units as they are)."""
    if ext != ".blend":
        return 1.0
    units = bpy.context.scene.unit_settings
    if units.system == "NONE" or not (units.scale_length > 0.0):
        return 1.0
    return float(units.scale_length)


def mesh_objects():
    return [obj for obj in bpy.context.scene.objects if obj.type == "MESH"]


def convert_drawables(progress):
    drawables = [obj for obj in bpy.context.scene.objects if obj.type in ("CURVE", "SURFACE", "FONT", "META")]
    for obj in drawables:
        try:
            select_only([obj])
            bpy.ops.object.convert(target="MESH")
        except Exception as error:
            progress.warn("could not convert %s to a mesh: %s" % (obj.name, error))


def ensure_uvs(obj):
    mesh = obj.data
    if len(mesh.uv_layers) > 0:
        mesh.uv_layers.active_index = 0
        return
    select_only([obj])
    bpy.ops.object.mode_set(mode="EDIT")
    try:
        bpy.ops.mesh.select_all(action="SELECT")
        bpy.ops.uv.smart_project(angle_limit=math.radians(66.0), island_margin=0.02)
    finally:
        bpy.ops.object.mode_set(mode="OBJECT")


def evaluate_modifiers(progress):
    depsgraph = bpy.context.evaluated_depsgraph_get()
    for obj in mesh_objects():
        try:
            evaluated = obj.evaluated_get(depsgraph)
            mesh = bpy.data.meshes.new_from_object(evaluated, preserve_all_data_layers=True, depsgraph=depsgraph)
            mesh.name = sanitize_name(obj.name) + "_EvaluatedMesh"
            obj.modifiers.clear()
            obj.data = mesh
            ensure_uvs(obj)
            progress.report["objects"].append({
                "name": obj.name, "type": "evaluated_mesh",
                "materials": [slot.material.name for slot in obj.material_slots if slot.material],
            })
        except Exception as error:
            progress.warn("could not evaluate %s: %s" % (obj.name, error))


def optimize_meshes(progress):
    import bmesh
    meshes = {obj.data for obj in mesh_objects()}
    for mesh in meshes:
        try:
            bm = bmesh.new()
            bm.from_mesh(mesh)
            bmesh.ops.remove_doubles(bm, verts=bm.verts, dist=0.000001)
            bm.normal_update()
            polygons = [face for face in bm.faces if len(face.verts) > 3]
            if polygons:
                # Keeps the loops' custom normal layer; quads split on their short diagonal.
                bmesh.ops.triangulate(bm, faces=polygons, quad_method="BEAUTY", ngon_method="BEAUTY")
            for face in bm.faces:
                face.smooth = True
            bm.to_mesh(mesh)
            bm.free()
            mesh.update()
        except Exception as error:
            progress.warn("could not optimise mesh %s: %s" % (mesh.name, error))


BAKE_CHANNELS = (
    ("BaseColor", "DIFFUSE", {"COLOR"}, False),
    ("Normal", "NORMAL", set(), True),
    ("Roughness", "ROUGHNESS", set(), True),
    ("Emission", "EMIT", set(), False),
)


def slot_copy(obj, slot_index):
    """A temporary copy of obj keeping only the faces of one material slot."""
    import bmesh
    copy = obj.copy()
    copy.data = obj.data.copy()
    copy.modifiers.clear()
    bpy.context.scene.collection.objects.link(copy)
    bm = bmesh.new()
    bm.from_mesh(copy.data)
    others = [face for face in bm.faces if face.material_index != slot_index]
    bmesh.ops.delete(bm, geom=others, context="FACES")
    bm.to_mesh(copy.data)
    bm.free()
    return copy


def remove_object(obj):
    mesh = obj.data
    bpy.data.objects.remove(obj, do_unlink=True)
    if mesh is not None and mesh.users == 0:
        bpy.data.meshes.remove(mesh)


def bake_channel(progress, settings, tex_dir, copy, material, channel, bake_type, pass_filter, linear):
    size = settings["bake_size"]
    name = "%s_%s" % (sanitize_name(material.name), channel)
    image = bpy.data.images.new(name, size, size, alpha=True)
    if linear:
        image.colorspace_settings.name = "Non-Color"
    nodes = material.node_tree.nodes
    node = nodes.new("ShaderNodeTexImage")
    node.image = image
    nodes.active = node
    try:
        select_only([copy])
        kwargs = {"type": bake_type, "margin": settings["bake_margin"], "use_clear": True}
        if pass_filter:
            kwargs["pass_filter"] = pass_filter
        finished(bpy.ops.object.bake(**kwargs), "Baking " + channel)
        path = os.path.join(tex_dir, name + ".png")
        image.filepath_raw = path
        image.file_format = "PNG"
        image.save()
        progress.report["baked_textures"].append(path)
        return image
    finally:
        nodes.remove(node)


def baked_material(material, images):
    new = bpy.data.materials.new(sanitize_name(material.name) + "_Korvane_BakedPBR")
    new.use_nodes = True
    nodes = new.node_tree.nodes
    links = new.node_tree.links
    shader = next(node for node in nodes if node.type == "BSDF_PRINCIPLED")

    def texture(channel):
        node = nodes.new("ShaderNodeTexImage")
        node.image = images[channel]
        return node

    if "BaseColor" in images:
        base = texture("BaseColor")
        links.new(base.outputs["Color"], shader.inputs["Base Color"])
        links.new(base.outputs["Alpha"], shader.inputs["Alpha"])
    if "Normal" in images:
        normal_map = nodes.new("ShaderNodeNormalMap")
        links.new(texture("Normal").outputs["Color"], normal_map.inputs["Color"])
        links.new(normal_map.outputs["Normal"], shader.inputs["Normal"])
    if "Roughness" in images:
        links.new(texture("Roughness").outputs["Color"], shader.inputs["Roughness"])
    if "Emission" in images:
        links.new(texture("Emission").outputs["Color"], shader.inputs["Emission"])
    return new


def bake_complex_materials(progress, settings, tex_dir):
    scene = bpy.context.scene
    scene.render.engine = "CYCLES"
    scene.cycles.samples = settings["bake_samples"]
    scene.cycles.device = "CPU"
    for obj in mesh_objects():
        if len(obj.data.polygons) == 0 or len(obj.material_slots) == 0:
            continue
        try:
            ensure_uvs(obj)
        except Exception as error:
            progress.warn("could not add UVs to %s: %s" % (obj.name, error))
            continue
        for slot_index, slot in enumerate(obj.material_slots):
            material = slot.material
            if material is None or not material.use_nodes:
                continue
            if not (settings["bake_all"] or material_is_complex(material)):
                continue
            try:
                copy = slot_copy(obj, slot_index)
            except Exception as error:
                progress.warn("could not prepare %s / %s for baking: %s" % (obj.name, material.name, error))
                continue
            try:
                images = {}
                for channel, bake_type, pass_filter, linear in BAKE_CHANNELS:
                    try:
                        images[channel] = bake_channel(progress, settings, tex_dir, copy, material, channel,
                                                       bake_type, pass_filter, linear)
                    except Exception as error:
                        progress.warn("bake of %s for %s failed: %s" % (channel, material.name, error))
                if images:
                    slot.material = baked_material(material, images)
            except Exception as error:
                progress.warn("could not build the baked material for %s: %s" % (material.name, error))
            finally:
                remove_object(copy)


def apply_transforms(progress):
    objects = [obj for obj in bpy.context.scene.objects if obj.type == "MESH"]
    if not objects:
        return
    try:
        select_only(objects)
        bpy.ops.object.transform_apply(location=True, rotation=True, scale=True)
    except Exception as error:
        progress.warn("could not apply transforms: %s" % error)


def exporter_options(settings, out, animations):
    return {
        "filepath": out,
        "export_format": "GLB",
        "export_materials": "EXPORT",
        "export_image_format": "AUTO",
        "export_texcoords": True,
        "export_normals": True,
        "export_tangents": True,
        "export_cameras": True,
        "export_lights": True,
        "export_animations": animations,
        "export_yup": settings["y_up"],
        "use_visible": False,  # every object, hidden ones too
    }


def material_listing():
    listing = []
    for material in bpy.data.materials:
        entry = {"name": material.name, "use_nodes": bool(material.use_nodes), "images": [], "nodes": []}
        if material.use_nodes and material.node_tree is not None:
            for node in material.node_tree.nodes:
                image = getattr(node, "image", None)
                image_path = bpy.path.abspath(image.filepath) if image is not None and image.filepath else ""
                if image_path:
                    entry["images"].append(image_path)
                entry["nodes"].append({"name": node.name, "type": node.type, "label": node.label,
                                       "image": image.name if image is not None else ""})
        listing.append(entry)
    return listing


def write_frame_cache(progress, settings, out_dir):
    frames = frame_list(settings["frame_range"])
    if not frames:
        return
    frames_dir = os.path.join(out_dir, "frames")
    os.makedirs(frames_dir, exist_ok=True)
    written = []
    for frame in frames:
        bpy.context.scene.frame_set(frame)
        if settings["convert_drawables"]:
            convert_drawables(progress)
        if settings["evaluate_modifiers"]:
            evaluate_modifiers(progress)
        path = os.path.join(frames_dir, "frame_%04d.glb" % frame)
        finished(call_dropping_all_once(bpy.ops.export_scene.gltf, exporter_options(settings, path, False),
                                        progress.warn), "The frame export")
        written.append(path)
    progress.report["simulation_frame_cache"] = {"start": frames[0], "end": frames[-1], "files": written}


def convert(src, out, settings):
    ext = source_extension(src)
    out_dir = os.path.dirname(os.path.abspath(out))
    tex_dir = os.path.join(out_dir, "textures")
    os.makedirs(out_dir, exist_ok=True)
    os.makedirs(tex_dir, exist_ok=True)
    progress = Progress(src, out_dir)
    try:
        progress.stage("Opening Blender source", 0.02)
        open_source(src, ext)
        progress.stage("Scene ready for fast export", 0.10)
        prepare_scene(progress, settings, ext)
        progress.report["unit_scale"] = unit_scale(ext)
        if settings["save_packed_images"]:
            progress.stage("Saving packed images", 0.18)
            save_packed_images(progress, tex_dir)
        warn_missing_textures(progress)
        if settings["convert_drawables"]:
            progress.stage("Converting curves/text to meshes", 0.28)
            convert_drawables(progress)
        if settings["evaluate_modifiers"]:
            progress.stage("Evaluating modifiers and simulations", 0.44)
            evaluate_modifiers(progress)
        if settings["optimize_meshes"]:
            progress.stage("Optimizing runtime meshes", 0.58)
            optimize_meshes(progress)
        if settings["bake_complex"] or settings["bake_all"]:
            progress.stage("Baking complex Blender materials", 0.72)
            bake_complex_materials(progress, settings, tex_dir)
        progress.stage("Writing import manifest", 0.84)
        write_frame_cache(progress, settings, out_dir)
        progress.report["materials"] = material_listing()
        write_json_atomic(os.path.join(out_dir, MANIFEST_FILE), progress.report, indent=2)
        progress.stage("Exporting canonical GLB", 0.92)
        if settings["apply_transforms"]:
            apply_transforms(progress)
        finished(call_with_option_retry(bpy.ops.export_scene.gltf,
                                        exporter_options(settings, out, settings["animations"]), progress.warn),
                 "The glTF exporter")
        write_warnings(os.path.join(out_dir, WARNINGS_FILE), progress.report.get("notices", []))
        progress.stage("Complete", 1.0)
    except BaseException as error:
        traceback.print_exc()
        progress.report["error"] = "%s: %s" % (type(error).__name__, error)
        progress.stage("Failed", 1.0)
        try:
            write_json_atomic(os.path.join(out_dir, CRASH_REPORT_FILE), progress.report, indent=2)
        except Exception:
            pass
        raise  # --python-exit-code 1 turns it into exit status 1


def main(argv, env):
    src, out = paths_from_argv(argv)
    convert(src, out, parse_settings(env))


if __name__ == "__main__" and bpy is not None:
    main(sys.argv, os.environ)
