#version 450
// One point per sprite record: the record's fields at locations 0 to 10, handed on to the geometry stage,
// which widens the point into the sprite's quad.

layout(location = 0) in vec2 _pos_min;        // device coordinates
layout(location = 1) in vec2 _pos_max;
layout(location = 2) in vec2 _tex_min;        // texture coordinates at _pos_min
layout(location = 3) in vec2 _tex_max;        // and at _pos_max
layout(location = 4) in vec4 _color;
layout(location = 5) in vec4 _outline_color;
layout(location = 6) in vec4 _glow_color;
layout(location = 7) in float _depth;         // the anchor's clip w
layout(location = 8) in float _scale;
layout(location = 9) in float _layer;
layout(location = 10) in float _id;

out SpriteRecord {
    vec4 corners;        // pos_min.xy, pos_max.xy
    vec4 texture_rect;   // tex_min.xy, tex_max.xy
    vec4 color;
    vec4 outline_color;
    vec4 glow_color;
    float depth;
    float layer;
    float id;
} record;

void main()
{
    record.corners = vec4(_pos_min, _pos_max);
    record.texture_rect = vec4(_tex_min, _tex_max);
    record.color = _color;
    record.outline_color = _outline_color;
    record.glow_color = _glow_color;
    record.depth = _depth;
    record.layer = _layer;
    record.id = _id;
    gl_Position = vec4(_pos_min, 0.0, 1.0);
}
