#version 450

layout(std140) uniform FirstBlock
{
    vec4 first_offset;
};

layout(std140) uniform SecondBlock
{
    vec4 second_offset;
    mat4 second_matrix;
};

void main()
{
    gl_Position = second_matrix * (first_offset + second_offset) + vec4(float(gl_VertexID));
}
