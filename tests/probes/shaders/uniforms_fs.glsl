#version 450
#include "vorn_probes.common"

in vec4 v_color;
out vec4 color;

void main()
{
    color = v_color * probe_color(0.5);
}
