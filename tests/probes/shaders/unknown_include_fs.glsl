#version 450

#include "vorn_probes.not_registered"

void main()
{
}
