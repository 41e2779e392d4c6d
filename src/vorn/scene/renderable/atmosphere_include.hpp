// The GLSL include "atmosphere.glsl": single scattering of sunlight in an atmosphere whose density falls off
// exponentially with height over a spherical ground, and the Earth's day and night images looked up by
// longitude and latitude. Registered with GlslReferenceInclude when vorn.scene.renderable.sky_scattering
// (which the Earth loads first) or vorn.scene.renderable.analytic_globe loads; their shaders include it.
//
// The WGS-84 ellipsoid becomes a sphere once its polar axis is stretched by a / b, and the atmosphere's
// ellipsoid (the same shape, 1.025 times larger) a concentric sphere: the scattering runs in that stretched
// frame ("_s" names), where heights and ray spans are those of spheres. Lengths in km.
//
// Types and functions (any stage unless noted):
//   Atmosphere atmosphere_make(inner_radius, outer_radius, scale, scale_depth, scale_over_scale_depth,
//                              inv_wavelength4, kr_4pi, km_4pi, kr_esun, km_esun, g, g_sqr)
//   bool atmosphere_span(origin, direction, radius, out t_near, out t_far)   ray through a sphere
//   ATMOSPHERE_OF_BLOCK(block)   the Atmosphere of a "SkyScatteringBlock" instance
//   AtmosphereLight atmosphere_march(a, start_s, direction_s, length, sun_s, dense_end)
//       in-scatter and transmittance along a path; `dense_end` puts more samples near the path's end
//   vec3 atmosphere_scattered(a, light, cos_view_sun)     the light scattered towards the viewer
//   vec3 atmosphere_sun_transmittance(a, point_s, sun_s)  sunlight left at a point (0 in the Earth's shadow)
//   vec3 atmosphere_expose(hdr)                           display colour (exposure curve)
//   vec3 atmosphere_ground_color(a, start_s, ground_s, sun_s, cos_sun, cos_view_sun, day, night)
//       the ground (day image in the sunlight, city lights at night) through the air, as displayed
//   vec4 atmosphere_sky_color(a, start_s, direction_s, length, sun_s, cos_view_sun)   the air alone
//   vec2 earth_map_position(normal)                       image coordinates of a geodetic normal
//   vec4 earth_map_sample(image, normal)  (fragment stage, uniform control flow) seam-free filtered lookup
//   vec2 earth_map_position_in_quad(normal)  (fragment stage, uniform control flow) image coordinates whose
//       differences across each 2 x 2 quad are seam-free, for a lookup with implicit derivatives
//   vec2 earth_map_mesh_position(normal, image_size)  (fragment stage, uniform control flow) those coordinates
//       with the longitude drawn together near the poles, for the Earth mesh's anisotropic lookups
//   AtmosphereTrace atmosphere_trace(a, eye, eye_squared, direction, sun, inverse_radii_sqr,
//                                    outer_inverse_radii_sqr, camera_in_space, day_image, night_image)
//       (fragment stage, uniform control flow) a ray cast against the Earth's and the air's ellipsoids
//   float atmosphere_log_depth(one_plus_w, logz_fcoef, plain)      logarithmic window depth of a fragment
//   float atmosphere_point_depth(view_projection, logz_fcoef, point)   the same of a point
//   vec3 atmosphere_earth_fragment(a, position, eye, sun, camera_in_space, day_image, night_image)
//       (fragment stage, uniform control flow) the Earth mesh's colour at a fragment
//   vec4 atmosphere_shell_fragment(a, position, eye, sun, camera_in_space)   the air shell's colour, opacity
#pragma once

namespace vorn::scene {

// Shaders reach the GLSL text below only through this name, so renaming it means renaming every
// include line that asks for it.
inline constexpr const char* atmosphere_include_name = "atmosphere.glsl";

// A raw string literal, so the backslash line continuations of ATMOSPHERE_OF_BLOCK and any quotes
// reach the GLSL preprocessor unchanged; the text may hold anything except the closing )glsl"
// sequence. It has no #version line, so the including shader's version decides what compiles, and
// dFdxFine and dFdyFine are core only from GLSL 4.50. GLSL needs each function declared before it
// is called, so helpers stay above their callers: atmosphere_span comes before
// atmosphere_sun_depth, and atmosphere_march before atmosphere_ground_color and
// atmosphere_sky_color.
inline constexpr const char* atmosphere_include_text = R"glsl(
const float ATMOSPHERE_PI = 3.14159265358979;
// a / b of WGS-84 along the polar axis: the stretch that makes the Earth's and the air's ellipsoids spheres.
const vec3 ATMOSPHERE_WGS84_STRETCH = vec3(1.0, 1.0, 1.0033640898);
// How far (km) the Earth mesh's flat triangles lie below the ellipsoid at most, with margin.
const float ATMOSPHERE_MESH_SAG = 3.0;
// Samples along a view path and along each sample's path to the sun.
const int ATMOSPHERE_VIEW_SAMPLES = 14;
const int ATMOSPHERE_SUN_SAMPLES = 5;
// Display: exposure of the tone curve, the brightness of the sunlit ground (the day image holds reflectances)
// and of the city lights, and how much the curve keeps hues rather than fading bright colours to white.
const float ATMOSPHERE_EXPOSURE = 1.2;
const float ATMOSPHERE_GROUND_LIGHT = 1.4;
const float ATMOSPHERE_CITY_LIGHTS = 1.2;
const float ATMOSPHERE_KEEP_HUE = 0.7;
// Near the poles, how many times the ground's own footprint the Earth mesh's lookups may filter at most.
const float EARTH_MAP_POLE_SPREAD = 4.0;

struct Atmosphere {
    float inner_radius;            // the ground, km
    float outer_radius;            // the top of the atmosphere, km
    float scale;                   // 1 / (outer - inner): optical lengths count atmosphere thicknesses
    float scale_depth;             // the scale height as a fraction of the thickness
    float inverse_scale_height;    // per km: density = exp(-height * inverse_scale_height)
    vec3 extinction;               // per thickness at ground density: Rayleigh (1 / lambda^4) plus Mie
    vec3 rayleigh_brightness;      // sun brightness times the Rayleigh coefficient, per colour
    float mie_brightness;          // the same for Mie scattering
    float g;                       // Mie asymmetry; negative: the peak lies towards the sun seen by the viewer
    float g_sqr;
};

struct AtmosphereLight {
    vec3 rayleigh;       // sunlight scattered into the path, before the phase functions
    vec3 mie;
    vec3 transmittance;  // what is left of light crossing the whole path
};

Atmosphere atmosphere_make(float inner_radius, float outer_radius, float scale, float scale_depth,
                           float scale_over_scale_depth, vec3 inv_wavelength4, float kr_4pi, float km_4pi,
                           float kr_esun, float km_esun, float g, float g_sqr)
{
    Atmosphere a;
    a.inner_radius = inner_radius;
    a.outer_radius = outer_radius;
    a.scale = scale;
    a.scale_depth = scale_depth;
    a.inverse_scale_height = scale_over_scale_depth;
    a.extinction = inv_wavelength4 * kr_4pi + vec3(km_4pi);
    a.rayleigh_brightness = inv_wavelength4 * kr_esun;
    a.mie_brightness = km_esun;
    a.g = g;
    a.g_sqr = g_sqr;
    return a;
}

// The atmosphere of the scattering block's instance `block` (the "SkyScatteringBlock" declaration).
#define ATMOSPHERE_OF_BLOCK(block)                                                                             \
    atmosphere_make(block.inner_radius, block.outer_radius, block.scale, block.scale_depth,                    \
                    block.scale_over_scale_depth, block.inv_wavelength, block.kr_4pi, block.km_4pi, block.kr_esun, \
                    block.km_esun, block.g, block.g_sqr)

// Where the ray origin + t direction (unit) enters and leaves the sphere of `radius` about the centre. The
// half chord comes from the ray's closest approach to the centre, as (r - d)(r + d), so it keeps its
// precision with the origin far away (geostationary distances) and at grazing rays.
bool atmosphere_span(vec3 origin, vec3 direction, float radius, out float t_near, out float t_far)
{
    float along = dot(origin, direction);
    float closest = length(origin - along * direction);
    float half_chord_sqr = (radius - closest) * (radius + closest);
    float half_chord = sqrt(max(half_chord_sqr, 0.0));
    t_near = -along - half_chord;
    t_far = -along + half_chord;
    return half_chord_sqr >= 0.0;
}

float atmosphere_density(Atmosphere a, vec3 point)
{
    return exp(-max(length(point) - a.inner_radius, 0.0) * a.inverse_scale_height);
}

// How much of the sun a point sees over the ground's horizon: 0 in the shadow, 1 in full light, with a soft
// edge of 0.4 scale heights.
float atmosphere_sunlit(Atmosphere a, vec3 point, vec3 sun)
{
    float along = dot(point, sun);
    float lowest = along < 0.0 ? length(point - along * sun) : length(point);
    float soft = 0.4 * a.scale_depth / a.scale;
    return smoothstep(-soft, soft, lowest - a.inner_radius);
}

// Optical depth from a point to the top of the atmosphere towards the sun, in thicknesses at ground density.
float atmosphere_sun_depth(Atmosphere a, vec3 point, vec3 sun)
{
    float t_near, t_far;
    atmosphere_span(point, sun, a.outer_radius, t_near, t_far);
    float step = max(t_far, 0.0) / float(ATMOSPHERE_SUN_SAMPLES);
    float depth = 0.0;
    for (int i = 0; i < ATMOSPHERE_SUN_SAMPLES; ++i) {
        depth += atmosphere_density(a, point + sun * ((float(i) + 0.5) * step));
    }
    return depth * step * a.scale;
}

vec3 atmosphere_sun_transmittance(Atmosphere a, vec3 point, vec3 sun)
{
    return atmosphere_sunlit(a, point, sun) * exp(-atmosphere_sun_depth(a, point, sun) * a.extinction);
}

// Single scattering along start + s direction, 0 <= s <= path_length: each sample adds the sunlight reaching it,
// weakened on its way in and on its way out to the start. With `dense_end` the samples crowd towards the
// end (s = path_length (1 - (1 - u)^2)), where a path that ends on the ground is densest.
AtmosphereLight atmosphere_march(Atmosphere a, vec3 start, vec3 direction, float path_length, vec3 sun,
                                 bool dense_end)
{
    float du = 1.0 / float(ATMOSPHERE_VIEW_SAMPLES);
    float depth = 0.0;  // optical depth from the start to the current sample
    vec3 sum = vec3(0.0);
    for (int i = 0; i < ATMOSPHERE_VIEW_SAMPLES; ++i) {
        float u = (float(i) + 0.5) * du;
        float s = dense_end ? path_length * (1.0 - (1.0 - u) * (1.0 - u)) : path_length * u;
        float ds = (dense_end ? 2.0 * (1.0 - u) : 1.0) * path_length * du;
        vec3 point = start + direction * s;
        float optical_step = atmosphere_density(a, point) * ds * a.scale;
        depth += 0.5 * optical_step;
        vec3 arriving = atmosphere_sun_transmittance(a, point, sun);
        sum += optical_step * arriving * exp(-depth * a.extinction);
        depth += 0.5 * optical_step;
    }
    AtmosphereLight light;
    light.rayleigh = sum * a.rayleigh_brightness;
    light.mie = sum * a.mie_brightness;
    light.transmittance = exp(-depth * a.extinction);
    return light;
}

// `cos_view_sun`: cosine between the direction the viewer looks along and the direction to the sun.
vec3 atmosphere_scattered(Atmosphere a, AtmosphereLight light, float cos_view_sun)
{
    float c = -cos_view_sun;  // the angle seen from the scattering point: towards the viewer, from the sun
    float c2 = c * c;
    float rayleigh_phase = 0.75 * (1.0 + c2);
    float mie_phase = 1.5 * ((1.0 - a.g_sqr) / (2.0 + a.g_sqr)) * (1.0 + c2) /
                      pow(max(1.0 + a.g_sqr - 2.0 * a.g * c, 1e-4), 1.5);
    return light.rayleigh * rayleigh_phase + light.mie * mie_phase;
}

vec3 atmosphere_expose(vec3 hdr)
{
    vec3 exposed = ATMOSPHERE_EXPOSURE * hdr;
    float brightest = max(max(exposed.r, exposed.g), exposed.b);
    vec3 per_channel = vec3(1.0) - exp(-exposed);
    vec3 hue_kept = exposed * ((1.0 - exp(-brightest)) / max(brightest, 1e-6));
    return mix(per_channel, hue_kept, ATMOSPHERE_KEEP_HUE);
}

// Display colour of the ground at `ground` seen from `start` (the eye, or where the view path enters the
// air), all in the stretched frame. `day` and `night` are the images' colours there, `cos_sun` the cosine of
// the sun's zenith angle over the ground, `cos_view_sun` that between the view direction and the sun. The day
// image is lit by the sunlight that crosses the air to the ground (red at sunset); the night image shows
// where the sun is down.
vec3 atmosphere_ground_color(Atmosphere a, vec3 start, vec3 ground, vec3 sun, float cos_sun, float cos_view_sun,
                             vec3 day, vec3 night)
{
    vec3 path = ground - start;
    float path_length = length(path);
    AtmosphereLight light = atmosphere_march(a, start, path / max(path_length, 1e-6), path_length, sun, true);
    vec3 ground_on_sphere = normalize(ground) * a.inner_radius;
    vec3 sunlight = exp(-atmosphere_sun_depth(a, ground_on_sphere, sun) * a.extinction);
    vec3 lit = day * sunlight * (max(cos_sun, 0.0) * ATMOSPHERE_GROUND_LIGHT);
    float darkness = 1.0 - smoothstep(-0.12, 0.06, cos_sun);
    vec3 surface = lit + night * ATMOSPHERE_CITY_LIGHTS * darkness;
    return atmosphere_expose(surface * light.transmittance + atmosphere_scattered(a, light, cos_view_sun));
}

// Display colour and opacity of the air seen along start + s direction, 0 <= s <= length (stretched frame):
// the colour over black, and an opacity for blending it over what lies behind.
vec4 atmosphere_sky_color(Atmosphere a, vec3 start, vec3 direction, float path_length, vec3 sun, float cos_view_sun)
{
    AtmosphereLight light = atmosphere_march(a, start, direction, max(path_length, 0.0), sun, false);
    vec3 shown = atmosphere_expose(atmosphere_scattered(a, light, cos_view_sun));
    float opacity = max(max(shown.r, shown.g), shown.b);
    return vec4(shown / max(opacity, 1e-6), opacity);
}

// Image coordinates of a point with geodetic normal `normal` (Earth-fixed axes: x through latitude 0 and
// longitude 0, z north): s = 0 at longitude -180, t = 0 at the north pole (the images' first row).
vec2 earth_map_position(vec3 normal)
{
    float longitude = atan(normal.y, normal.x);
    float latitude = asin(clamp(normal.z, -1.0, 1.0));
    return vec2(longitude / (2.0 * ATMOSPHERE_PI) + 0.5, 0.5 - latitude / ATMOSPHERE_PI);
}

// Filtered lookup of the image at a geodetic normal. The footprint's derivatives come from those of the
// normal, which is smooth everywhere, through the derivatives of longitude and latitude, so neither the date
// line (where s wraps from 1 to 0) nor anything else gives a jump that would pick the coarsest mipmap.
vec4 earth_map_sample(sampler2D image, vec3 normal)
{
    vec3 normal_dx = dFdx(normal);
    vec3 normal_dy = dFdy(normal);
    float equatorial_sqr = max(normal.x * normal.x + normal.y * normal.y, 1e-12);
    float equatorial = sqrt(equatorial_sqr);
    // d(longitude) = (x dy - y dx) / (x^2 + y^2); d(latitude) = dz / sqrt(1 - z^2).
    vec2 st_dx = vec2((normal.x * normal_dx.y - normal.y * normal_dx.x) / equatorial_sqr / (2.0 * ATMOSPHERE_PI),
                      -normal_dx.z / equatorial / ATMOSPHERE_PI);
    vec2 st_dy = vec2((normal.x * normal_dy.y - normal.y * normal_dy.x) / equatorial_sqr / (2.0 * ATMOSPHERE_PI),
                      -normal_dy.z / equatorial / ATMOSPHERE_PI);
    return textureGrad(image, earth_map_position(normal), st_dx, st_dy);
}

// Image coordinates of a geodetic normal for a lookup with implicit derivatives: s is moved by whole turns to
// within half a turn of s at the quad's first fragment (rebuilt from the fine differences), so no 2 x 2 quad
// sees the date line's jump. The Earth mesh reads its anisotropic samplers with these rather than through
// earth_map_sample: llvmpipe's anisotropic filter ignores explicit derivatives and, given them, filters the
// right-hand quad of each 4 x 2 block with the left-hand quad's mip level size, which samples elsewhere on the
// map wherever the two levels differ.
vec2 earth_map_position_in_quad(vec3 normal)
{
    vec2 st = earth_map_position(normal);
    vec2 odd = mod(floor(gl_FragCoord.xy), 2.0);  // the fragment's column and row within its quad
    float row_first = st.x - odd.x * dFdxFine(st.x);
    float quad_first = row_first - odd.y * dFdyFine(row_first);
    st.x -= round(st.x - quad_first);
    return st;
}

// The Earth mesh's image coordinates: those of earth_map_position_in_quad, with the longitude drawn together near
// the poles. The samplers' level of detail follows the coordinates' differences across each 2 x 2 quad (on
// llvmpipe the shorter of its first row's and first column's, in texels). Near a pole these span many longitudes
// for a few km of ground, up to every longitude round the pole, and the level climbs to the map's coarsest: at
// the pole the whole map's average, ocean included, darkens the ice. The ground's own footprint is the same
// differences with the longitude's shrunk by the cosine of the latitude, as the meridians converge. Where the
// samplers' footprint is more than EARTH_MAP_POLE_SPREAD times the ground's, each fragment's longitude moves
// towards the middle of its quad's until it is not: the samplers filter no more than that, and each fragment reads
// the ground within a pixel or so of its own, along its parallel. Elsewhere (everywhere below about 75 degrees of
// latitude) the coordinates are exactly earth_map_position_in_quad's. A per-fragment bias or level would keep the
// true coordinates, but llvmpipe's anisotropic filter then reads wrong places; a filter of our own in a branch
// costs every fragment, as llvmpipe runs a branch's body whichever fragments take it.
vec2 earth_map_mesh_position(vec3 normal, vec2 image_size)
{
    vec2 st = earth_map_position_in_quad(normal);
    vec2 odd = mod(floor(gl_FragCoord.xy), 2.0);  // the fragment's column and row within its quad
    vec2 along_row = dFdxFine(st);
    vec2 along_column = dFdyFine(st);
    // Along the quad's first row and first column, whichever fragment asks.
    vec2 quad_dx = along_row - odd.y * dFdyFine(along_row);
    vec2 quad_dy = along_column - odd.x * dFdxFine(along_column);
    vec2 converge = vec2(length(normal.xy), 1.0);  // cos(latitude) for the longitude
    vec2 dx = quad_dx * image_size, dy = quad_dy * image_size;
    vec2 ground_dx = dx * converge, ground_dy = dy * converge;
    // Footprints under a texel count as one: the base level.
    float sampled_sqr = max(min(dot(dx, dx), dot(dy, dy)), 1.0);
    float ground_sqr = max(max(dot(ground_dx, ground_dx), dot(ground_dy, ground_dy)), 1.0);
    float keep = min(EARTH_MAP_POLE_SPREAD * sqrt(ground_sqr / sampled_sqr), 1.0);
    float from_middle = odd.x * along_row.x + odd.y * quad_dy.x - 0.5 * (quad_dx.x + quad_dy.x);
    st.x -= (1.0 - keep) * from_middle;
    return st;
}

// What a ray cast from the eye shows: whether it meets the air at all, whether it ends on the ground (at
// `point`, true frame), and the displayed colour.
struct AtmosphereTrace {
    bool visible;
    bool ground;
    vec3 point;
    vec4 color;
};

// Casts the ray eye + t direction (true frame, unit direction) against the Earth and the air, given as
// ellipsoids by their inverse squared semi-axes. `eye_squared` holds the eye's components squared in double
// precision, so which side of each ellipsoid the eye is on is decided exactly. A camera in space starts the
// view path where the ray enters the air; one inside starts it at the eye (unless the exact test finds the
// eye above the air after all). The images are sampled where the ray meets the ground and, where it misses,
// at its closest approach, which keeps their filtering continuous over the limb. Fragment stage, uniform
// control flow.
AtmosphereTrace atmosphere_trace(Atmosphere a, vec3 eye, vec3 eye_squared, vec3 direction, vec3 sun,
                                 vec3 inverse_radii_sqr, vec3 outer_inverse_radii_sqr, bool camera_in_space,
                                 sampler2D day_image, sampler2D night_image)
{
    vec3 stretch = sqrt(inverse_radii_sqr) * a.inner_radius;  // (1, 1, a / b)
    // The air's ellipsoid has the Earth's shape: a sphere in the stretched frame too.
    float air_radius = a.inner_radius * sqrt(inverse_radii_sqr.x / outer_inverse_radii_sqr.x);
    vec3 eye_s = eye * stretch;
    vec3 direction_s = normalize(direction * stretch);
    vec3 sun_s = normalize(sun * stretch);
    float air_near, air_far, ground_near, ground_far;
    bool meets_air = atmosphere_span(eye_s, direction_s, air_radius, air_near, air_far) && air_far > 0.0;
    bool meets_ground = atmosphere_span(eye_s, direction_s, a.inner_radius, ground_near, ground_far) &&
                        ground_near > 0.0;
    float t = meets_ground ? ground_near : max(-dot(eye_s, direction_s), 0.0);
    vec3 point_s = eye_s + t * direction_s;
    vec3 normal = normalize(point_s * stretch);  // the ellipsoid's normal at the point
    vec3 day = earth_map_sample(day_image, normal).rgb;
    vec3 night = earth_map_sample(night_image, normal).rgb;

    bool eye_in_air = dot(eye_squared, outer_inverse_radii_sqr) <= 1.0;
    bool eye_underground = dot(eye_squared, inverse_radii_sqr) < 1.0;
    float start = camera_in_space || !eye_in_air ? max(air_near, 0.0) : 0.0;
    vec3 start_s = eye_s + start * direction_s;
    float cos_view_sun = dot(direction, sun);

    AtmosphereTrace trace;
    trace.visible = meets_air && !eye_underground;
    trace.ground = meets_ground;
    trace.point = point_s / stretch;
    if (meets_ground) {
        trace.color = vec4(atmosphere_ground_color(a, start_s, point_s, sun_s, dot(normal, sun), cos_view_sun, day,
                                                   night), 1.0);
    } else {
        vec4 sky = atmosphere_sky_color(a, start_s, direction_s, air_far - start, sun_s, cos_view_sun);
        trace.color = vec4(sky.rgb * sky.a, 1.0);  // over black: no blending behind the globe
    }
    return trace;
}

// Window depth with the logarithmic depth the scene shaders give their vertices, for a fragment whose clip w
// is one_plus_w - 1; `plain` where logz_fcoef is 0 (no logarithmic depth).
float atmosphere_log_depth(float one_plus_w, float logz_fcoef, float plain)
{
    float ndc = log2(max(1e-6, one_plus_w)) * logz_fcoef - 1.0;
    return logz_fcoef > 0.0 ? gl_DepthRange.near + gl_DepthRange.diff * 0.5 * (ndc + 1.0) : plain;
}

// The same for a point (Earth-fixed km) and the view-projection matrix that maps it to clip space.
float atmosphere_point_depth(mat4 view_projection, float logz_fcoef, vec3 point)
{
    vec4 clip = view_projection * vec4(point, 1.0);
    return atmosphere_log_depth(1.0 + clip.w, logz_fcoef,
                                gl_DepthRange.near + gl_DepthRange.diff * 0.5 * (clip.z / clip.w + 1.0));
}

// A fragment of the Earth's ellipsoid mesh at `position` (Earth-fixed, km), with the eye and the unit sun
// direction in the same frame: the ground through the air, seen from where the view ray enters the air (a
// camera in space) or from the eye (a camera inside the atmosphere). Fragment stage, uniform control flow.
vec3 atmosphere_earth_fragment(Atmosphere a, vec3 position, vec3 eye, vec3 sun, bool camera_in_space,
                               sampler2D day_image, sampler2D night_image)
{
    vec3 ground = position * ATMOSPHERE_WGS84_STRETCH;
    vec3 normal = normalize(ground * ATMOSPHERE_WGS84_STRETCH);  // the ellipsoid's normal
    vec2 map_position = earth_map_mesh_position(normal, vec2(textureSize(day_image, 0)));
    vec3 day = texture(day_image, map_position).rgb;
    vec3 night = texture(night_image, map_position).rgb;
    vec3 eye_s = eye * ATMOSPHERE_WGS84_STRETCH;
    vec3 direction = normalize(ground - eye_s);
    float start = 0.0;
    if (camera_in_space) {
        float air_near, air_far;
        atmosphere_span(eye_s, direction, a.outer_radius, air_near, air_far);
        start = clamp(air_near, 0.0, distance(eye_s, ground));
    }
    return atmosphere_ground_color(a, eye_s + direction * start, ground, normalize(sun * ATMOSPHERE_WGS84_STRETCH),
                                   dot(normal, sun), dot(normalize(position - eye), sun), day, night);
}

// A fragment of the atmosphere's shell at `position` (its far side, Earth-fixed km): the air along the view
// ray from where it enters the air (camera in space) or from the eye (inside) to where it leaves the air or
// meets the ground, as a colour and an opacity to blend over what lies behind.
vec4 atmosphere_shell_fragment(Atmosphere a, vec3 position, vec3 eye, vec3 sun, bool camera_in_space)
{
    vec3 eye_s = eye * ATMOSPHERE_WGS84_STRETCH;
    vec3 direction = normalize(position * ATMOSPHERE_WGS84_STRETCH - eye_s);
    float air_near, air_far, ground_near, ground_far;
    atmosphere_span(eye_s, direction, a.outer_radius, air_near, air_far);
    // A ray that dips less than the Earth mesh's sag below the ground passes between the mesh's flat triangles
    // and the true surface, where no ground is drawn: it shows the air over the horizon.
    float lowest = length(eye_s - dot(eye_s, direction) * direction);
    bool meets_ground = atmosphere_span(eye_s, direction, a.inner_radius, ground_near, ground_far) &&
                        ground_near > 0.0 && lowest < a.inner_radius - ATMOSPHERE_MESH_SAG;
    float end = meets_ground ? ground_near : air_far;
    float start = camera_in_space ? max(air_near, 0.0) : 0.0;
    return atmosphere_sky_color(a, eye_s + direction * start, direction, end - start,
                                normalize(sun * ATMOSPHERE_WGS84_STRETCH), dot(normalize(position - eye), sun));
}
)glsl";

}  // namespace vorn::scene
