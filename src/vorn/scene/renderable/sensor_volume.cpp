// vorn.scene.renderable.sensor_volume: SensorVolume, drawn with the cone shaders and without face culling,
// so the inner surfaces show when the camera is inside the volume.
#include "vorn/scene/renderable/sensor_volume.hpp"

#include "vorn/scene/geometry/sensor_volume_mesh.hpp"
#include "vorn/scene/load_catalogue.hpp"
#include "vorn/scene/renderable/shape_module.hpp"

namespace vorn::scene::renderable::shape {

namespace {

namespace geometry = vorn::scene::geometry;

const Parameter parameters[] = {
    {"az_min", Conversion::real},
    {"az_max", Conversion::real},
    {"el_min", Conversion::real},
    {"el_max", Conversion::real},
    {"near_range", Conversion::real},
    {"far_range", Conversion::real},
    {"az_precision", Conversion::integer},
    {"el_precision", Conversion::integer},
    {"is_rounded", Conversion::truth},
};

const ClassImport mesh_classes[] = {catalogue::cone_vertex_buffer, catalogue::sensor_volume_mesh};

}  // namespace

// The class carries its mesh's documentation, and binds Transform earlier than the other shapes.
const ShapeDescription description{
    .module_name = "vorn.scene.renderable.sensor_volume",
    .class_name = "SensorVolume",
    .parameters = parameters,
    .vertex_shader = "cone\\cone_vs.glsl",
    .fragment_shader = "cone\\cone_fs.glsl",
    .settings = {.culling = false, .destination_alpha_factor = GL_ZERO, .depth_mask = false, .clamp_depth = true},
    .geometry_classes = mesh_classes,
    .geometry_index = 1,
    .members = GeometryMembers::of<geometry::SensorVolumeMeshObject>(),
    .doc = " Geometry for a cone defined by azimuth, elevation, and range limits.\n"
           "        Cone can be capped or rounded.\n"
           "    ",
    .module_doc = "A sensor's azimuth, elevation and range volume drawn as a translucent solid with outlines and a\n"
                  "pick identifier: SensorVolume(az_min, az_max, el_min, el_max, near_range, far_range, az_precision,\n"
                  "el_precision, is_rounded, color).",
    .transform_after_draw_state = true,
};

}  // namespace vorn::scene::renderable::shape

PyMODINIT_FUNC PyInit_sensor_volume() {
  return vorn::scene::renderable::shape::load_module("vorn\\scene\\renderable\\sensor_volume.cpp");
}
