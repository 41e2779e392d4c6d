"""Memory that runs out under the native code raises MemoryError and leaves the process and the objects
usable: each case runs in a child process whose address space is limited just before the call that needs
more than is left, then lifted again."""
import os
import textwrap

import pytest

from conftest import run_python

pytestmark = pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                                reason="the sanitizer's allocator neither honours an address-space limit nor "
                                       "throws when it is reached")

# Limits the address space to what the process maps now and `spare` bytes more; `lifted()` gives back the
# limit it had. Only the soft limit moves, so that the child can lift it again.
LIMIT = """
    import contextlib
    import resource

    def mapped():
        with open("/proc/self/status") as status:
            return next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))

    @contextlib.contextmanager
    def limited(spare):
        soft, hard = resource.getrlimit(resource.RLIMIT_AS)
        resource.setrlimit(resource.RLIMIT_AS, (mapped() + spare, hard))
        try:
            yield
        finally:
            resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
"""

CASES = {
    # 300 million characters: a place for each glyph takes 2.4 GB.
    "layout": """
        from tensik import Vector4f
        from vorn.scene.sprites.bitmap_font import BitmapFont

        font = BitmapFont()
        white = Vector4f(1.0, 1.0, 1.0, 1.0)
        text = "A" * 300_000_000
        with limited(1 << 30):
            try:
                font.layout(text, white, white, white)
            except MemoryError:
                failed = True
        del text
        assert failed
        assert len(font.layout("AB", white, white, white).glyph_vertices) == 2
    """,
    # A shader that pulls in an include of 200 MB: expanding it copies the include's text.
    "shader": """
        from vorn.opengl.glsl.shader import GlslReferenceInclude, Shader

        GlslReferenceInclude.add_include_text("vorn_probes.common", "//" + "x" * 200_000_000 + "\\n")
        with limited(64 << 20):
            try:
                Shader("probes\\\\uniforms_vs.glsl", 0x8B31)
            except MemoryError:
                failed = True
        assert failed
        common = "vec4 probe_color(float v)\\n{\\n    return vec4(v);\\n}\\n"
        GlslReferenceInclude.add_include_text("vorn_probes.common", common)
        assert Shader("probes\\\\uniforms_vs.glsl", 0x8B31).gl_id != 0
    """,
    # Eight subdivisions of the octahedron: half a million triangles and their edges, some 40 MB.
    "clipped ball": """
        from vorn.scene.geometry.clipped_ball_geometry import ClippedBallGeometry

        with limited(8 << 20):
            try:
                ClippedBallGeometry(0.1, 1.0, 8)
            except MemoryError:
                failed = True
        assert failed
        assert ClippedBallGeometry(0.1, 1.0, 8) is not None
    """,
}


START = """
    from vorn.opengl.headless import HeadlessContext

    gl = HeadlessContext()
    failed = False
"""


@pytest.mark.parametrize("case", list(CASES))
def test_a_native_allocation_that_fails_raises_memory_error(case):
    # Before, the allocation's C++ exception ended the process ("terminate called", exit 134).
    run_python("\n".join(textwrap.dedent(part) for part in (LIMIT, START, CASES[case], "gl.close()")))
