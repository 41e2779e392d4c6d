#version 450
#include "vorn_probes.common"
#include "vorn_probes.error_inside"

out vec4 color;

void main()
{
    color = probe_color(1.0);
}
