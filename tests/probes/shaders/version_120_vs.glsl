#version 120
#include "vorn_probes.common"

void main()
{
    gl_Position = probe_color(1.0) oops;
}
