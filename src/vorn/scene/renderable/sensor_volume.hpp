// vorn.scene.renderable.sensor_volume: SensorVolume(az_min, az_max, el_min, el_max, near_range, far_range,
// az_precision, el_precision, is_rounded, color), the azimuth/elevation/range volume of SensorVolumeMesh
// drawn unculled as a translucent solid and then as lines, with a pick identifier. Layout and table are
// the shape renderables' (one slot: draw).
#pragma once
#include "vorn/scene/renderable/shape_renderable.hpp"

namespace vorn::scene::renderable {

using SensorVolumeObject = ShapeRenderableObject;
using SensorVolumeTable = ShapeRenderableTable;

}  // namespace vorn::scene::renderable
