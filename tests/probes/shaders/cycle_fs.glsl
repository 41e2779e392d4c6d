#version 450
#include "vorn_probes.loop_a"

void main()
{
}
