"""Atlas icons drawn by a BillboardPass at their own size, at twice it and at 1 to 64 px, from corners on even and
odd pixels and k / 8 px off them: the table of tests/sprite_cases.py against fixed limits."""
import ctypes

import pytest

import sprite_cases
from scene_drawing import restore_gl_defaults
from sprite_cases import BORDERED, ICONS, OPAQUE


@pytest.fixture(scope="module")
def figures(gl_context):
    """{(icon, kind, size, x parity, y parity, shift): {figure: value}} for every case."""
    gl_context.make_current()
    result = sprite_cases.measure()
    restore_gl_defaults(ctypes.CDLL("libGL.so.1"))
    return result


def cases(figures, name, figure, kinds=("own", "scale 2", "px"), sizes=None, shifts=None):
    """(case, value) of one figure for the icon's cases of those kinds, sizes (px) and shifts."""
    return [(case[1:], values[figure]) for case, values in figures.items()
            if case[0] == name and case[1] in kinds and figure in values
            and (sizes is None or case[1] != "px" or case[2] in sizes) and (shifts is None or case[5] in shifts)]


@pytest.mark.parametrize("name", OPAQUE)
def test_at_its_own_size_a_sprite_shows_its_texels_from_a_corner_on_any_whole_pixel(figures, name):
    """All four parities of the corner: the outermost pixels show the outermost texels, not the next ones in."""
    exact = cases(figures, name, "exact", kinds=("own",))
    assert len(exact) == 4
    assert [case for case, value in exact if value > 1] == []


@pytest.mark.parametrize("name", OPAQUE)
def test_at_its_own_size_its_outer_ring_and_mean_colour_are_the_images_at_every_place(figures, name):
    assert [case for case, value in cases(figures, name, "ring", kinds=("own",)) if value > 2] == []
    assert [case for case, value in cases(figures, name, "mean", kinds=("own",)) if value > 1] == []


@pytest.mark.parametrize("name", list(BORDERED))
def test_at_twice_its_size_a_one_texel_border_covers_the_two_outermost_pixels(figures, name):
    """Every whole-pixel corner: the outermost pixels are the border's colour and the next ones mostly (their
    centres lie a quarter texel from the interior's)."""
    icon = ICONS[name]
    contrast = max(abs(int(a) - int(b)) for a, b in zip(icon[8, 8, :3], BORDERED[name]))
    outermost = cases(figures, name, "outermost", kinds=("scale 2",))
    border = cases(figures, name, "border", kinds=("scale 2",))
    assert len(outermost) == len(border) == 4
    assert [case for case, value in outermost if value > 1] == []
    assert [case for case, value in border if value > contrast / 4 + 2] == []


@pytest.mark.parametrize("name", list(ICONS))
def test_no_pixel_shows_a_neighbours_colour_at_any_size(figures, name):
    leaks = cases(figures, name, "leak")
    assert len(leaks) == 4 * 8 * 2 + len(sprite_cases.SIZES) * 2 * 8
    assert [case for case, value in leaks if value > 1] == []


def test_every_pixel_of_the_one_texel_checker_at_12_to_32_px_is_near_its_mean(figures):
    checker = cases(figures, "1-texel checker", "checker", kinds=("px",), sizes=range(12, 33))
    assert checker and [case for case, value in checker if value > 24] == []


@pytest.mark.parametrize("name", list(ICONS))
def test_a_whole_pixel_move_from_8_px_up_changes_next_to_nothing(figures, name):
    """From a corner on an even pixel to one a pixel right and up, at every sub-pixel place: what changes is the
    distance field's edge (a few levels over the sprite, more round a shape on transparency), not the colour
    read."""
    moves = cases(figures, name, "move mean", sizes=range(8, 65))
    assert moves and [case for case, value in moves if value > (2.5 if name in OPAQUE else 4)] == []
    if name in OPAQUE:
        by_size = {}
        for case, value in moves:
            by_size.setdefault(case[:2], []).append(value)
        assert {size: round(sum(v) / len(v), 2) for size, v in by_size.items() if sum(v) / len(v) > 1} == {}


@pytest.mark.parametrize("name", ["strip 64 x 6", "strip 6 x 64"])
def test_a_narrow_strip_keeps_its_end_blocks_from_8_px_up(figures, name):
    """Red and blue blocks of 6 texels end a green 64-texel strip drawn square; the first and last lines of
    pixels across it show them at every place."""
    ends = cases(figures, name, "ends", kinds=("px",), sizes=range(8, 65))
    assert ends and [case for case, value in ends if value > 160] == []
