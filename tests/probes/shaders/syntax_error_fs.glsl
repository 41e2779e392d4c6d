#version 450
#include "vorn_probes.common"

out vec4 color;

void main()
{
    color = probe_color(1.0) oops;
}
